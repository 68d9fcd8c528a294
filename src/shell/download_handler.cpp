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

// Something is there when the entry itself can be read, a link not followed (a dangling
// link is there too); any error means free.
bool is_taken(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  return !error && fs::exists(status);
}

bool within_quick_save_window(platform::TimePoint saved_at, platform::TimePoint now) {
  return platform::whole_seconds_between(saved_at, now) <= kQuickSaveWindow;
}

struct HandlerState {
  platform::Dialogs& dialogs;
  const platform::Clock& clock;
  std::optional<fs::path> downloads_folder;
  NewFileCreator create_new_file;
  std::set<fs::path> claimed;  // quick-save files created empty and not finished yet
  std::shared_ptr<LastSaveFolder> last_save_folder;  // destroyed first
};

// A quick save that did not succeed: its claimed file goes again while still empty.
void drop_claim(HandlerState& state, const platform::DownloadEvent& event) {
  if (!event.final_path || state.claimed.erase(*event.final_path) == 0 || event.success) return;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(*event.final_path, error);
  if (error || !fs::is_regular_file(status)) return;
  if (fs::file_size(*event.final_path, error) == 0 && !error) fs::remove(*event.final_path, error);
}

// Decides a requested download with the memory's lock held; see make_download_handler.
bool decide(HandlerState& state, std::optional<LastSaveFolder::Saved>& saved,
            platform::DownloadEvent& event) {
  const std::string name = requested_name(event.destination);

  if (saved && within_quick_save_window(saved->saved_at, state.clock.now())) {
    if (auto claimed = claim_quick_save_path(saved->folder, name, state.create_new_file)) {
      state.claimed.insert(*claimed);
      event.destination = std::move(*claimed);
      // Only the empty file claimed just now is there to replace.
      event.overwrite = platform::DownloadEvent::Overwrite::kAllow;
      saved->saved_at = state.clock.now();
      return true;
    }
    // No name could be claimed: ask rather than replace a file or lose the download.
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

std::optional<fs::path> claim_quick_save_path(const fs::path& folder, const std::string& name,
                                              const NewFileCreator& create) {
  if (!support::is_plain_file_name(name)) return std::nullopt;
  for (int attempt = 0; attempt < kQuickSaveClaimAttempts; ++attempt) {
    auto free = free_save_path(folder, name);
    if (!free) return std::nullopt;
    switch (create(*free)) {
      case platform::NewFile::kCreated: return free;
      case platform::NewFile::kTaken: break;  // taken since the look: the next free name
      case platform::NewFile::kFailed: return std::nullopt;
    }
  }
  return std::nullopt;
}

platform::DownloadHandler make_download_handler(platform::Dialogs& dialogs, const platform::Clock& clock,
                                                std::optional<fs::path> downloads_folder,
                                                std::shared_ptr<LastSaveFolder> last_save_folder,
                                                NewFileCreator create_new_file) {
  auto state = std::make_shared<HandlerState>(HandlerState{
      dialogs, clock, std::move(downloads_folder), std::move(create_new_file), {}, std::move(last_save_folder)});
  return [state](platform::DownloadEvent& event) {
    if (event.kind == platform::DownloadEvent::Kind::kFinished) {
      drop_claim(*state, event);
      return true;
    }
    bool answer = false;
    // A requested event arriving while this thread is inside its own dialog is cancelled
    // (update answers false and `answer` stays false); the memory stays as it is.
    state->last_save_folder->update(
        [&](std::optional<LastSaveFolder::Saved>& saved) { answer = decide(*state, saved, event); });
    return answer;
  };
}

}  // namespace shell
