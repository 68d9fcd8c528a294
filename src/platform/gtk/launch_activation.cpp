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

}  // namespace

std::uint32_t startup_id_time(std::string_view startup_id) {
  constexpr std::string_view kMarker = "_TIME";
  const auto at = startup_id.rfind(kMarker);
  if (at == std::string_view::npos) return GDK_CURRENT_TIME;
  const std::string_view digits = startup_id.substr(at + kMarker.size());
  if (digits.empty()) return GDK_CURRENT_TIME;
  std::uint64_t time = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return GDK_CURRENT_TIME;
    time = time * 10 + static_cast<std::uint64_t>(c - '0');
    if (time > G_MAXUINT32) return GDK_CURRENT_TIME;
  }
  return static_cast<std::uint32_t>(time);
}

std::string_view current_startup_id() {
  return current_activation != nullptr ? std::string_view(*current_activation) : std::string_view();
}

ScopedLaunchActivation::ScopedLaunchActivation(std::string startup_id)
    : startup_id_(std::move(startup_id)), outer_(current_activation) {
  current_activation = &startup_id_;
}

ScopedLaunchActivation::~ScopedLaunchActivation() { current_activation = outer_; }

void present_for_user(GtkWindow* window) {
  guint32 time = gtk_get_current_event_time();
  if (const std::string_view startup_id = current_startup_id(); !startup_id.empty()) {
    // Hands the id to the window manager (on X11 it also carries the launch's user time)
    // and ends the launcher's busy feedback for the launch that was handed over.
    gtk_window_set_startup_id(window, current_activation->c_str());
    if (time == GDK_CURRENT_TIME) time = startup_id_time(startup_id);
  }
  if (time == GDK_CURRENT_TIME) time = server_time(window);
  gtk_window_present_with_time(window, time);
}

}  // namespace platform::gtk
