#!/usr/bin/env bash
# Runs the WinHTTP client tests ($1, a Windows test program) under wine against the HTTPS
# server of tests/fakes/https_server.py on 127.0.0.1, with a test CA made for this run.
# The program gets the server's port and the CA's PEM file through the environment.
#   tests/win32/https_driver.sh build-win/brelko_win32_http_tests.exe
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dir="$(mktemp -d)"
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

(
  cd "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Brelko Windows test CA' \
    -keyout ca.key -out ca.pem
  openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout server.key -out server.csr
  # wine matches the host against DNS names only, so the address is named both ways.
  printf 'subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\n' >ext.cnf
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile ext.cnf -out server.pem
) >/dev/null 2>&1

python3 "$root/tests/fakes/https_server.py" "$dir/server.pem" "$dir/server.key" >"$dir/port" &
server_pid=$!
for _ in $(seq 600); do
  [ -s "$dir/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "the test server did not start" >&2; exit 1; }
  sleep 0.05
done

export BRELKO_TEST_HTTPS_PORT="$(head -n1 "$dir/port")" BRELKO_TEST_CA_PEM="$dir/ca.pem"
# wine's chain engine reads the trusted roots once per process: the tests that trust the
# CA run in a process of their own, after the ones that must find it untrusted.
"$root/scripts/wine-run" "$1" --gtest_filter='-WinHttpTrusted.*' "${@:2}"
"$root/scripts/wine-run" "$1" --gtest_filter='WinHttpTrusted.*' "${@:2}"
