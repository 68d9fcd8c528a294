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
// page's title as summary, its body as body and `app_name` as the application. A click on
// the notification (its default action, labelled `open_label`) is delivered to the page
// (its onclick) and brings the view's window forward: shown, unminimized and focused. A
// notification that the page closes is withdrawn, also when the page closes it before the
// service has answered with its id (it is withdrawn when the id comes); one that the user
// dismisses is closed in the page. Without a session bus or service the notifications are
// dropped. Lives as long as the views it is attached to. Main thread.
//
// The service's capabilities are asked each time its bus name gets an owner; a body is sent
// as plain text only to a service that answered without "body-markup", and escaped to any
// other (one that reads markup, failed to answer, or is not known yet). Notifications shown
// while the question is out wait for its answer. When the name's owner goes or changes,
// the notifications of the old owner are forgotten: its ids mean nothing to a new one.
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
  // A page's notification whose Notify call has not been answered yet.
  struct Sending {
    Page page;
    bool closed_by_page = false;
  };

  static gboolean on_show(WebKitWebView* view, WebKitNotification* notification, gpointer self);
  static void on_page_closed(WebKitNotification* notification, gpointer self);
  static void on_name_appeared(GDBusConnection* bus, const char* name, const char* owner, gpointer self);
  static void on_name_vanished(GDBusConnection* bus, const char* name, gpointer self);
  static void on_capabilities(GObject* bus, GAsyncResult* result, gpointer data);
  static void on_notified(GObject* bus, GAsyncResult* result, gpointer data);
  static void on_service_signal(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                const char* signal, GVariant* parameters, gpointer self);

  bool connect_bus();
  void ask_capabilities();
  void send_waiting();
  void send(Page page);
  void forget_owner();
  void close_on_service(std::uint32_t id);

  std::string app_name_;
  std::string open_label_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> bus_;
  bool bus_failed_ = false;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  guint name_watch_ = 0;
  // The unique bus name of the service's current owner; empty while the name has none.
  std::string owner_;
  // Whether the current owner reads markup in bodies; unknown until it has answered.
  std::optional<bool> body_markup_;
  // The capabilities (or the name's owner) are being asked; shown notifications wait in
  // waiting_ meanwhile. An answer to an earlier question than the last is stale.
  bool asking_ = false;
  std::uint64_t capabilities_question_ = 0;
  std::vector<Page> waiting_;
  std::uint64_t last_call_ = 0;
  std::map<std::uint64_t, Sending> sending_;  // by the number of their Notify call
  std::map<std::uint32_t, Page> shown_;       // by the current owner's notification id
};

}  // namespace platform::gtk
