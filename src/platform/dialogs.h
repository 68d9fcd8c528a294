// Dialogs: the native save dialog and the asynchronous warning box.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/result.h"

namespace platform {

struct SaveDialogOptions {
  std::string title;
  std::optional<std::filesystem::path> start_folder;  // none: the dialog's own default
  std::string proposed_name;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows a modal save-file dialog without owner window and blocks until it closes.
  // Returns the chosen path, or nothing when cancelled or when the dialog failed.
  // Event-loop thread; may run a nested main loop.
  virtual std::optional<std::filesystem::path> save_file(const SaveDialogOptions& options) = 0;

  // Shows a warning box with one OK button and no owner window, without blocking the
  // caller or the event loop. `on_closed` runs once when the box has closed (also when it
  // could not be shown), on an unspecified thread, or is destroyed without running when
  // the work that shows the box is dropped. Fails with kInternal, without ever running
  // `on_closed`, when the platform has no thread to show the box on. Any thread.
  [[nodiscard]] virtual support::Result<void> show_warning(std::string title, std::string text,
                                                           std::function<void()> on_closed) = 0;
};

}  // namespace platform
