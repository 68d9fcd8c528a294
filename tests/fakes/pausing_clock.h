// PausingClock: virtual time whose first pause runs an action, for what happens while a
// caller waits between two attempts.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "platform/clock.h"

namespace fakes {

class PausingClock final : public platform::Clock {
 public:
  explicit PausingClock(std::function<void()> on_first_pause) : on_first_pause_(std::move(on_first_pause)) {}
  platform::TimePoint now() const override { return now_; }
  // Advances virtual time by `d` at once; the first call also runs the action.
  void sleep_for(platform::Duration d) override {
    now_ += d;
    ++pauses;
    if (auto action = std::exchange(on_first_pause_, nullptr)) action();
  }
  int pauses = 0;

 private:
  std::function<void()> on_first_pause_;
  platform::TimePoint now_{std::chrono::hours(1000)};
};

}  // namespace fakes
