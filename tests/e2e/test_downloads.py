"""Downloads from the page: the save dialog "Mentés", the quick save, and cancelling."""

import os

import harness
from harness import BEACON_JS, block_center, link_blocks, run_x, wait_until

DIALOG_TITLE = "^Mentés$"
PAYLOAD = bytes(range(256)) * 64 + "vége: ő ű\n".encode()


def serve_download(server, path="/files/report.pdf", name="report.pdf"):
    server.route(path, PAYLOAD, "application/pdf",
                 headers={"Content-Disposition": f'attachment; filename="{name}"'})


def open_page_with_link(brelko, server, target="/files/report.pdf"):
    server.page("/", link_blocks((f"a href='{target}'", "letöltés")), BEACON_JS + "beacon('loaded');")
    app = brelko.launch(server.url("/"))
    window = app.wait_window()
    server.wait_path("/_beacon/loaded")
    return app, window


def dialogs(app):
    out = run_x(["xdotool", "search", "--onlyvisible", "--name", DIALOG_TITLE], app.env)
    return [int(line) for line in out.stdout.split()]


def wait_dialog(app):
    return wait_until(lambda: dialogs(app), message="the save dialog did not open")[0]


def wait_dialog_closed(app):
    wait_until(lambda: not dialogs(app), message="the save dialog did not close")


def keys(app, dialog, *args):
    """Activates the dialog and sends it keys (xdotool key/type arguments)."""
    run_x(["xdotool", "windowactivate", "--sync", str(dialog)], app.env, check=True)
    run_x(["xdotool", *args], app.env, check=True)


def file_with_payload(path):
    try:
        with open(path, "rb") as f:
            return f.read() == PAYLOAD
    except FileNotFoundError:
        return False


def files_under(root):
    return sorted(os.path.relpath(os.path.join(folder, name), root)
                  for folder, _, names in os.walk(root) for name in names)


def save_through_the_dialog(app, window, chosen):
    """Clicks the first link and saves its download at `chosen` through the dialog."""
    app.click(window, *block_center(0))
    dialog = wait_dialog(app)
    keys(app, dialog, "key", "ctrl+a")
    keys(app, dialog, "type", "--delay", "20", chosen)
    keys(app, dialog, "key", "Return")
    wait_dialog_closed(app)


def test_the_dialog_saves_where_the_user_chooses_and_a_quick_second_download_lands_beside_it(brelko, server, home):
    serve_download(server)
    chosen_folder = os.path.join(home.root, "valasztott")
    os.makedirs(chosen_folder)
    app, window = open_page_with_link(brelko, server)

    chosen = os.path.join(chosen_folder, "report.pdf")
    save_through_the_dialog(app, window, chosen)

    # Well within five seconds of the accepted save: no dialog, the next free name.
    app.click(window, *block_center(0))
    second = os.path.join(chosen_folder, "report (2).pdf")
    wait_until(lambda: file_with_payload(chosen) and file_with_payload(second),
               message=f"files in the chosen folder: {os.listdir(chosen_folder)}")
    assert dialogs(app) == []
    assert sorted(os.listdir(chosen_folder)) == ["report (2).pdf", "report.pdf"]
    assert os.listdir(home.downloads) == []


def test_accepting_the_proposal_saves_under_the_suggested_name_in_downloads(brelko, server, home):
    serve_download(server, "/files/szamla", "szamla-2024.pdf")
    app, window = open_page_with_link(brelko, server, "/files/szamla")

    app.click(window, *block_center(0))
    dialog = wait_dialog(app)
    keys(app, dialog, "key", "Return")

    saved = os.path.join(home.downloads, "szamla-2024.pdf")
    wait_until(lambda: file_with_payload(saved), message=f"Downloads holds: {os.listdir(home.downloads)}")


def test_cancelling_the_dialog_cancels_the_download_and_the_next_one_asks_again(brelko, server, home):
    serve_download(server)
    app, window = open_page_with_link(brelko, server)

    for _ in range(2):
        app.click(window, *block_center(0))
        dialog = wait_dialog(app)  # the second time too, although it follows at once
        keys(app, dialog, "key", "Escape")
        wait_dialog_closed(app)

    assert app.running()
    assert [name for name in files_under(home.home) if "report" in name or "wkdownload" in name] == []


def test_a_quick_save_skips_a_dangling_link_instead_of_writing_through_it(brelko, server, home):
    serve_download(server)
    chosen_folder = os.path.join(home.root, "valasztott")
    os.makedirs(chosen_folder)
    outside = os.path.join(home.root, "kivul.pdf")
    os.symlink(outside, os.path.join(chosen_folder, "report (2).pdf"))
    app, window = open_page_with_link(brelko, server)

    chosen = os.path.join(chosen_folder, "report.pdf")
    save_through_the_dialog(app, window, chosen)
    app.click(window, *block_center(0))
    third = os.path.join(chosen_folder, "report (3).pdf")
    wait_until(lambda: file_with_payload(chosen) and file_with_payload(third),
               message=f"files in the chosen folder: {os.listdir(chosen_folder)}")
    assert dialogs(app) == []
    assert not os.path.lexists(outside)
    assert os.path.islink(os.path.join(chosen_folder, "report (2).pdf"))


def active_window(app):
    out = run_x(["xdotool", "getactivewindow"], app.env)
    return int(out.stdout) if out.returncode == 0 and out.stdout.strip() else None


def test_picking_an_existing_file_asks_before_replacing_it(brelko, server, home):
    serve_download(server)
    chosen_folder = os.path.join(home.root, "valasztott")
    os.makedirs(chosen_folder)
    existing = os.path.join(chosen_folder, "report.pdf")
    with open(existing, "wb") as f:
        f.write(b"regi tartalom")
    app, window = open_page_with_link(brelko, server)

    app.click(window, *block_center(0))
    dialog = wait_dialog(app)
    keys(app, dialog, "key", "ctrl+a")
    keys(app, dialog, "type", "--delay", "20", existing)
    keys(app, dialog, "key", "Return")
    # The question comes up over the dialog; declining it goes back to the dialog.
    wait_until(lambda: active_window(app) not in (None, dialog), message="no question about replacing the file")
    run_x(["xdotool", "key", "--clearmodifiers", "Escape"], app.env, check=True)
    wait_until(lambda: active_window(app) == dialog, message="the dialog did not come back")
    with open(existing, "rb") as f:
        assert f.read() == b"regi tartalom"

    keys(app, dialog, "key", "Return")
    wait_until(lambda: active_window(app) not in (None, dialog), message="no question the second time")
    run_x(["xdotool", "key", "alt+r"], app.env, check=True)  # "_Replace"
    wait_dialog_closed(app)
    wait_until(lambda: file_with_payload(existing), message="the chosen file was not replaced")
    assert os.listdir(chosen_folder) == ["report.pdf"]


def test_downloads_that_start_while_the_dialog_is_open_wait_for_it_then_save_quickly(brelko, server, home):
    serve_download(server)
    chosen_folder = os.path.join(home.root, "valasztott")
    os.makedirs(chosen_folder)
    burst = ("for (const n of [1, 2, 3]) { const f = document.createElement('iframe');"
             " f.src = '/files/report.pdf?n=' + n; document.body.appendChild(f); }")
    server.page("/", link_blocks((f"button onclick=\"{burst}\"", "három letöltés")), BEACON_JS + "beacon('loaded');")
    app = brelko.launch(server.url("/"))
    window = app.wait_window()
    server.wait_path("/_beacon/loaded")

    app.click(window, *block_center(0))
    dialog = wait_dialog(app)
    server.wait_for(lambda r: r.path == "/files/report.pdf" and r.query.get("n") == ["3"])
    chosen = os.path.join(chosen_folder, "report.pdf")
    keys(app, dialog, "key", "ctrl+a")
    keys(app, dialog, "type", "--delay", "20", chosen)
    keys(app, dialog, "key", "Return")

    names = ["report (2).pdf", "report (3).pdf", "report.pdf"]
    wait_until(lambda: all(file_with_payload(os.path.join(chosen_folder, n)) for n in names),
               message=f"files in the chosen folder: {os.listdir(chosen_folder)}")
    assert sorted(os.listdir(chosen_folder)) == names
    assert dialogs(app) == []
