// run_on_thread and the context thread, on every platform; the thread's name and stack
// are read back by the platform's own tests.
#include <cstddef>
#include <stdexcept>

#include <gtest/gtest.h>

#include "shell/context_thread.h"

namespace {

TEST(ContextThread, ThreadThatCannotStartReportsTheSystemErrorAndRunsNothing) {
  bool ran_body = false;
  auto ran = shell::run_on_thread(std::size_t{1} << 62, "context-builder", [&] { ran_body = true; });
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().code, support::ErrorCode::kUnsupported);
  EXPECT_FALSE(ran.error().detail.empty());
  EXPECT_FALSE(ran_body);
}

TEST(ContextThread, BodyThatThrowsEndsAbnormally) {
  auto ran = shell::run_on_thread(shell::kContextThreadStack, "context-builder",
                                  [] { throw std::runtime_error("broken"); });
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().code, support::ErrorCode::kInternal);
}

TEST(ContextThread, BuildsTheCompiledContextOnItsThread) {
  auto compiled = shell::build_context_on_thread(context::AssetBundle{});
  ASSERT_TRUE(compiled.has_value());
  EXPECT_EQ(compiled->config.identifier, "hu.brelko.app");
  EXPECT_EQ(compiled->product.version.to_string(), "0.3.3");
}

}  // namespace
