"""A private desktop notification service for end-to-end tests: it owns
org.freedesktop.Notifications on a private session bus, records every Notify call and can
invoke a notification's action as a desktop does when the user clicks it. It can play a
slow service (Notify answered only on release()) and one whose first capabilities answers
fail."""

import threading
import time

from gi.repository import Gio, GLib

from bus_service import BusService

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"

_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/><arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/><arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/><arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/><arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg name="capabilities" type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


class NotificationServer(BusService):
    """`capabilities` is what GetCapabilities answers after its first `failed_capabilities`
    calls, which fail with an error. With `hold_notify` the Notify calls are recorded at once
    but answered only on release()."""

    label = "notification server"

    def __init__(self, address, capabilities=("actions", "body"), failed_capabilities=0, hold_notify=False):
        self.capabilities = list(capabilities)
        self._failures_left = failed_capabilities
        self._hold_notify = hold_notify
        self._held = []  # (invocation, id) of Notify calls not answered yet
        self._lock = threading.Lock()
        self.notifications = []  # dicts of the Notify arguments plus "id"
        self.closed = []  # ids the client closed
        self.capability_calls = 0
        super().__init__(address)

    def _export(self, bus):
        bus.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(_XML).interfaces[0], self._on_call, None, None)
        return (NAME,)

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "Notify":
            app_name, replaces_id, icon, summary, body, actions, hints, timeout = params.unpack()
            with self._lock:
                new_id = len(self.notifications) + 1
                self.notifications.append({"id": new_id, "app_name": app_name, "summary": summary, "body": body,
                                           "actions": actions, "sender": sender})
            if self._hold_notify:
                self._held.append((invocation, new_id))
            else:
                invocation.return_value(GLib.Variant("(u)", (new_id,)))
        elif method == "CloseNotification":
            (closed_id,) = params.unpack()
            with self._lock:
                self.closed.append(closed_id)
            invocation.return_value(None)
            connection.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (closed_id, 3)))
        elif method == "GetCapabilities":
            with self._lock:
                self.capability_calls += 1
                fail = self._failures_left > 0
                self._failures_left -= fail
            if fail:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "not ready")
            else:
                invocation.return_value(GLib.Variant("(as)", (self.capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test", "brelko", "1", "1.2")))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def shown(self):
        with self._lock:
            return list(self.notifications)

    def wait_shown(self, count=1, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            shown = self.shown()
            if len(shown) >= count:
                return shown
            time.sleep(0.05)
        raise AssertionError(f"fewer than {count} notifications shown within {timeout} s")

    def closed_ids(self):
        with self._lock:
            return list(self.closed)

    def asked_capabilities(self):
        with self._lock:
            return self.capability_calls

    def release(self):
        """Answers the Notify calls held so far, in order."""
        def answer():
            held, self._held = self._held, []
            for invocation, new_id in held:
                invocation.return_value(GLib.Variant("(u)", (new_id,)))
            return False
        self._context.invoke_full(GLib.PRIORITY_DEFAULT, answer)

    def click(self, notification_id):
        """The user clicks the notification: its default action is invoked, and a desktop
        then closes it (reason 2, dismissed by the user)."""
        def emit():
            self.bus.emit_signal(None, PATH, NAME, "ActionInvoked", GLib.Variant("(us)", (notification_id, "default")))
            self.bus.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (notification_id, 2)))
            return False
        self._context.invoke_full(GLib.PRIORITY_DEFAULT, emit)
