#include "shell/download_handler.h"

#include <chrono>
#include <string_view>
#include <system_error>

#include "context/texts.h"
#include "support/path_text.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// The last quick-save interval, in whole seconds since the previous accepted save.
constexpr std::chrono::seconds kQuickSaveWindow{4};
constexpr int kFirstNumber = 2;
constexpr int kLastNumber = 999;

// Something is there when its attributes can be read, links followed; any error means free.
bool is_taken(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return !error && fs::exists(status);
}

bool within_quick_save_window(platform::TimePoint saved_at, platform::TimePoint now) {
  return platform::whole_seconds_between(saved_at, now) <= kQuickSaveWindow;
}

struct HandlerState {
  platform::Dialogs& dialogs;
  const platform::Clock& clock;
  std::optional<fs::path> downloads_folder;
  std::shared_ptr<LastSaveFolder> last_save_folder;  // destroyed first
};

// Decides a requested download with the memory's lock held; see make_download_handler.
bool decide(HandlerState& state, std::optional<LastSaveFolder::Saved>& saved,
            platform::DownloadEvent& event) {
  const std::string name = requested_name(event.destination);

  if (saved && within_quick_save_window(saved->saved_at, state.clock.now())) {
    if (auto free = free_save_path(saved->folder, name)) {
      event.destination = std::move(*free);
      event.overwrite = platform::DownloadEvent::Overwrite::kRefuse;
      saved->saved_at = state.clock.now();
      return true;
    }
    // Every name is taken: ask rather than replace a file nobody chose to replace.
  }

  platform::SaveDialogOptions options;
  options.title = std::string(context::texts::kSaveDialogTitle);
  options.start_folder = state.downloads_folder;
  options.proposed_name = name;
  std::optional<fs::path> chosen = state.dialogs.save_file(options);
  if (!chosen) {
    saved.reset();
    return false;
  }
  fs::path folder = chosen->parent_path();
  if (folder.empty()) {
    saved.reset();
  } else {
    saved = LastSaveFolder::Saved{std::move(folder), state.clock.now()};
  }
  event.destination = std::move(*chosen);
  // The dialog asked before the user picked an existing file.
  event.overwrite = platform::DownloadEvent::Overwrite::kAllow;
  return true;
}

}  // namespace

std::shared_ptr<LastSaveFolder> LastSaveFolder::create() {
  return std::shared_ptr<LastSaveFolder>(new LastSaveFolder());
}

std::optional<LastSaveFolder::Saved> LastSaveFolder::get() const {
  std::lock_guard lock(mutex_);
  return saved_;
}

std::string requested_name(const fs::path& proposed) {
  const fs::path name = proposed.filename();
  if (name.empty() || name == "." || name == "..") return std::string(context::texts::kFallbackDownloadName);
  return support::path_to_utf8_lossy(name);
}

std::optional<fs::path> free_save_path(const fs::path& folder, const std::string& name) {
  fs::path plain = folder / support::path_from_utf8(name);
  if (!is_taken(plain)) return plain;

  const std::size_t dot = name.rfind('.');
  const bool all_stem = dot == std::string::npos || dot == 0;
  const std::string_view stem = all_stem ? std::string_view(name) : std::string_view(name).substr(0, dot);
  const std::string_view extension = all_stem ? std::string_view() : std::string_view(name).substr(dot);

  for (int n = kFirstNumber; n <= kLastNumber; ++n) {
    std::string numbered;
    numbered.reserve(name.size() + 6);
    numbered.append(stem).append(" (").append(std::to_string(n)).append(")").append(extension);
    fs::path candidate = folder / support::path_from_utf8(numbered);
    if (!is_taken(candidate)) return candidate;
  }
  return std::nullopt;
}

platform::DownloadHandler make_download_handler(platform::Dialogs& dialogs, const platform::Clock& clock,
                                                std::optional<fs::path> downloads_folder,
                                                std::shared_ptr<LastSaveFolder> last_save_folder) {
  auto state = std::make_shared<HandlerState>(
      HandlerState{dialogs, clock, std::move(downloads_folder), std::move(last_save_folder)});
  return [state](platform::DownloadEvent& event) {
    if (event.kind == platform::DownloadEvent::Kind::kFinished) return true;
    bool answer = false;
    // A requested event arriving while this thread is inside its own dialog is cancelled
    // (update answers false and `answer` stays false); the memory stays as it is.
    state->last_save_folder->update(
        [&](std::optional<LastSaveFolder::Saved>& saved) { answer = decide(*state, saved, event); });
    return answer;
  };
}

}  // namespace shell
