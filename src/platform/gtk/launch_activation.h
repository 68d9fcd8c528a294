// Presenting a window for the user's launch: the startup-notification id of the later
// launch being answered, and the presentation that uses it.
#pragma once

#include <gtk/gtk.h>

#include <string>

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

// Raises `window` (realized) and asks for the focus on behalf of the user: with the
// activation of the launch being answered when there is one, with the time of the event
// being handled, or else with the X server's current time. Never with time 0, which a
// window manager with focus-stealing prevention may refuse. Main thread.
void present_for_user(GtkWindow* window);

}  // namespace platform::gtk
