// Clock: monotonic time and sleeping, behind an interface so schedules can run in virtual time.
#pragma once

#include <chrono>

namespace platform {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic reading. Any thread.
  virtual TimePoint now() const = 0;
  // Blocks the calling thread for `d`. Never called on the event-loop thread.
  virtual void sleep_for(Duration d) = 0;
};

// The whole seconds from `from` to `to`, the rest dropped; zero when `to` is earlier.
inline std::chrono::seconds whole_seconds_between(TimePoint from, TimePoint to) {
  if (to < from) return std::chrono::seconds(0);
  return std::chrono::duration_cast<std::chrono::seconds>(to - from);
}

// The real steady clock and std::this_thread::sleep_for.
Clock& system_clock();

}  // namespace platform
