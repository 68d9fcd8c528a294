#include "update/update_task.h"

#include <fstream>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "context/texts.h"
#include "update/mandatory_notice.h"

namespace update {
namespace {

// Only the JSON literal true marks a release mandatory; a string "true", a number or a
// missing member all mean an ordinary release.
bool is_mandatory(const nlohmann::json& manifest) {
  if (!manifest.is_object()) return false;
  auto it = manifest.find("mandatory");
  return it != manifest.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

UpdateTask::UpdateTask(platform::ApplicationHandle app, ShellAccess shell, platform::Clock& clock)
    : app_(std::move(app)), shell_(std::move(shell)), clock_(clock) {}

void UpdateTask::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::optional<platform::Duration> delay = run_cycle(stop);
    if (!delay || stop.stop_requested()) return;
    clock_.sleep_for(*delay);
  }
}

std::optional<platform::Duration> UpdateTask::run_cycle(std::stop_token stop) {
  try {
    return check_and_update(stop);
  } catch (...) {
    // Whatever a dependency throws ends this cycle like a failed check; the task goes on.
    return kCheckInterval;
  }
}

std::optional<platform::Duration> UpdateTask::check_and_update(std::stop_token stop) {
  auto updater = app_.app().updater();
  if (!updater) return kCheckInterval;
  auto checked = (*updater)->check();
  if (!checked || !*checked) return kCheckInterval;
  const platform::AvailableUpdate& update = **checked;
  if (is_mandatory(update.raw_manifest)) return enforce_mandatory(**updater, update);
  return install_silently(**updater, update, stop);
}

std::optional<platform::Duration> UpdateTask::enforce_mandatory(
    platform::Updater& updater, const platform::AvailableUpdate& update) {
  app_.run_on_main([this] { shell_.show_main_window(app_); });
  // Without a thread for the notice the task ends rather than install unannounced.
  if (!show_notice(update.version)) return std::nullopt;
  // download_and_install ends the process once the installer has started; a success that
  // returns means the process is already on its way out.
  if (updater.download_and_install(update)) return std::nullopt;
  return kMandatoryRetry;
}

std::optional<platform::Duration> UpdateTask::install_silently(
    platform::Updater& updater, const platform::AvailableUpdate& update, std::stop_token stop) {
  auto installer = updater.download(update);
  if (!installer) return kCheckInterval;
  if (!wait_until_idle(stop)) return kCheckInterval;
  write_marker(update.version);
  // The marker stays when the installer has started: the restarted program reads it.
  bool started = false;
  try {
    started = updater.install(update, *installer).has_value();
  } catch (...) {
    delete_marker();
    throw;
  }
  if (started) return std::nullopt;
  delete_marker();
  return kCheckInterval;
}

bool UpdateTask::wait_until_idle(std::stop_token stop) {
  std::optional<platform::TimePoint> idle_since;
  for (;;) {
    if (main_window_in_use()) {
      idle_since.reset();
    } else {
      const platform::TimePoint now = clock_.now();
      if (!idle_since) idle_since = now;
      if (platform::whole_seconds_between(*idle_since, now) >= kIdleNeeded) return true;
    }
    if (stop.stop_requested()) return false;
    clock_.sleep_for(kIdlePoll);
  }
}

bool UpdateTask::main_window_in_use() {
  // A missing, hidden or minimized window is out of use. A failing visibility query counts
  // as out of use; a failing minimized query of a visible window counts as in use.
  return app_.run_on_main([this] {
    platform::ShellWindow* window = shell_.main_window(app_);
    if (window == nullptr) return false;
    auto visible = window->is_visible();
    if (!visible || !*visible) return false;
    auto minimized = window->is_minimized();
    return !minimized || !*minimized;
  });
}

bool UpdateTask::show_notice(const std::string& version) {
  // Only the box's callback owns the promise: when the callback is destroyed without
  // having run, the promise goes with it and the future becomes ready all the same.
  auto closed = std::make_shared<std::promise<void>>();
  std::future<void> done = closed->get_future();
  std::function<void()> on_closed = [closed = std::move(closed)] {
    try {
      closed->set_value();
    } catch (const std::future_error&) {
      // A copy of the callback already ran.
    }
  };
  const bool shown = app_.run_on_main([&] {
    return app_.app()
        .dialogs()
        .show_warning(std::string(context::texts::kMandatoryUpdateTitle), mandatory_notice_text(version),
                      std::move(on_closed))
        .has_value();
  });
  if (!shown) return false;
  done.wait();
  return true;
}

void UpdateTask::write_marker(const std::string& version) {
  std::optional<std::filesystem::path> marker = shell_.hidden_start_marker(app_);
  if (!marker) return;
  // Failures are ignored: without a marker the restarted program merely shows its window.
  std::error_code ignored;
  std::filesystem::create_directories(marker->parent_path(), ignored);
  std::ofstream out(*marker, std::ios::binary | std::ios::trunc);
  out << version;
}

void UpdateTask::delete_marker() {
  std::optional<std::filesystem::path> marker = shell_.hidden_start_marker(app_);
  if (!marker) return;
  std::error_code ignored;
  std::filesystem::remove(*marker, ignored);
}

void spawn_update_task(platform::ApplicationHandle app, ShellAccess shell, platform::Clock& clock) {
  try {
    std::jthread([task = UpdateTask(std::move(app), std::move(shell), clock)](
                     std::stop_token stop) mutable {
      try {
        task.run(stop);
      } catch (...) {
        // Cycles catch their own failures; nothing else may end the program from here.
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the task: the program goes on without update checks.
  }
}

}  // namespace update
