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

bool is_plain_file_name(std::string_view name) {
#if defined(_WIN32)
  constexpr std::string_view kNotInName{"/\0\\:*?\"<>|", 10};
#else
  constexpr std::string_view kNotInName{"/\0", 2};
#endif
  return !name.empty() && name != "." && name != ".." && name.find_first_of(kNotInName) == std::string_view::npos;
}

}  // namespace support
