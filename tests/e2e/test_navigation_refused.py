"""A top-level navigation to another host is refused before its request is sent: the
other server never hears of it, the page keeps running, and the URL goes to the desktop."""

import time

import harness
from harness import BEACON_JS, block_center, frame_at, frame_block_center, link_blocks

PAGE_SCRIPT = BEACON_JS + "beacon('loaded'); setInterval(() => beacon('alive'), 200);"
def open_page(brelko, server, body, script=""):
    server.page("/", body, PAGE_SCRIPT + script)
    app = brelko.launch(server.url("/"))
    window = app.wait_window()
    doc = server.wait_path("/_beacon/loaded").query["doc"][0]
    return app, window, doc


def foreign_requests(server):
    return server.seen(lambda r: r.host.split(":")[0] == harness.WebServer.FOREIGN_HOST)


def assert_page_kept(server, doc):
    """The same document keeps reporting after now, and the page was loaded once."""
    since = time.monotonic()
    server.wait_for(lambda r: r.path == "/_beacon/alive" and r.time > since and r.query["doc"] == [doc])
    assert len(server.seen(lambda r: r.path == "/" and r.host.startswith("127.0.0.1"))) == 1


def test_requests_in_flight_complete_when_a_foreign_link_is_clicked(brelko, server, home):
    release = harness.hold_routes(server, "/slow-fetch", "/slow-upload")
    link = server.foreign_url("/sign-in?once=1")
    app, window, doc = open_page(brelko, server, link_blocks((f"a href='{link}'", "other host")), """
        fetch('/slow-fetch').then(r => r.text()).then(t => beacon('fetch', t + ' history ' + history.length),
                                                      e => beacon('fetch', 'failed ' + e));
        const xhr = new XMLHttpRequest();
        xhr.open('POST', '/slow-upload');
        xhr.onload = () => beacon('upload', xhr.status + ' ' + xhr.responseText);
        xhr.onerror = xhr.onabort = (e) => beacon('upload', 'failed ' + e.type);
        xhr.send('x'.repeat(300000));
    """)
    server.wait_path("/slow-fetch")
    server.wait_path("/slow-upload")
    app.click(window, *block_center(0))
    home.wait_opened(link)
    release.set()
    assert server.wait_path("/_beacon/fetch").query["v"] == ["GET 0 history 1"]
    assert server.wait_path("/_beacon/upload").query["v"] == ["200 POST 300000"]
    assert foreign_requests(server) == []
    assert home.opened() == [link]
    assert_page_kept(server, doc)


def form(action, method, field, submit="<button style='width:100%;height:100%'>kuld</button>"):
    return (f"form method={method} action='{action}'",
            f"<input type=hidden name=secret value='{field}'>{submit}")


def test_forms_to_another_host_are_handed_over_unsent(brelko, server, home):
    post, get, scripted = (server.foreign_url(p) for p in ("/post", "/get", "/scripted"))
    app, window, doc = open_page(brelko, server, link_blocks(
        form(post, "post", "a"),
        form(get, "get", "b"),
        form(scripted, "post", "c",
             "<button type=button onclick='this.form.submit()' style='width:100%;height:100%'>script</button>"),
    ))
    expected = [post, get + "?secret=b", scripted]
    for i, url in enumerate(expected):
        app.click(window, *block_center(i))
        home.wait_opened(url)
    assert home.opened() == expected
    assert foreign_requests(server) == []
    assert_page_kept(server, doc)


def test_script_frame_and_redirect_navigations_of_the_top_are_refused_unsent(brelko, server, home):
    href, assign, replace, top_link, top_script, redirected = (
        server.foreign_url(f"/{name}?x=1") for name in ("href", "assign", "replace", "top-link", "top-script",
                                                        "redirected"))
    server.route("/away", "", status=302, headers={"Location": redirected})
    server.page("/inner", link_blocks(
        (f"a href='{top_link}' target=_top", "target _top"),
        (f"button onclick=\"top.location.href = '{top_script}'\"", "top.location"),
    ), BEACON_JS + "beacon('inner');")
    app, window, doc = open_page(brelko, server, link_blocks(
        (f"button onclick=\"location.href = '{href}'\"", "location.href"),
        (f"button onclick=\"location.assign('{assign}')\"", "location.assign"),
        (f"button onclick=\"location.replace('{replace}')\"", "location.replace"),
        ("a href='/away'", "same host, redirected away"),
    ) + frame_at("/inner"))
    server.wait_path("/_beacon/inner")

    steps = [(block_center(0), href), (block_center(1), assign), (block_center(2), replace),
             (frame_block_center(0), top_link), (frame_block_center(1), top_script), (block_center(3), redirected)]
    for point, url in steps:
        app.click(window, *point)
        home.wait_opened(url)
    assert home.opened() == [url for _, url in steps]
    assert len(server.seen(lambda r: r.path == "/away")) == 1
    assert foreign_requests(server) == []
    assert_page_kept(server, doc)


def test_meta_refresh_to_another_host_is_handed_over_unsent(brelko, server, home):
    target = server.foreign_url("/refreshed")
    app, window, doc = open_page(brelko, server, f"<meta http-equiv=refresh content='0;url={target}'>")
    home.wait_opened(target)
    assert_page_kept(server, doc)
    assert home.opened() == [target]
    assert foreign_requests(server) == []


def test_a_foreign_page_asking_for_a_password_opens_no_dialog(brelko, server, home):
    asked = {"count": 0}

    def protected(request):
        asked["count"] += 1
        return harness.Response(b"no", "text/plain", 401, {"WWW-Authenticate": 'Basic realm="elsewhere"'})

    server.route("/locked", protected)
    server.route("/locked-from-frame", protected)
    direct, from_frame = server.foreign_url("/locked"), server.foreign_url("/locked-from-frame")
    # A frame of the other host navigating the top by script is not announced: its request
    # goes out, is refused at the password question, and the page is loaded again.
    server.page("/frame", link_blocks((f"button onclick=\"top.location.href = '{from_frame}'\"", "top.location")),
                BEACON_JS + "beacon('frame');")
    app, window, doc = open_page(brelko, server, link_blocks(
        (f"a href='{direct}'", "password page, other host"),
        ("button onclick=\"beacon('clicked')\"", "same page"),
    ) + frame_at(server.foreign_url("/frame")), "")
    server.wait_path("/_beacon/frame", host=harness.WebServer.FOREIGN_HOST)

    app.click(window, *block_center(0))
    home.wait_opened(direct)
    app.click(window, *frame_block_center(0))
    assert home.wait_opened(from_frame) == [direct, from_frame]
    assert server.seen(lambda r: r.path == "/locked") == []
    assert asked["count"] == 1
    again = server.wait_for(lambda r: r.path == "/_beacon/loaded" and r.query["doc"] != [doc]).query["doc"]
    # Nothing covers the page: a click still reaches it.
    app.click(window, *block_center(1))
    assert server.wait_path("/_beacon/clicked").query["doc"] == again
    assert home.opened() == [direct, from_frame]
    assert asked["count"] == 1


def test_a_link_inside_a_foreign_frame_navigates_the_frame(brelko, server, home):
    server.page("/frame-a", link_blocks(("a href='/frame-b?n=1'", "next in the frame")),
                BEACON_JS + "beacon('frame-a');")
    server.page("/frame-b", "<p>masodik</p>", BEACON_JS + "beacon('frame-b', location.href);")
    app, window, doc = open_page(brelko, server, "<p>fo</p>" + frame_at(server.foreign_url("/frame-a")))
    server.wait_path("/_beacon/frame-a", host=harness.WebServer.FOREIGN_HOST)
    app.click(window, *frame_block_center(0))
    beacon = server.wait_path("/_beacon/frame-b", host=harness.WebServer.FOREIGN_HOST)
    assert beacon.query["v"] == [server.foreign_url("/frame-b?n=1")]
    assert_page_kept(server, doc)
    assert home.opened() == []


def test_the_page_and_its_frames_see_no_navigation_api(brelko, server, home):
    probe = "beacon('api', [typeof navigation, typeof NavigateEvent, 'navigation' in window].join(' '));"
    server.page("/probe-frame", "<p>keret</p>", BEACON_JS + probe)
    link = server.foreign_url("/after-probe")
    app, window, doc = open_page(brelko, server, link_blocks((f"a href='{link}'", "other host"))
                                 + frame_at(server.foreign_url("/probe-frame")), probe)
    top = server.wait_for(lambda r: r.path == "/_beacon/api" and r.query["doc"] == [doc])
    frame = server.wait_path("/_beacon/api", host=harness.WebServer.FOREIGN_HOST)
    assert top.query["v"] == frame.query["v"] == ["undefined undefined false"]
    # The window's own world still hears of the top document's navigations.
    app.click(window, *block_center(0))
    assert home.wait_opened(link) == [link]
    assert [r.path for r in foreign_requests(server)] == ["/probe-frame", "/_beacon/api"]
