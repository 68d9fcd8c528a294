#include "platform/gtk/notifications.h"

#include <memory>
#include <utility>

#include "platform/gtk/window.h"

namespace platform::gtk {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// The action that the service invokes when the notification itself is clicked.
constexpr char kDefaultAction[] = "default";

bool is_cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

DesktopNotifications::DesktopNotifications(std::string app_name, std::string open_label)
    : app_name_(std::move(app_name)), open_label_(std::move(open_label)), cancellable_(g_cancellable_new()) {}

DesktopNotifications::~DesktopNotifications() {
  g_cancellable_cancel(cancellable_.get());
  if (bus_) {
    if (action_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), action_subscription_);
    if (closed_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), closed_subscription_);
  }
  for (auto& [id, page] : shown_) g_signal_handlers_disconnect_by_data(page.notification.get(), this);
  for (auto& page : waiting_) g_signal_handlers_disconnect_by_data(page.notification.get(), this);
}

void DesktopNotifications::attach_view(WebKitWebView* view) {
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show), this);
}

bool DesktopNotifications::connect_bus() {
  if (bus_) return true;
  if (bus_failed_) return false;
  GError* raw_error = nullptr;
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!bus_) {
    bus_failed_ = true;
    return false;
  }
  action_subscription_ = g_dbus_connection_signal_subscribe(bus_.get(), kService, kInterface, "ActionInvoked", kPath,
                                                            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_service_signal,
                                                            this, nullptr);
  closed_subscription_ = g_dbus_connection_signal_subscribe(bus_.get(), kService, kInterface, "NotificationClosed",
                                                            kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                            on_service_signal, this, nullptr);
  g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), on_capabilities,
                         this);
  return true;
}

gboolean DesktopNotifications::on_show(WebKitWebView* view, WebKitNotification* notification, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  // Handled here in every case: the engine's own way of showing it is not wanted.
  if (!notifications->connect_bus()) return TRUE;
  Page page{GObjectPtr<WebKitNotification>(WEBKIT_NOTIFICATION(g_object_ref(notification))),
            GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view)))};
  g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), self);
  if (!notifications->body_markup_) {
    notifications->waiting_.push_back(std::move(page));
  } else {
    notifications->send(std::move(page));
  }
  return TRUE;
}

void DesktopNotifications::on_capabilities(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error);
  GErrorPtr error(raw_error);
  if (error && is_cancelled(error.get())) return;
  auto* notifications = static_cast<DesktopNotifications*>(self);
  bool markup = false;
  if (reply != nullptr) {
    g_autoptr(GVariant) owned = reply;
    g_autofree const gchar** capabilities = nullptr;
    g_variant_get(owned, "(^a&s)", &capabilities);
    for (const gchar** it = capabilities; it != nullptr && *it != nullptr; ++it) {
      if (g_strcmp0(*it, "body-markup") == 0) markup = true;
    }
  }
  notifications->body_markup_ = markup;
  auto waiting = std::move(notifications->waiting_);
  notifications->waiting_.clear();
  for (auto& page : waiting) notifications->send(std::move(page));
}

void DesktopNotifications::send(Page page) {
  const char* title = webkit_notification_get_title(page.notification.get());
  const char* body = webkit_notification_get_body(page.notification.get());
  GCharPtr text(*body_markup_ ? g_markup_escape_text(body != nullptr ? body : "", -1)
                              : g_strdup(body != nullptr ? body : ""));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", kDefaultAction);
  g_variant_builder_add(&actions, "s", open_label_.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "", title != nullptr ? title : "",
                                       text.get(), &actions, &hints, -1);
  struct Call {
    DesktopNotifications* self;
    Page page;
  };
  auto call = std::make_unique<Call>(Call{this, std::move(page)});
  g_dbus_connection_call(
      bus_.get(), kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      -1, cancellable_.get(),
      [](GObject* bus, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* raw_error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error);
        GErrorPtr error(raw_error);
        if (reply == nullptr) {
          // Not shown (no service): the page's notification stays open until the page
          // closes it; a cancelled call means the object is going.
          if (!is_cancelled(error.get())) {
            g_signal_handlers_disconnect_by_data(call->page.notification.get(), call->self);
          }
          return;
        }
        g_autoptr(GVariant) owned = reply;
        guint32 id = 0;
        g_variant_get(owned, "(u)", &id);
        call->self->shown_[id] = std::move(call->page);
      },
      call.release());
}

void DesktopNotifications::on_page_closed(WebKitNotification* notification, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  g_signal_handlers_disconnect_by_data(notification, self);
  // Not sent yet: it never will be.
  std::erase_if(notifications->waiting_, [notification](const Page& page) {
    return page.notification.get() == notification;
  });
  for (auto it = notifications->shown_.begin(); it != notifications->shown_.end(); ++it) {
    if (it->second.notification.get() != notification) continue;
    const std::uint32_t id = it->first;
    notifications->shown_.erase(it);
    g_dbus_connection_call(notifications->bus_.get(), kService, kPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
    return;
  }
}

void DesktopNotifications::on_service_signal(GDBusConnection*, const char*, const char*, const char*,
                                             const char* signal, GVariant* parameters, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto it = notifications->shown_.find(id);
    if (it == notifications->shown_.end() || g_strcmp0(action, kDefaultAction) != 0) return;
    // The window first, so that whatever the page does on the click happens in view.
    GObjectPtr<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_ref(it->second.view.get())));
    present_window_of(view.get());
    webkit_notification_clicked(it->second.notification.get());
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    auto it = notifications->shown_.find(id);
    if (it == notifications->shown_.end()) return;
    Page page = std::move(it->second);
    notifications->shown_.erase(it);
    g_signal_handlers_disconnect_by_data(page.notification.get(), self);
    webkit_notification_close(page.notification.get());
  }
}

}  // namespace platform::gtk
