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

// What an asynchronous call hands its reply handler: the object, and which call it was.
struct CallData {
  DesktopNotifications* self;
  std::uint64_t number;
};

}  // namespace

DesktopNotifications::DesktopNotifications(std::string app_name, std::string open_label)
    : app_name_(std::move(app_name)), open_label_(std::move(open_label)), cancellable_(g_cancellable_new()) {}

DesktopNotifications::~DesktopNotifications() {
  // Cancelled calls still run their reply handlers, which then leave this object alone.
  g_cancellable_cancel(cancellable_.get());
  if (name_watch_ != 0) g_bus_unwatch_name(name_watch_);
  if (bus_) {
    if (action_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), action_subscription_);
    if (closed_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), closed_subscription_);
  }
  for (auto& [id, page] : shown_) g_signal_handlers_disconnect_by_data(page.notification.get(), this);
  for (auto& [number, sending] : sending_) g_signal_handlers_disconnect_by_data(sending.page.notification.get(), this);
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
  // Notifications wait until the watch has found the name's owner (starting the service
  // if the bus can) and that owner has said whether it reads markup.
  asking_ = true;
  name_watch_ = g_bus_watch_name_on_connection(bus_.get(), kService, G_BUS_NAME_WATCHER_FLAGS_AUTO_START,
                                               on_name_appeared, on_name_vanished, this, nullptr);
  return true;
}

gboolean DesktopNotifications::on_show(WebKitWebView* view, WebKitNotification* notification, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  // Handled here in every case: the engine's own way of showing it is not wanted.
  if (!notifications->connect_bus()) return TRUE;
  Page page{GObjectPtr<WebKitNotification>(WEBKIT_NOTIFICATION(g_object_ref(notification))),
            GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view)))};
  g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), self);
  if (notifications->asking_) {
    notifications->waiting_.push_back(std::move(page));
  } else {
    notifications->send(std::move(page));
  }
  return TRUE;
}

void DesktopNotifications::on_name_appeared(GDBusConnection*, const char*, const char* owner, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  if (notifications->owner_ == owner) return;
  notifications->forget_owner();
  notifications->owner_ = owner;
  notifications->ask_capabilities();
}

void DesktopNotifications::on_name_vanished(GDBusConnection*, const char*, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  notifications->forget_owner();
  // No service to ask: the notifications go out escaped, and reach a service only if the
  // bus starts one for them.
  notifications->send_waiting();
}

void DesktopNotifications::forget_owner() {
  for (auto& [id, page] : shown_) g_signal_handlers_disconnect_by_data(page.notification.get(), this);
  shown_.clear();
  owner_.clear();
  body_markup_.reset();
  asking_ = false;
  ++capabilities_question_;  // an answer still on its way is the old owner's
}

void DesktopNotifications::ask_capabilities() {
  asking_ = true;
  auto data = std::make_unique<CallData>(CallData{this, ++capabilities_question_});
  g_dbus_connection_call(bus_.get(), owner_.c_str(), kPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), on_capabilities,
                         data.release());
}

void DesktopNotifications::on_capabilities(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CallData> call(static_cast<CallData*>(data));
  GError* raw_error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error);
  GErrorPtr error(raw_error);
  if (error && is_cancelled(error.get())) return;
  DesktopNotifications* notifications = call->self;
  if (call->number != notifications->capabilities_question_) return;
  // A failed answer leaves the markup unknown (bodies escaped) until the name's next owner.
  if (reply != nullptr) {
    bool markup = false;
    g_autofree const gchar** capabilities = nullptr;
    g_variant_get(reply, "(^a&s)", &capabilities);
    for (const gchar** it = capabilities; it != nullptr && *it != nullptr; ++it) {
      if (g_strcmp0(*it, "body-markup") == 0) markup = true;
    }
    notifications->body_markup_ = markup;
  }
  notifications->asking_ = false;
  notifications->send_waiting();
}

void DesktopNotifications::send_waiting() {
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& page : waiting) send(std::move(page));
}

void DesktopNotifications::send(Page page) {
  const char* title = webkit_notification_get_title(page.notification.get());
  const char* body = webkit_notification_get_body(page.notification.get());
  const bool plain = body_markup_ == false;
  GCharPtr text(plain ? g_strdup(body != nullptr ? body : "") : g_markup_escape_text(body != nullptr ? body : "", -1));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", kDefaultAction);
  g_variant_builder_add(&actions, "s", open_label_.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // To the owner whose capabilities decided the body's form; with no owner known, to the
  // name, which the bus may start a service for.
  GObjectPtr<GDBusMessage> message(
      g_dbus_message_new_method_call(owner_.empty() ? kService : owner_.c_str(), kPath, kInterface, "Notify"));
  g_dbus_message_set_body(message.get(),
                          g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "", title != nullptr ? title : "",
                                        text.get(), &actions, &hints, -1));
  const std::uint64_t number = ++last_call_;
  sending_.emplace(number, Sending{std::move(page)});
  auto data = std::make_unique<CallData>(CallData{this, number});
  g_dbus_connection_send_message_with_reply(bus_.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr,
                                            cancellable_.get(), on_notified, data.release());
}

void DesktopNotifications::on_notified(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CallData> call(static_cast<CallData*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<GDBusMessage> reply(
      g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(bus), result, &raw_error));
  GErrorPtr error(raw_error);
  if (error && is_cancelled(error.get())) return;
  DesktopNotifications* notifications = call->self;
  auto it = notifications->sending_.find(call->number);
  if (it == notifications->sending_.end()) return;
  Sending sending = std::move(it->second);
  notifications->sending_.erase(it);

  std::optional<std::uint32_t> id;
  if (reply && g_dbus_message_get_message_type(reply.get()) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN) {
    GVariant* body = g_dbus_message_get_body(reply.get());
    guint32 value = 0;
    if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) {
      g_variant_get(body, "(u)", &value);
      id = value;
    }
  }
  // An id of an owner that has gone since names nothing that could be clicked or closed.
  const bool current = id && !notifications->owner_.empty() &&
                       g_strcmp0(notifications->owner_.c_str(), g_dbus_message_get_sender(reply.get())) == 0;
  if (!current) {
    // Not shown (no service), or by a service that has gone: the page's notification stays
    // open until the page closes it.
    g_signal_handlers_disconnect_by_data(sending.page.notification.get(), notifications);
    return;
  }
  if (sending.closed_by_page) {
    notifications->close_on_service(*id);
    return;
  }
  notifications->shown_[*id] = std::move(sending.page);
}

void DesktopNotifications::close_on_service(std::uint32_t id) {
  g_dbus_connection_call(bus_.get(), owner_.c_str(), kPath, kInterface, "CloseNotification", g_variant_new("(u)", id),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void DesktopNotifications::on_page_closed(WebKitNotification* notification, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  g_signal_handlers_disconnect_by_data(notification, self);
  // Not sent yet: it never will be.
  std::erase_if(notifications->waiting_, [notification](const Page& page) {
    return page.notification.get() == notification;
  });
  // Sent, without an id yet: withdrawn when the id comes.
  for (auto& [number, sending] : notifications->sending_) {
    if (sending.page.notification.get() == notification) sending.closed_by_page = true;
  }
  for (auto it = notifications->shown_.begin(); it != notifications->shown_.end(); ++it) {
    if (it->second.notification.get() != notification) continue;
    const std::uint32_t id = it->first;
    notifications->shown_.erase(it);
    notifications->close_on_service(id);
    return;
  }
}

void DesktopNotifications::on_service_signal(GDBusConnection*, const char* sender, const char*, const char*,
                                             const char* signal, GVariant* parameters, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  // The ids are the current owner's; another sender's would name other notifications.
  if (notifications->owner_.empty() || g_strcmp0(notifications->owner_.c_str(), sender) != 0) return;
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
