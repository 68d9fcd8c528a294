// Converting between file-system paths and the program's UTF-8 texts the same way on
// every platform (paths are bytes on Linux and UTF-16 on Windows).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

// The path named by the UTF-8 text `text` (not the C library's narrow encoding, which
// std::filesystem::path(std::string) uses on Windows).
std::filesystem::path path_from_utf8(std::string_view text);

// `path` as UTF-8 text, every sequence that is not valid Unicode (ill-formed UTF-8 on
// Linux, an unpaired surrogate on Windows) replaced by U+FFFD.
std::string path_to_utf8_lossy(const std::filesystem::path& path);

// Whether `name` is one plain file-name component that can name nothing but an entry of
// the folder it is joined to: not empty, not "." or "..", without "/" or a NUL byte, and on
// Windows also without any of \ : * ? " < > | (so no drive or stream syntax) and not a
// device name such as "CON", "nul.txt" or "COM1".
bool is_plain_file_name(std::string_view name);

}  // namespace support
