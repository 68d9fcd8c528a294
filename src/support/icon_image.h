// IconImage: a plain block of RGBA pixels that windows and the tray accept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace support {

// 4 bytes a pixel in the order red, green, blue, alpha; rows top to bottom with no gap;
// pixels.size() == width * height * 4.
struct IconImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Whether `icon` has a size and exactly the pixels that size needs.
inline bool has_matching_pixels(const IconImage& icon) {
  return icon.width != 0 && icon.height != 0 && icon.pixels.size() == std::size_t{icon.width} * icon.height * 4;
}

}  // namespace support
