// The download policy of the main window: the save dialog, and the quick save that keeps a
// burst of downloads from asking more than once.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/new_file.h"
#include "platform/window.h"

namespace shell {

// The memory of the last accepted save: empty, or the folder it went to and the monotonic
// time it was accepted. Created empty once per run, never written to disk, and shared by
// reference count between the copies of one download handler.
class LastSaveFolder {
 public:
  struct Saved {
    std::filesystem::path folder;
    platform::TimePoint saved_at;
  };

  // An empty memory.
  static std::shared_ptr<LastSaveFolder> create();

  // The current content, read under the lock. Any thread, but not from inside `update`.
  std::optional<Saved> get() const;

  // Runs `fn(saved)` with the lock held, `saved` being the content to read and change, and
  // answers true. Waits while another thread holds the lock. When the calling thread
  // already holds it (a nested event loop re-entered its holder), answers false at once
  // without running `fn`, instead of deadlocking on its own lock.
  template <class Fn>
  bool update(Fn&& fn) {
    const auto me = std::this_thread::get_id();
    if (holder_.load() == me) return false;
    std::lock_guard lock(mutex_);
    holder_.store(me);
    struct Release {
      std::atomic<std::thread::id>& holder;
      ~Release() { holder.store(std::thread::id()); }
    } release{holder_};
    std::forward<Fn>(fn)(saved_);
    return true;
  }

  LastSaveFolder(const LastSaveFolder&) = delete;
  LastSaveFolder& operator=(const LastSaveFolder&) = delete;

 private:
  LastSaveFolder() = default;
  mutable std::mutex mutex_;
  std::atomic<std::thread::id> holder_{};  // the thread holding mutex_, or none
  std::optional<Saved> saved_;             // guarded by mutex_
};

// The text a requested download is offered and quick-saved under: the final component of
// `proposed` with every ill-formed UTF-8 sequence replaced by U+FFFD, or "letoltes" when
// `proposed` has no final component (empty, a root, ending in a separator, "." or "..").
std::string requested_name(const std::filesystem::path& proposed);

// The free name a quick save uses in `folder` for `name`: `folder`/`name` when nothing is
// there, otherwise the first "stem (n).ext" for n = 2..999 with nothing there. Any entry
// of that name, file, folder or link (a dangling link included: writing there would
// write through it), counts as there; an error of any kind counts as free. The stem is
// `name` before its last dot and the extension the rest; a name without a dot, or whose
// only dot leads, is all stem; a name ending in a dot has the extension ".". Nothing when
// all 999 names are taken.
std::optional<std::filesystem::path> free_save_path(const std::filesystem::path& folder,
                                                    const std::string& name);

// Creates a new empty file where nothing is (platform::create_new_file in the program).
using NewFileCreator = std::function<platform::NewFile(const std::filesystem::path&)>;

// The quick save's destination in `folder` for `name`: free_save_path, claimed at once
// by creating it empty with `create`, so that the download writes to a name nobody else
// can take meanwhile. A name taken between the choice and the creation (another program,
// a link) moves on to the next free name, at most kQuickSaveClaimAttempts times in all.
// Nothing when `name` is not a plain file name (support::is_plain_file_name: on Windows
// no drive or stream syntax, no device name), no name is free, a creation fails
// otherwise, or the attempts run out.
inline constexpr int kQuickSaveClaimAttempts = 8;
std::optional<std::filesystem::path> claim_quick_save_path(const std::filesystem::path& folder,
                                                           const std::string& name, const NewFileCreator& create);

// Builds the download handler of the main window. For a requested event:
//  - within 4 whole seconds of the previous accepted save (the time since it, truncated
//    to whole seconds, is at most 4), the destination becomes `claim_quick_save_path` in
//    that save's folder (the empty file claimed there is replaced by the download), the
//    save's time is renewed and the answer is true; no dialog;
//  - otherwise, and also when no name in that folder can be claimed (so no existing file
//    is ever replaced without the user's word and no download is lost), the save dialog
//    "Mentés" opens at `downloads_folder` (when present) proposing `requested_name`. A chosen path becomes
//    the destination (overwriting allowed: the dialog asked the user), its parent folder
//    and the time after the dialog closed are remembered, and the answer is true. Cancel
//    or a dialog failure empties the memory and answers false, which cancels the download.
// The handler holds the memory's lock for the whole decision, the dialog included. A
// requested event that reaches it while its own dialog is open (the dialog runs a nested
// event loop) is answered false at once, memory untouched; the GTK download wiring never
// does this, it holds later downloads back until the dialog has closed.
// A finished event answers true and leaves the memory alone; when it reports the failure
// of a quick save, the empty file claimed for it is removed if it is still empty.
// `dialogs` and `clock` are borrowed and must outlive the handler. Event-loop thread.
platform::DownloadHandler make_download_handler(platform::Dialogs& dialogs, const platform::Clock& clock,
                                                std::optional<std::filesystem::path> downloads_folder,
                                                std::shared_ptr<LastSaveFolder> last_save_folder,
                                                NewFileCreator create_new_file = platform::create_new_file);

}  // namespace shell
