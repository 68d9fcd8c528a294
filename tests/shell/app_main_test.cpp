/*
 * Runs shell::app_main against a fake application builder, which records the registration calls in
 * order, the compiled context and the hooks it is handed. The tests then drive those hooks
 * themselves: the setup hook through while_running during build-and-run, and the second-instance
 * handler on a fake app. Each start failure tested here returns 101 and writes its text to the
 * error stream: a failed build, a context thread that cannot start, or a context builder that
 * throws. ScopedEnv sets the URL variable that the setup hook reads, for a single test.
 */
#include <stdlib.h>

#include <cstddef>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "context/build_settings.h"
#include "context/embedded_config.h"
#include "fakes/fake_application.h"
#include "fakes/fake_builder.h"
#include "shell/app_main.h"

namespace {

// Sets an environment variable for the life of the object and puts the old state back.
class ScopedEnv {
 public:
  // The old value is copied into a string before set() because the pointer getenv returns may not
  // stay valid once the variable changes.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    set(name, value);
  }
  // A variable that was unset before is removed again, not set to an empty string.
  ~ScopedEnv() { set(name_, old_ ? old_->c_str() : nullptr); }

 private:
  // Sets `name` to `value`, or removes it for null.
  static void set(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value != nullptr ? value : "");  // "" removes it
#else
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
#endif
  }

  // Not owned: the name must outlive the object, which string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppMain, RegistersTheFacilitiesInOrderThenTheSetupHookThenBuilds) {
  fakes::FakeApplicationBuilder builder;
  std::ostringstream err;
  shell::app_main(builder, err);
  EXPECT_EQ(builder.calls, (std::vector<std::string>{"single-instance", "autostart", "opener", "updater",
                                                     "setup-hook", "build-and-run"}));
  ASSERT_TRUE(builder.autostart_args.has_value());
  // Autostart is registered with an empty argument list rather than left unset.
  EXPECT_TRUE(builder.autostart_args->empty());
  EXPECT_TRUE(builder.on_second_instance);
  EXPECT_TRUE(builder.setup_hook);
}

TEST(AppMain, HandsTheCompiledContextToTheBuilder) {
  fakes::FakeApplicationBuilder builder;
  std::ostringstream err;
  shell::app_main(builder, err);
  ASSERT_TRUE(builder.context.has_value());
  const auto& c = *builder.context;
  EXPECT_EQ(c.identifier, "hu.brelko.app");
  EXPECT_EQ(c.product_name, "Brelko");
  EXPECT_EQ(c.version.to_string(), "0.3.3");
  // The plugins object has exactly one entry: the updater settings built from the compiled service
  // origin and update key.
  EXPECT_EQ(c.plugins, nlohmann::json::object(
                           {{"updater", context::make_updater_settings(context::build_settings::kServiceOrigin,
                                                                       context::build_settings::kUpdatePubkey)}}));
  EXPECT_NE(c.assets, nullptr);
  EXPECT_NE(c.invoke_policy, nullptr);
  EXPECT_TRUE(c.default_icon.has_value());
}

TEST(AppMain, TheBuilderDecidesInvokesWithTheCompiledGrant) {
  fakes::FakeApplicationBuilder builder;
  std::ostringstream err;
  shell::app_main(builder, err);
  ASSERT_TRUE(builder.context.has_value());
  ASSERT_NE(builder.context->invoke_policy, nullptr);
  const platform::InvokePolicy& policy = *builder.context->invoke_policy;
  const auto local = platform::InvokeOrigin::local();
  const auto service = platform::InvokeOrigin::remote("https://app.brelko.hu/?asztali=1");
  // The version command is accepted from the local origin but refused from the remote service
  // origin. The updater's check is refused even locally.
  EXPECT_EQ(policy.decide({"plugin:app|version", local, "main", "main"}), platform::InvokeDecision::kAccepted);
  EXPECT_EQ(policy.decide({"plugin:app|version", service, "main", "main"}), platform::InvokeDecision::kRefused);
  EXPECT_EQ(policy.decide({"plugin:updater|check", local, "main", "main"}), platform::InvokeDecision::kRefused);
}

TEST(AppMain, BuildFailureEndsWithTheStartFailureText) {
  fakes::FakeApplicationBuilder builder;
  builder.build_error = support::Error(support::ErrorCode::kUnsupported, "Cannot open display: :99");
  std::ostringstream err;
  // A build error ends with exit code 101 and a single line: a fixed prefix followed by the
  // error's detail.
  EXPECT_EQ(shell::app_main(builder, err), 101);
  EXPECT_EQ(err.str(), "A Brelko nem tudott elindulni: Cannot open display: :99\n");
}

TEST(AppMain, ContextThreadThatCannotStartFailsBeforeBuilding) {
  fakes::FakeApplicationBuilder builder;
  std::ostringstream err;
  // No system can map a stack of this size.
  EXPECT_EQ(shell::app_main(builder, err, std::size_t{1} << 62), 101);
  // 2^62 bytes is 2^42 MiB, which is 4,398,046,511,104. The text must start with this prefix and
  // carry at least one more character of system error text before the newline.
  const std::string text = "unable to create thread with 4398046511104MiB stack: ";
  EXPECT_EQ(err.str().rfind(text, 0), 0u) << err.str();
  EXPECT_GT(err.str().size(), text.size() + 1);
  EXPECT_EQ(err.str().back(), '\n');
  // The facilities and the setup hook are registered before the context thread is tried, and
  // build-and-run is never reached.
  EXPECT_EQ(builder.calls.back(), "setup-hook");
}

// As the rows show, whole mebibytes print in MiB, other whole kibibytes in KiB, and anything else,
// 0 included, in bytes. 3 MiB plus 1 KiB is 3,146,752 bytes, so it prints as 3073 KiB.
TEST(AppMain, ThreadFailureTextNamesTheStackAskedFor) {
  const struct {
    std::size_t stack;
    const char* text;
  } rows[] = {
      {shell::kContextThreadStack, "unable to create thread with 8MiB stack"},
      {std::size_t{1} << 62, "unable to create thread with 4398046511104MiB stack"},
      {512 * 1024, "unable to create thread with 512KiB stack"},
      {3 * 1024 * 1024 + 1024, "unable to create thread with 3073KiB stack"},
      {1000, "unable to create thread with 1000B stack"},
      {0, "unable to create thread with 0B stack"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(shell::thread_failure_text(row.stack), row.text);
  }
}

TEST(AppMain, ContextBuilderThatPanicsEndsWithTheContextFailureText) {
  fakes::FakeApplicationBuilder builder;
  std::ostringstream err;
  // The builder throws ContextPanic instead of returning a context. app_main turns that into the
  // fixed context failure text and 101, and never builds.
  const shell::ContextBuilder panics = [](context::AssetBundle) -> context::CompiledContext {
    throw context::ContextPanic("compiled version text does not parse");
  };
  EXPECT_EQ(shell::app_main(builder, err, shell::kContextThreadStack, panics), 101);
  EXPECT_EQ(err.str(), "A Brelko nem tudta létrehozni a beépített környezetet\n");
  EXPECT_EQ(builder.calls.back(), "setup-hook");
}

TEST(AppMain, SetupHookFailureWritesTheSetupFailureText) {
  ScopedEnv relative("BRELKO_URL", "relative/path");
  fakes::FakeApplicationBuilder builder;
  fakes::FakeApp running;
  std::optional<support::Result<void>> setup;
  // The hook runs while the fake app is running, and its result is kept so it can be checked after
  // app_main returns.
  builder.while_running = [&] { setup.emplace(builder.setup_hook(running.handle)); };
  std::ostringstream err;
  shell::app_main(builder, err);
  ASSERT_TRUE(setup.has_value());
  EXPECT_FALSE(setup->has_value());
  const std::string out = err.str();
  const std::string first_line = out.substr(0, out.find('\n'));
  // Only the first line is compared, since more text may follow it, and the detail must not be
  // empty.
  EXPECT_EQ(first_line, "Failed to setup app: " + setup->error().detail);
  EXPECT_FALSE(setup->error().detail.empty());
  // A failed setup opens no window.
  EXPECT_TRUE(running.app->windows.empty());
}

TEST(AppMain, SetupHookThatSucceedsWritesNothing) {
  ScopedEnv url("BRELKO_URL", "http://127.0.0.1:1/");
  fakes::FakeApplicationBuilder builder;
  // The build error makes app_main return right after while_running. The only text is therefore
  // the build failure line, and the setup hook, having succeeded, added nothing.
  builder.build_error = support::Error(support::ErrorCode::kUnsupported, "end");
  fakes::FakeApp running;
  // One pixel of four bytes, all 0xff.
  running.app->icon = support::IconImage{std::vector<std::uint8_t>(4, 0xff), 1, 1};
  builder.while_running = [&] { ASSERT_TRUE(builder.setup_hook(running.handle).has_value()); };
  std::ostringstream err;
  shell::app_main(builder, err);
  EXPECT_EQ(err.str(), "A Brelko nem tudott elindulni: end\n");
  EXPECT_NE(running.app->fake_window("main"), nullptr);
}

TEST(SecondInstanceHandler, ShowsTheHiddenMainWindowWhateverTheArguments) {
  fakes::FakeApplicationBuilder builder;
  std::ostringstream err;
  shell::app_main(builder, err);
  fakes::FakeApp running;
  platform::WindowOptions o;
  o.label = "main";
  o.visible = false;
  ASSERT_TRUE(running.app->create_window(o).has_value());
  running.app->fake_window("main")->minimized = true;

  // Arbitrary arguments and an arbitrary working folder; the handler acts the same whatever they
  // are.
  builder.on_second_instance(running.handle, {"brelko", "--foo", "/tmp/x", "https://example.org"}, "/elsewhere");

  auto* window = running.app->fake_window("main");
  // The hidden, minimized main window is shown, unminimized and focused, in that order.
  EXPECT_EQ(window->calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
  EXPECT_TRUE(window->visible);
  EXPECT_FALSE(window->minimized);
}

}  // namespace
