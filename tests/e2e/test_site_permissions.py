"""Site permissions: a page's requests for the microphone, the camera and notifications are
put to the user as a question over the window; the answer is remembered per site across
starts and reported to the Permissions API; allowed notifications reach the desktop's
notification service, and a click on one reaches the page and brings the window back.

These tests run the test build of the program whose pages capture from the engine's mock
devices (BRELKO_MOCK_CAPTURE_BIN); the program itself has no such devices."""

import json
import os
import signal

import harness
import pytest
from harness import BEACON_JS
from notification_server import NotificationServer

# The question's title, "Engedélykérés", as a pattern that xdotool's byte-wise regular
# expressions match (they do not take the accented letters as one character each).
QUESTION_PATTERN = "^Enged.+lyk.+r.+s$"

# On load the page reports the Permissions API states of the camera and the microphone,
# asks for both twice at once (the second request waits for the first one's question), and
# reports each outcome and the states after them.
MEDIA_JS = BEACON_JS + """
async function states(phase) {
  const camera = await navigator.permissions.query({name: 'camera'});
  const microphone = await navigator.permissions.query({name: 'microphone'});
  beacon('state', phase + ':' + camera.state + ',' + microphone.state);
}
async function media(label) {
  try {
    const stream = await navigator.mediaDevices.getUserMedia({audio: true, video: true});
    beacon('media', label + ':' + stream.getTracks().map(t => t.kind + '=' + t.readyState).sort().join(','));
  } catch (e) {
    beacon('media', label + ':' + e.name);
  }
}
(async () => {
  await states('before');
  await Promise.all([media('a'), media('b')]);
  await states('after');
})();
"""

LIVE = "audio=live,video=live"


@pytest.fixture
def capture(brelko):
    """The launcher, starting the test build with the mock capture devices."""
    binary = os.environ.get("BRELKO_MOCK_CAPTURE_BIN")
    if not binary:
        pytest.fail("BRELKO_MOCK_CAPTURE_BIN is not set (run the tests through ctest)")
    brelko.binary = binary
    return brelko


@pytest.fixture
def notifications(bus):
    service = NotificationServer(bus.address)
    yield service
    service.close()


def visible(app, pattern):
    """The program's visible windows whose title matches `pattern` (both conditions: by
    default xdotool takes a window that meets either)."""
    out = harness.run_x(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.pid), "--name", pattern],
                        app.env)
    return [int(line) for line in out.stdout.split()]


def wait_main(app):
    return harness.wait_until(lambda: main_windows(app), message="no visible Brelko window")[0]


def questions(app):
    return visible(app, QUESTION_PATTERN)


def main_windows(app):
    return visible(app, "^Brelko$")


def wait_question(app):
    return harness.wait_until(lambda: questions(app), message="no permission question")[0]


def answer(app, question, key):
    """Answers as the user does from the keyboard: alt+e "Engedélyezés", alt+t or Return
    "Tiltás", Escape closes the question without an answer."""
    harness.run_x(["xdotool", "windowactivate", "--sync", str(question)], app.env, check=True)
    harness.run_x(["xdotool", "key", "--clearmodifiers", key], app.env, check=True)
    harness.wait_until(lambda: question not in questions(app), message="the question stayed open")


def beacons(server, name):
    return sorted(r.query["v"][0] for r in server.seen(lambda r: r.path == f"/_beacon/{name}"))


def wait_beacons(server, name, count):
    return harness.wait_until(lambda: len(beacons(server, name)) >= count and beacons(server, name),
                              message=f"fewer than {count} {name} beacons: {beacons(server, name)}")


def restart(app, capture, server):
    """Ends the program as the desktop session's end does, and starts it again with a
    fresh record of requests."""
    os.kill(app.pid, signal.SIGTERM)
    assert app.wait_exit() == 0
    with server._cond:
        server.requests.clear()
    return capture.launch()


def transient_for(app, window):
    out = harness.run_x(["xprop", "-id", str(window), "WM_TRANSIENT_FOR"], app.env, check=True).stdout
    return int(out.rsplit(" ", 1)[-1], 16) if "window id" in out else None


def test_allowed_media_gives_live_tracks_and_is_remembered(capture, server, home):
    server.page("/", "<p>hivas</p>", MEDIA_JS)
    app = capture.launch()
    window = wait_main(app)
    question = wait_question(app)
    assert transient_for(app, question) == window
    assert beacons(server, "state") == ["before:prompt,prompt"]
    answer(app, question, "alt+e")
    # Both requests are answered by the one question.
    assert wait_beacons(server, "media", 2) == [f"a:{LIVE}", f"b:{LIVE}"]
    assert "after:granted,granted" in wait_beacons(server, "state", 2)
    assert questions(app) == []

    again = restart(app, capture, server)
    wait_main(again)
    assert wait_beacons(server, "media", 2) == [f"a:{LIVE}", f"b:{LIVE}"]
    assert wait_beacons(server, "state", 2) == ["after:granted,granted", "before:granted,granted"]
    assert questions(again) == []
    with open(os.path.join(home.app_data, "webhely-engedelyek.json")) as f:
        kept = json.load(f)["decisions"]
    assert sorted((d["feature"], d["decision"]) for d in kept) == [("camera", "allow"), ("microphone", "allow")]
    assert {d["origin"] for d in kept} == {server.url("/").rstrip("/")}


def test_denied_media_fails_and_is_remembered(capture, server):
    server.page("/", "<p>hivas</p>", MEDIA_JS)
    app = capture.launch()
    wait_main(app)
    # Enter chooses "Tiltás", the question's default.
    answer(app, wait_question(app), "Return")
    assert wait_beacons(server, "media", 2) == ["a:NotAllowedError", "b:NotAllowedError"]
    assert "after:denied,denied" in wait_beacons(server, "state", 2)

    again = restart(app, capture, server)
    wait_main(again)
    assert wait_beacons(server, "media", 2) == ["a:NotAllowedError", "b:NotAllowedError"]
    # The engine shows a page a remembered denial of the camera or the microphone as
    # "prompt" until the page has been refused once (the page cannot tell the user's
    # remembered choice from a question not yet asked).
    assert wait_beacons(server, "state", 2) == ["after:denied,denied", "before:prompt,prompt"]
    assert questions(again) == []


def test_closed_question_denies_once_and_asks_again(capture, server):
    server.page("/", "<p>hivas</p>", MEDIA_JS)
    app = capture.launch()
    wait_main(app)
    answer(app, wait_question(app), "Escape")
    assert wait_beacons(server, "media", 2) == ["a:NotAllowedError", "b:NotAllowedError"]
    assert "after:prompt,prompt" in wait_beacons(server, "state", 2)

    again = restart(app, capture, server)
    wait_main(again)
    answer(again, wait_question(again), "alt+e")
    assert wait_beacons(server, "media", 2) == [f"a:{LIVE}", f"b:{LIVE}"]


# A click asks for notifications and, at the same time, for the microphone: the second
# request waits for the first one's question.
NOTIFY_JS = BEACON_JS + """
beacon('initial', Notification.permission);
async function notify() {
  const answer = await Notification.requestPermission();
  beacon('permission', answer);
  if (answer !== 'granted') return;
  const note = new Notification('Új üzenet', {body: 'Anna: szia <b>Péter</b> & mindenki'});
  note.onclick = () => beacon('clicked');
}
async function microphone() {
  try {
    const stream = await navigator.mediaDevices.getUserMedia({audio: true});
    beacon('microphone', stream.getTracks().map(t => t.kind + '=' + t.readyState).join(','));
  } catch (e) {
    beacon('microphone', e.name);
  }
}
document.getElementById('ask').onclick = () => { notify(); microphone(); };
"""


def answer_both(app):
    """Allows two requests asked one after the other: never two questions at once."""
    for _ in range(2):
        question = wait_question(app)
        assert questions(app) == [question]
        answer(app, question, "alt+e")


def close_window(app, window):
    """Alt+F4 to the window: it goes to the tray."""
    harness.run_x(["xdotool", "windowactivate", "--sync", str(window)], app.env, check=True)
    harness.run_x(["xdotool", "key", "--clearmodifiers", "alt+F4"], app.env, check=True)
    harness.wait_until(lambda: main_windows(app) == [], message="the window stayed visible")


def test_allowed_notification_reaches_the_desktop_and_its_click_the_page(capture, server, notifications):
    server.page("/", harness.link_blocks(("button id=ask", "ertesitesek")), NOTIFY_JS)
    app = capture.launch()
    window = wait_main(app)
    assert wait_beacons(server, "initial", 1) == ["default"]
    app.click(window, *harness.block_center(0))
    answer_both(app)
    assert wait_beacons(server, "permission", 1) == ["granted"]
    assert wait_beacons(server, "microphone", 1) == ["audio=live"]

    shown = notifications.wait_shown(1)[0]
    assert shown["app_name"] == "Brelko"
    assert shown["summary"] == "Új üzenet"
    assert shown["body"] == "Anna: szia <b>Péter</b> & mindenki"  # this service reads no markup
    assert shown["actions"][0] == "default"

    close_window(app, window)
    notifications.click(shown["id"])
    assert harness.wait_until(lambda: main_windows(app)) == [window]
    assert wait_beacons(server, "clicked", 1) == [""]

    # Remembered: the next start's pages find the permission granted without asking.
    again = restart(app, capture, server)
    wait_main(again)
    assert wait_beacons(server, "initial", 1) == ["granted"]
    assert questions(again) == []


def test_notification_body_is_escaped_for_a_service_that_reads_markup(capture, server, bus):
    service = NotificationServer(bus.address, capabilities=("actions", "body", "body-markup"))
    try:
        server.page("/", harness.link_blocks(("button id=ask", "ertesitesek")), NOTIFY_JS)
        app = capture.launch()
        window = wait_main(app)
        app.click(window, *harness.block_center(0))
        answer_both(app)
        shown = service.wait_shown(1)[0]
        assert shown["body"] == "Anna: szia &lt;b&gt;Péter&lt;/b&gt; &amp; mindenki"
    finally:
        service.close()


# Notifications shown and closed by clicks, with the permission already given (kept in the
# profile): "show" shows a new notification, "close" closes the last one shown.
NOTES_JS = BEACON_JS + """
let shown = 0;
let last = null;
document.getElementById('show').onclick = () => {
  last = new Notification('Új üzenet', {body: 'Anna: szia <b>Péter</b> & mindenki'});
  beacon('shown', String(++shown));
};
document.getElementById('close').onclick = () => { last.close(); beacon('closing', String(shown)); };
"""
NOTE_BODY = "Anna: szia <b>Péter</b> & mindenki"
ESCAPED_BODY = "Anna: szia &lt;b&gt;Péter&lt;/b&gt; &amp; mindenki"
MARKUP = ("actions", "body", "body-markup")


def notes_page(server, home):
    """Serves the notes page, its origin allowed to show notifications."""
    os.makedirs(home.app_data, mode=0o700, exist_ok=True)
    with open(os.path.join(home.app_data, "webhely-engedelyek.json"), "w") as f:
        json.dump({"decisions": [{"origin": server.url("/").rstrip("/"), "feature": "notifications",
                                  "decision": "allow"}]}, f)
    server.page("/", harness.link_blocks(("button id=show", "mutat"), ("button id=close", "bezar")), NOTES_JS)


def test_notification_closed_by_the_page_before_its_id_comes_is_withdrawn(brelko, server, home, bus):
    service = NotificationServer(bus.address, hold_notify=True)
    try:
        notes_page(server, home)
        app = brelko.launch()
        window = app.wait_window()
        app.click(window, *harness.block_center(0))
        shown = service.wait_shown(1)[0]  # its Notify call is not answered yet
        app.click(window, *harness.block_center(1))
        wait_beacons(server, "closing", 1)
        service.release()
        assert harness.wait_until(service.closed_ids) == [shown["id"]]
    finally:
        service.close()


def test_each_owner_of_the_service_name_is_asked_anew_and_starts_with_no_notifications(brelko, server, home, bus):
    """The service's name passes from one service to the next; a body goes out plain only to
    a service that answered that it reads no markup, and ids of a service that has gone
    are not closed on its successor (which numbers its notifications from 1 again)."""
    notes_page(server, home)
    app = None
    rows = [
        (dict(capabilities=MARKUP, failed_capabilities=1), ESCAPED_BODY),  # failed answer: unknown
        (dict(), NOTE_BODY),
        (dict(capabilities=MARKUP), ESCAPED_BODY),
    ]
    for number, (options, body) in enumerate(rows, start=1):
        service = NotificationServer(bus.address, **options)
        try:
            if app is None:
                app = brelko.launch()
                window = app.wait_window()
            else:
                harness.wait_until(service.asked_capabilities, message="capabilities not asked again")
                # Closes the previous service's notification: the new service must not hear of it.
                app.click(window, *harness.block_center(1))
                wait_beacons(server, "closing", number - 1)
            app.click(window, *harness.block_center(0))
            shown = service.wait_shown(1)
            assert [n["body"] for n in shown] == [body], f"service {number}"
            # Its Notify came after any close of the earlier notification, on the same connection.
            assert service.closed_ids() == [], f"service {number}"
        finally:
            service.close()

