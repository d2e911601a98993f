#!/usr/bin/env python3
"""A loopback HTTPS server (and a plain HTTP one) for download tests.

    https_test_server.py DIR [PROGRAM]

Makes a throw-away CA and a certificate for localhost in DIR/pki, and
installers signed by a throw-away code-signing CA in DIR/signing (made from
the Windows program PROGRAM, or a minimal one; see code_signing.py), listens
on 127.0.0.1 only, prints "ready <https port> <http port> <ca file>", the CA
file holding both authorities, and serves until its standard input closes. Every request is logged to DIR/requests.log
as one JSON line. Routes:

    /bytes/N[/...]            200 with N pattern bytes
    /gzip/N?coding=C          N pattern bytes gzip-compressed, Content-Encoding: C
    /status/N                 status N, a short body
    /redirect/K/REST          302 to /redirect/K-1/REST, and from /redirect/1/REST to /REST
    /redirect-http            302 to the plain HTTP server's /bytes/500000
    /found-no-location/N      302 without Location, N pattern bytes
    /cut/ANNOUNCED/SENT       Content-Length ANNOUNCED, SENT bytes, then the connection closes
    /slow/N                   Content-Length N, 1000 bytes every 100 ms
    /installer/NAME[?coding=C] the installer NAME of code_signing.py, gzip-compressed
                              with Content-Encoding: C when C is given
"""

import gzip
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness.certs import make_test_pki  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from code_signing import INSTALLER_NAMES, make_signed_installers  # noqa: E402


def pattern(length: int) -> bytes:
    """Byte i is (7 * i + i // 1000) mod 256: compressible, yet a shifted or
    dropped piece shows."""
    return bytes((7 * i + i // 1000) & 255 for i in range(length))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - http.server's name
        pass

    def _log(self):
        record = {"scheme": self.server.scheme, "path": self.path, "version": self.request_version,
                  "accept": self.headers.get("Accept"),
                  "accept_encoding": self.headers.get("Accept-Encoding"),
                  "user_agent": self.headers.get("User-Agent")}
        with self.server.log_lock, open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(record) + "\n")

    def _answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):  # noqa: N802 - http.server's name
        self._log()
        url = urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        route, args = parts[0], parts[1:]
        try:
            if route == "bytes":
                self._answer(200, pattern(int(args[0])))
            elif route == "gzip":
                coding = parse_qs(url.query).get("coding", ["gzip"])[0]
                self._answer(200, gzip.compress(pattern(int(args[0]))),
                             [("Content-Encoding", coding)])
            elif route == "status":
                self._answer(int(args[0]), b"no such installer\n")
            elif route == "redirect":
                left, rest = int(args[0]), "/".join(args[1:])
                target = f"/redirect/{left - 1}/{rest}" if left > 1 else f"/{rest}"
                self._answer(302, b"moved\n", [("Location", target)])
            elif route == "redirect-http":
                self._answer(302, b"moved\n",
                             [("Location", f"http://localhost:{self.server.http_port}/bytes/500000")])
            elif route == "found-no-location":
                self._answer(302, pattern(int(args[0])))
            elif route == "cut":
                announced, sent = int(args[0]), int(args[1])
                self.send_response(200)
                self.send_header("Content-Length", str(announced))
                self.end_headers()
                self.wfile.write(pattern(sent))
                self.wfile.flush()
                self.close_connection = True
            elif route == "installer" and args and args[0] in INSTALLER_NAMES:
                with open(self.server.installers.path(args[0]), "rb") as installer:
                    body = installer.read()
                coding = parse_qs(url.query).get("coding")
                if coding:
                    self._answer(200, gzip.compress(body), [("Content-Encoding", coding[0])])
                else:
                    self._answer(200, body)
            elif route == "slow":
                length = int(args[0])
                body = pattern(length)
                self.send_response(200)
                self.send_header("Content-Length", str(length))
                self.end_headers()
                for start in range(0, length, 1000):
                    self.wfile.write(body[start:start + 1000])
                    self.wfile.flush()
                    time.sleep(0.1)
            else:
                self._answer(404, b"unknown route\n")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, scheme, tls, log_path, log_lock):
        self.scheme = scheme
        self.tls = tls
        self.log_path = log_path
        self.log_lock = log_lock
        self.http_port = 0
        self.installers = None
        super().__init__(("127.0.0.1", 0), Handler)

    def finish_request(self, request, client_address):
        request.settimeout(30)
        if self.tls is not None:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)


def main() -> int:
    directory = sys.argv[1]
    pki = make_test_pki(os.path.join(directory, "pki"), names=("localhost", "pelora.localhost"))
    installers = make_signed_installers(os.path.join(directory, "signing"),
                                        sys.argv[2] if len(sys.argv) > 2 else None)
    ca_file = os.path.join(directory, "authorities.pem")
    with open(ca_file, "w", encoding="ascii") as both:
        for part in (pki.ca_file, installers.ca_file):
            with open(part, encoding="ascii") as authority:
                both.write(authority.read())
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(pki.cert_file, pki.key_file)
    log_path, log_lock = os.path.join(directory, "requests.log"), threading.Lock()
    open(log_path, "w", encoding="utf-8").close()
    secure = Server("https", tls, log_path, log_lock)
    plain = Server("http", None, log_path, log_lock)
    secure.http_port = plain.server_address[1]
    secure.installers = installers
    for server in (secure, plain):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"ready {secure.server_address[1]} {plain.server_address[1]} {ca_file}", flush=True)
    sys.stdin.read()  # the test holds the other end; it closes when the test ends
    return 0


if __name__ == "__main__":
    sys.exit(main())
