"""A frame of another site inside the service's page never decides what the window's
top-level page is: its links and forms aimed at the top are decided before any request,
web addresses go to the desktop, others nowhere, and the page keeps running."""

import threading
import time

import pytest

import harness
from harness import BEACON_JS, frame_at, frame_block_center, link_blocks

PAGE_SCRIPT = BEACON_JS + "beacon('loaded'); setInterval(() => beacon('alive'), 200);"
FOREIGN = harness.WebServer.FOREIGN_HOST

# The frame's blocks report each click to the frame's own host before anything else.
FRAME_SCRIPT = BEACON_JS + "beacon('frame'); addEventListener('click', () => beacon('frame-click'), true);"


def is_foreign(request):
    return request.host.split(":")[0] == FOREIGN


def unexpected_foreign_requests(server):
    """Requests to the other host besides the frame's own document and its beacons."""
    return [f"{r.method} {r.raw_path}" for r in server.seen(is_foreign)
            if r.path != "/frame" and not r.path.startswith("/_beacon/")]


def assert_page_kept(server, doc, after):
    """The same document reports twice after `after`, and the page was loaded once."""
    for _ in range(2):
        beacon = server.wait_for(lambda r: r.path == "/_beacon/alive" and r.time > after and not is_foreign(r))
        assert beacon.query["doc"] == [doc]
        after = beacon.time
    assert len(server.seen(lambda r: r.path == "/" and not is_foreign(r))) == 1


def slow_page(server):
    """The service page with a fetch and a 300 kB upload held by the server until the
    returned event is set; they report what they got."""
    release = harness.hold_routes(server, "/slow-fetch", "/slow-upload")
    script = PAGE_SCRIPT + """
        window.name = 'fooldal';
        fetch('/slow-fetch').then(r => r.text()).then(t => beacon('fetch', t), e => beacon('fetch', 'failed ' + e));
        const xhr = new XMLHttpRequest();
        xhr.open('POST', '/slow-upload');
        xhr.onload = () => beacon('upload', xhr.status + ' ' + xhr.responseText);
        xhr.onerror = xhr.onabort = (e) => beacon('upload', 'failed ' + e.type);
        xhr.send('x'.repeat(300000));
    """
    server.page("/", "<p>szolgaltatas</p>" + frame_at(server.foreign_url("/frame")), script)
    return release


BLOB_LINK = ("a id=blob target=_top", "blob page", """
    document.getElementById('blob').href = URL.createObjectURL(new Blob(
        ['<p>idegen</p><script>fetch("' + location.origin + '/from-blob")</scr' + 'ipt>'], {type: 'text/html'}));""")

# (name, the frame's block (opening tag, label, script), the address handed to the desktop
# or None, given the foreign URL maker)
ESCAPES = [
    ("blob link to the top", lambda u: BLOB_LINK, lambda u: None),
    ("about:blank link to the top", lambda u: ("a href='about:blank' target=_top", "blank", ""), lambda u: None),
    ("web link to the top", lambda u: (f"a href='{u('/top-link')}' target=_top", "web", ""), lambda u: u("/top-link")),
    ("web link to the parent", lambda u: (f"a href='{u('/parent-link')}' target=_parent", "parent", ""),
     lambda u: u("/parent-link")),
    ("link to the top by its name", lambda u: (f"a href='{u('/named-link')}' target=fooldal", "named", ""),
     lambda u: u("/named-link")),
    ("form posted to the top",
     lambda u: (f"form method=post action='{u('/posted')}' target=_top",
                "<input type=hidden name=titok value=1><button style='width:100%;height:100%'>kuld</button>", ""),
     lambda u: u("/posted")),
    ("form sent to the top with GET",
     lambda u: (f"form method=get action='{u('/searched')}' target=_top",
                "<input type=hidden name=q value='a b'><button style='width:100%;height:100%'>keres</button>", ""),
     lambda u: u("/searched?q=a+b")),
]


@pytest.mark.parametrize("name,block,handed", ESCAPES, ids=[e[0] for e in ESCAPES])
def test_a_foreign_frame_cannot_navigate_the_top_before_the_window_decides(brelko, server, home, name, block,
                                                                           handed):
    opening, label, script = block(server.foreign_url)
    release = slow_page(server)
    server.page("/frame", link_blocks((opening, label)), FRAME_SCRIPT + script)
    app = brelko.launch(server.url("/"))
    window = app.wait_window()
    doc = server.wait_path("/_beacon/loaded").query["doc"][0]
    server.wait_path("/_beacon/frame", host=FOREIGN)
    server.wait_path("/slow-fetch")
    server.wait_path("/slow-upload")

    app.click(window, *frame_block_center(0))
    clicked = server.wait_path("/_beacon/frame-click", host=FOREIGN)
    expected = handed(server.foreign_url)
    if expected is not None:
        home.wait_opened(expected)
    assert_page_kept(server, doc, clicked.time)
    release.set()
    assert server.wait_path("/_beacon/fetch").query["v"] == ["GET 0"]
    assert server.wait_path("/_beacon/upload").query["v"] == ["200 POST 300000"]
    assert unexpected_foreign_requests(server) == []
    assert home.opened() == ([expected] if expected else [])


def test_a_frames_redirect_stays_the_frames_while_the_page_loads_its_next_address(brelko, server, home):
    release = threading.Event()

    def slow_next(request):
        release.wait(harness.DEFAULT_TIMEOUT)
        return harness.Response(b"<p>kovetkezo</p><script>fetch('/_beacon/next')</script>")

    server.route("/next", slow_next)
    server.route("/frame-redirect", "", status=302, headers={"Location": server.foreign_url("/landed")})
    server.page("/landed", "<p>keret</p>", BEACON_JS + "beacon('landed');")
    # The frame is added once the page's load of /next has started: beforeunload comes just
    # before that start, in the same task.
    server.page("/", link_blocks(("button onclick=\"location.href = '/next'\"", "tovabb")), PAGE_SCRIPT + """
        addEventListener('beforeunload', () => setTimeout(() =>
            document.body.insertAdjacentHTML('beforeend', '<iframe src=/frame-redirect></iframe>'), 0));""")
    app = brelko.launch(server.url("/"))
    window = app.wait_window()
    server.wait_path("/_beacon/loaded")
    app.click(window, *harness.block_center(0))
    server.wait_path("/next")
    server.wait_path("/frame-redirect")
    server.wait_path("/landed", host=FOREIGN)
    release.set()
    server.wait_path("/_beacon/next")
    assert home.opened() == []


def test_open_link_on_a_frames_link_to_the_top_is_decided_before_its_request(brelko, server, home):
    link = server.foreign_url("/menu-link")
    release = slow_page(server)
    server.page("/frame", link_blocks((f"a href='{link}' target=_top", "menu")), FRAME_SCRIPT)
    app = brelko.launch(server.url("/"))
    window = app.wait_window()
    doc = server.wait_path("/_beacon/loaded").query["doc"][0]
    server.wait_path("/_beacon/frame", host=FOREIGN)
    server.wait_path("/slow-upload")

    def shown_windows():
        out = harness.run_x(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid), "."], app.env)
        return set(out.stdout.split())

    before = shown_windows()
    app.click(window, *frame_block_center(0), button=3)
    harness.wait_until(lambda: shown_windows() - before, message="no context menu")
    # The first item of a link's context menu is "Open Link".
    harness.run_x(["xdotool", "key", "Down", "Return"], app.env, check=True)
    home.wait_opened(link)
    assert_page_kept(server, doc, time.monotonic())
    release.set()
    assert server.wait_path("/_beacon/fetch").query["v"] == ["GET 0"]
    assert server.wait_path("/_beacon/upload").query["v"] == ["200 POST 300000"]
    assert unexpected_foreign_requests(server) == []
    assert home.opened() == [link]


@pytest.mark.parametrize("destination,handed", [("/scripted", True), ("about:blank", False)],
                         ids=["web address", "about:blank"])
def test_a_frames_script_navigation_of_the_top_leaves_no_request_waiting(brelko, server, home, destination,
                                                                         handed):
    """top.location set by a frame's script is seen only once the top-level load has
    started and stopped the page's requests: the page is loaded again, so none is left
    waiting for ever, and the top-level page stays the service's."""
    target = server.foreign_url(destination) if destination.startswith("/") else destination
    release = slow_page(server)
    server.page("/frame", link_blocks((f"button onclick=\"top.location.href = '{target}'\"", "script")),
                FRAME_SCRIPT)
    app = brelko.launch(server.url("/"))
    window = app.wait_window()
    first = server.wait_path("/_beacon/loaded").query["doc"][0]
    server.wait_path("/_beacon/frame", host=FOREIGN)
    server.wait_path("/slow-upload")

    app.click(window, *frame_block_center(0))
    again = server.wait_for(lambda r: r.path == "/_beacon/loaded" and r.query["doc"] != [first])
    release.set()
    doc = again.query["doc"][0]
    assert_alive = server.wait_for(lambda r: r.path == "/_beacon/alive" and r.time > again.time)
    assert assert_alive.query["doc"] == [doc]
    assert home.opened() == ([target] if handed else [])
    assert [r.path for r in server.seen(is_foreign) if not r.path.startswith("/_beacon/")] == \
        ["/frame"] + (["/scripted"] if handed else []) + ["/frame"]
