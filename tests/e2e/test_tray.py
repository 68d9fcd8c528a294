"""The tray: the StatusNotifierItem with its dbusmenu menu, the menu's three commands,
starting with the computer through the XDG autostart entry, and closing to the tray.

The test owns org.kde.StatusNotifierWatcher on the private bus (sni_host.TrayHost), so the
program's tray item registers with it as with a desktop's tray."""

import os
import stat
import struct

import harness
import pytest
from gi.repository import GLib
from harness import BEACON_JS

ENTRY_NAME = "Brelko.desktop"


def wait_for_item(tray, app):
    try:
        return tray.wait_for_item(alive=app.running)
    except TimeoutError as error:
        raise AssertionError(f"{error}; running: {app.running()}; stderr: {app.stderr}") from None


def entry_path(home):
    return os.path.join(home.config, "autostart", ENTRY_NAME)


def loaded_page(server):
    server.page("/", "<p>szolgaltatas</p>", BEACON_JS + "beacon('loaded');")


def start_hidden(brelko, server, home, tray):
    """Starts the program hidden in the tray (start-hidden marker), its page loaded."""
    loaded_page(server)
    home.write_marker()
    app = brelko.launch()
    item = wait_for_item(tray, app)
    server.wait_path("/_beacon/loaded")
    assert app.visible_windows() == []
    return app, item


def menu_by_label(tray, item):
    return {entry.label: entry for entry in tray.menu(item)}


def mark(tray, item):
    return menu_by_label(tray, item)["Induljon a géppel"].toggle_state


def click(tray, item, label):
    tray.click(item, menu_by_label(tray, item)[label].id)


def close_window(app, window):
    """A close request as the user makes it: Alt+F4 to the active window (openbox closes it),
    until the window is no longer shown. openbox closes the window that has the input focus,
    which can reach the window after its activation on a busy machine, so the keys are
    pressed again (at most a few times) while the window is still shown."""
    for _ in range(6):
        harness.run_x(["xdotool", "windowactivate", "--sync", str(window)], app.env, check=True)
        harness.run_x(["xdotool", "key", "--clearmodifiers", "alt+F4"], app.env, check=True)
        try:
            harness.wait_until(lambda: app.visible_windows() == [], timeout=5)
            return
        except harness.Timeout:
            pass


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def test_tray_item_shows_id_title_icon_and_the_three_item_menu(brelko, server, home, tray):
    loaded_page(server)
    app = brelko.launch()
    item = wait_for_item(tray, app)
    props = tray.item_properties(item)
    assert props["Id"] == "brelko"
    assert props["Title"] == "Brelko"
    assert props["Status"] == "Active"

    # The icon is the program's default icon, written where only this user can read it.
    icon = os.path.join(props["IconThemePath"], props["IconName"] + ".png")
    assert png_size(icon) == (32, 32)
    assert os.path.commonpath([icon, home.runtime]) == home.runtime
    assert stat.S_IMODE(os.stat(props["IconThemePath"]).st_mode) == 0o700

    menu = tray.menu(item)
    assert [entry.label for entry in menu] == ["Megnyitás", "Induljon a géppel", "Kilépés"]
    assert [entry.label.encode() for entry in menu] == [b"Megnyit\xc3\xa1s", b"Induljon a g\xc3\xa9ppel",
                                                        b"Kil\xc3\xa9p\xc3\xa9s"]
    assert [entry.toggle_type for entry in menu] == ["", "checkmark", ""]
    assert menu[1].toggle_state == 0
    for entry in menu:
        assert entry.type == "standard" and entry.visible and entry.props.get("enabled", True)
        assert not entry.children
        assert "icon-name" not in entry.props and "icon-data" not in entry.props
        assert "shortcut" not in entry.props
    app.wait_window()


def test_megnyitas_shows_the_hidden_window_without_reloading_it(brelko, server, home, tray):
    app, item = start_hidden(brelko, server, home, tray)

    click(tray, item, "Megnyitás")
    app.wait_window()
    assert len(server.seen(lambda r: r.path == "/")) == 1
    assert len(server.seen(lambda r: r.path == "/_beacon/loaded")) == 1


def test_induljon_a_geppel_writes_and_removes_the_autostart_entry(brelko, server, home, tray):
    loaded_page(server)
    app = brelko.launch()
    item = wait_for_item(tray, app)
    assert mark(tray, item) == 0
    assert not os.path.exists(entry_path(home))

    click(tray, item, "Induljon a géppel")
    harness.wait_until(lambda: os.path.exists(entry_path(home)), message="no autostart entry")
    harness.wait_until(lambda: mark(tray, item) == 1, message="the mark did not follow")
    # The entry starts this very executable, with no arguments, as a session reads it.
    key_file = GLib.KeyFile()
    key_file.load_from_file(entry_path(home), GLib.KeyFileFlags.NONE)
    assert key_file.get_string("Desktop Entry", "Type") == "Application"
    assert key_file.get_string("Desktop Entry", "Name") == "Brelko"
    ok, argv = GLib.shell_parse_argv(key_file.get_string("Desktop Entry", "Exec"))
    assert ok and argv == [os.path.realpath(os.environ["BRELKO_BIN"])]
    assert "Hidden" not in key_file.get_keys("Desktop Entry")[0]

    click(tray, item, "Induljon a géppel")
    harness.wait_until(lambda: not os.path.exists(entry_path(home)), message="the entry was not removed")
    harness.wait_until(lambda: mark(tray, item) == 0, message="the mark did not follow")
    assert app.running()


@pytest.mark.parametrize("hidden, marked", [(None, 1), ("false", 1), ("true", 0)])
def test_an_entry_present_at_start_sets_the_mark(brelko, server, home, tray, hidden, marked):
    loaded_page(server)
    os.makedirs(os.path.dirname(entry_path(home)))
    with open(entry_path(home), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Brelko\nExec=/elsewhere/brelko\n")
        if hidden is not None:
            f.write(f"Hidden={hidden}\n")
    app = brelko.launch()
    item = wait_for_item(tray, app)
    assert mark(tray, item) == marked

    # Choosing the item turns a hidden entry into an active one, and an active one off.
    click(tray, item, "Induljon a géppel")
    if marked:
        harness.wait_until(lambda: not os.path.exists(entry_path(home)), message="the entry was not removed")
    else:
        harness.wait_until(lambda: "Hidden" not in open(entry_path(home)).read(), message="the entry stayed hidden")
    harness.wait_until(lambda: mark(tray, item) == 1 - marked, message="the mark did not flip")


def test_kilepes_ends_the_program_with_status_0_while_the_window_is_hidden(brelko, server, home, tray):
    app, item = start_hidden(brelko, server, home, tray)

    click(tray, item, "Kilépés")
    assert app.wait_exit() == 0


def test_closing_the_window_hides_it_and_the_program_keeps_running(brelko, server, home, tray):
    loaded_page(server)
    app = brelko.launch()
    item = wait_for_item(tray, app)
    window = app.wait_window()
    server.wait_path("/_beacon/loaded")

    close_window(app, window)
    harness.wait_until(lambda: app.visible_windows() == [], message="the window stayed visible")
    assert app.running()
    assert tray.item_properties(item)["Id"] == "brelko"

    # Megnyitás brings the same page back: nothing is reloaded.
    click(tray, item, "Megnyitás")
    assert app.wait_window() == window
    assert len(server.seen(lambda r: r.path == "/")) == 1
    assert len(server.seen(lambda r: r.path == "/_beacon/loaded")) == 1

    # A second close request hides it again.
    close_window(app, window)
    harness.wait_until(lambda: app.visible_windows() == [], message="the window stayed visible")
    assert app.running()
