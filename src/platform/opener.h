// Opener: hands a URL to the desktop's default handler for it.
#pragma once

#include <string_view>

#include "support/result.h"

namespace platform {

// Whether URLs of `scheme` (lower case, as a parsed URL names it) may be handed to the
// desktop's default handlers: http, https, mailto and tel only. Any other scheme (file:,
// about:, custom schemes of local programs) would let a page open files or start local
// handlers.
inline bool is_openable_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens `url` (a full serialized URL) in its default handler without waiting for it.
  // Event-loop thread.
  virtual support::Result<void> open_url(std::string_view url) = 0;
};

}  // namespace platform
