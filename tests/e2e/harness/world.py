"""Everything one case runs against, set up inside the case's namespaces:
certificates, the mock site, the printer emulator, a display, a session bus,
a fresh home for the shell. Torn down in reverse whatever happens."""

import os
import subprocess
import sys
import tempfile
import time
from contextlib import ExitStack
from typing import Callable, Optional

from . import display
from .board import Board
from .certs import make_test_pki
from .printer import PrinterEmulator
from .processes import stop_process_group
from .site import MockSite

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from code_signing import make_signed_installers  # noqa: E402

PRINTER_PORTS = (9100, 9109, 515, 631)
SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
STALLED_PRINTER_PORT = 9102  # accepts and never reads; 9101 has no listener at all
# Inside the case's private /tmp, so that the site can serve them by name.
SIGNING_DIR = "/tmp/signing"


class ShellRun:
    """One started pelora-cloud-e2e process with its logs."""

    def __init__(self, process: subprocess.Popen, stdout_path: str, stderr_path: str):
        self.process = process
        self.stdout_path = stdout_path
        self.stderr_path = stderr_path

    @property
    def pid(self) -> int:
        return self.process.pid

    def exited(self) -> bool:
        return self.process.poll() is not None

    def log_tail(self, lines: int = 40) -> str:
        parts = []
        for label, path in (("stdout", self.stdout_path), ("stderr", self.stderr_path)):
            try:
                with open(path, encoding="utf-8", errors="replace") as log:
                    text = log.read().splitlines()[-lines:]
            except OSError:
                text = []
            if text:
                parts.append(f"--- shell {label} (last {len(text)} lines) ---\n" + "\n".join(text))
        return "\n".join(parts)


class World:
    def __init__(self, shell_path: str, pages: Callable[[str], Optional[str]],
                 stalled_printer: bool = False, xvfb_args=(), signed_installers: bool = False,
                 windows_program_handler: Optional[bytes] = None, round_trip: float = 0.0):
        self.shell_path = shell_path
        self.signed_installers = signed_installers
        self.windows_program_handler = windows_program_handler
        self.installers = None
        self.round_trip = round_trip
        self.pages = pages
        self.stalled_printer = stalled_printer
        self.xvfb_args = tuple(xvfb_args)
        self._stack = ExitStack()
        self.board = Board()
        self.shells: list = []

    def __enter__(self) -> "World":
        try:
            self._set_up()
        except BaseException:
            self._stack.close()
            raise
        return self

    def __exit__(self, *exc) -> None:
        self._stack.close()

    def _set_up(self) -> None:
        self.root = tempfile.mkdtemp(prefix="case-", dir="/tmp")
        self.pki = make_test_pki(os.path.join(self.root, "pki"))
        if self.signed_installers:
            self.installers = make_signed_installers(SIGNING_DIR)
        self._trust_test_ca_in_system_store()
        self.site = MockSite(self.board, self.pages, self.pki.cert_file, self.pki.key_file,
                             self.round_trip)
        self.site.start()
        self._stack.callback(self.site.stop)
        stalled = (STALLED_PRINTER_PORT,) if self.stalled_printer else ()
        self.printer = PrinterEmulator(PRINTER_PORTS, stalled)
        self.printer.start()
        self._stack.callback(self.printer.stop)
        self.home = os.path.join(self.root, "home")
        self.runtime_dir = os.path.join(self.root, "runtime")
        os.makedirs(self.home, mode=0o700)
        os.makedirs(self.runtime_dir, mode=0o700)
        os.chmod(self.runtime_dir, 0o700)
        xvfb, self.display = display.start_xvfb(os.path.join(self.root, "xvfb.log"),
                                                extra_args=self.xvfb_args)
        self._stack.callback(stop_process_group, xvfb)
        bus, self.bus_address = display.start_session_bus(self.runtime_dir,
                                                          os.path.join(self.root, "bus.log"),
                                                          self.session_environment())
        self._stack.callback(stop_process_group, bus)

    def _trust_test_ca_in_system_store(self) -> None:
        """Inside the case's mount namespace the system bundle holds the
        system's roots plus the case's CA, so the shell (web engine and HTTPS
        client alike) trusts the test site exactly as the shipped program
        trusts the real one, with no test-only path in the program."""
        bundle = os.path.join(self.root, "ca-certificates.crt")
        with open(bundle, "wb") as out:
            try:
                with open(SYSTEM_CA_BUNDLE, "rb") as system:
                    out.write(system.read().rstrip(b"\n") + b"\n")
            except FileNotFoundError:
                pass
            for authority in (self.pki.ca_file, self.installers and self.installers.ca_file):
                if authority:
                    with open(authority, "rb") as ca:
                        out.write(ca.read())
        subprocess.run(["mount", "--bind", bundle, SYSTEM_CA_BUNDLE], check=True,
                       stdin=subprocess.DEVNULL, capture_output=True)

    def session_environment(self) -> dict:
        """What the case's desktop session gives every program in it."""
        return {
            "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "DISPLAY": self.display,
            "LANG": "C.UTF-8",
        }

    def shell_environment(self) -> dict:
        environment = {**self.session_environment(), "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"}
        if self.bus_address:
            environment["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return environment

    def start_shell(self, args=(), cwd: Optional[str] = None, tag: str = "",
                    environment: Optional[dict] = None) -> ShellRun:
        """environment adds to (or replaces) shell_environment's variables."""
        index = len(self.shells) + 1
        stdout_path = os.path.join(self.root, f"shell{index}{tag}.out")
        stderr_path = os.path.join(self.root, f"shell{index}{tag}.err")
        with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
            process = subprocess.Popen([*self._windows_programs_wrapper(), self.shell_path, *args],
                                       env={**self.shell_environment(), **(environment or {})},
                                       cwd=cwd or self.home, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err, start_new_session=True)
        run = ShellRun(process, stdout_path, stderr_path)
        self.shells.append(run)
        self._stack.callback(stop_process_group, process)
        return run

    def _windows_programs_wrapper(self) -> list:
        """With a handler for Windows programs, the shell runs in a user
        namespace of its own whose kernel runs every file beginning "MZ" with
        that handler (binfmt_misc), as a system with Wine's handler
        registered does; the machine's own handlers stay untouched."""
        if self.windows_program_handler is None:
            return []
        handler = os.path.join(self.root, "windows-program-handler")
        with open(handler, "wb") as out:
            out.write(self.windows_program_handler)
        os.chmod(handler, 0o755)
        mount_point = os.path.join(self.root, "binfmt")
        os.makedirs(mount_point, exist_ok=True)
        script = (f"mount -t binfmt_misc binfmt_misc {mount_point} && "
                  f"echo ':windows-program:M::MZ::{handler}:' > {mount_point}/register && "
                  'exec "$@"')
        return ["unshare", "--user", "--map-root-user", "--mount", "--", "sh", "-c", script, "sh"]

    def wait_for_steps(self, names: set, deadline: float, shell: ShellRun) -> bool:
        return self.board.wait_until(
            lambda b: names <= b.reported_steps() or "__page_error__" in b.reported_steps(),
            deadline, also_stop=shell.exited)

    def site_log(self) -> str:
        interesting = [line for line in self.site.log_lines if "TLS" in line or '" 404' in line]
        return "\n".join(interesting[-20:])

    def requests_seen(self) -> str:
        seen = [r for r in self.board.snapshot_requests() if "/poll?" not in r.url]
        return "\n".join(f"  {r.method} {r.url}" for r in seen[-30:])


def remaining(deadline: float) -> float:
    return max(0.0, deadline - time.monotonic())
