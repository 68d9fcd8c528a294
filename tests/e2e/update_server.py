"""A local HTTPS update service for end-to-end tests: serves latest.json and installers on
127.0.0.1 with a certificate from a test CA, and records every request."""

import base64
import http.server
import json
import pathlib
import ssl
import subprocess
import threading
import time


def make_test_ca(folder):
    """Writes ca.pem, server.pem and server.key (for the IP 127.0.0.1) into `folder` unless
    they are there already. Returns the three paths."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    ca_key, ca_pem = folder / "ca.key", folder / "ca.pem"
    key, csr, pem = folder / "server.key", folder / "server.csr", folder / "server.pem"
    if not (ca_pem.exists() and pem.exists() and key.exists()):
        run = lambda *args: subprocess.run(args, check=True, capture_output=True)
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key,
            "-out", ca_pem, "-days", "3650", "-subj", "/CN=Brelko e2e test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
            "-subj", "/CN=127.0.0.1")
        ext = folder / "server.ext"
        ext.write_text("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                       "extendedKeyUsage=serverAuth\n")
        run("openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key,
            "-CAcreateserial", "-out", pem, "-days", "3650", "-extfile", ext)
    return ca_pem, pem, key


class UpdateServer:
    """Serves `manifest` (bytes) at /latest.json and `files` (name -> bytes) under /dl/.
    Once an installer has been served, /latest.json answers 204 when `no_update_after_download`
    is set, so that the restarted program finds nothing newer. A name in `endless` is
    served as a body without length that never ends; its request is recorded when the
    client drops the connection."""

    def __init__(self, port, cert, key):
        self.manifest = None
        self.files = {}
        self.endless = set()
        self.no_update_after_download = True
        self.requests = []  # (path, status, time.monotonic())
        self._lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path.startswith("/dl/") and self.path[4:] in server.endless:
                    self.send_response(200)
                    self.send_header("Content-Type", "application/octet-stream")
                    self.end_headers()
                    chunk = b"\0" * 65536
                    try:
                        while True:
                            self.wfile.write(chunk)
                    except OSError:
                        pass
                    with server._lock:
                        server.requests.append((self.path, 200, time.monotonic()))
                    return
                status, body, kind = server._answer(self.path)
                self.send_response(status)
                if body is not None:
                    self.send_header("Content-Type", kind)
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if body is not None:
                    self.wfile.write(body)
                with server._lock:
                    server.requests.append((self.path, status, time.monotonic()))

            def log_message(self, *args):
                pass

        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self._httpd.socket = context.wrap_socket(self._httpd.socket, server_side=True)
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)

    def _answer(self, path):
        with self._lock:
            downloaded = any(p.startswith("/dl/") and s == 200 for p, s, _ in self.requests)
        if path == "/latest.json":
            if self.manifest is None or (downloaded and self.no_update_after_download):
                return 204, None, None
            return 200, self.manifest, "application/json"
        if path.startswith("/dl/") and path[4:] in self.files:
            return 200, self.files[path[4:]], "application/octet-stream"
        return 404, b"", "text/plain"

    def write_release(self, binary, secret, version, base_url, out, mandatory=False):
        """Packages `binary` as the installer of `version` with scripts/package, signs it
        prehashed with `secret` and publishes it with its manifest. Unlike scripts/release
        this accepts a test-only build and a version other than the binary's own."""
        source = pathlib.Path(__file__).resolve().parents[2]
        out = pathlib.Path(out)
        out.mkdir(parents=True, exist_ok=True)
        name = f"Brelko-{version}-setup.run"
        installer = out / name
        subprocess.run([source / "scripts" / "package", binary, installer, version], check=True,
                       capture_output=True)
        subprocess.run(["minisign", "-S", "-H", "-s", secret, "-m", installer, "-x", f"{installer}.minisig",
                        "-t", f"file:{name}\thashed"], check=True, capture_output=True)
        signature = base64.b64encode(pathlib.Path(f"{installer}.minisig").read_bytes()).decode()
        manifest = {"version": version, "notes": "", "mandatory": mandatory, "pub_date": "2026-01-02T03:04:05.678Z",
                    "platforms": {"linux-x86_64-run": {"signature": signature, "url": f"{base_url}/{name}"}}}
        self.manifest = json.dumps(manifest, indent=2).encode() + b"\n"
        self.files[name] = installer.read_bytes()
        return name

    def served(self, prefix):
        """The requests whose path starts with `prefix`, in order."""
        with self._lock:
            return [r for r in self.requests if r[0].startswith(prefix)]

    def wait_served(self, prefix, timeout=30.0):
        """Waits until a request whose path starts with `prefix` has been answered; returns
        the first such (path, status, time)."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.served(prefix)
            if found:
                return found[0]
            if time.monotonic() >= deadline:
                raise AssertionError(f"no request for {prefix} within {timeout} s; seen: {self.requests}")
            time.sleep(0.05)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._httpd.shutdown()
        self._httpd.server_close()
        self._thread.join()
