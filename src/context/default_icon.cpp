#include "context/default_icon.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "context/embedded_icon.h"

namespace context {
namespace {

constexpr std::size_t kDirectoryHeader = 6;
constexpr std::size_t kDirectoryEntry = 16;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t read_le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t read_le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

struct PngEntry {
  int side = 0;  // the larger of the directory's width and height
  std::span<const std::uint8_t> png;
};

// The entries of an ICO directory that hold PNG pictures, in directory order. An entry
// that points outside the file makes the whole group unusable.
std::optional<std::vector<PngEntry>> png_entries(std::span<const std::uint8_t> ico) {
  if (ico.size() < kDirectoryHeader) return std::nullopt;
  if (read_le16(&ico[0]) != 0 || read_le16(&ico[2]) != 1) return std::nullopt;
  const std::size_t count = read_le16(&ico[4]);
  if (ico.size() < kDirectoryHeader + count * kDirectoryEntry) return std::nullopt;

  std::vector<PngEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = &ico[kDirectoryHeader + i * kDirectoryEntry];
    const int width = e[0] == 0 ? 256 : e[0];  // 0 in the size bytes stands for 256
    const int height = e[1] == 0 ? 256 : e[1];
    const std::uint64_t length = read_le32(e + 8);
    const std::uint64_t offset = read_le32(e + 12);
    if (offset + length > ico.size()) return std::nullopt;
    auto data = ico.subspan(offset, length);
    if (data.size() < sizeof kPngSignature || std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) != 0) {
      continue;  // a bitmap entry: not used here
    }
    entries.push_back({std::max(width, height), data});
  }
  return entries;
}

// The smallest entry at least `side` large, or else the largest one.
const PngEntry* pick_entry(const std::vector<PngEntry>& entries, int side) {
  const PngEntry* best_larger = nullptr;
  const PngEntry* largest = nullptr;
  for (const auto& e : entries) {
    if (e.side >= side && (best_larger == nullptr || e.side < best_larger->side)) best_larger = &e;
    if (largest == nullptr || e.side > largest->side) largest = &e;
  }
  return best_larger != nullptr ? best_larger : largest;
}

std::optional<support::IconImage> decode_png(std::span<const std::uint8_t> png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  support::IconImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means packed rows, top row first.
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// Weights with which the source pixels along one axis make up each destination pixel:
// a triangle filter as wide as one destination pixel when shrinking (so every source
// pixel counts) and as one source pixel when enlarging (bilinear).
struct Taps {
  std::size_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> axis_taps(std::size_t source, std::size_t target) {
  const double scale = double(source) / double(target);
  const double radius = std::max(scale, 1.0);
  std::vector<Taps> taps(target);
  for (std::size_t i = 0; i < target; ++i) {
    const double centre = (double(i) + 0.5) * scale;
    const auto lo = std::size_t(std::max(0.0, std::floor(centre - radius)));
    const auto hi = std::min(source, std::size_t(std::ceil(centre + radius)));
    double sum = 0;
    std::vector<float> w;
    for (std::size_t j = lo; j < hi; ++j) {
      const double weight = std::max(0.0, 1.0 - std::abs((double(j) + 0.5 - centre) / radius));
      w.push_back(float(weight));
      sum += weight;
    }
    for (auto& x : w) x = float(x / sum);
    taps[i] = {lo, std::move(w)};
  }
  return taps;
}

// Resamples RGBA pixels to `width` x `height`. Colours are weighted by their alpha, so
// transparent pixels lend no colour to the edges of opaque ones.
support::IconImage scale(const support::IconImage& src, std::uint32_t width, std::uint32_t height) {
  const std::size_t sw = src.width, sh = src.height;
  std::vector<float> premultiplied(sw * sh * 4);
  for (std::size_t p = 0; p < sw * sh; ++p) {
    const float alpha = src.pixels[p * 4 + 3];
    for (int c = 0; c < 3; ++c) premultiplied[p * 4 + c] = src.pixels[p * 4 + c] * alpha / 255.0f;
    premultiplied[p * 4 + 3] = alpha;
  }

  const auto across = axis_taps(sw, width);
  std::vector<float> rows(std::size_t(width) * sh * 4, 0.0f);
  for (std::size_t y = 0; y < sh; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      float* out = &rows[(y * width + x) * 4];
      for (std::size_t k = 0; k < across[x].weights.size(); ++k) {
        const float* in = &premultiplied[(y * sw + across[x].first + k) * 4];
        for (int c = 0; c < 4; ++c) out[c] += in[c] * across[x].weights[k];
      }
    }
  }

  const auto down = axis_taps(sh, height);
  support::IconImage dst;
  dst.width = width;
  dst.height = height;
  dst.pixels.resize(std::size_t(width) * height * 4);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < down[y].weights.size(); ++k) {
        const float* in = &rows[((down[y].first + k) * width + x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += in[c] * down[y].weights[k];
      }
      std::uint8_t* out = &dst.pixels[(y * width + x) * 4];
      const long alpha = std::clamp(std::lround(sum[3]), 0L, 255L);
      out[3] = std::uint8_t(alpha);
      for (int c = 0; c < 3; ++c) {
        out[c] = alpha == 0 ? 0 : std::uint8_t(std::clamp(std::lround(sum[c] * 255.0f / sum[3]), 0L, 255L));
      }
    }
  }
  return dst;
}

}  // namespace

std::optional<support::IconImage> icon_from_group(std::span<const std::uint8_t> ico, IconSize size) {
  const IconSize wanted = size.reported_or_fallback();
  const auto width = std::uint32_t(wanted.width);
  const auto height = std::uint32_t(wanted.height);

  auto entries = png_entries(ico);
  if (!entries) return std::nullopt;
  const PngEntry* entry = pick_entry(*entries, int(std::max(width, height)));
  if (entry == nullptr) return std::nullopt;
  auto image = decode_png(entry->png);
  if (!image) return std::nullopt;
  if (image->width == width && image->height == height) return image;
  return scale(*image, width, height);
}

std::optional<support::IconImage> default_icon(IconSize size) {
  return icon_from_group(embedded_icon_group(), size);
}

}  // namespace context
