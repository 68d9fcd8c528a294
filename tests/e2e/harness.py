"""End-to-end harness: runs the real brelko binary on a private X display with a window
manager, a private D-Bus session bus, a local web server on 127.0.0.1 and an isolated
HOME/XDG tree whose default URL handler records what it is asked to open.

Everything here is plain Python on top of Debian's Xvfb, openbox, dbus-daemon, xdotool and
x11-utils; conftest.py turns it into pytest fixtures (see README.md).
"""

import ctypes
import http.server
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse
from dataclasses import dataclass, field

DEFAULT_TIMEOUT = 30.0
IDENTIFIER = "hu.brelko.app"
MARKER_NAME = "frissites-utan-rejtve"
UNSET = object()  # for Launcher.launch(url=UNSET): no BRELKO_URL at all


class Timeout(AssertionError):
    pass


def wait_until(condition, timeout=DEFAULT_TIMEOUT, interval=0.05, message=None):
    """Calls condition() until it returns a true value, and returns that value.
    Raises Timeout (an AssertionError) after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout(message or f"condition not met within {timeout} s: {condition}")
        time.sleep(interval)


def _stop(process, grace=5.0):
    """Ends a process started with its own session, and everything in its group: first
    asked (SIGTERM), then, once the leader is gone or after `grace`, killed, so that
    helpers that ignore SIGTERM (the web process sandbox's bwrap) do not stay behind."""
    if process is None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass


def _read_fd_line(fd, timeout=DEFAULT_TIMEOUT):
    """Reads one line from a pipe's read end, within `timeout`."""
    data = b""
    deadline = time.monotonic() + timeout
    os.set_blocking(fd, False)
    while not data.endswith(b"\n"):
        try:
            chunk = os.read(fd, 256)
            if not chunk:
                break
            data += chunk
            continue
        except BlockingIOError:
            pass
        if time.monotonic() >= deadline:
            raise Timeout("no answer on the pipe")
        time.sleep(0.02)
    return data.decode().strip()


class Display:
    """Xvfb on a free display number, with openbox managing its windows."""

    def __init__(self, width=1920, height=1080):
        self.size = (width, height)
        self.xvfb = None
        self.wm = None
        self.name = None

    def start(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.size[0]}x{self.size[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        try:
            self.name = ":" + _read_fd_line(read_end)
        finally:
            os.close(read_end)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(os.environ.copy()),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        wait_until(self._wm_running, message="openbox did not start")
        return self

    def _wm_running(self):
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(os.environ.copy()),
                             capture_output=True, text=True)
        return out.returncode == 0 and "window id" in out.stdout

    def env(self, env):
        env["DISPLAY"] = self.name
        return env

    def stop(self):
        _stop(self.wm)
        _stop(self.xvfb)


class SessionBus:
    """A private D-Bus session bus (dbus-daemon --session)."""

    def __init__(self):
        self.process = None
        self.address = None

    def start(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={write_end}"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        try:
            self.address = _read_fd_line(read_end)
        finally:
            os.close(read_end)
        return self

    def stop(self):
        _stop(self.process)


# The types the recording handler is the default for: web and contact schemes, and files.
HANDLED_TYPES = [
    "x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto", "x-scheme-handler/tel",
    "text/plain", "text/html", "application/octet-stream", "inode/directory", "application/pdf", "image/png",
]


class Home:
    """An isolated HOME with its XDG folders, owner-only runtime folder, and a recording
    default handler: every URL the program hands to the desktop lands in opened()."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="brelko-e2e-", dir="/tmp")
        self.home = os.path.join(self.root, "home")
        self.data = os.path.join(self.home, ".local", "share")
        self.config = os.path.join(self.home, ".config")
        self.cache = os.path.join(self.home, ".cache")
        self.state = os.path.join(self.home, ".local", "state")
        self.runtime = os.path.join(self.root, "run")
        self.downloads = os.path.join(self.home, "Letoltesek")
        for path in (self.data, self.config, self.cache, self.state, self.downloads):
            os.makedirs(path, exist_ok=True)
        os.makedirs(self.runtime, mode=0o700)
        os.chmod(self.runtime, 0o700)
        with open(os.path.join(self.config, "user-dirs.dirs"), "w") as f:
            f.write(f'XDG_DOWNLOAD_DIR="{self.downloads}"\n')
        self.opened_log = os.path.join(self.root, "opened.log")
        self._install_recorder()

    def _install_recorder(self):
        bin_dir = os.path.join(self.root, "bin")
        os.makedirs(bin_dir)
        script = os.path.join(bin_dir, "record-open")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf \'%s\\n\' "$1" >> {self.opened_log}\n')
        os.chmod(script, 0o755)
        applications = os.path.join(self.data, "applications")
        os.makedirs(applications)
        desktop = "brelko-test-recorder.desktop"
        with open(os.path.join(applications, desktop), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                    f"Exec={script} %u\nMimeType={';'.join(HANDLED_TYPES)};\n")
        with open(os.path.join(self.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for kind in HANDLED_TYPES:
                f.write(f"{kind}={desktop}\n")

    @property
    def app_data(self):
        return os.path.join(self.data, IDENTIFIER)

    @property
    def marker(self):
        return os.path.join(self.app_data, MARKER_NAME)

    def write_marker(self, content="0.3.4"):
        os.makedirs(self.app_data, exist_ok=True)
        with open(self.marker, "w") as f:
            f.write(content)

    def opened(self):
        """The URLs handed to the default handler so far, in order."""
        try:
            with open(self.opened_log) as f:
                return [line.rstrip("\n") for line in f]
        except FileNotFoundError:
            return []

    def wait_opened(self, url, timeout=DEFAULT_TIMEOUT):
        """Waits until `url` has been handed over; returns the whole list."""
        wait_until(lambda: url in self.opened(), timeout, message=f"{url} was not opened; opened: {self.opened()}")
        return self.opened()

    def env(self, env):
        env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": self.data,
            "XDG_CONFIG_HOME": self.config,
            "XDG_CACHE_HOME": self.cache,
            "XDG_STATE_HOME": self.state,
            "XDG_RUNTIME_DIR": self.runtime,
        })
        return env

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


@dataclass
class Request:
    method: str
    path: str
    query: dict
    host: str
    headers: dict
    raw_path: str
    time: float = field(default_factory=time.monotonic)
    body: bytes = b""


@dataclass
class Response:
    body: bytes = b""
    content_type: str = "text/html; charset=utf-8"
    status: int = 200
    headers: dict = field(default_factory=dict)


class WebServer:
    """A threaded HTTP server on 127.0.0.1 that serves registered routes and records
    every request. The same server also answers as the foreign host "localhost"."""

    FOREIGN_HOST = "localhost"

    def __init__(self):
        self.routes = {}
        self.requests = []
        self._cond = threading.Condition()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _handle(self):
                parsed = urllib.parse.urlsplit(self.path)
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                request = Request(self.command, parsed.path, urllib.parse.parse_qs(parsed.query, keep_blank_values=True),
                                  self.headers.get("Host", ""), dict(self.headers.items()), self.path, body=body)
                with server._cond:
                    server.requests.append(request)
                    server._cond.notify_all()
                route = server.routes.get(parsed.path)
                if callable(route):
                    route = route(request)
                if route is None:
                    route = Response(b"", status=204) if parsed.path.startswith("/_beacon") else \
                        Response(b"not found", "text/plain", 404)
                self.send_response(route.status)
                self.send_header("Content-Type", route.content_type)
                self.send_header("Content-Length", str(len(route.body)))
                self.send_header("Cache-Control", "no-store")
                for name, value in route.headers.items():
                    self.send_header(name, value)
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(route.body)

            do_GET = do_POST = do_HEAD = _handle

        class QuietServer(http.server.ThreadingHTTPServer):
            def handle_error(self, request, client_address):
                pass  # a client that went away (a program ended mid-request) is no news

        self.httpd = QuietServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def url(self, path="/"):
        return f"http://127.0.0.1:{self.port}{path}"

    def foreign_url(self, path="/"):
        return f"http://{self.FOREIGN_HOST}:{self.port}{path}"

    def route(self, path, body, content_type="text/html; charset=utf-8", status=200, headers=None):
        """Serves `body` (str or bytes) at `path`; a callable body gets the Request and
        returns a Response."""
        if callable(body):
            self.routes[path] = body
        else:
            data = body.encode() if isinstance(body, str) else body
            self.routes[path] = Response(data, content_type, status, headers or {})

    def page(self, path, body_html, script=""):
        """Serves a small HTML page whose script (if any) runs at the end of the body."""
        self.route(path, f"<!doctype html><html><head><meta charset='utf-8'><title>test</title></head>"
                         f"<body style='margin:0'>{body_html}<script>{script}</script></body></html>")

    def seen(self, predicate=lambda r: True):
        with self._cond:
            return [r for r in self.requests if predicate(r)]

    def wait_for(self, predicate, timeout=DEFAULT_TIMEOUT, message=None):
        """Waits until a request matching `predicate` has arrived, and returns it."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for request in self.requests:
                    if predicate(request):
                        return request
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    seen = [f"{r.host}{r.raw_path}" for r in self.requests]
                    raise Timeout(message or f"no matching request within {timeout} s; seen: {seen}")
                self._cond.wait(remaining)

    def wait_path(self, path, timeout=DEFAULT_TIMEOUT, host=None):
        return self.wait_for(lambda r: r.path == path and (host is None or r.host.split(":")[0] == host), timeout)


# A script for test pages: beacon(name, value) reports to the server at /_beacon/<name>
# (on the page's own host). DOC is a random id of the document, to tell a reload apart.
BEACON_JS = ("const DOC = String(Math.random()).slice(2);"
             "function beacon(name, value) {"
             " fetch('/_beacon/' + name + '?doc=' + DOC + '&v=' + encodeURIComponent(value === undefined ? '' : value)); }")


def link_blocks(*items):
    """HTML of full-width blocks 100 pixels high, one below the other from the top of the
    page; item i is clicked at (300, 50 + 100 * i). Each item is (tag_and_attributes, label),
    for example ("a href='http://localhost/x' target=_blank", "new window")."""
    html = []
    for i, (opening, label) in enumerate(items):
        tag = opening.split()[0]
        html.append(f"<{opening} style='position:absolute;left:0;top:{100 * i}px;width:600px;height:100px;"
                    f"display:block;margin:0;padding:0;border:0;background:#{'ddd' if i % 2 else 'eee'}'>"
                    f"{label}</{tag}>")
    return "".join(html)


def block_center(i):
    return 300, 50 + 100 * i


def hold_routes(server, *paths):
    """Routes whose requests the server holds until the returned event is set; each then
    answers "<method> <body length>" as text."""
    release = threading.Event()

    def held(request):
        release.wait(DEFAULT_TIMEOUT)
        return Response(f"{request.method} {len(request.body)}".encode(), "text/plain")

    for path in paths:
        server.route(path, held)
    return release


FRAME_TOP = 400  # where frame_at() puts its iframe


def frame_at(src):
    """HTML of an iframe of `src` at the left edge, FRAME_TOP pixels from the top."""
    return (f"<iframe src='{src}' style='position:absolute;left:0;top:{FRAME_TOP}px;border:0' width=600 height=300>"
            "</iframe>")


def frame_block_center(i):
    """Where block i of link_blocks() inside the frame_at() iframe is clicked."""
    x, y = block_center(i)
    return x, FRAME_TOP + y


def run_x(args, env, check=False):
    return subprocess.run(args, env=env, capture_output=True, text=True, check=check)


def x_server_time(display_name):
    """The X server's current time (milliseconds, as in X events): the timestamp of a
    property change on a window made for it."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
        [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    x11.XWindowEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long, ctypes.c_void_p]
    x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    property_change_mask, xa_string, prop_mode_replace = 1 << 22, 31, 0

    display = x11.XOpenDisplay(display_name.encode())
    assert display, f"cannot open display {display_name}"
    try:
        window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
        x11.XSelectInput(display, window, property_change_mask)
        atom = x11.XInternAtom(display, b"BRELKO_E2E_TIME", 0)
        x11.XChangeProperty(display, window, atom, xa_string, 8, prop_mode_replace, b"t", 1)
        # XPropertyEvent in longs: type, serial, send_event, display, window, atom, time.
        event = (ctypes.c_long * 24)()
        x11.XWindowEvent(display, window, property_change_mask, event)
        x11.XDestroyWindow(display, window)
        return event[6] & 0xFFFFFFFF
    finally:
        x11.XCloseDisplay(display)


def user_time(window, env):
    """The window's _NET_WM_USER_TIME, else that of its user-time window; None without one."""
    out = run_x(["xprop", "-id", str(window), "_NET_WM_USER_TIME", "_NET_WM_USER_TIME_WINDOW"], env).stdout
    for line in out.splitlines():
        if line.startswith("_NET_WM_USER_TIME(") and "=" in line:
            return int(line.rsplit("=", 1)[1])
    for line in out.splitlines():
        if line.startswith("_NET_WM_USER_TIME_WINDOW(") and "window id #" in line:
            return user_time(int(line.rsplit("#", 1)[1].strip(), 16), env)
    return None


class Brelko:
    """One launched brelko process (its own session, so that teardown ends its children)."""

    def __init__(self, binary, env, args, log_dir, cwd=None):
        self.env = env
        self.stdout_path = os.path.join(log_dir, f"brelko-{time.monotonic_ns()}.out")
        self.stderr_path = self.stdout_path[:-4] + ".err"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([binary, *args], env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=err, start_new_session=True)
        self.pid = self.process.pid

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        return self.process.wait(timeout=timeout)

    def running(self):
        return self.process.poll() is None

    @property
    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def visible_windows(self):
        """Ids of this process's visible windows titled exactly "Brelko"."""
        out = run_x(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid), "--name", "^Brelko$"], self.env)
        return [int(line) for line in out.stdout.split()]

    def wait_window(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the visible window and returns its X id."""
        windows = wait_until(self.visible_windows, timeout, message="no visible Brelko window")
        return windows[0]

    def geometry(self, window):
        """(width, height) of the window's inside, as X sees it."""
        out = run_x(["xwininfo", "-id", str(window)], self.env, check=True).stdout
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            if key in ("Width", "Height"):
                values[key] = int(value)
        return values["Width"], values["Height"]

    def click(self, window, x, y, button=1, modifiers=()):
        """A click at (x, y) inside the window, with keys such as "ctrl" held."""
        command = ["xdotool", "mousemove", "--window", str(window), str(x), str(y)]
        for key in modifiers:
            command += ["keydown", key]
        command += ["click", str(button)]
        for key in reversed(modifiers):
            command += ["keyup", key]
        run_x(command, self.env, check=True)

    def kill(self):
        _stop(self.process)
