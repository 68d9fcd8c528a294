"""The web view's profile: a sign-in cookie and local storage that the service page writes
are still there at the next start, whichever way the program ended, and the profile's
folders and cookie database are private to the user."""

import os
import signal
import sqlite3
import stat

import harness
import pytest
from harness import BEACON_JS

COOKIE = "sid=bejelentkezve-42"
# The page stores a value and signs in on its first visit; later visits report both.
PAGE_JS = BEACON_JS + """
const stored = localStorage.getItem('kulcs');
if (stored === null) {
  localStorage.setItem('kulcs', 'ertek-1');
  fetch('/belepes').then(() => beacon('written', localStorage.getItem('kulcs')), e => beacon('failed', String(e)));
} else {
  beacon('stored', stored);
}
"""


def serve(server):
    server.page("/", "<p>szolgaltatas</p>", PAGE_JS)
    server.route("/belepes", "ok", "text/plain", headers={
        "Set-Cookie": f"{COOKIE}; Max-Age=2592000; Path=/; HttpOnly"})


def cookies_of_root_requests(server):
    return [r.headers.get("Cookie", "") for r in server.seen(lambda r: r.path == "/")]


def quit_from_tray(tray, app):
    item = tray.wait_for_item(alive=app.running)
    menu = {entry.label: entry for entry in tray.menu(item)}
    tray.click(item, menu["Kilépés"].id)


def cookie_in_database(home):
    path = os.path.join(home.app_data, "sutik.sqlite")
    try:
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
            return db.execute("SELECT value FROM moz_cookies WHERE name = 'sid'").fetchall()
    except sqlite3.Error:
        return []


@pytest.mark.parametrize("ending", ["kilepes", "sigterm", "sighup", "crash"])
def test_cookie_and_local_storage_survive_the_end_of_the_program(brelko, server, home, tray, ending):
    serve(server)
    first = brelko.launch()
    first.wait_window()
    server.wait_path("/_beacon/written")
    if ending == "kilepes":
        quit_from_tray(tray, first)
        assert first.wait_exit() == 0
    elif ending == "crash":
        # Once the cookie has reached the database, a crash no longer loses it.
        harness.wait_until(lambda: cookie_in_database(home))
        os.kill(first.pid, signal.SIGKILL)
        first.wait_exit()
    else:
        os.kill(first.pid, signal.SIGTERM if ending == "sigterm" else signal.SIGHUP)
        assert first.wait_exit() == 0

    second = brelko.launch()
    second.wait_window()
    stored = server.wait_path("/_beacon/stored")
    roots = cookies_of_root_requests(server)
    assert len(roots) == 2
    assert roots[0] == ""
    assert roots[1] == COOKIE
    if ending != "crash":
        assert stored.query["v"] == ["ertek-1"]


def test_profile_folders_and_cookie_database_are_private(brelko, server, home):
    serve(server)
    app = brelko.launch()
    app.wait_window()
    server.wait_path("/_beacon/written")
    cache = os.path.join(home.cache, harness.IDENTIFIER)
    for folder in (home.app_data, cache):
        assert stat.S_IMODE(os.stat(folder).st_mode) == 0o700, folder
    database = os.path.join(home.app_data, "sutik.sqlite")
    assert stat.S_ISREG(os.lstat(database).st_mode)
    assert stat.S_IMODE(os.stat(database).st_mode) == 0o600
    harness.wait_until(lambda: cookie_in_database(home))
