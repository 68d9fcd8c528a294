#include "platform/gtk/launch_activation.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <utility>

namespace platform::gtk {
namespace {

// The activation of the launch being answered; only the main thread touches it.
const std::string* current_activation = nullptr;

guint32 server_time(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
#endif
  (void)window;
  return GDK_CURRENT_TIME;
}

// The time in a startup id of the form "..._TIME<decimal>", or 0 (GDK_CURRENT_TIME) when
// it holds none.
guint32 time_of_startup_id(const std::string& startup_id) {
  const auto at = startup_id.rfind("_TIME");
  if (at == std::string::npos) return GDK_CURRENT_TIME;
  guint64 time = 0;
  std::size_t i = at + 5;
  if (i == startup_id.size()) return GDK_CURRENT_TIME;
  for (; i < startup_id.size(); ++i) {
    const char c = startup_id[i];
    if (c < '0' || c > '9') return GDK_CURRENT_TIME;
    time = time * 10 + static_cast<guint64>(c - '0');
    if (time > G_MAXUINT32) return GDK_CURRENT_TIME;
  }
  return static_cast<guint32>(time);
}

}  // namespace

ScopedLaunchActivation::ScopedLaunchActivation(std::string startup_id)
    : startup_id_(std::move(startup_id)), outer_(current_activation) {
  current_activation = &startup_id_;
}

ScopedLaunchActivation::~ScopedLaunchActivation() { current_activation = outer_; }

void present_for_user(GtkWindow* window) {
  guint32 time = gtk_get_current_event_time();
  if (current_activation != nullptr && !current_activation->empty()) {
    // Hands the id to the window manager (on X11 it also carries the launch's user time)
    // and ends the launcher's busy feedback for the launch that was handed over.
    gtk_window_set_startup_id(window, current_activation->c_str());
    if (time == GDK_CURRENT_TIME) time = time_of_startup_id(*current_activation);
  }
  if (time == GDK_CURRENT_TIME) time = server_time(window);
  gtk_window_present_with_time(window, time);
}

}  // namespace platform::gtk
