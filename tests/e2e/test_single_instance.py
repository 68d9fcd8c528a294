"""The start-hidden marker and the single running instance."""

import fcntl
import os
import signal
import socket
import subprocess

import pytest

import harness
from harness import BEACON_JS, run_x, user_time, wait_until, x_server_time

# The running instance closes a hand-off connection that has not delivered its message
# within 5 seconds, and keeps at most 8 of them open.
CONNECTION_DEADLINE = 5
MAX_CONNECTIONS = 8


def loaded_page(server):
    server.page("/", "<p>szolgaltatas</p>", BEACON_JS + "beacon('loaded');")


def test_marker_starts_hidden_and_a_second_launch_shows_the_window(brelko, server, home):
    loaded_page(server)
    home.write_marker()
    first = brelko.launch()
    # The page loads although the window is hidden.
    server.wait_path("/_beacon/loaded")
    assert first.visible_windows() == []
    assert not os.path.exists(home.marker)

    second = brelko.launch(args=["--any", "https://example.org/x", "/tmp"], cwd="/")
    assert second.wait_exit() == 0
    assert second.stderr == ""
    first.wait_window()
    assert first.running()
    # Nothing was reloaded by the hand-off.
    assert len(server.seen(lambda r: r.path == "/")) == 1


def test_start_after_a_hidden_start_is_visible(brelko, server, home):
    loaded_page(server)
    home.write_marker("")
    first = brelko.launch()
    server.wait_path("/_beacon/loaded")
    first.kill()
    again = brelko.launch()
    again.wait_window()


def test_channel_left_by_a_crashed_instance_is_taken_over(brelko, server, home):
    loaded_page(server)
    crashed = brelko.launch()
    crashed.wait_window()
    socket = os.path.join(home.runtime, harness.IDENTIFIER, "instance.sock")
    assert os.path.exists(socket)
    os.killpg(crashed.pid, signal.SIGKILL)
    crashed.wait_exit()
    assert os.path.exists(socket)  # stale now

    fresh = brelko.launch()
    fresh.wait_window()
    later = brelko.launch()
    assert later.wait_exit() == 0
    assert fresh.running()


def active_window(env):
    out = run_x(["xdotool", "getactivewindow"], env)
    return int(out.stdout) if out.returncode == 0 and out.stdout.strip() else None


@pytest.mark.parametrize("with_startup_id", [False, True])
def test_a_second_launch_makes_the_window_active_again(brelko, server, home, with_startup_id):
    loaded_page(server)
    first = brelko.launch()
    window = first.wait_window()
    server.wait_path("/_beacon/loaded")
    # Another program's window takes the focus.
    other = subprocess.Popen(["xmessage", "-name", "masik", "masik ablak"], env=first.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: active_window(first.env) not in (None, window),
                   message="the other window did not take the focus")
        env = None
        if with_startup_id:
            # A launcher's id carries the time of the user's action; the window answers
            # with that time, not the X server's time at the hand-off.
            launched_at = x_server_time(first.env["DISPLAY"])
            assert launched_at != 0
            env = {"DESKTOP_STARTUP_ID": f"brelko-e2e-{os.getpid()}_TIME{launched_at}"}
        second = brelko.launch(env=env)
        assert second.wait_exit() == 0
        wait_until(lambda: active_window(first.env) == window,
                   message="the Brelko window is not the active window after the second launch")
        if with_startup_id:
            assert user_time(window, first.env) == launched_at
    finally:
        other.kill()
        other.wait()


def test_a_second_launch_too_long_to_hand_over_still_shows_the_window(brelko, server, home):
    loaded_page(server)
    home.write_marker()
    first = brelko.launch()
    server.wait_path("/_beacon/loaded")
    assert first.visible_windows() == []
    # More than the hand-off's 1 MiB, in arguments each below the kernel's 128 KiB limit.
    args = ["x" * 100_000 for _ in range(12)]
    second = brelko.launch(args=args)
    assert second.wait_exit() == 0
    first.wait_window()


def holds_open(pid, path):
    """Whether process `pid` has `path` open."""
    folder = f"/proc/{pid}/fd"
    try:
        names = os.listdir(folder)
    except FileNotFoundError:
        return False
    for name in names:
        try:
            if os.readlink(os.path.join(folder, name)) == path:
                return True
        except OSError:
            pass
    return False


def test_a_launch_while_the_running_instance_ends_becomes_the_running_instance(brelko, server, home):
    loaded_page(server)
    # The running instance is ending: it still holds the lock, its socket file is gone.
    channel = os.path.join(home.runtime, harness.IDENTIFIER)
    os.makedirs(channel, mode=0o700)
    lock_path = os.path.join(channel, "instance.lock")
    lock = os.open(lock_path, os.O_RDWR | os.O_CREAT, 0o600)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        later = brelko.launch()
        wait_until(lambda: holds_open(later.pid, lock_path) or not later.running(),
                   message="the later launch did not reach the lock")
        assert later.running()
    finally:
        os.close(lock)  # the ending instance is gone
    later.wait_window()
    server.wait_path("/_beacon/loaded")
    assert later.running()
    # It is the running instance now: the next launch hands over to it.
    next_launch = brelko.launch()
    assert next_launch.wait_exit() == 0
    assert later.running()


def connect_silently(home):
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    client.connect(os.path.join(home.runtime, harness.IDENTIFIER, "instance.sock"))
    return client


def closed_by_peer(client, timeout):
    client.settimeout(timeout)
    try:
        return client.recv(1) == b""
    except ConnectionResetError:
        return True


@pytest.mark.parametrize("silent_clients", [1, MAX_CONNECTIONS])
def test_clients_that_never_write_hold_back_no_launch_for_long(brelko, server, home, silent_clients):
    loaded_page(server)
    home.write_marker()
    first = brelko.launch()
    server.wait_path("/_beacon/loaded")
    assert first.visible_windows() == []
    silent = [connect_silently(home) for _ in range(silent_clients)]
    try:
        # With room for more connections the launch is taken at once; with every place
        # taken by silent clients, once their deadline has closed them.
        second = brelko.launch()
        assert second.wait_exit() == 0
        first.wait_window()
        for client in silent:
            assert closed_by_peer(client, timeout=CONNECTION_DEADLINE + harness.DEFAULT_TIMEOUT)
        assert first.running()
    finally:
        for client in silent:
            client.close()
