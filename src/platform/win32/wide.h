// Conversions between UTF-8 (the program's texts) and UTF-16 (the Win32 wide calls), and
// the text of a system error.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace platform::win32 {

// `utf8` as UTF-16; nothing when it is not well-formed UTF-8.
std::optional<std::wstring> to_wide(std::string_view utf8);

// `utf16` as UTF-8; nothing when it is not valid Unicode (an unpaired surrogate).
std::optional<std::string> to_utf8(std::wstring_view utf16);

// `arg` in double quotes as CommandLineToArgvW reads it back as one argument: backslashes
// are literal except before a double quote, where they are doubled, and each double quote
// is escaped.
std::wstring quote_argument(std::wstring_view arg);

// The system's text for the error `code` (from GetLastError or an HRESULT), looked up in
// `module`'s own message table first when one is given (WinHTTP keeps its texts in
// winhttp.dll), without trailing line breaks or spaces; "error <code>" when there is none.
std::string system_message(DWORD code, HMODULE module = nullptr);

// An Error of `code` whose detail is `what`, ": " and the system's text of `error`.
support::Error windows_error(support::ErrorCode code, std::string_view what, DWORD error);
// windows_error with GetLastError().
support::Error last_error(support::ErrorCode code, std::string_view what);

}  // namespace platform::win32
