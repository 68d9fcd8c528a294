// ShellOpener: the Opener that hands URLs to the user's default handlers through the shell.
#pragma once

#include <string_view>

#include "platform/opener.h"

namespace platform::win32 {

// Whether `url` names a scheme that is_openable_scheme allows (ASCII case ignored).
// ShellExecuteW would also run programs and open files and folders, so nothing else is
// passed on.
bool is_openable_url(std::string_view url);

// Opens the URL with ShellExecuteW's "open" verb, without waiting for the handler. Fails
// with kInvalidArgument for a URL that is_openable_url refuses or that is not UTF-8, and
// kUnsupported when the shell reports that nothing could open it. Event-loop thread
// (COM must be usable on it; the shell may start a handler in another process).
class ShellOpener final : public Opener {
 public:
  support::Result<void> open_url(std::string_view url) override;
};

}  // namespace platform::win32
