"""The release step and the self-installing Linux installer, end to end.

A throwaway minisign key is made for each test run; a small shell program stands in for
the built binary so that the installed program's start can be observed. It carries a
build record like the real program's (version and update key), so that the release
step's checks apply to it. Everything is written below pytest's temporary folder, HOME
included.
"""
import base64
import json
import os
import pathlib
import re
import shutil
import subprocess
import time

import pytest

SOURCE = pathlib.Path(os.environ.get("BRELKO_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BUILD = pathlib.Path(os.environ.get("BRELKO_BUILD_DIR", SOURCE / "build"))
RELEASE = SOURCE / "scripts" / "release"
PACKAGE = SOURCE / "scripts" / "package"

pytestmark = pytest.mark.skipif(shutil.which("minisign") is None, reason="minisign not installed")


def wait_for(condition, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def make_key(folder, name):
    secret, public = folder / f"{name}.key", folder / f"{name}.pub"
    subprocess.run(["minisign", "-G", "-W", "-p", public, "-s", secret], check=True, capture_output=True)
    return secret, public


def stand_in(path, public_key, version="0.3.4", test_ca="no"):
    """Writes a stand-in program that records that it started (its version, then its
    arguments, go into $HOME/started), with the build record of a program of `version`
    trusting `public_key`."""
    pubkey = base64.b64encode(public_key.read_bytes()).decode().rstrip("=")
    path.write_text(f'#!/bin/sh\nprintf "%s\\n%s" "{version}" "$*" > "$HOME/started"\nexit 0\n'
                    f"brelko-build-record version={version} pubkey={pubkey} test-ca={test_ca}\n")
    path.chmod(0o755)
    return path


@pytest.fixture
def key(tmp_path):
    return make_key(tmp_path, "k")


@pytest.fixture
def program(tmp_path, key):
    return stand_in(tmp_path / "brelko", key[1])


def release(program, secret_key, out, *extra):
    return subprocess.run([RELEASE, program, secret_key, "0.3.4", "--base-url",
                           "https://dl.example.org/brelko/", "--out", out, *extra],
                          check=True, capture_output=True, text=True)


def user_env(home, **extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and not k.startswith("TMP")}
    env["HOME"] = str(home)
    env.update({k: str(v) for k, v in extra.items()})
    return env


def desktop_exec_argv(value):
    """The arguments of a Desktop Entry Exec value, read as the Desktop Entry
    Specification says: string escapes first, then double quotes with their backslash
    escapes, then "%%" as a literal percent (no other field code is expected here)."""
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    text, i = "", 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value) and value[i + 1] in escapes:
            text, i = text + escapes[value[i + 1]], i + 2
        else:
            text, i = text + value[i], i + 1
    args, current, quoted, started, i = [], "", False, False, 0
    while i < len(text):
        c = text[i]
        if quoted and c == "\\" and text[i + 1] in '"`$\\':
            current, i = current + text[i + 1], i + 2
            continue
        if c == '"':
            quoted, started, i = not quoted, True, i + 1
            continue
        if c == " " and not quoted:
            if started:
                args.append(current)
            current, started, i = "", False, i + 1
            continue
        if c == "%":
            assert text[i + 1] == "%", f"field code %{text[i + 1]} in {value!r}"
            i += 1
        current, started, i = current + c, True, i + 1
    assert not quoted, f"unterminated quote in {value!r}"
    if started:
        args.append(current)
    return args


def test_release_writes_a_signed_installer_and_the_manifest(tmp_path, program, key):
    secret, public = key
    out = tmp_path / "out"
    release(program, secret, out, "--notes", "Javítások", "--mandatory",
            "--pub-date", "2026-01-02T03:04:05.678Z")
    installer = out / "Brelko-0.3.4-setup.run"
    minisig = out / "Brelko-0.3.4-setup.run.minisig"

    subprocess.run(["minisign", "-V", "-H", "-q", "-p", public, "-m", installer, "-x", minisig], check=True)

    text = (out / "latest.json").read_text(encoding="utf-8")
    assert text.endswith("}\n")
    manifest = json.loads(text)
    assert list(manifest) == ["version", "notes", "mandatory", "pub_date", "platforms"]
    assert manifest["version"] == "0.3.4"
    assert manifest["notes"] == "Javítások"
    assert manifest["mandatory"] is True
    assert manifest["pub_date"] == "2026-01-02T03:04:05.678Z"
    assert list(manifest["platforms"]) == ["linux-x86_64-run"]
    entry = manifest["platforms"]["linux-x86_64-run"]
    assert list(entry) == ["signature", "url"]
    assert entry["url"] == "https://dl.example.org/brelko/Brelko-0.3.4-setup.run"
    assert base64.b64decode(entry["signature"], validate=True) == minisig.read_bytes()
    assert text == json.dumps(manifest, indent=2, ensure_ascii=False) + "\n"


def test_release_defaults_and_refusals(tmp_path, program, key):
    secret, _ = key
    out = tmp_path / "out"
    release(program, secret, out)
    manifest = json.loads((out / "latest.json").read_text())
    assert manifest["notes"] == "" and manifest["mandatory"] is False
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", manifest["pub_date"])

    for version in ["v0.3.4", "0.3", "0.3.4-", "01.2.3"]:
        result = subprocess.run([RELEASE, program, secret, version, "--base-url", "https://x.example",
                                 "--out", tmp_path / "bad"], capture_output=True)
        assert result.returncode == 1, version
        assert not (tmp_path / "bad").exists(), version
    result = subprocess.run([RELEASE, program, secret, "0.3.4", "--out", tmp_path / "bad"], capture_output=True)
    assert result.returncode != 0


def test_release_refuses_what_clients_would_mishandle(tmp_path, key):
    secret, public = key
    foreign_secret, _ = make_key(tmp_path, "foreign")
    (tmp_path / "good").mkdir()
    good = stand_in(tmp_path / "good" / "brelko", public)
    cases = {
        "binary of another version": (stand_in(tmp_path / "old", public, version="0.3.3"), secret, []),
        "pre-release binary": (stand_in(tmp_path / "rc", public, version="0.3.4-rc.1"), secret, []),
        "foreign secret key": (good, foreign_secret, []),
        "test-only build": (stand_in(tmp_path / "testca", public, test_ca="yes"), secret, []),
        "no build record": (tmp_path / "plain", secret, []),
        "date without time": (good, secret, ["--pub-date", "2026-01-02"]),
        "date of 30 February": (good, secret, ["--pub-date", "2026-02-30T00:00:00Z"]),
        "date without offset": (good, secret, ["--pub-date", "2026-01-02T03:04:05"]),
        "http base URL": (good, secret, ["--base-url", "http://dl.example.org/brelko/"]),
        "base URL without host": (good, secret, ["--base-url", "https:///brelko/"]),
    }
    # What the program would refuse or read otherwise: base URLs, then dates.
    for url in ["https://dl.example.org:99999/brelko/", "https://dl.example.org:0/", "https://dl.example.org:４４３/",
                "https://dl example.org/", "https://dl.example.org/brelko/?v=1", "https://dl.example.org/brelko/?",
                "https://dl.example.org/brelko/#top", "https://dl.example.org/brelko/ ", "https://[::1x]/"]:
        cases[f"base URL {url!r}"] = (good, secret, ["--base-url", url])
    for date in ["２０２６-01-02T03:04:05Z", "2026-01-02T03:04:05.٥Z", "2026-01-02T03:04:05+0１:00"]:
        cases[f"date {date!r}"] = (good, secret, ["--pub-date", date])
    (tmp_path / "plain").write_text("#!/bin/sh\nexit 0\n")
    (tmp_path / "plain").chmod(0o755)
    for number, (name, (binary, secret_key, extra)) in enumerate(cases.items()):
        out = tmp_path / "refused" / str(number)  # not even this folder is made
        args = [RELEASE, binary, secret_key, "0.3.4", "--out", out]
        if "--base-url" not in extra:
            args += ["--base-url", "https://dl.example.org/brelko/"]
        result = subprocess.run(args + extra, capture_output=True, text=True)
        assert result.returncode == 1, (name, result.stderr)
        assert result.stderr.startswith("release: "), (name, result.stderr)
        assert not out.exists(), name

    # The same stand-in with its own key, an RFC 3339 date with an offset and a base URL
    # with a port is released.
    subprocess.run([RELEASE, good, secret, "0.3.4", "--base-url", "https://dl.example.org:8443/brelko",
                    "--out", tmp_path / "ok", "--pub-date", "2026-01-02T03:04:05.5+01:00"], check=True,
                   capture_output=True)
    signature = (tmp_path / "ok" / "Brelko-0.3.4-setup.run.minisig").read_text().splitlines()[1]
    assert base64.b64decode(signature)[:2] == b"ED"  # prehashed
    manifest = json.loads((tmp_path / "ok" / "latest.json").read_text())
    assert manifest["platforms"]["linux-x86_64-run"]["url"] == \
        "https://dl.example.org:8443/brelko/Brelko-0.3.4-setup.run"


def test_release_reads_the_built_programs_record(tmp_path, key):
    """The real program carries its version and update key: another version is refused,
    and so is a key that is not the built-in one."""
    binary = BUILD / "brelko"
    if not binary.exists():
        pytest.skip("no built program")
    secret, _ = key
    for version, reason in [("0.3.4", "is version 0.3.3, not 0.3.4"), ("0.3.3", "does not belong")]:
        result = subprocess.run([RELEASE, binary, secret, version, "--base-url", "https://dl.example.org/",
                                 "--out", tmp_path / version], capture_output=True, text=True)
        assert result.returncode == 1, result.stderr
        assert reason in result.stderr


def test_passive_install_puts_the_program_under_local_and_starts_it(tmp_path, program, key):
    secret, _ = key
    release(program, secret, tmp_path / "out")
    home = tmp_path / "home"
    home.mkdir()
    result = subprocess.run([tmp_path / "out" / "Brelko-0.3.4-setup.run", "--passive"],
                            env=user_env(home), stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    assert result.returncode == 0, result.stderr

    installed = home / ".local/lib/brelko/brelko"
    assert installed.read_bytes() == program.read_bytes()
    assert installed.stat().st_mode & 0o777 == 0o755
    assert os.readlink(home / ".local/bin/brelko") == str(installed)

    desktop = home / ".local/share/applications/hu.brelko.app.desktop"
    text = desktop.read_text(encoding="utf-8")
    assert f'Exec="{installed}"\n' in text
    assert "Icon=hu.brelko.app\n" in text
    if shutil.which("desktop-file-validate"):
        subprocess.run(["desktop-file-validate", desktop], check=True)

    for icon in sorted((SOURCE / "icons").glob("*.png")):
        match = re.fullmatch(r"(\d+x\d+)(@2x)?", icon.stem)
        if not match:
            continue
        size = match.group(1) + ("@2" if match.group(2) else "")
        target = home / ".local/share/icons/hicolor" / size / "apps/hu.brelko.app.png"
        assert target.read_bytes() == icon.read_bytes(), icon

    assert wait_for(lambda: (home / "started").exists())


def test_installer_waits_for_the_old_process_and_tidies_the_updater_folder(tmp_path, program, key):
    secret, _ = key
    release(program, secret, tmp_path / "out")
    private = tmp_path / "brelko-update-Ab3dE9"
    private.mkdir(mode=0o700)
    installer = private / "brelko-setup.run"
    shutil.copy(tmp_path / "out" / "Brelko-0.3.4-setup.run", installer)
    home = tmp_path / "home"
    home.mkdir()

    # The "old program": a process that is not our child, so that it is reaped when it ends.
    old = int(subprocess.check_output(["sh", "-c", "sleep 2 >/dev/null 2>&1 & echo $!"]))
    result = subprocess.run([installer, "--quiet", f"--wait-pid={old}"], env=user_env(home, TMPDIR=tmp_path),
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout == b""  # quiet
    assert not alive(old), "the installer finished while the old process still ran"
    assert (home / ".local/lib/brelko/brelko").exists()
    assert not private.exists()
    assert wait_for(lambda: (home / "started").exists())


def test_failed_installation_after_the_wait_leaves_the_installed_brelko_running(tmp_path, key):
    """Whatever fails once the old program has ended, an updater run (--wait-pid) ends
    with the installed Brelko running: the old one while the new one is not in place, the
    new one after the swap, never a half-copied file. The failure goes to the log in
    Brelko's cache folder and the updater's folder goes. A start-hidden marker stays only
    for a program that is started."""
    _, public = key
    old, new = stand_in(tmp_path / "old.bin", public, "0.3.3"), stand_in(tmp_path / "new.bin", public)
    setup = tmp_path / "setup.run"
    subprocess.run([PACKAGE, new, setup, "0.3.4"], check=True)
    # A cp that fills the disk halfway; and an installer whose archive is cut short.
    full_disk = tmp_path / "full-disk"
    full_disk.mkdir()
    (full_disk / "cp").write_text('#!/bin/sh\nhead -c 20 "$1" > "$2"\n'
                                  'echo "cp: error writing \'$2\': No space left on device" >&2\nexit 1\n')
    (full_disk / "cp").chmod(0o755)
    cut = tmp_path / "cut.run"
    cut.write_bytes(setup.read_bytes()[:-200])
    cut.chmod(0o755)
    # An old program that is not installed under ~/.local: a copy of bash named brelko,
    # which runs $BASH_ENV when started again.
    elsewhere = tmp_path / "elsewhere" / "brelko"
    elsewhere.parent.mkdir()
    shutil.copy(shutil.which("bash"), elsewhere)
    restarted = tmp_path / "restarted.sh"
    restarted.write_text('printf "%s\\n" elsewhere > "$HOME/started"\n')

    def file_at(path):
        return lambda home: (home / path).parent.mkdir(parents=True, exist_ok=True) or (home / path).write_text("")

    # name: (prepare(home), installer, extra env, args (None: no --wait-pid),
    #        exit status, the Brelko running, the installed program (None: none before either,
    #        and the old program runs from elsewhere), the log line)
    rows = {
        "~/.local/bin is a plain file": (file_at(".local/bin"), setup, {}, [],
                                         1, "0.3.3", old, r"mkdir: .*\.local/bin.*; started .*/brelko$"),
        "no temporary folder": (None, setup, {"TMPDIR": tmp_path / "missing"}, [],
                                1, "0.3.3", old, r"mktemp: .*; started "),
        "the archive is cut short": (None, cut, {}, [],
                                     1, "0.3.3", old, r"(gzip|tar): .*; started "),
        "the copy fills the disk": (None, setup, {"PATH": f"{full_disk}:{os.environ['PATH']}"}, [],
                                    1, "0.3.3", old, r"No space left on device; started "),
        "icons not writable, after the swap": (file_at(".local/share/icons"), setup, {}, [],
                                               1, "0.3.4", new, r"mkdir: .*icons.*; started .*/brelko$"),
        "--no-start": (file_at(".local/bin"), setup, {}, ["--no-start"],
                       1, None, old, r"mkdir: .*; nothing started \(--no-start\)$"),
        "~/.local/lib not creatable": (file_at(".local/lib"), setup, {"BASH_ENV": restarted}, [],
                                       1, "elsewhere", None, rf"mkdir: .*; started {elsewhere}$"),
        "by hand, without --wait-pid": (file_at(".local/bin"), setup, {}, None,
                                        1, None, old, None),
    }
    for number, (name, (prepare, installer, env, args, status, running, installed, log)) in enumerate(rows.items()):
        home = tmp_path / f"home{number}"
        program = home / ".local/lib/brelko/brelko"
        if installed:
            program.parent.mkdir(parents=True)
            shutil.copy(old, program)
        if prepare:
            prepare(home)
        marker = home / ".local/share/hu.brelko.app/frissites-utan-rejtve"
        marker.parent.mkdir(parents=True)
        marker.write_text("0.3.4")
        cache = tmp_path / f"cache{number}"
        folder = cache / "brelko-update-Ab3dE9"
        folder.mkdir(parents=True, mode=0o700)
        shutil.copy(installer, folder / "brelko-setup.run")

        # The old program: not our child, so that it is reaped when it ends.
        pid = int(subprocess.check_output(["sh", "-c", '"$0" -c "sleep 2; exit 0" >/dev/null 2>&1 & echo $!',
                                           "sh" if installed else elsewhere]))
        wait = [] if args is None else [f"--wait-pid={pid}", *args]
        result = subprocess.run([folder / "brelko-setup.run", "--passive", *wait],
                                env=user_env(home, XDG_CACHE_HOME=cache, **env), stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=120)
        assert result.returncode == status, (name, result.stderr)
        assert "Installing Brelko 0.3.4 failed: " in result.stderr, (name, result.stderr)
        if running:
            assert wait_for(lambda: (home / "started").exists()), name
            assert (home / "started").read_text().splitlines()[0] == running, name
        else:
            assert not (home / "started").exists(), name
        if installed:
            assert program.read_bytes() == installed.read_bytes(), name
            assert [p.name for p in program.parent.iterdir()] == ["brelko"], name
        else:
            assert not program.exists(), name
        log_file = cache / "hu.brelko.app/telepito.log"
        if log:
            lines = log_file.read_text().splitlines()
            assert len(lines) == 1 and re.fullmatch(r"\S+Z Brelko 0\.3\.4 installer: .*", lines[0]), (name, lines)
            assert re.search(log, lines[0]), (name, lines)
        else:
            assert not log_file.exists(), name
        assert not folder.exists(), name
        # The marker is for a started program; otherwise the next start would be hidden.
        assert marker.exists() == bool(running), name
        if alive(pid):
            os.kill(pid, 9)


def test_unknown_option_installs_nothing(tmp_path, program):
    installer = tmp_path / "setup.run"
    subprocess.run([PACKAGE, program, installer], check=True)
    home = tmp_path / "home"
    home.mkdir()
    result = subprocess.run([installer, "--passiv"], env=user_env(home), capture_output=True)
    assert result.returncode == 2
    assert list(home.iterdir()) == []


def test_desktop_entry_names_an_installed_path_with_reserved_characters(tmp_path, program):
    installer = tmp_path / "setup.run"
    subprocess.run([PACKAGE, program, installer, "0.3.4"], check=True)
    homes = {
        "percent": tmp_path / "h 100% \"quoted\" 'single' $HOME `x` back\\slash;&|<>~#*?()",
        "no percent": tmp_path / "h \"quoted\" 'single' $HOME `x` back\\slash",
    }
    for name, home in homes.items():
        home.mkdir()
        result = subprocess.run([installer, "--passive", "--no-start"], env=user_env(home),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        assert result.returncode == 0, (name, result.stderr)
        installed = home / ".local/lib/brelko/brelko"
        desktop = home / ".local/share/applications/hu.brelko.app.desktop"
        if shutil.which("desktop-file-validate"):
            subprocess.run(["desktop-file-validate", desktop], check=True)
        exec_value = next(line[5:] for line in desktop.read_text(encoding="utf-8").splitlines()
                          if line.startswith("Exec="))
        argv = desktop_exec_argv(exec_value)
        assert argv == [str(installed)], name
        subprocess.run(argv, env=user_env(home), check=True, timeout=60)
        assert (home / "started").exists(), name
        (home / "started").unlink()
        # GLib's launcher looks the program up before it expands "%%", so a path with a
        # percent sign cannot start through it; every other character can.
        if name == "no percent" and shutil.which("gio"):
            subprocess.run(["gio", "launch", desktop], env=user_env(home), check=True, timeout=60,
                           capture_output=True)
            assert wait_for(lambda: (home / "started").exists()), name


def test_version_is_shown_as_text_and_never_run(tmp_path, program):
    version = "0.3.4$(touch ran-dollar)`touch ran-backtick`'; touch ran-quote; '\\"
    installer = tmp_path / "setup.run"
    subprocess.run([PACKAGE, program, installer, version], check=True)
    home = tmp_path / "home"
    home.mkdir()
    work = tmp_path / "work"
    work.mkdir()
    shown = subprocess.run([installer, "--help"], env=user_env(home), cwd=work, capture_output=True, text=True,
                           check=True)
    assert f"Installs Brelko {version} for" in shown.stdout
    result = subprocess.run([installer, "--passive", "--no-start"], env=user_env(home), cwd=work,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert f"Installing Brelko {version} into" in result.stdout
    assert list(work.iterdir()) == []
    assert not list(tmp_path.glob("ran-*")) and not list(home.glob("ran-*"))

    for bad in ["0.3.4\n__BRELKO_ARCHIVE_BELOW__", "0.3.4\r"]:
        refused = subprocess.run([PACKAGE, program, tmp_path / "bad.run", bad], capture_output=True)
        assert refused.returncode == 2, repr(bad)


def test_installer_removes_only_a_folder_the_updater_made(tmp_path, program):
    installer = tmp_path / "setup.run"
    subprocess.run([PACKAGE, program, installer], check=True)
    temp = tmp_path / "tmp"
    elsewhere = tmp_path / "elsewhere"
    temp.mkdir()
    elsewhere.mkdir()

    def updater_folder(parent, mode=0o700, extra=None, name="brelko-update-Ab3dE9"):
        folder = parent / name
        folder.mkdir()
        shutil.copy(installer, folder / "brelko-setup.run")
        if extra:
            (folder / extra).write_text("keep me")
        folder.chmod(mode)
        return folder

    cases = [
        ("made by the updater in the temporary folder", lambda: updater_folder(temp), False),
        ("made by the updater in the cache folder", lambda: updater_folder(tmp_path / "home-cache"), False),
        ("open to others", lambda: updater_folder(temp, mode=0o755), True),
        ("holding another file", lambda: updater_folder(temp, extra="notes.txt"), True),
        ("outside the temporary and cache folders", lambda: updater_folder(elsewhere), True),
        ("named unlike the updater's", lambda: updater_folder(temp, name="brelko-update-long-name"), True),
    ]
    for name, make, kept in cases:
        (tmp_path / "home-cache").mkdir(exist_ok=True)
        folder = make()
        home = tmp_path / "home"
        home.mkdir(exist_ok=True)
        result = subprocess.run([folder / "brelko-setup.run", "--quiet", "--no-start"],
                                env=user_env(home, TMPDIR=temp, XDG_CACHE_HOME=tmp_path / "home-cache"),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        assert result.returncode == 0, (name, result.stderr)
        assert folder.exists() == kept, name
        if kept:
            folder.chmod(0o700)
            shutil.rmtree(folder)


def test_installer_ends_an_old_program_that_does_not_end(tmp_path, program):
    """Were the new copy started while the old one still ran, it would hand itself over to
    it and nothing would run once the old one ended: exactly one new instance runs."""
    installer = tmp_path / "setup.run"
    subprocess.run([PACKAGE, program, installer], check=True)
    home = tmp_path / "home"
    home.mkdir()
    hung = tmp_path / "old" / "brelko"
    hung.parent.mkdir()
    shutil.copy(shutil.which("sleep"), hung)
    old = int(subprocess.check_output(["sh", "-c", '"$0" 1000 >/dev/null 2>&1 & echo $!', hung]))
    try:
        result = subprocess.run([installer, "--quiet", f"--wait-pid={old}"], env=user_env(home),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
        assert result.returncode == 0, result.stderr
        assert not alive(old), "the installer finished while the old program still ran"
        assert wait_for(lambda: (home / "started").exists())
    finally:
        if alive(old):
            os.kill(old, 9)
