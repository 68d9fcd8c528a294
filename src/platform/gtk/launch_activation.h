// Presenting a window for the user's launch: the startup-notification id of the later
// launch being answered, and the presentation that uses it.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::gtk {

// Makes `startup_id` the activation of the launch being answered while the object
// lives (around the second-instance handler's run); an empty id means none. Objects
// nest; the innermost wins. Main thread.
class ScopedLaunchActivation {
 public:
  explicit ScopedLaunchActivation(std::string startup_id);
  ~ScopedLaunchActivation();
  ScopedLaunchActivation(const ScopedLaunchActivation&) = delete;
  ScopedLaunchActivation& operator=(const ScopedLaunchActivation&) = delete;

 private:
  std::string startup_id_;
  const std::string* outer_;
};

// The startup id of the launch being answered: that of the innermost living
// ScopedLaunchActivation, empty when there is none. Main thread.
std::string_view current_startup_id();

// The X server time a startup id carries at its end ("..._TIME<decimal>", the last
// "_TIME" counting), or 0 (GDK_CURRENT_TIME) when it carries none: no "_TIME", no digits
// after it, anything else after it, or a value beyond 32 bits.
std::uint32_t startup_id_time(std::string_view startup_id);

// Raises `window` (realized) and asks for the focus on behalf of the user: with the
// activation of the launch being answered when there is one, with the time of the event
// being handled, or else with the X server's current time. Never with time 0, which a
// window manager with focus-stealing prevention may refuse. Main thread.
void present_for_user(GtkWindow* window);

}  // namespace platform::gtk
