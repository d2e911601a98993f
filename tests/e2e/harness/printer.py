"""A network receipt printer as the shell meets it: TCP listeners that accept
a connection, read every byte until the peer closes, and remember what came
to which address and port."""

import socket
import threading
import time
from dataclasses import dataclass, field


@dataclass
class PrintedTicket:
    address: str
    port: int
    data: bytearray = field(default_factory=bytearray)
    closed: bool = False
    error: str = ""


class PrinterEmulator:
    def __init__(self, ports, stalled_ports=()):
        """ports: read everything; stalled_ports: accept and never read, the
        way a jammed printer holds the connection."""
        self.ports = tuple(ports)
        self.stalled_ports = tuple(stalled_ports)
        self._lock = threading.Condition()
        self.tickets: list = []
        self._listeners: list = []
        self._held: list = []
        self._stopping = False

    def start(self) -> None:
        for port in self.ports + self.stalled_ports:
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            if port in self.stalled_ports:
                # A small receive window makes the sender's queue fill soon.
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            listener.bind(("0.0.0.0", port))
            listener.listen(16)
            listener.settimeout(0.2)
            self._listeners.append(listener)
            threading.Thread(target=self._accept_loop, args=(listener, port in self.stalled_ports),
                             name=f"printer-{port}", daemon=True).start()

    def _accept_loop(self, listener: socket.socket, stalled: bool) -> None:
        while not self._stopping:
            try:
                connection, _ = listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            address, port = connection.getsockname()[:2]
            ticket = PrintedTicket(address=address, port=port)
            with self._lock:
                self.tickets.append(ticket)
                self._lock.notify_all()
            if stalled:
                self._held.append(connection)
                continue
            threading.Thread(target=self._read_all, args=(connection, ticket), daemon=True).start()

    def _read_all(self, connection: socket.socket, ticket: PrintedTicket) -> None:
        connection.settimeout(30)
        try:
            while True:
                chunk = connection.recv(1 << 16)
                if not chunk:
                    break
                with self._lock:
                    ticket.data += chunk
        except OSError as error:
            ticket.error = str(error)
        finally:
            connection.close()
            with self._lock:
                ticket.closed = True
                self._lock.notify_all()

    def wait_for_closed(self, count: int, timeout: float) -> None:
        """Waits until at least count connections were made and every one of
        them (the stalled ones aside) was closed by the peer."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                readers = [t for t in self.tickets if t.port not in self.stalled_ports]
                if len(self.tickets) >= count and all(t.closed for t in readers):
                    return
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return
                self._lock.wait(remaining)

    def snapshot(self) -> list:
        with self._lock:
            return [PrintedTicket(t.address, t.port, bytearray(t.data), t.closed, t.error)
                    for t in self.tickets]

    def stop(self) -> None:
        self._stopping = True
        for listener in self._listeners:
            listener.close()
        for connection in self._held:
            connection.close()
