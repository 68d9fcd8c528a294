// Handoff: what a later launch of the program hands to the running instance, and its
// wire form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace platform {

// What a later launch hands to the running instance.
struct Handoff {
  std::vector<std::string> args;
  std::string cwd;

  friend bool operator==(const Handoff&, const Handoff&) = default;
};

// The largest message the running instance reads; a longer one is dropped with its
// connection.
inline constexpr std::size_t kMaxHandoffBytes = 1 << 20;

// Wire form: the working folder, then each argument, each ended by a NUL byte.
std::string encode_handoff(const Handoff& handoff);
// Fails with kBadData when `bytes` is not in the wire form (empty, or not NUL-ended).
support::Result<Handoff> decode_handoff(std::string_view bytes);

}  // namespace platform
