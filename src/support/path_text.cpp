#include "support/path_text.h"

#include "support/utf8.h"

namespace support {
namespace {

// UTF-16 code units as UTF-8; an unpaired surrogate becomes U+FFFD.
[[maybe_unused]] std::string native_to_utf8(std::wstring_view units) {
  std::string out;
  out.reserve(units.size());
  auto put = [&out](char32_t c) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = char32_t(units[i]) & 0xFFFF;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
      const char32_t next = char32_t(units[i + 1]) & 0xFFFF;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        put(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    put(unit >= 0xD800 && unit <= 0xDFFF ? char32_t(0xFFFD) : unit);
  }
  return out;
}

// Bytes as UTF-8; an ill-formed sequence becomes U+FFFD.
[[maybe_unused]] std::string native_to_utf8(std::string_view bytes) { return utf8_lossy(bytes); }

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8_lossy(const std::filesystem::path& path) { return native_to_utf8(path.native()); }

#if defined(_WIN32)
namespace {

// Whether Windows reads `name` as a device ("CON", "nul.txt", "COM1 .log"...) instead of
// an entry of the folder: the part before the first dot, trailing spaces dropped, is a
// device name in any letter case.
bool names_a_device(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper;
  for (char c : base) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (upper == device) return true;
  }
  if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
  const std::string_view number = std::string_view(upper).substr(3);
  // "1".."9", and the superscripts ¹ ² ³ that Windows takes as digits there.
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace
#endif

bool is_plain_file_name(std::string_view name) {
#if defined(_WIN32)
  constexpr std::string_view kNotInName{"/\0\\:*?\"<>|", 10};
#else
  constexpr std::string_view kNotInName{"/\0", 2};
#endif
  if (name.empty() || name == "." || name == ".." || name.find_first_of(kNotInName) != std::string_view::npos) {
    return false;
  }
#if defined(_WIN32)
  if (names_a_device(name)) return false;
#endif
  return true;
}

}  // namespace support
