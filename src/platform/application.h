// Application, ApplicationHandle and ApplicationBuilder: the running desktop application
// as the shell sees it, and how it is configured, built and run.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/asset_provider.h"
#include "platform/autostart.h"
#include "platform/dialogs.h"
#include "platform/invoke_policy.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/tray.h"
#include "platform/updater.h"
#include "platform/window.h"
#include "support/icon_image.h"
#include "support/result.h"
#include "support/semver.h"

namespace platform {

// The running application. Implemented by the platform (and by fakes in tests).
class Application {
 public:
  virtual ~Application() = default;

  // Window by label, or null. Event-loop thread.
  virtual ShellWindow* window(std::string_view label) = 0;
  // Creates a window with one web view. Event-loop thread.
  virtual support::Result<ShellWindow*> create_window(WindowOptions options) = 0;

  // The application's default window icon (also the tray icon), absent when it could not
  // be read. Any thread.
  virtual const std::optional<support::IconImage>& default_icon() const = 0;

  // Facilities. paths() and updater() on any thread; the others on the event-loop thread.
  // A facility that this build does not provide must not be asked for: the getter ends
  // the process (updater() answers an error instead).
  virtual const PathResolver& paths() const = 0;
  virtual Tray& tray() = 0;
  virtual Autostart& autostart() = 0;
  virtual Opener& opener() = 0;
  virtual Dialogs& dialogs() = 0;
  virtual support::Result<Updater*> updater() = 0;

  // Ends the event loop and the process with `status`. Any thread: on the event-loop
  // thread it does not return; from another thread it returns at once and the process
  // ends on the event loop.
  virtual void exit(int status) = 0;
  // Queues `work` to run on the event-loop thread. Any thread.
  virtual void post_to_main(std::function<void()> work) = 0;
  virtual bool on_main_thread() const = 0;
};

// A cloneable, thread-safe handle to the running application.
class ApplicationHandle {
 public:
  explicit ApplicationHandle(std::shared_ptr<Application> app) : app_(std::move(app)) {}

  Application& app() const { return *app_; }

  // Runs `fn` on the event-loop thread and returns its result; the calling thread waits
  // for the answer. On the event-loop thread itself `fn` runs directly.
  template <class F>
  auto run_on_main(F&& fn) const -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (app_->on_main_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    std::future<R> answer = task->get_future();
    app_->post_to_main([task] { (*task)(); });
    return answer.get();
  }

 private:
  std::shared_ptr<Application> app_;
};

using SecondInstanceHandler =
    std::function<void(const ApplicationHandle& app, std::vector<std::string> args, std::string cwd)>;
using SetupHook = std::function<support::Result<void>(const ApplicationHandle& app)>;

// What the platform needs to know about the application to build it.
struct AppContext {
  std::string identifier;    // names the single-instance channel and the data folder
  std::string product_name;  // names the autostart entry
  support::SemVer version;   // the running version the updater compares with
  nlohmann::json plugins;    // plug-in settings by name; "updater" configures the updater
  std::optional<support::IconImage> default_icon;  // window icon
  std::shared_ptr<const AssetProvider> assets;     // served under the app scheme
  std::shared_ptr<const InvokePolicy> invoke_policy;  // decides invokes; none refuses all
};

// The exit status of a process whose start failed: the application could not be built or
// its setup hook failed.
inline constexpr int kStartFailureStatus = 101;

// Configures the application in the order of the calls and then builds and runs it.
// Main thread only.
class ApplicationBuilder {
 public:
  virtual ~ApplicationBuilder() = default;
  // Facilities, initialized while the application is built, in the order registered.
  virtual void register_single_instance(SecondInstanceHandler on_second_instance) = 0;
  virtual void register_autostart(std::vector<std::string> launch_args) = 0;
  virtual void register_opener() = 0;
  virtual void register_updater() = 0;
  virtual void set_setup_hook(SetupHook hook) = 0;

  // Builds the application and runs its event loop on the calling thread. Returns only
  // when building fails; the process ends inside the loop otherwise. The setup hook runs
  // once on the event-loop thread when the loop is ready; an error from it ends the
  // process with kStartFailureStatus (the hook writes its own message).
  virtual support::Error build_and_run(AppContext context) = 0;
};

}  // namespace platform
