"""The infrastructure without the shell: inside fresh namespaces, curl with
the case's CA stands in for the browser, a plain socket for the shell's print
job. Prints one line per check."""

import errno
import json
import os
import shutil
import socket
import subprocess
import time

from .namespace import PRINTER_ADDRESS, PRINTER_EDGE_ADDRESSES, prepare_inside
from .pages import page
from .world import STALLED_PRINTER_PORT, SYSTEM_CA_BUNDLE, World

PAGES = {
    "https://pelora.localhost/app": page("/* self-test */", title="app page"),
    "https://www.pelora.localhost/x": page("", title="www page"),
    "https://other.pelora.localhost/": page("", title="other page"),
    "https://evil.localhost/frame": page("", title="evil frame"),
    "https://pelora.localhost:8443/": page("", title="8443 page"),
    "http://pelora.localhost/": page("", title="plain page"),
}


def _curl(world: World, *args: str):
    done = subprocess.run(["curl", "-sS", "--max-time", "10", "--cacert", world.pki.ca_file, *args],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr.strip()


def _bundle_in(certs_folder_fd: int) -> bytes:
    """The system's CA bundle as the mount namespace of the open folder sees it."""
    fd = os.open(os.path.basename(SYSTEM_CA_BUNDLE), os.O_RDONLY, dir_fd=certs_folder_fd)
    with os.fdopen(fd, "rb") as bundle:
        return bundle.read()


def self_test_inside(host_certs_fd=None) -> int:
    prepare_inside(send_buffer_bytes=65536)
    results = []

    def check(name: str, ok: bool, detail: str = "") -> None:
        results.append(ok)
        print(f"{'ok  ' if ok else 'FAIL'} {name}" + (f": {detail}" if detail and not ok else ""),
              flush=True)

    addresses = subprocess.run(["ip", "-o", "addr", "show"], capture_output=True, text=True).stdout
    check("only loopback exists", all(line.split()[1] == "lo" for line in addresses.splitlines()),
          addresses)
    probe = socket.socket()
    probe.settimeout(2)
    code = probe.connect_ex(("192.0.2.1", 443))
    probe.close()
    check("an outside address has no route", code == errno.ENETUNREACH, os.strerror(code))

    with World("/bin/false", PAGES.get, stalled_printer=True) as world:
        with open(world.pki.ca_file, "rb") as ca:
            case_ca = ca.read().strip()
        # The same read through a folder of the case's own view must find
        # the CA, or not finding it outside would prove nothing.
        inside_certs = os.open(os.path.dirname(SYSTEM_CA_BUNDLE), os.O_RDONLY | os.O_DIRECTORY)
        try:
            seen_inside = case_ca in _bundle_in(inside_certs)
        finally:
            os.close(inside_certs)
        seen_outside = host_certs_fd is None or case_ca in _bundle_in(host_certs_fd)
        check("outside the case the system's trust store does not hold the case CA",
              seen_inside and not seen_outside,
              "no view of the system's certificates from outside the case" if host_certs_fd is None
              else f"found inside: {seen_inside}, found outside: {seen_outside}")
        verify = subprocess.run(["openssl", "verify", "-CAfile", world.pki.ca_file,
                                 world.pki.cert_file], capture_output=True, text=True)
        check("server certificate verifies against the case CA", verify.returncode == 0,
              verify.stderr)
        if shutil.which("curl"):
            for url, title in [("https://pelora.localhost/app", "app page"),
                               ("https://www.pelora.localhost/x?q#f", "www page"),
                               ("https://pelora.localhost:443/app", "app page"),
                               ("https://other.pelora.localhost/", "other page"),
                               ("https://evil.localhost/frame", "evil frame"),
                               ("https://pelora.localhost:8443/", "8443 page"),
                               ("http://pelora.localhost/", "plain page")]:
                rc, body, err = _curl(world, url)
                check(f"GET {url}", rc == 0 and f"<title>{title}</title>" in body, err or body[:200])
            rc, _, err = _curl(world, "-6", "https://pelora.localhost/app")
            check("GET over IPv6 loopback", rc == 0, err)
            plain = subprocess.run(["curl", "-sS", "--max-time", "5",
                                    "https://pelora.localhost/app"], stdin=subprocess.DEVNULL,
                                   capture_output=True, text=True)
            check("inside the case the system's trust store trusts the case CA",
                  plain.returncode == 0, plain.stderr.strip())
            rc, _, err = _curl(world, "-X", "POST", "--data", json.dumps({"step": "s", "ok": True,
                                                                          "value": None}),
                               "https://pelora.localhost/report")
            reports = world.board.snapshot_reports()
            check("POST /report is recorded", rc == 0 and reports and reports[0]["step"] == "s",
                  err or repr(reports))
            world.board.raise_flag("go")
            rc, body, err = _curl(world, "https://pelora.localhost/poll?flag=go")
            check("/poll answers a raised flag", body == "go", err or body)
            first_number = len(world.board.snapshot_connections()) + 1
            _curl(world, "-o", "/dev/null", "-o", "/dev/null", "https://pelora.localhost/app",
                  "https://pelora.localhost/app?again")
            _curl(world, "-o", "/dev/null", "https://pelora.localhost/app?alone")
            seen = [(r.url.rsplit("/", 1)[1], r.connection)
                    for r in world.board.snapshot_requests() if r.connection >= first_number]
            check("requests name the connection they came on", seen == [
                ("app", first_number), ("app?again", first_number),
                ("app?alone", first_number + 1)], repr(seen))
        else:
            check("curl is installed (stand-in browser)", False)

        payload = bytes(range(256)) * 2048
        for address, port in [(PRINTER_ADDRESS, 9100), (PRINTER_ADDRESS, 631),
                              *[(a, 9100) for a in PRINTER_EDGE_ADDRESSES]]:
            with socket.create_connection((address, port), timeout=3) as sender:
                sender.sendall(payload)
        world.printer.wait_for_closed(6, 10)
        tickets = world.printer.snapshot()
        check("the printer emulator records every byte per address and port",
              [(t.address, t.port, bytes(t.data) == payload, t.closed) for t in tickets] ==
              [(PRINTER_ADDRESS, 9100, True, True), (PRINTER_ADDRESS, 631, True, True),
               *[(a, 9100, True, True) for a in PRINTER_EDGE_ADDRESSES]],
              repr([(t.address, t.port, len(t.data), t.closed) for t in tickets]))
        refused = socket.socket()
        code = refused.connect_ex((PRINTER_ADDRESS, 9101))
        refused.close()
        check("port 9101 refuses", code == errno.ECONNREFUSED, os.strerror(code))

        stalled = socket.create_connection((PRINTER_ADDRESS, STALLED_PRINTER_PORT), timeout=3)
        stalled.settimeout(2)
        sent = 0
        started = time.monotonic()
        try:
            while sent < len(payload):
                sent += stalled.send(payload[sent:])
        except socket.timeout:
            pass
        stalled.close()
        check("a stalled printer stops taking bytes well before 512 KiB",
              sent < len(payload), f"{sent} bytes went in {time.monotonic() - started:.1f} s")

        xdpy = subprocess.run(["xdpyinfo", "-display", world.display], capture_output=True,
                              text=True) if shutil.which("xdpyinfo") else None
        check(f"Xvfb answers on {world.display}", xdpy is None or xdpy.returncode == 0,
              xdpy.stderr if xdpy else "")
        check("a private session bus runs", world.bus_address is not None
              or shutil.which("dbus-daemon") is None)
        check("HOME and XDG_RUNTIME_DIR are fresh, XDG_RUNTIME_DIR is 0700",
              os.listdir(world.home) == [] and
              (os.stat(world.runtime_dir).st_mode & 0o777) == 0o700)
    # An emulated round trip: the handshakes of a new connection take two,
    # each answer one more; sleeps are lower bounds, whatever the load.
    with World("/bin/false", PAGES.get, round_trip=0.2) as world:
        if shutil.which("curl"):
            rc, times, err = _curl(world, "-o", "/dev/null", "-w",
                                   "%{time_appconnect} %{time_starttransfer}",
                                   "https://pelora.localhost/app")
            handshakes, answer = (float(t) for t in times.split()) if rc == 0 else (0.0, 0.0)
            check("the site emulates two round trips before a new connection's TLS handshake "
                  "completes and one before each answer",
                  rc == 0 and handshakes >= 0.4 and answer - handshakes >= 0.2, err or times)
        else:
            check("curl is installed (stand-in browser)", False)
    print(f"{sum(results)} of {len(results)} infrastructure checks passed")
    return 0 if all(results) else 1
