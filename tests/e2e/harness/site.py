"""The mock vendor site: HTTPS on 443 and 8443 and plain HTTP on 80, on the
namespace's loopback. Pages come from the case; /report collects what a page
received from the shell, /poll answers flags the harness raises. Every
connection is numbered and every request names the connection it came on.

With a round trip set, the site behaves as if the network between it and the
client took that long each way and back (loopback has no delay, and the
kernel here has no netem qdisc): a new connection's TLS handshake completes
two round trips after the client connects (the TCP handshake, then TLS 1.3's
one), a plain one's after one, and each answer leaves one round trip after its
request came."""

import json
import socket
import ssl
import threading
import time
from dataclasses import dataclass
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Callable, Optional
from urllib.parse import parse_qs, urlsplit

from .board import Board, SeenRequest

# A page is its HTML, a HeldPage, or a function of (query, board) giving HTML.
PageLookup = Callable[[str], Optional[object]]

DEFAULT_PORT = {"https": 443, "http": 80}


def normalized_url(scheme: str, host_header: str, path: str) -> str:
    """scheme://host[:port]/path, without query, the default port left out,
    the way a browser writes the address of the page."""
    host = (host_header or "").strip().lower()
    name, _, port = host.rpartition(":") if host.count(":") == 1 else (host, "", "")
    if port and port.isdigit() and int(port) == DEFAULT_PORT[scheme]:
        host = name
    return f"{scheme}://{host}{urlsplit(path).path or '/'}"


@dataclass
class HeldPage:
    """A page answered only once the board's flag is raised."""
    html: str
    flag: str
    longest_hold = 20.0


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "PeloraMock/1"

    def log_message(self, format, *args):  # noqa: A002 - http.server's name
        self.server.log_lines.append(format % args)

    def _send(self, status: int, body: bytes = b"", content_type: str = "text/plain") -> None:
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def _seen(self, method: str, url: str) -> SeenRequest:
        return SeenRequest(method, url, self.headers.get("Origin"),
                           self.server.current_connection())

    def _url(self) -> str:
        return normalized_url(self.server.scheme, self.headers.get("Host", ""), self.path)

    def do_GET(self):  # noqa: N802 - http.server's name
        url = self._url()
        query = urlsplit(self.path).query
        self.server.board.add_request(self._seen("GET", url + ("?" + query if query else "")))
        self.server.wait_round_trips(1)
        if urlsplit(url).path == "/poll":
            name = parse_qs(query).get("flag", [""])[0]
            self._send(200, b"go" if self.server.board.flag(name) else b"wait")
            return
        page = self.server.pages(url)
        if callable(page):
            # A page made per request, from its query and what the board holds.
            page = page(query, self.server.board)
        if page is None:
            self._send(404, b"not here")
            return
        if isinstance(page, bytes):
            # A download, such as an installer, rather than a page.
            self._send(200, page, "application/octet-stream")
            return
        if hasattr(page, "serve"):
            # A response a case shapes itself (status, headers, timing).
            page.serve(self)
            return
        if isinstance(page, HeldPage):
            # Keeps the navigation pending, so that whatever the window showed
            # before stays on screen until the harness has looked at it.
            self.server.board.wait_until(lambda b: b.flag(page.flag),
                                         time.monotonic() + HeldPage.longest_hold)
            page = page.html
        self._send(200, page.encode("utf-8"), "text/html; charset=utf-8")

    def do_POST(self):  # noqa: N802 - http.server's name
        url = self._url()
        self.server.board.add_request(self._seen("POST", url))
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.server.wait_round_trips(1)
        if urlsplit(url).path != "/report":
            self._send(404, b"not here")
            return
        try:
            report = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError) as error:
            report = {"step": "__unreadable_report__", "ok": False, "error": str(error)}
        if not isinstance(report, dict):
            report = {"step": "__unreadable_report__", "ok": False, "error": repr(report)}
        report["received_on"] = url
        self.server.board.add_report(report)
        self._send(204)


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, family, scheme, tls: Optional[ssl.SSLContext], board, pages,
                 log_lines, round_trip: float):
        self.address_family = family
        self.scheme = scheme
        self.tls = tls
        self.board = board
        self.pages = pages
        self.log_lines = log_lines
        self.round_trip = round_trip
        # Each connection is served in a thread of its own.
        self._connection = threading.local()
        super().__init__(address, _Handler)

    def wait_round_trips(self, count: int) -> None:
        if self.round_trip:
            time.sleep(count * self.round_trip)

    def current_connection(self) -> int:
        return getattr(self._connection, "number", 0)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()

    def finish_request(self, request, client_address):
        # The handshake runs in the connection's own thread, so a client that
        # stalls in it holds up nobody else.
        request.settimeout(15)
        # As real servers do: small answers leave at once instead of waiting
        # for the client's delayed acknowledgement.
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connection = self.board.add_connection(self.scheme, self.server_address[1])
        self._connection.number = connection.number
        # The client's hello waits here, unanswered, as long as the handshakes
        # would take on the emulated network.
        self.wait_round_trips(2 if self.tls is not None else 1)
        if self.tls is not None:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as error:
                self.log_lines.append(f"TLS handshake from {client_address} failed: {error}")
                return
        self.board.handshake_done(connection)
        super().finish_request(request, client_address)


class MockSite:
    LISTENERS = (("https", 443), ("https", 8443), ("http", 80))

    def __init__(self, board: Board, pages: PageLookup, cert_file: str, key_file: str,
                 round_trip: float = 0.0):
        self.board = board
        self.round_trip = round_trip
        self.pages = pages
        self.log_lines: list = []
        self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._tls.load_cert_chain(cert_file, key_file)
        self._servers: list = []
        self._threads: list = []

    def start(self) -> None:
        for scheme, port in self.LISTENERS:
            tls = self._tls if scheme == "https" else None
            for host, family in (("127.0.0.1", socket.AF_INET), ("::1", socket.AF_INET6)):
                server = _Server((host, port), family, scheme, tls, self.board, self.pages,
                                 self.log_lines, self.round_trip)
                thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                                          name=f"site-{scheme}-{port}-{host}", daemon=True)
                thread.start()
                self._servers.append(server)
                self._threads.append(thread)

    def stop(self) -> None:
        for server in self._servers:
            server.shutdown()
            server.server_close()
        for thread in self._threads:
            thread.join(timeout=2)
