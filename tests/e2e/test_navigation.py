"""What stays in the window and what goes to the desktop's default handler."""

import time

import harness
from harness import BEACON_JS, block_center, link_blocks

PAGE_SCRIPT = BEACON_JS + "beacon('loaded'); setInterval(() => beacon('alive'), 200);"


def open_page(brelko, server, body):
    server.page("/", body, PAGE_SCRIPT)
    app = brelko.launch(server.url("/"))
    window = app.wait_window()
    doc = server.wait_path("/_beacon/loaded").query["doc"][0]
    return app, window, doc


def assert_still_on_the_page(server, doc, since):
    """The same document keeps reporting after `since`, and the page was loaded once."""
    server.wait_for(lambda r: r.path == "/_beacon/alive" and r.time > since and r.query["doc"] == [doc])
    assert len(server.seen(lambda r: r.path == "/" and r.host.startswith("127.0.0.1"))) == 1


def test_links_and_windows_to_other_hosts_go_to_the_default_handler(brelko, server, home):
    link = server.foreign_url("/link?a=1#b")
    blank = server.foreign_url("/blank")
    opened = server.foreign_url("/opened")
    same_host_window = server.url("/room")
    app, window, doc = open_page(brelko, server, link_blocks(
        (f"a href='{link}'", "other host"),
        (f"a href='{blank}' target=_blank", "target _blank"),
        (f"button onclick=\"window.open('{opened}')\"", "window.open"),
        (f"button onclick=\"window.open('{same_host_window}')\"", "window.open, same host"),
    ))
    for i, url in enumerate([link, blank, opened, same_host_window]):
        app.click(window, *block_center(i))
        home.wait_opened(url)
    assert home.opened() == [link, blank, opened, same_host_window]
    assert_still_on_the_page(server, doc, server.seen()[-1].time)


def test_modified_clicks_ask_for_a_new_window(brelko, server, home):
    ctrl, middle = server.url("/with-ctrl"), server.url("/with-middle-button")
    app, window, doc = open_page(brelko, server, link_blocks((f"a href='{ctrl}'", "ctrl"), (f"a href='{middle}'", "middle")))
    app.click(window, *block_center(0), modifiers=("ctrl",))
    home.wait_opened(ctrl)
    app.click(window, *block_center(1), button=2)
    assert home.wait_opened(middle) == [ctrl, middle]
    assert not server.seen(lambda r: r.path.startswith("/with-"))
    assert_still_on_the_page(server, doc, time.monotonic())


def test_foreign_iframe_loads_in_the_page_while_a_link_to_its_host_goes_out(brelko, server, home):
    frame = server.foreign_url("/frame")
    server.page("/frame", "<p>beagyazott</p>", BEACON_JS + "beacon('frame', location.href);")
    top = server.foreign_url("/top")
    app, window, doc = open_page(brelko, server, link_blocks((f"a href='{top}'", "top-level link to the frame's host"))
                                 + f"<iframe src='{frame}' style='position:absolute;top:200px' width=400 height=100>"
                                   "</iframe>")
    beacon = server.wait_path("/_beacon/frame", host=harness.WebServer.FOREIGN_HOST)
    assert beacon.query["v"] == [frame]
    assert home.opened() == []

    app.click(window, *block_center(0))
    assert home.wait_opened(top) == [top]
    assert_still_on_the_page(server, doc, time.monotonic())
    assert not server.seen(lambda r: r.path == "/top")


def test_same_host_link_navigates_in_the_window(brelko, server, home):
    server.page("/second", "<p>masodik</p>", BEACON_JS + "beacon('second');")
    app, window, doc = open_page(brelko, server, link_blocks(("a href='/second?q=1'", "same host")))
    app.click(window, *block_center(0))
    server.wait_path("/_beacon/second")
    assert home.opened() == []


def test_local_files_and_other_schemes_open_nothing(brelko, server, home):
    barrier = server.foreign_url("/after")
    app, window, doc = open_page(brelko, server, link_blocks(
        ("a href='file:///etc/hostname'", "file link"),
        ("button onclick=\"window.open('file:///etc/hostname')\"", "file window"),
        ("a href='foo://bar/x'", "other scheme with a host"),
        ("button onclick=\"window.open()\"", "empty window"),
        (f"a href='{barrier}'", "other host"),
    ))
    for i in range(5):
        app.click(window, *block_center(i))
    # Clicks are handled in order: once the last one is handed over, the others are done.
    assert home.wait_opened(barrier) == [barrier]
    assert_still_on_the_page(server, doc, time.monotonic())


def test_mailto_link_goes_to_the_handler_and_the_page_stays(brelko, server, home):
    app, window, doc = open_page(brelko, server, link_blocks(("a href='mailto:info@example.org'", "mail")))
    app.click(window, *block_center(0))
    home.wait_opened("mailto:info@example.org")
    assert_still_on_the_page(server, doc, time.monotonic())
