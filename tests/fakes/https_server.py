#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for tests of the HTTP client.

Usage: https_server.py CERT KEY. Binds a free port, prints it on one line, then serves:
  /echo              200, the request's Accept header as the body
  /status/<n>        status n, body "status"
  /redirect/http     302 to the plain-http form of /echo
  /redirect/<k>      302 to /redirect/<k-1>; /redirect/0 is 302 to /echo
  /bytes/<n>         200, n bytes of "x"
  /endless           200 without a length, then "x" for as long as the client reads
  /announce/<n>      200 announcing a Content-Length of n, then a minute without a body
  /drip/<n>          200 with n bytes of "x", one every 0.2 s
"""
import http.server
import ssl
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass  # a client that refuses a long body goes away before it has all arrived

    def do_GET(self):
        port = self.server.server_address[1]
        parts = self.path.strip("/").split("/")
        if parts[0] == "echo":
            self.reply(200, (self.headers.get("Accept") or "").encode())
        elif parts[0] == "status":
            self.reply(int(parts[1]), b"status")
        elif parts[:2] == ["redirect", "http"]:
            self.reply(302, headers=[("Location", f"http://127.0.0.1:{port}/echo")])
        elif parts[0] == "redirect":
            left = int(parts[1])
            target = "/echo" if left == 0 else f"/redirect/{left - 1}"
            self.reply(302, headers=[("Location", target)])
        elif parts[0] == "bytes":
            self.reply(200, b"x" * int(parts[1]))
        elif parts[0] == "endless":
            # HTTP/1.0 without a length: the body ends only when the connection does.
            self.send_response(200)
            self.end_headers()
            chunk = b"x" * 65536
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                pass
        elif parts[0] == "announce":
            self.send_response(200)
            self.send_header("Content-Length", parts[1])
            self.end_headers()
            self.wfile.flush()
            time.sleep(60)  # silent: a client that waits for the body waits in vain
        elif parts[0] == "drip":
            self.send_response(200)
            self.send_header("Content-Length", parts[1])
            self.end_headers()
            try:
                for _ in range(int(parts[1])):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass
        else:
            self.reply(404, b"not found")


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
