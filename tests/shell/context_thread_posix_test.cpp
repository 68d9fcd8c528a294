// The context thread's name and stack, read back through glibc.
#include <pthread.h>

#include <cstddef>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "shell/context_thread.h"

namespace {

TEST(ContextThread, BodyRunsOnANamedThreadWithExactlyTheRequestedStack) {
  std::string name;
  std::size_t stack = 0;
  std::thread::id id;
  auto ran = shell::run_on_thread(shell::kContextThreadStack, "context-builder", [&] {
    // Linux thread names hold at most 15 characters plus the terminator, so 16 bytes fits
    // context-builder whole.
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    pthread_attr_t attr;
    // pthread_getattr_np reports the running thread's actual stack, so the check sees the size the
    // thread got, not only the size asked for.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    id = std::this_thread::get_id();
  });
  ASSERT_TRUE(ran.has_value());
  EXPECT_EQ(name, "context-builder");
  // kContextThreadStack is 8 MiB.
  EXPECT_EQ(stack, std::size_t{8} * 1024 * 1024);
  EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
