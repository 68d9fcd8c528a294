// default_icon: the program's own icon as an IconImage at the platform's large-icon size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "support/icon_image.h"
#include "support/result.h"

namespace context {

// The large-icon size the platform reports, in pixels. A side of 0 or less counts as not
// reported and becomes 32. Linux desktops report none, so the default is 32 x 32.
struct IconSize {
  static constexpr int kFallbackSide = 32;
  int width = kFallbackSide;
  int height = kFallbackSide;

  // This size with every side that is not reported (0 or less) made 32.
  IconSize reported_or_fallback() const {
    return {width > 0 ? width : kFallbackSide, height > 0 ? height : kFallbackSide};
  }
};

#if defined(_WIN32)
// The system's large-icon size: GetSystemMetrics(SM_CXICON) by GetSystemMetrics(SM_CYICON),
// as reported (0 when the system does not tell). Any thread.
IconSize system_icon_size();

// Reads the group icon 32512 of the running executable at `size` (a side of 0 or less
// becomes 32): LoadImageW picks or scales the group's best image, and its colour bitmap is
// read top row first and turned into RGBA by bgra_icon_to_rgba (the mask supplies the
// transparency when every alpha byte is 0). The image is always exactly that size. Fails
// with kNotFound when the module or the resource cannot be had, kUnsupported for a
// monochrome icon and kIo when bits cannot be read in full; the detail names the HRESULT.
// Every handle is released on every path. Any thread.
[[nodiscard]] support::Result<support::IconImage> read_own_icon(IconSize size);

// read_own_icon at system_icon_size(); any failure gives nothing.
std::optional<support::IconImage> default_icon();
#else
// Picks from the icon group `ico` (an ICO file whose entries are PNG pictures) the entry
// for `size`: the smallest square entry at least as large as the larger side, or else the
// largest entry. Decodes it and scales it to exactly width x height when its size differs.
// Yields RGBA pixels, top row first. Any failure (a malformed directory, no PNG entry, a
// PNG that does not decode) gives nothing. Any thread.
std::optional<support::IconImage> icon_from_group(std::span<const std::uint8_t> ico, IconSize size);

// icon_from_group over the icon group compiled into the program.
std::optional<support::IconImage> default_icon(IconSize size = {});
#endif

}  // namespace context
