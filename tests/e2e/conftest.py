"""pytest fixtures of the end-to-end harness (see README.md and harness.py)."""

import os

import pytest

import harness
from sni_host import TrayHost


@pytest.fixture(scope="session")
def display():
    """Xvfb with openbox, shared by the tests of one file."""
    shown = harness.Display().start()
    yield shown
    shown.stop()


@pytest.fixture
def bus():
    """A private D-Bus session bus for one test."""
    session = harness.SessionBus().start()
    yield session
    session.stop()


@pytest.fixture
def tray(bus):
    """A tray host owning the StatusNotifierWatcher name on the test's bus."""
    host = TrayHost(bus.address)
    yield host
    host.close()


@pytest.fixture
def home():
    """An isolated HOME/XDG tree with the recording default handler."""
    tree = harness.Home()
    yield tree
    tree.remove()


@pytest.fixture
def server():
    """The local web server on 127.0.0.1 (also reachable as the foreign host localhost)."""
    web = harness.WebServer().start()
    yield web
    web.stop()


class Launcher:
    """Starts brelko processes in the test's environment and ends them at teardown."""

    def __init__(self, display, bus, home, server):
        self.binary = os.environ.get("BRELKO_BIN")
        if not self.binary:
            pytest.fail("BRELKO_BIN is not set (run the tests through ctest)")
        self.display, self.bus, self.home, self.server = display, bus, home, server
        self.launched = []

    def env(self, url=None, extra=None):
        """The environment a launch gets: nothing of the caller's own HOME or desktop.
        url: BRELKO_URL (default: the server's root); harness.UNSET leaves it unset."""
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
            "DBUS_SESSION_BUS_ADDRESS": self.bus.address,
            "NO_AT_BRIDGE": "1",
        }
        self.display.env(env)
        self.home.env(env)
        if url is None:
            url = self.server.url("/")
        if url is not harness.UNSET:
            env["BRELKO_URL"] = url
        env.update(extra or {})
        return env

    def launch(self, url=None, args=(), env=None, cwd=None):
        """Starts brelko; returns a harness.Brelko."""
        process = harness.Brelko(self.binary, self.env(url, env), list(args), self.home.root, cwd)
        self.launched.append(process)
        return process

    def stop_all(self):
        for process in self.launched:
            process.kill()



@pytest.fixture
def brelko(display, bus, home, server):
    """brelko.launch(url=..., args=..., env=...) starts the program; every launch ends
    with the test."""
    launcher = Launcher(display, bus, home, server)
    yield launcher
    launcher.stop_all()
