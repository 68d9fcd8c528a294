"""A D-Bus service of the tests' own on a private session bus: it connects, exports its
objects and owns its names on a thread with its own GLib main loop, so the test thread can
wait on it; close() ends it."""

import threading

from gi.repository import Gio, GLib


class BusService:
    """Subclasses set `label` and implement `_export(bus)`, which registers their objects
    and returns the bus names to own. A failure to start is raised by the constructor."""

    label = "bus service"

    def __init__(self, address):
        self._ready = threading.Event()
        self._failure = None
        self._context = GLib.MainContext()
        self._loop = GLib.MainLoop(self._context)
        self._thread = threading.Thread(target=self._run, args=(address,), daemon=True)
        self._thread.start()
        if not self._ready.wait(30):
            raise RuntimeError(f"the {self.label} did not start")
        if self._failure:
            raise RuntimeError(self._failure)

    def _export(self, bus):
        raise NotImplementedError

    def _run(self, address):
        self._context.push_thread_default()
        try:
            flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
            self.bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
            for name in self._export(self.bus):
                reply = self.bus.call_sync(
                    "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                    GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 10000, None)
                if reply.unpack()[0] != 1:
                    raise RuntimeError(f"could not own {name}")
        except Exception as error:  # reported to the constructor
            self._failure = f"{self.label}: {error}"
            self._ready.set()
            return
        self._ready.set()
        self._loop.run()
        self._context.pop_thread_default()

    def close(self):
        self._loop.quit()
        self._thread.join(10)
        self.bus.close_sync(None)
