"""Self-update, end to end: a test build of brelko whose service origin is a local HTTPS
server and whose update key is a test key finds a signed 0.3.4 release, packaged by
scripts/package and signed as scripts/release signs, and installs it into the isolated
HOME. scripts/release itself refuses such a test build.

The test build lives in $BRELKO_BUILD_DIR/e2e-update (configured and built here on first
use, then only brought up to date): its CA, server certificate and minisign key are made
there once and compiled in, the CA through the test-only option BRELKO_TEST_CA_FILE. The
release carries the same program; the restarted "new version" is told apart by its path,
the installed copy under the isolated ~/.local/lib/brelko.
"""
import base64
import os
import pathlib
import subprocess
import time
import zlib

import pytest

import harness
from update_server import UpdateServer, make_test_ca

SOURCE = pathlib.Path(os.environ.get("BRELKO_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BUILD = pathlib.Path(os.environ.get("BRELKO_BUILD_DIR", SOURCE / "build"))
# The update service's port is compiled into the test build; deriving it from the build
# folder keeps two checkouts testing side by side from binding the same port.
PORT = 20000 + zlib.crc32(str(BUILD.resolve()).encode()) % 20000
ORIGIN = f"https://127.0.0.1:{PORT}"
NOTICE_TITLE = "Brelko frissítés szükséges"
BUILD_TIMEOUT = 1200


@pytest.fixture(scope="module")
def update_build():
    """The test build and what it trusts: (binary, minisign secret key, server cert, key)."""
    root = BUILD / "e2e-update"
    ca, cert, key = make_test_ca(root / "tls")
    secret, public = root / "update.key", root / "update.pub"
    if not (secret.exists() and public.exists()):
        subprocess.run(["minisign", "-G", "-f", "-W", "-p", public, "-s", secret], check=True, capture_output=True)
    pubkey = base64.b64encode(public.read_bytes()).decode().rstrip("=")
    build = root / "build"
    subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja", "-DBRELKO_TESTS=OFF", "-DBRELKO_E2E=OFF",
                    f"-DBRELKO_SERVICE_ORIGIN={ORIGIN}", f"-DBRELKO_UPDATE_PUBKEY={pubkey}",
                    f"-DBRELKO_TEST_CA_FILE={ca}"], check=True, capture_output=True, timeout=BUILD_TIMEOUT)
    subprocess.run(["cmake", "--build", build, "--target", "brelko"], check=True, capture_output=True,
                   timeout=BUILD_TIMEOUT)
    return build / "brelko", secret, cert, key


@pytest.fixture
def update_server(update_build):
    _, _, cert, key = update_build
    with UpdateServer(PORT, cert, key) as server:
        yield server


@pytest.fixture
def release(update_build, update_server, tmp_path):
    """release(mandatory=False) -> installer name: the test build published on the update
    server as version 0.3.4."""
    binary, secret, _, _ = update_build

    def make(mandatory=False):
        out = tmp_path / ("mandatory" if mandatory else "ordinary")
        return update_server.write_release(binary, secret, "0.3.4", f"{ORIGIN}/dl", out, mandatory)

    return make


class Installed:
    """The program that the installer puts into the isolated HOME, once it runs."""

    def __init__(self, home):
        self.path = os.path.join(home.home, ".local", "lib", "brelko", "brelko")
        self.pids = set()

    def running(self):
        """Pids of processes running the installed program."""
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.readlink(f"/proc/{entry}/exe") == self.path:
                        found.append(int(entry))
                except OSError:
                    pass
        self.pids.update(found)
        return found

    def kill(self):
        for pid in self.pids:
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass


@pytest.fixture
def installed(home):
    program = Installed(home)
    yield program
    program.kill()


def launch(brelko, update_build, home):
    """Starts the test build without BRELKO_URL, so that its update task runs. The updater
    writes its installer under TMPDIR, kept inside the test's tree."""
    tmp = os.path.join(home.root, "tmp")
    os.makedirs(tmp, exist_ok=True)
    env = brelko.env(harness.UNSET, {"TMPDIR": tmp})
    process = harness.Brelko(str(update_build[0]), env, [], home.root)
    brelko.launched.append(process)
    return process


def wait_notice(env):
    """The X id of the visible mandatory-update notice, once it is there."""
    return harness.wait_until(lambda: harness.run_x(
        ["xdotool", "search", "--onlyvisible", "--name", f"^{NOTICE_TITLE}$"], env).stdout.split(),
        timeout=60, message="the mandatory-update notice did not appear")[0]


def press_ok(notice, env):
    harness.run_x(["xdotool", "windowactivate", "--sync", notice, "key", "--clearmodifiers", "Return"], env,
                  check=True)


def visible_brelko_windows(pid, env):
    out = harness.run_x(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Brelko$"], env)
    return out.stdout.split()


def test_mandatory_release_shows_the_notice_and_restarts_into_the_new_version(
        brelko, update_build, release, update_server, home, installed):
    release(mandatory=True)
    home.write_marker("")  # starts in the tray: the notice must bring the window up first
    old = launch(brelko, update_build, home)

    notice = wait_notice(old.env)
    harness.wait_until(lambda: visible_brelko_windows(old.pid, old.env), timeout=10,
                       message="the main window was not shown with the notice")
    assert update_server.served("/dl/") == []  # nothing is downloaded while the notice is open
    press_ok(notice, old.env)

    assert old.wait_exit(timeout=120) == 0
    assert [r[1] for r in update_server.served("/dl/")] == [200]
    new = harness.wait_until(installed.running, timeout=60, message="the installed program did not start")[0]
    harness.wait_until(lambda: visible_brelko_windows(new, old.env), timeout=60,
                       message="the new version shows no window")
    assert not os.path.exists(home.marker)


def test_ordinary_release_is_installed_after_two_idle_minutes_and_starts_hidden(
        brelko, update_build, release, update_server, home, installed):
    release()
    home.write_marker("")  # this start is hidden: the window stays out of use
    old = launch(brelko, update_build, home)

    downloaded_at = update_server.wait_served("/dl/", timeout=60)[2]
    seen = {}

    def marker_written_and_old_gone():
        try:
            with open(home.marker, "rb") as f:
                content = f.read()
            if content:
                seen.setdefault("marker", content)
        except OSError:
            pass
        return old.process.poll() is not None  # also reaps it, so the installer's wait ends

    harness.wait_until(marker_written_and_old_gone, timeout=300, interval=0.01,
                       message="the release was not installed")
    idle = time.monotonic() - downloaded_at
    assert old.process.returncode == 0
    assert seen.get("marker") == b"0.3.4"
    assert idle >= 110, f"installed {idle:.0f} s after the download"

    new = harness.wait_until(installed.running, timeout=60, message="the installed program did not start")[0]
    # The new version checks for updates once its window exists; by then the marker is gone.
    harness.wait_until(lambda: len(update_server.served("/latest.json")) >= 2, timeout=60)
    assert not os.path.exists(home.marker)
    with pytest.raises(harness.Timeout):
        harness.wait_until(lambda: visible_brelko_windows(new, old.env), timeout=5)


def test_tampered_installer_is_never_started(brelko, update_build, release, update_server, home, installed):
    name = release(mandatory=True)
    tampered = bytearray(update_server.files[name])
    tampered[-100] ^= 0x01
    update_server.files[name] = bytes(tampered)
    old = launch(brelko, update_build, home)

    press_ok(wait_notice(old.env), old.env)
    update_server.wait_served("/dl/", timeout=60)

    with pytest.raises(harness.Timeout):
        harness.wait_until(lambda: old.process.poll() is not None or installed.running()
                           or os.listdir(os.path.join(home.root, "tmp")), timeout=5)
    assert old.running()
    assert not os.path.exists(installed.path)


def test_release_script_refuses_the_test_build(update_build, tmp_path):
    binary, secret, _, _ = update_build
    result = subprocess.run([SOURCE / "scripts" / "release", binary, secret, "0.3.3", "--base-url",
                             f"{ORIGIN}/dl", "--out", tmp_path / "out"], capture_output=True, text=True)
    assert result.returncode == 1
    assert "test-only build" in result.stderr
    assert not (tmp_path / "out").exists() or not list((tmp_path / "out").iterdir())


def test_endless_installer_is_cut_off_and_the_program_stays_usable(
        brelko, update_build, release, update_server, home, installed, tray):
    name = release(mandatory=True)
    update_server.endless.add(name)
    update_server.no_update_after_download = False
    old = launch(brelko, update_build, home)
    item = tray.wait_for_item(alive=old.running)

    press_ok(wait_notice(old.env), old.env)
    # The download is given up at the installer limit; the server sees the client go.
    cut_at = update_server.wait_served("/dl/", timeout=300)[2]
    assert old.running()
    assert update_server.served("/latest.json")[-1][2] < cut_at

    # The window still hides and shows through the tray.
    def menu_click(label):
        entries = {entry.label: entry for entry in tray.menu(item)}
        tray.click(item, entries[label].id)

    window = harness.wait_until(lambda: visible_brelko_windows(old.pid, old.env), timeout=30)[0]
    harness.run_x(["xdotool", "windowactivate", "--sync", window], old.env, check=True)
    harness.run_x(["xdotool", "key", "--clearmodifiers", "alt+F4"], old.env, check=True)
    harness.wait_until(lambda: not visible_brelko_windows(old.pid, old.env), timeout=30,
                       message="the window did not hide")
    menu_click("Megnyitás")
    harness.wait_until(lambda: visible_brelko_windows(old.pid, old.env), timeout=30,
                       message="the tray did not show the window")

    # A failed mandatory install is tried again 300 s later: check, notice, download.
    checks_before = len(update_server.served("/latest.json"))
    harness.wait_until(lambda: len(update_server.served("/latest.json")) > checks_before, timeout=420,
                       interval=0.5, message="no second check")
    again_at = update_server.served("/latest.json")[checks_before][2]
    assert again_at - cut_at >= 295, f"checked again {again_at - cut_at:.0f} s after the failed download"
    wait_notice(old.env)
    assert old.running()
    assert not installed.running()
