"""The start-hidden marker and the single running instance."""

import os
import signal
import subprocess

import pytest

import harness
from harness import BEACON_JS, run_x, wait_until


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


@pytest.mark.parametrize("startup_id", [None, "brelko-e2e-1_TIME0"])
def test_a_second_launch_makes_the_window_active_again(brelko, server, home, startup_id):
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
        second = brelko.launch(env={"DESKTOP_STARTUP_ID": startup_id} if startup_id else None)
        assert second.wait_exit() == 0
        wait_until(lambda: active_window(first.env) == window,
                   message="the Brelko window is not the active window after the second launch")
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
