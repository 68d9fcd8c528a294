// Handoff: what a later launch of the program hands to the running instance, and its
// wire form.
#pragma once

#include <chrono>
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
  // The launch's startup-notification (activation) id, empty when it was started without
  // one. The running instance presents its window with it, so that the window manager
  // counts the raise as the answer to the user's launch and gives it the focus.
  std::string startup_id;

  friend bool operator==(const Handoff&, const Handoff&) = default;
};

// The largest message the running instance reads; a longer one is dropped with its
// connection and counts as a launch without arguments.
inline constexpr std::size_t kMaxHandoffBytes = 1 << 20;

// The most hand-off connections the running instance keeps open at once; later ones wait
// to be taken until one of them ends.
inline constexpr std::size_t kMaxHandoffConnections = 8;
// How long the running instance waits for one connection to deliver its whole message
// before closing it; a launch writes at once, so only a stuck or foreign client meets it.
inline constexpr std::chrono::seconds kHandoffConnectionDeadline{5};

// Wire form: the startup id, the working folder, then each argument, each ended by a
// NUL byte.
std::string encode_handoff(const Handoff& handoff);
// The wire form of `handoff` cut to fit kMaxHandoffBytes: when the whole does not fit,
// the arguments are left out, then the working folder, so that the running instance
// still hears of the launch.
std::string encode_handoff_to_send(const Handoff& handoff);
// Fails with kBadData when `bytes` is not in the wire form (empty, not NUL-ended, or
// fewer than the two leading fields).
support::Result<Handoff> decode_handoff(std::string_view bytes);

}  // namespace platform
