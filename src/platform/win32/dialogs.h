// The Windows dialogs: the common save-file dialog and the warning message box.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/dialogs.h"

namespace platform::win32 {

// The folder text handed to the save dialog: `folder` without a leading "\\?\".
std::wstring dialog_folder_text(const std::filesystem::path& folder);

// save_file shows IFileSaveDialog: the calling thread joins a single-threaded COM
// apartment for the dialog's duration (a thread already in the multi-threaded one cannot,
// and the dialog then fails); title and proposed name as given; the start folder as
// dialog_folder_text gives it, left to the dialog's own default when the shell cannot
// resolve it; no file-type filters and no owner window. Answers the chosen file-system
// path, or nothing when cancelled or when any step fails. Blocks the calling thread.
//
// show_warning shows MessageBoxW with a warning icon, one OK button and no owner window
// on a thread of its own, then calls `on_closed` there; when that thread cannot be
// started it fails with kInternal and `on_closed` never runs. Any thread.
std::unique_ptr<platform::Dialogs> make_dialogs();

}  // namespace platform::win32
