"""A minimal tray host for end-to-end tests: it owns org.kde.StatusNotifierWatcher on a
private session bus (so tray items register with it), answers that a host is present, and
reads an item's properties and its com.canonical.dbusmenu menu, and sends menu events."""

import threading
import time

from gi.repository import Gio, GLib

from bus_service import BusService

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"

_WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""


class MenuItem:
    """One node of a dbusmenu layout."""

    def __init__(self, item_id, props, children):
        self.id = item_id
        self.props = props
        self.children = children

    @property
    def label(self):
        return self.props.get("label", "")

    @property
    def toggle_type(self):
        return self.props.get("toggle-type", "")

    @property
    def toggle_state(self):
        return self.props.get("toggle-state", -1)

    @property
    def visible(self):
        return self.props.get("visible", True)

    @property
    def type(self):
        return self.props.get("type", "standard")


class TrayHost(BusService):
    """Owns the watcher name on the bus at `address` and records the items that register."""

    label = "tray host"

    def __init__(self, address):
        self._lock = threading.Lock()
        self._items = []  # (bus name, object path), in registration order
        super().__init__(address)

    # --- the watcher service (runs on the host's thread)

    def _export(self, bus):
        node = Gio.DBusNodeInfo.new_for_xml(_WATCHER_XML)
        bus.register_object(WATCHER_PATH, node.interfaces[0], self._on_call, self._on_get, None)
        return (WATCHER_NAME, "org.kde.StatusNotifierHost-%d" % id(self))

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            # An object path means "this sender at that path"; a bus name means the item
            # object at /StatusNotifierItem of that name.
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            with self._lock:
                if item not in self._items:
                    self._items.append(item)
            invocation.return_value(None)
            connection.emit_signal(None, WATCHER_PATH, WATCHER_NAME, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (item[0] + item[1],)))
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def _on_get(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            with self._lock:
                return GLib.Variant("as", [bus + obj for bus, obj in self._items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    # --- reading items (any thread)

    def items(self):
        with self._lock:
            return list(self._items)

    def wait_for_item(self, timeout=60, alive=lambda: True):
        """The (bus name, object path) of the first registered item. Gives up early when
        alive() turns false (the program ended)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and alive():
            items = self.items()
            if items:
                return items[0]
            time.sleep(0.05)
        raise TimeoutError("no tray item registered within %s s" % timeout)

    def _call(self, bus_name, path, interface, method, args, reply_type):
        reply = self.bus.call_sync(bus_name, path, interface, method, args,
                                   GLib.VariantType(reply_type) if reply_type else None,
                                   Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack() if reply is not None else None

    def item_properties(self, item):
        bus_name, path = item
        (props,) = self._call(bus_name, path, "org.freedesktop.DBus.Properties", "GetAll",
                              GLib.Variant("(s)", (ITEM_INTERFACE,)), "(a{sv})")
        return props

    def menu(self, item):
        """The top-level items of the item's menu, in order."""
        bus_name, _ = item
        menu_path = self.item_properties(item)["Menu"]
        _revision, layout = self._call(bus_name, menu_path, MENU_INTERFACE, "GetLayout",
                                       GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")

        def node(raw):
            item_id, props, children = raw
            return MenuItem(item_id, props, [node(child) for child in children])

        return node(layout).children

    def click(self, item, menu_item_id):
        """Sends the "clicked" event for `menu_item_id`, as a host does when it is chosen.
        Like a host it expects no reply: a command may end the program before it answers."""
        bus_name, _ = item
        menu_path = self.item_properties(item)["Menu"]
        message = Gio.DBusMessage.new_method_call(bus_name, menu_path, MENU_INTERFACE, "Event")
        message.set_body(GLib.Variant("(isvu)", (menu_item_id, "clicked", GLib.Variant("s", ""), 0)))
        message.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
        self.bus.send_message(message, Gio.DBusSendMessageFlags.NONE)
