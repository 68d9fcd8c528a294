// DesktopNotifications: the web pages' notifications shown by the desktop's notification
// service (org.freedesktop.Notifications on the session bus), with their clicks delivered
// back to the page.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/glib_ptr.h"

namespace platform::gtk {

// Sends every notification that a page of an attached view shows (only pages the user has
// allowed to show notifications get that far) to the notification service, with the
// page's title as summary, its body as body (escaped where the service reads markup) and
// `app_name` as the application. A click on the notification (its default action,
// labelled `open_label`) is delivered to the page (its onclick) and brings the view's
// window forward: shown, unminimized and focused. A notification that the page closes is
// withdrawn; one that the user dismisses is closed in the page. Without a session bus or
// service the notifications are dropped. Lives as long as the views it is attached to.
// Main thread.
class DesktopNotifications {
 public:
  DesktopNotifications(std::string app_name, std::string open_label);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  void attach_view(WebKitWebView* view);

 private:
  struct Page {
    GObjectPtr<WebKitNotification> notification;
    GObjectPtr<WebKitWebView> view;
  };

  static gboolean on_show(WebKitWebView* view, WebKitNotification* notification, gpointer self);
  static void on_page_closed(WebKitNotification* notification, gpointer self);
  static void on_capabilities(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_service_signal(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                const char* signal, GVariant* parameters, gpointer self);

  bool connect_bus();
  void send(Page page);

  std::string app_name_;
  std::string open_label_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> bus_;
  bool bus_failed_ = false;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  // Whether the service reads markup in bodies; unknown until it has answered, and the
  // notifications shown meanwhile wait in waiting_.
  std::optional<bool> body_markup_;
  std::vector<Page> waiting_;
  std::map<std::uint32_t, Page> shown_;  // by the service's notification id
};

}  // namespace platform::gtk
