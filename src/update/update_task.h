// UpdateTask: the background task that keeps the installed program current.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/application.h"
#include "platform/clock.h"
#include "platform/updater.h"

namespace update {

// What the task needs from the application shell, supplied by the shell when it spawns
// the task. All three must be set.
struct ShellAccess {
  // The window `main`, or null when it does not exist (yet). Called on the event-loop thread.
  std::function<platform::ShellWindow*(const platform::ApplicationHandle&)> main_window;
  // Shows, un-minimizes and focuses the window `main`; ignores every error. Called on the
  // event-loop thread.
  std::function<void(const platform::ApplicationHandle&)> show_main_window;
  // The start-hidden marker's full path, or nothing when the data folder is unknown.
  // Called on the task's thread.
  std::function<std::optional<std::filesystem::path>(const platform::ApplicationHandle&)>
      hidden_start_marker;
};

// One update task. Every member blocks the calling thread (network, waits, the event loop's
// answers) and must not run on the event-loop thread, except with an application whose
// event loop is the calling thread itself (tests).
//
//   UpdateTask task(app, shell, platform::system_clock());
//   task.run(stop_token);  // checks at once, then after every cycle's delay
class UpdateTask {
 public:
  static constexpr platform::Duration kCheckInterval = std::chrono::seconds(3600);
  static constexpr platform::Duration kMandatoryRetry = std::chrono::seconds(300);
  static constexpr platform::Duration kIdlePoll = std::chrono::seconds(20);
  static constexpr std::chrono::seconds kIdleNeeded{120};

  UpdateTask(platform::ApplicationHandle app, ShellAccess shell, platform::Clock& clock);

  // Runs cycles until `stop` is requested or a cycle ends the task (run_cycle): the first
  // cycle at once, each later one after the delay the previous cycle ended with.
  void run(std::stop_token stop);

  // One cycle: check, then the mandatory or the silent path. Returns the wait before the
  // next check, or nothing when the task is over: an installer was started and the process
  // is ending, or no thread could be started for the mandatory notice. A stop requested
  // during the idle wait abandons the cycle. Never throws: an exception from the updater,
  // the dialogs or the event loop ends the cycle like a failed check (kCheckInterval).
  std::optional<platform::Duration> run_cycle(std::stop_token stop = {});

 private:
  std::optional<platform::Duration> check_and_update(std::stop_token stop);
  std::optional<platform::Duration> enforce_mandatory(platform::Updater& updater,
                                                      const platform::AvailableUpdate& update);
  std::optional<platform::Duration> install_silently(platform::Updater& updater,
                                                     const platform::AvailableUpdate& update,
                                                     std::stop_token stop);
  // Blocks until the window `main` has been out of use for the idle time without a break.
  // False when `stop` was requested first.
  bool wait_until_idle(std::stop_token stop);
  bool main_window_in_use();
  // Shows the notice and waits until it has closed; a callback that the dialogs drop
  // without running counts as closed. False when no thread could show it.
  bool show_notice(const std::string& version);
  void write_marker(const std::string& version);
  void delete_marker();

  platform::ApplicationHandle app_;
  ShellAccess shell_;
  platform::Clock& clock_;
};

// Starts an UpdateTask on a detached thread of its own that lives until the process ends;
// nothing waits for it or stops it, and no exception leaves it. When no thread can be
// started the program goes on without update checks. Any thread.
void spawn_update_task(platform::ApplicationHandle app, ShellAccess shell, platform::Clock& clock);

}  // namespace update
