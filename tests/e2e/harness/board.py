"""What the mock site saw: every request, every report a page posted and the
flags the harness raises for pages that poll."""

import threading
import time
from dataclasses import dataclass, field
from typing import Callable, Optional


@dataclass
class SeenRequest:
    method: str
    url: str
    origin: Optional[str]
    # The number of the connection it came on (SeenConnection.number).
    connection: int = 0
    # When it came, wall-clock seconds.
    at: float = field(default_factory=time.time)


@dataclass
class SeenConnection:
    """A connection the site accepted, numbered from 1 in the order accepted."""
    number: int
    scheme: str
    port: int
    handshake_ok: bool = False
    # When it was accepted, wall-clock seconds.
    at: float = field(default_factory=time.time)


@dataclass
class Board:
    _lock: threading.Condition = field(default_factory=threading.Condition)
    requests: list = field(default_factory=list)
    reports: list = field(default_factory=list)
    flags: dict = field(default_factory=dict)
    connections: list = field(default_factory=list)

    def add_connection(self, scheme: str, port: int) -> SeenConnection:
        with self._lock:
            connection = SeenConnection(len(self.connections) + 1, scheme, port)
            self.connections.append(connection)
            self._lock.notify_all()
            return connection

    def handshake_done(self, connection: SeenConnection) -> None:
        with self._lock:
            connection.handshake_ok = True
            self._lock.notify_all()

    def snapshot_connections(self) -> list:
        with self._lock:
            return [SeenConnection(c.number, c.scheme, c.port, c.handshake_ok, c.at)
                    for c in self.connections]

    def add_request(self, request: SeenRequest) -> None:
        with self._lock:
            self.requests.append(request)
            self._lock.notify_all()

    def add_report(self, report: dict) -> None:
        with self._lock:
            self.reports.append(report)
            self._lock.notify_all()

    def raise_flag(self, name: str) -> None:
        with self._lock:
            self.flags[name] = True
            self._lock.notify_all()

    def flag(self, name: str) -> bool:
        with self._lock:
            return self.flags.get(name, False)

    def snapshot_reports(self) -> list:
        with self._lock:
            return list(self.reports)

    def snapshot_requests(self) -> list:
        with self._lock:
            return list(self.requests)

    def wait_until(self, predicate: Callable[["Board"], bool], deadline: float,
                   also_stop: Callable[[], bool] = lambda: False) -> bool:
        """Waits until predicate holds (True) or the deadline passes or
        also_stop() holds (False). Re-checks at least every 200 ms so that
        also_stop, which looks at things outside the board, is seen."""
        with self._lock:
            while True:
                if predicate(self):
                    return True
                if also_stop():
                    return predicate(self)
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return False
                self._lock.wait(min(remaining, 0.2))

    def reported_steps(self) -> set:
        with self._lock:
            return {r.get("step") for r in self.reports}
