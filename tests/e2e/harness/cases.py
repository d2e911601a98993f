"""The end-to-end cases: what each page calls, what it must receive, and what
the printer must get."""

import json
import os
import time
from dataclasses import dataclass, field
from typing import Callable, Optional

from .cases_bridge import bridge_cases
from .expect import (Delivery, Step, compare_deliveries, compare_steps, rejects, rejects_starting,
                     resolves)
from .namespace import PRINTER_ADDRESS, PRINTER_EDGE_ADDRESSES
from .pages import Ticket, call_js, hop_page, page
from .screen import bar_problems, look_at_screen, still_problems
from .site import HeldPage
from .world import STALLED_PRINTER_PORT, World, remaining

VENDOR = "https://pelora.localhost"
APP = VENDOR + "/app"
VERSION = "1.6.1"

NOT_VALID = "La dirección {} no es válida. Ejemplo: 192.168.0.90"
NOT_PHARMACY_NETWORK = "La impresora debe estar en la red de la farmacia (por ejemplo 192.168.0.90)."
NOT_PRINTER_PORT = "Ese puerto no es de impresora. El normal es 9100."
TOO_BIG = "El ticket es demasiado grande."
NO_ANSWER = "No hay respuesta de la impresora en {}:{}. ¿Está encendida y en la misma red?"
CUT_OFF = "La impresora cortó la conexión: "
MAX_TICKET = 524288


def not_allowed(command: str) -> str:
    return f"Command {command} not allowed by ACL"


def missing_key(key: str) -> str:
    return f"invalid args `{key}` for command `print_raw`: command print_raw missing required key {key}"


def bad_arg(key: str) -> str:
    return f"invalid args `{key}` for command `print_raw`: "


@dataclass
class Case:
    name: str
    summary: str
    pages: dict
    steps: list
    drive: Callable = None
    extra_checks: Callable = None
    stalled_printer: bool = False
    send_buffer_bytes: int = 0
    timeout: float = 60.0
    deliveries: list = field(default_factory=list)
    # Installers signed by a code-signing authority of the case's own, which
    # the case's system store trusts (World.installers).
    signed_installers: bool = False
    # A program that the shell's system runs for Windows programs, the way
    # Wine's handler runs them (World.start_shell).
    windows_program_handler: Optional[bytes] = None
    # The mock site's emulated network round trip, in seconds (0: loopback).
    round_trip: float = 0.0

    def __post_init__(self):
        self.drive = self.drive or drive_page_steps
        if not self.deliveries:
            self.deliveries = [d for s in self.steps for d in s.deliveries]

    def page_for(self, url: str):
        return self.pages.get(url)


def drive_page_steps(case: Case, world: World, deadline: float) -> list:
    """Starts the shell once; its splash page goes to /app, where the case's
    pages take over. Waits for every step's report, then for the printer."""
    return drive_steps_after_start(case, world, deadline, world.start_shell())


def drive_steps_after_start(case: Case, world: World, deadline: float, shell) -> list:
    names = {s.name for s in case.steps}
    world.wait_for_steps(names, deadline, shell)
    # Only calls that were answered with success can have printed.
    answered_ok = {r.get("step") for r in world.board.snapshot_reports() if r.get("ok") is True}
    due = sum(len(s.deliveries) for s in case.steps if s.name in answered_ok)
    world.printer.wait_for_closed(due, min(15.0, remaining(deadline)))
    failures = compare_steps(case.steps, world.board.snapshot_reports())
    # The stalled printer's connection is the extra check's business.
    readers = [t for t in world.printer.snapshot() if t.port not in world.printer.stalled_ports]
    failures += compare_deliveries(case.deliveries, readers)
    if case.extra_checks:
        failures += case.extra_checks(world)
    if failures and not world.board.snapshot_requests():
        hint = ""
        if any("TLS handshake" in line for line in world.site.log_lines):
            hint = " (the client gave up on the TLS handshake: is the case's CA in the " \
                   "system bundle the shell reads?)"
        failures.insert(0, f"the vendor site received no request at all: {APP} was never loaded"
                        + hint)
    if shell.exited():
        failures.append(f"the shell ended during the case with exit code {shell.process.returncode}")
    return failures


def steps_body(steps: list) -> str:
    return "\n".join(call_js(s.name, s.command, s.args) for s in steps)


def app_case(name: str, summary: str, steps: list, **kwargs) -> Case:
    """A case whose calls all run on the vendor's /app page."""
    for step in steps:
        step.href = step.href or APP
    return Case(name, summary, {APP: page(steps_body(steps))}, steps, **kwargs)


def printed(step: str, host: str, port: int, data, address=PRINTER_ADDRESS) -> Step:
    """A print that must succeed and reach address:port with exactly data."""
    raw = data.data() if isinstance(data, Ticket) else bytes(data)
    return Step(step, "print_raw", {"host": host, "port": port, "data": data}, resolves(None),
                deliveries=[Delivery(address, port, raw)])


def refused(step: str, args: dict, answer) -> Step:
    return Step(step, "print_raw", args, answer)


# --- the splash page ------------------------------------------------------------------------------

def _splash_checks(world: World) -> list:
    requests = world.board.snapshot_requests()
    first = f"{requests[0].method} {requests[0].url}" if requests else "nothing"
    if first != "GET " + APP:
        return [f"the first request the vendor site saw was {first}, expected GET {APP}"]
    return []


_LANDED_BODY = "await H.report('landed', { ok: true, value: { href: location.href, " \
               "history_length: history.length } });"


def splash_case() -> Case:
    landed = Step("landed", "(page state)", None,
                  resolves({"href": APP, "history_length": 1}), href=APP)
    return Case("splash_replaces_itself_with_app",
                "the embedded splash page replaces itself with the vendor's /app page",
                {APP: page(_LANDED_BODY)}, [landed], extra_checks=_splash_checks)


def _drive_splash_on_screen(case: Case, world: World, deadline: float) -> list:
    """Holds /app back so that the splash page stays up while the vendor's
    page loads. Once the splash page goes on to /app the engine renders it no
    more (only its bar's animation runs on), so what the screen shows when
    /app is asked for is what the user sees until the vendor's page arrives:
    the page, its logo and its text must be there at the first look. Only
    the bar, out of sight at the ends of each sweep, is looked for again."""
    shell = world.start_shell()
    asked = world.board.wait_until(
        lambda b: any(r.url == APP for r in b.snapshot_requests()), deadline, also_stop=shell.exited)
    if not asked:
        return [f"the splash page never asked for {APP}"]
    first = look_at_screen(world.display)
    first.save(os.path.join(world.root, "splash.ppm"))
    problems = still_problems(first.colours)
    bar = bar_problems(first.colours)
    # Well inside the time the site holds /app back, after which the
    # vendor's page would take the screen.
    looking_until = min(deadline - 15, time.monotonic() + HeldPage.longest_hold / 2)
    while bar and not problems and time.monotonic() < looking_until and not shell.exited():
        bar = bar_problems(look_at_screen(world.display).colours)
    world.board.raise_flag("release_app")
    return [f"the screen does not show the splash page: {p}" for p in problems + bar] + \
        drive_steps_after_start(case, world, deadline, shell)


def splash_on_screen_case() -> Case:
    landed = Step("landed", "(page state)", None, resolves(APP), href=APP)
    body = "await H.report('landed', { ok: true, value: location.href });"
    return Case("splash_page_on_screen",
                "while /app loads, the window shows the dark splash page with logo, text and bar",
                {APP: HeldPage(page(body), "release_app")}, [landed],
                drive=_drive_splash_on_screen)


# The connection case's emulated round trip: the vendor's connection takes a
# while to open, as it does on a real network.
CONNECTION_ROUND_TRIP = 0.1

# When the /app navigation began, on the same wall clock the site keeps.
_CONNECTION_BODY = """await H.report('navigation', { ok: true, value: 'started',
                                      started_epoch_ms: performance.timeOrigin });"""


def _one_connection_served_both(world: World) -> list:
    """The first request to the vendor was /app, and it came first on the
    one connection the site had accepted, which it had accepted before the
    /app navigation began: the connection made while the splash was shown is
    the one the navigation took. A navigation that connects itself can only
    be accepted after it began."""
    requests = world.board.snapshot_requests()
    connections = world.board.snapshot_connections()
    if not requests or requests[0].url != APP:
        first = f"{requests[0].method} {requests[0].url}" if requests else "nothing"
        return [f"the first request the vendor site saw was {first}, expected GET {APP}"]
    app = requests[0]
    before = [c for c in connections if c.number <= app.connection]
    if [c.number for c in before] != [1] or not before[0].handshake_ok:
        return [f"GET {APP} came on connection {app.connection}; connections opened up to "
                f"then: {[(c.number, c.scheme, c.port, c.handshake_ok) for c in before]}, "
                "expected only the first, with its TLS handshake done"]
    started = [r.get("started_epoch_ms") for r in world.board.snapshot_reports()
               if r.get("step") == "navigation"]
    if not started or not isinstance(started[0], (int, float)):
        return ["the /app page did not say when its navigation began"]
    accepted_ms = before[0].at * 1000
    if accepted_ms >= started[0]:
        return [f"the connection that served {APP} was accepted "
                f"{accepted_ms - started[0]:.1f} ms after the navigation began: the "
                "navigation opened it itself"]
    return []


def vendor_connection_case() -> Case:
    began = Step("navigation", "(page state)", None, resolves("started"), href=APP)
    return Case("vendor_connection_ready_for_app",
                "the vendor's connection is opened while the splash is shown and the /app "
                "navigation takes it instead of connecting",
                {APP: page(_CONNECTION_BODY)}, [began],
                extra_checks=_one_connection_served_both, round_trip=CONNECTION_ROUND_TRIP)


# --- small commands and argument errors -----------------------------------------------------------

def app_version_case() -> Case:
    return app_case("app_version", "app_version answers the build's version whatever the payload",
                    [Step("no_payload", "app_version", None, resolves(VERSION)),
                     Step("empty_payload", "app_version", {}, resolves(VERSION)),
                     Step("unused_keys", "app_version", {"x": 1, "port": "a"}, resolves(VERSION))])


def argument_errors_case() -> Case:
    data = [27, 64]
    steps = [
        refused("missing_host", {"port": 9100, "data": data}, rejects(missing_key("host"))),
        refused("missing_port", {"host": PRINTER_ADDRESS, "data": data}, rejects(missing_key("port"))),
        refused("missing_data", {"host": PRINTER_ADDRESS, "port": 9100}, rejects(missing_key("data"))),
        refused("missing_all", {}, rejects(missing_key("host"))),
        refused("host_not_text", {"host": 192168, "port": 9100, "data": data},
                rejects_starting(bad_arg("host"))),
        refused("port_fraction", {"host": PRINTER_ADDRESS, "port": 9100.5, "data": data},
                rejects_starting(bad_arg("port"))),
        refused("port_negative", {"host": PRINTER_ADDRESS, "port": -1, "data": data},
                rejects_starting(bad_arg("port"))),
        refused("port_too_large", {"host": PRINTER_ADDRESS, "port": 65536, "data": data},
                rejects_starting(bad_arg("port"))),
        refused("port_as_text", {"host": PRINTER_ADDRESS, "port": "9100", "data": data},
                rejects_starting(bad_arg("port"))),
        refused("data_byte_too_large", {"host": PRINTER_ADDRESS, "port": 9100, "data": [1, 256]},
                rejects_starting(bad_arg("data"))),
        refused("data_negative_byte", {"host": PRINTER_ADDRESS, "port": 9100, "data": [-1]},
                rejects_starting(bad_arg("data"))),
        refused("data_as_text", {"host": PRINTER_ADDRESS, "port": 9100, "data": "abc"},
                rejects_starting(bad_arg("data"))),
        # Arguments are read before the host is looked at.
        refused("bad_data_before_bad_host", {"host": "impresora", "port": 9100, "data": "x"},
                rejects_starting(bad_arg("data"))),
    ]
    return app_case("print_raw_argument_errors",
                    "unreadable print_raw arguments get the framework's text, nothing is sent", steps)


def command_names_case() -> Case:
    names = ["Print_Raw", "print_raw ", "print-raw", "APP_VERSION", "app_versio", "no_such_command"]
    steps = [Step(f"name_{i}", n, {}, rejects(not_allowed(n))) for i, n in enumerate(names)]
    return app_case("unknown_command_names",
                    "names outside the admitted commands are refused by the access rules", steps)


# --- printing ------------------------------------------------------------------------------------

def print_success_case() -> Case:
    steps = [
        printed("plain_9100", PRINTER_ADDRESS, 9100, Ticket(64, 1)),
        printed("port_9109", PRINTER_ADDRESS, 9109, Ticket(300, 2)),
        printed("port_515", PRINTER_ADDRESS, 515, Ticket(300, 3)),
        printed("port_631", PRINTER_ADDRESS, 631, Ticket(300, 4)),
        printed("every_byte_value", PRINTER_ADDRESS, 9100, list(range(256)) * 2),
        printed("empty_ticket", PRINTER_ADDRESS, 9100, []),
        printed("blanks_around_host", " " + PRINTER_ADDRESS + " ", 9100, Ticket(40, 5)),
        printed("tab_and_carriage_return", "\t" + PRINTER_ADDRESS + "\r", 9100, Ticket(40, 6)),
        printed("trailing_line_feed", PRINTER_ADDRESS + "\n", 9100, Ticket(40, 7)),
        printed("no_break_space", PRINTER_ADDRESS + "\u00a0", 9100, Ticket(40, 8)),
        printed("ideographic_space", "\u3000" + PRINTER_ADDRESS, 9100, Ticket(40, 9)),
        printed("next_line_and_line_separator", "\u0085" + PRINTER_ADDRESS + "\u2028", 9100,
                Ticket(40, 10)),
    ]
    steps += [printed(f"network_edge_{a}", a, 9100, Ticket(32, 20 + i), address=a)
              for i, a in enumerate(PRINTER_EDGE_ADDRESSES)]
    steps.append(printed("largest_ticket", PRINTER_ADDRESS, 9100, Ticket(MAX_TICKET, 42)))
    return app_case("print_raw_delivers_tickets",
                    "accepted tickets reach the printer byte for byte, one connection each", steps)


def print_refusals_case() -> Case:
    small = [27, 64, 10]
    host_forms = ["010.1.1.1", "01.2.3.4", "1.2.3.04", "256.1.1.1", "1.2.3", "1.2.3.4.5",
                  "impresora.local", "::1", "", "192.168.1.1:9100", "\u200b" + PRINTER_ADDRESS,
                  PRINTER_ADDRESS + "\ufeff", "\uff11" + "92.168.77.9", " 1.2.3.4.5 ",
                  "192.168.77.9.", "192.168..9"]
    steps = [refused(f"host_form_{i}", {"host": h, "port": 9100, "data": small},
                     rejects(NOT_VALID.format(h))) for i, h in enumerate(host_forms)]
    outside = ["0.0.0.0", "127.0.0.1", "8.8.8.8", "172.15.255.255", "172.32.0.1", "192.169.0.1",
               "11.0.0.1", "9.255.255.255"]
    steps += [refused(f"network_{a}", {"host": a, "port": 9100, "data": small},
                      rejects(NOT_PHARMACY_NETWORK)) for a in outside]
    steps += [refused(f"port_{p}", {"host": PRINTER_ADDRESS, "port": p, "data": small},
                      rejects(NOT_PRINTER_PORT)) for p in (9110, 9099, 0, 65535, 514, 632, 80)]
    steps += [
        refused("one_byte_too_many", {"host": PRINTER_ADDRESS, "port": 9100,
                                      "data": Ticket(MAX_TICKET + 1, 3)}, rejects(TOO_BIG)),
        # The first failing test decides.
        refused("bad_host_and_bad_port", {"host": "1.2.3", "port": 80, "data": small},
                rejects(NOT_VALID.format("1.2.3"))),
        refused("public_address_and_bad_port", {"host": "8.8.8.8", "port": 80, "data": small},
                rejects(NOT_PHARMACY_NETWORK)),
        refused("bad_port_and_too_big", {"host": PRINTER_ADDRESS, "port": 80,
                                         "data": Ticket(MAX_TICKET + 1, 4)}, rejects(NOT_PRINTER_PORT)),
    ]
    return app_case("print_raw_refusals",
                    "every refusal sentence, in the order of the tests; nothing reaches a printer",
                    steps)


def print_no_printer_case() -> Case:
    blanks = " " + PRINTER_ADDRESS + " "
    steps = [
        refused("closed_port", {"host": PRINTER_ADDRESS, "port": 9101, "data": [1, 2, 3]},
                rejects(NO_ANSWER.format(PRINTER_ADDRESS, 9101))),
        refused("closed_port_host_with_blanks", {"host": blanks, "port": 9101, "data": [1]},
                rejects(NO_ANSWER.format(blanks, 9101))),
        refused("closed_port_empty_ticket", {"host": PRINTER_ADDRESS, "port": 9101, "data": []},
                rejects(NO_ANSWER.format(PRINTER_ADDRESS, 9101))),
        # No route to this address inside the case's network namespace.
        refused("unreachable_address", {"host": "192.168.77.10", "port": 9100, "data": [1]},
                rejects(NO_ANSWER.format("192.168.77.10", 9100))),
    ]
    return app_case("print_raw_no_printer",
                    "a printer that refuses or cannot be reached gives the no-answer sentence", steps)


def print_stalled_case() -> Case:
    steps = [refused("printer_stops_reading",
                     {"host": PRINTER_ADDRESS, "port": STALLED_PRINTER_PORT,
                      "data": Ticket(MAX_TICKET, 11)}, rejects_starting(CUT_OFF))]
    return app_case("print_raw_printer_stops_reading",
                    "a printer that accepts and stops reading ends the call with the cut-off sentence",
                    steps, stalled_printer=True, send_buffer_bytes=65536,
                    extra_checks=lambda world: _one_stalled_connection(world))


def _one_stalled_connection(world: World) -> list:
    tickets = world.printer.snapshot()
    if [(t.address, t.port) for t in tickets] != [(PRINTER_ADDRESS, STALLED_PRINTER_PORT)]:
        return [f"expected exactly one connection to {PRINTER_ADDRESS}:{STALLED_PRINTER_PORT}, saw "
                + ", ".join(f"{t.address}:{t.port}" for t in tickets)]
    return []


def calls_in_flight_case() -> Case:
    """A print held up by a stalled printer does not hold up the calls made
    after it: each is answered on its own, as soon as it is done."""
    slow = refused("stalled_print", {"host": PRINTER_ADDRESS, "port": STALLED_PRINTER_PORT,
                                     "data": Ticket(MAX_TICKET, 13)}, rejects_starting(CUT_OFF))
    quick_print = printed("print_meanwhile", PRINTER_ADDRESS, 9100, [27, 64, 10])
    quick_version = Step("version_meanwhile", "app_version", None, resolves(VERSION))
    steps = [slow, quick_print, quick_version]
    for step in steps:
        step.href = APP
    started_slow = call_js(slow.name, slow.command, slow.args).removeprefix("await ").rstrip(";")
    body = "\n".join([f"const pending = {started_slow};",
                      call_js(quick_print.name, quick_print.command, quick_print.args),
                      call_js(quick_version.name, quick_version.command, quick_version.args),
                      "await pending;"])
    return Case("calls_in_flight_answered_independently",
                "a stalled print and the calls made after it are answered independently",
                {APP: page(body)}, steps, stalled_printer=True, send_buffer_bytes=65536,
                extra_checks=_quick_calls_answered_first)


def _quick_calls_answered_first(world: World) -> list:
    order = [r.get("step") for r in world.board.snapshot_reports()
             if r.get("step") in ("stalled_print", "print_meanwhile", "version_meanwhile")]
    if order[-1:] != ["stalled_print"] or len(order) != 3:
        return [f"the calls made after the stalled print were not answered first: {order}"]
    return []


# --- access rules from real pages -----------------------------------------------------------------

ACCESS_ROWS = [
    # (case, address navigated to, address the page then has, admitted)
    ("access_vendor_app_with_query_and_fragment", VENDOR + "/app?q=1#frag", VENDOR + "/app?q=1#frag",
     True),
    ("access_www_host", "https://www.pelora.localhost/x?q#f", "https://www.pelora.localhost/x?q#f",
     True),
    ("access_explicit_port_443", "https://pelora.localhost:443/", VENDOR + "/", True),
    ("access_port_8443", "https://pelora.localhost:8443/", "https://pelora.localhost:8443/", False),
    ("access_plain_http", "http://pelora.localhost/", "http://pelora.localhost/", False),
    ("access_other_host_under_vendor", "https://other.pelora.localhost/",
     "https://other.pelora.localhost/", False),
]


def _page_key(href: str) -> str:
    return href.split("#", 1)[0].split("?", 1)[0]


def access_case(name: str, target: str, landing: str, admitted: bool) -> Case:
    ticket = Ticket(48, 60)
    if admitted:
        steps = [Step("app_version", "app_version", None, resolves(VERSION), href=landing),
                 printed("print_raw", PRINTER_ADDRESS, 9100, ticket)]
    else:
        steps = [Step("app_version", "app_version", None, rejects(not_allowed("app_version")),
                      href=landing),
                 refused("print_raw", {"host": PRINTER_ADDRESS, "port": 9100, "data": ticket},
                         rejects(not_allowed("print_raw")))]
    steps[1].href = landing
    html = hop_page(landing, target, steps_body(steps))
    pages = {APP: html, _page_key(landing): html}
    verdict = "admitted" if admitted else "refused"
    return Case(name, f"calls from {target} are {verdict}", pages, steps)


def iframe_case() -> Case:
    """Two cross-origin frames inside the vendor's page: another site, and
    the vendor's own host on another port."""
    frames = ["https://evil.localhost/frame", "https://pelora.localhost:8443/frame"]
    ticket = {"host": PRINTER_ADDRESS, "port": 9100, "data": Ticket(48, 60)}
    top = [Step("top_app_version", "app_version", None, resolves(VERSION), href=APP)]
    pages, inner_steps = {}, []
    for index, frame in enumerate(frames):
        inner = [Step(f"frame{index}_print_raw", "print_raw",
                      {**ticket, "data": Ticket(48, 61 + index)},
                      rejects(not_allowed("print_raw")), href=frame),
                 Step(f"frame{index}_app_version", "app_version", None,
                      rejects(not_allowed("app_version")), href=frame)]
        pages[frame] = page(steps_body(inner), title=f"frame {index}")
        inner_steps += inner
    pages[APP] = page("\n".join([
        f"for (const src of {json.dumps(frames)}) {{",
        "  const frame = document.createElement('iframe');",
        "  frame.src = src; frame.width = 400; frame.height = 200;",
        "  document.body.appendChild(frame);",
        "}",
        steps_body(top)]))
    return Case("access_cross_origin_iframe",
                "cross-origin iframes inside the vendor's page are refused", pages,
                top + inner_steps)


# --- local files ---------------------------------------------------------------------------------

_LOCAL_FILE = "file:///etc/hostname"

_READ_LOCAL_FILE_BODY = f"""
const target = {json.dumps(_LOCAL_FILE)};
const outcome = {{}};
try {{
  const answer = await fetch(target);
  outcome.fetch = 'read: ' + await answer.text();
}} catch (e) {{
  outcome.fetch = 'refused';
}}
outcome.xhr = await new Promise((resolve) => {{
  const request = new XMLHttpRequest();
  request.onload = () => resolve('read: ' + request.responseText);
  request.onerror = () => resolve('refused');
  try {{
    request.open('GET', target);
    request.send();
  }} catch (e) {{
    resolve('refused');
  }}
}});
outcome.iframe = await new Promise((resolve) => {{
  const frame = document.createElement('iframe');
  const look = () => {{
    try {{
      const text = frame.contentDocument && frame.contentDocument.body
          ? frame.contentDocument.body.textContent.trim() : '';
      resolve(text ? 'read: ' + text : 'unreadable');
    }} catch (e) {{
      resolve('unreadable');
    }}
  }};
  frame.onload = look;
  frame.onerror = look;
  setTimeout(look, 3000);
  frame.src = target;
  document.body.appendChild(frame);
}});
await H.report('local_file', {{ ok: true, value: outcome }});
"""


def local_file_case() -> Case:
    step = Step("local_file", "(page state)", None,
                resolves({"fetch": "refused", "xhr": "refused", "iframe": "unreadable"}), href=APP)
    return Case("page_cannot_read_local_files",
                f"the vendor's page in main reads {_LOCAL_FILE} neither by fetch, XHR nor iframe",
                {APP: page(_READ_LOCAL_FILE_BODY)}, [step])


# --- single instance ------------------------------------------------------------------------------

def _drive_single_instance(case: Case, world: World, deadline: float) -> list:
    first = world.start_shell(tag="-first")
    failures = []
    if not world.wait_for_steps({"first_call"}, deadline, first):
        return [f"the first instance's page never reported: "
                f"{'it exited with ' + str(first.process.returncode) if first.exited() else 'no report'}"]
    second = world.start_shell(args=["--from-second-start", "a b"], cwd="/", tag="-second")
    try:
        code = second.process.wait(timeout=min(30.0, remaining(deadline)))
    except Exception:  # noqa: BLE001 - any failure to end is the finding
        code = None
    if code != 0:
        failures.append(f"the second start ended with {code!r}, expected exit code 0"
                        + ("" if code is not None else " (it was still running after 30 s)"))
        failures.append(second.log_tail())
    if first.exited():
        failures.append(f"the first instance ended (exit code {first.process.returncode}) "
                        "after the second start")
        return failures
    world.board.raise_flag("after_second_start")
    world.wait_for_steps({"after_second_start"}, deadline, first)
    failures += compare_steps(case.steps, world.board.snapshot_reports())
    app_loads = [r for r in world.board.snapshot_requests() if r.method == "GET" and r.url == APP]
    if len(app_loads) != 1:
        failures.append(f"{APP} was loaded {len(app_loads)} times; the second start must open no "
                        "window of its own")
    if first.exited():
        failures.append(f"the first instance ended with {first.process.returncode}")
    return failures


def single_instance_case() -> Case:
    steps = [Step("first_call", "app_version", None, resolves(VERSION), href=APP),
             Step("after_second_start", "app_version", None, resolves(VERSION), href=APP)]
    body = "\n".join([call_js("first_call", "app_version", None),
                      "await H.waitForFlag('after_second_start');",
                      call_js("after_second_start", "app_version", None)])
    return Case("single_instance_hand_over",
                "a second start hands over to the running instance and ends with 0",
                {APP: page(body)}, steps, drive=_drive_single_instance)


def all_cases() -> list:
    cases = [splash_case(), splash_on_screen_case(), vendor_connection_case(),
             app_version_case(), argument_errors_case(),
             command_names_case(),
             print_success_case(), print_refusals_case(), print_no_printer_case(),
             print_stalled_case(), calls_in_flight_case()]
    cases += [access_case(*row) for row in ACCESS_ROWS]
    cases += [iframe_case(), local_file_case(), single_instance_case()]
    from .cases_update import update_cases  # imported here: it builds on this module
    cases += update_cases()
    cases += bridge_cases(Case)
    from .cases_lookup import lookup_cases  # likewise
    cases += lookup_cases()
    from .cases_biopago import biopago_cases  # imported here: it builds on this module
    cases += biopago_cases()
    from .cases_downloads import download_cases  # imported here: it builds on this module
    cases += download_cases()
    from .cases_sandbox import sandbox_cases  # imported here: it builds on this module
    cases += sandbox_cases()
    return cases
