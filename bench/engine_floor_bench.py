#!/usr/bin/env python3
"""Benchmark, not a test: the shell side by side with the engine's floor.

The floor (bench/floor, built as bin/bench/engine-floor) is a plain WebKitGTK
window: one web view, a reply handler answering app_version and print_raw.
Both programs are started alternately, each run in fresh network, mount and
PID namespaces with the e2e mock site (TCP_NODELAY) and printer emulator;
both trust the test site through the namespace's system CA bundle, as in the
e2e cases. One unrecorded warm-up round comes first; the order within a round
alternates. Two ways to start (--start):

  network (default)    the mock site behaves as if it were --round-trip-ms
                       away (80 ms): a new connection's TLS handshake
                       completes two round trips after the client connects,
                       each answer leaves one round trip after its request
                       (emulated in the site itself: this kernel has no netem
                       qdisc; names are looked up locally, with no delay).
                       The floor loads the vendor's https /app straight away,
                       as a plain browser window would; the shell starts as
                       it always does, splash page first. exec -> splash is
                       not measured (the floor has no splash).
  local                no delay; the floor shows the same splash page from a
                       custom scheme, held until drawn as the shell holds it,
                       before it moves on to /app.

Per run:

  exec -> main         the preloaded bin/bench/main_reached_stamp.so writes
                       the moment main() is entered; nothing is in the program.
                       A few milliseconds in a start of a second and more, so
                       the table's figure comes from --starts extra starts of
                       each program in turn that end at main (medians of the
                       pairs); the per-run figure stays in the JSON
  exec -> splash       (local start) Xvfb maps its screen into a file
                       (-fbdir); the runner polls a few pixels for the splash
                       page's background. Both programs hold the splash's
                       move to /app until the splash has been drawn; the site
                       then holds /app until the runner has seen the splash
  exec -> /app paint   first-contentful-paint of the vendor's /app after the
                       splash, reported by the page (timeOrigin + startTime);
                       beside it, when the site accepted the first connection
                       and when the /app request reached it
  app_version          page-measured mean of 2000 sequential calls
  512 KiB ticket       page-measured median of 20 calls, page -> printer -> answer
  memory               RssAnon of the UI process before the calls and after
                       20 tickets; VmHWM of the UI and of the WebProcess

The runs are not pinned, as users run the programs: what a wake-up on
another CPU costs is part of what is measured. --cpus pins every run to the
CPUs given, only to tell that cost apart from the rest.

Reports medians of each figure, the per-round shell/floor ratios and the
load average seen during the rounds. Root.

    python3 bench/engine_floor_bench.py --build build [--rounds 10] [--json out.json]
"""

import argparse
import json
import mmap
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness.namespace import PRINTER_ADDRESS, harness_python, prepare_inside, run_isolated  # noqa: E402
from harness.pages import page  # noqa: E402
from harness.processes import command_name, descendants, status_field  # noqa: E402
from harness.site import HeldPage  # noqa: E402
from harness.world import World, remaining  # noqa: E402

RESULT_MARK = "FLOOR-BENCH-RESULT "
VENDOR_ORIGIN = "https://pelora.localhost"
APP = VENDOR_ORIGIN + "/app"
SPLASH_BACKGROUND = (0x0C, 0x17, 0x14)
# Inside the 1366 x 800 window at the screen's corner, clear of the logo,
# text and bar in the middle of the splash page.
SPLASH_PROBES = ((24, 24), (1340, 24), (24, 770), (1340, 770))
APP_VERSION_CALLS = 2000
TICKETS = 20
TICKET_BYTES = 524288
RUN_TIMEOUT = 150.0
SPLASH_SEEN = "splash_seen"
LOCAL_START = "local splash, no delay"

APP_PAGE = page(f"""
const firstPaint = await new Promise((resolve) => {{
  new PerformanceObserver((list, observer) => {{
    for (const entry of list.getEntries()) {{
      if (entry.name === 'first-contentful-paint') {{
        observer.disconnect();
        resolve(entry.startTime);
      }}
    }}
  }}).observe({{ type: 'paint', buffered: true }});
}});
const navigation = performance.getEntriesByType('navigation')[0];
await H.report('paint', {{ ok: true, epoch_ms: performance.timeOrigin + firstPaint,
                          after_response_ms: firstPaint - navigation.responseStart }});
const api = await H.api();
for (let i = 0; i < 50; i++) await api.invoke('app_version');
await H.report('warm', {{ ok: true }});
await H.waitForFlag('start_measured');
let started = performance.now();
for (let i = 0; i < {APP_VERSION_CALLS}; i++) await api.invoke('app_version');
await H.report('app_version', {{ ok: true, mean_ms: (performance.now() - started) / {APP_VERSION_CALLS} }});
const data = H.ticket({TICKET_BYTES}, 5);
const times = [];
for (let i = 0; i < {TICKETS}; i++) {{
  started = performance.now();
  await api.invoke('print_raw', {{ host: '{PRINTER_ADDRESS}', port: 9100, data }});
  times.push(performance.now() - started);
}}
await H.report('tickets', {{ ok: true, ms: times }});""", title="Pelora Cloud")


class Framebuffer:
    """Xvfb's screen as the XWD file that -fbdir maps; read in place."""

    def __init__(self, path: str):
        with open(path, "rb") as screen:
            self._map = mmap.mmap(screen.fileno(), 0, prot=mmap.PROT_READ)
        fields = struct.unpack(">25I", self._map[:100])
        header_size, bits_per_pixel, self._line = fields[0], fields[11], fields[12]
        colours = fields[19]
        if bits_per_pixel != 32:
            raise RuntimeError(f"unexpected {bits_per_pixel} bits per pixel")
        self._pixels = header_size + 12 * colours

    def rgb(self, x: int, y: int) -> tuple:
        at = self._pixels + y * self._line + 4 * x
        blue, green, red = self._map[at], self._map[at + 1], self._map[at + 2]
        return red, green, blue


def wait_for_screen(screen: Framebuffer, colour: tuple, probes, deadline: float, stop) -> int:
    """The wall-clock nanoseconds when every probe first shows colour, or 0."""
    while time.monotonic() < deadline and not stop():
        if all(screen.rgb(x, y) == colour for x, y in probes):
            return time.time_ns()
        time.sleep(0.0005)
    return 0


def wait_for_file(path: str, deadline: float) -> str:
    while time.monotonic() < deadline:
        try:
            with open(path, encoding="ascii") as stamp:
                text = stamp.read()
            if text.endswith("\n"):
                return text.strip()
        except FileNotFoundError:
            pass
        time.sleep(0.01)
    return ""


class BenchWorld(World):
    """The e2e world with the exec -> main stamp preloaded into the program."""

    def __init__(self, program: str, stamp_library: str, extra_environment: dict,
                 hold_app: bool, **kwargs):
        app_page = HeldPage(APP_PAGE, SPLASH_SEEN) if hold_app else APP_PAGE
        super().__init__(program, {APP: app_page}.get, **kwargs)
        self.stamp_library = stamp_library
        self.extra_environment = extra_environment

    def shell_environment(self) -> dict:
        environment = super().shell_environment()
        environment["LD_PRELOAD"] = self.stamp_library
        environment["MAIN_REACHED_STAMP"] = os.path.join(self.root, "main-reached")
        environment.update(self.extra_environment)
        return environment


def report_of(world: World, step: str) -> dict:
    for report in world.board.snapshot_reports():
        if report.get("step") == step:
            return report
    return {}


def web_process_hwm_kib(pid: int):
    found = [status_field(child, "VmHWM") for child in descendants(pid)
             if command_name(child).startswith("WebKitWebProc")]
    found = [kib for kib in found if kib]
    return max(found) if found else None


def measure_inside(program: str, args: list, stamp_library: str, extra_environment: dict,
                   round_trip_ms: float, timeout: float) -> dict:
    """round_trip_ms 0: the local start, with the splash seen on screen;
    otherwise the network start."""
    deadline = time.monotonic() + timeout
    prepare_inside(keep_visible=(program, stamp_library, ROOT))
    result = {"errors": []}
    screen_dir = "/tmp/screen"
    os.makedirs(screen_dir)
    local = not round_trip_ms
    with BenchWorld(program, stamp_library, extra_environment, hold_app=local,
                    round_trip=round_trip_ms / 1000, xvfb_args=("-fbdir", screen_dir)) as world:
        screen = Framebuffer(os.path.join(screen_dir, "Xvfb_screen0"))
        stamp_path = world.shell_environment()["MAIN_REACHED_STAMP"]
        exec_ns = time.time_ns()
        run = world.start_shell(args)
        if local:
            splash_ns = wait_for_screen(screen, SPLASH_BACKGROUND, SPLASH_PROBES,
                                        min(deadline, time.monotonic() + 30), run.exited)
            world.board.raise_flag(SPLASH_SEEN)
            if splash_ns:
                result["exec_to_splash_ms"] = (splash_ns - exec_ns) / 1e6
            else:
                result["errors"].append("the splash page was never seen on screen")
        main_text = wait_for_file(stamp_path, min(deadline, time.monotonic() + 5))
        if main_text:
            result["exec_to_main_ms"] = (int(main_text) - exec_ns) / 1e6
        if not world.wait_for_steps({"warm"}, deadline, run):
            result["errors"].append("the page did not warm up")
        painted = report_of(world, "paint")
        paint = painted.get("epoch_ms")
        if isinstance(paint, (int, float)):
            result["exec_to_app_paint_ms"] = paint - exec_ns / 1e6
        if isinstance(painted.get("after_response_ms"), (int, float)):
            result["app_response_to_paint_ms"] = painted["after_response_ms"]
        # Where the time to the paint went: when the vendor's first connection
        # was accepted and when the /app request arrived.
        connections = [c for c in world.board.snapshot_connections() if c.scheme == "https"]
        if connections:
            result["exec_to_connection_ms"] = connections[0].at * 1000 - exec_ns / 1e6
        app_requests = [r for r in world.board.snapshot_requests() if r.url == APP]
        if app_requests:
            result["exec_to_app_request_ms"] = app_requests[0].at * 1000 - exec_ns / 1e6
        time.sleep(0.3)
        result["rss_anon_start_kib"] = status_field(run.pid, "RssAnon")
        world.board.raise_flag("start_measured")
        world.wait_for_steps({"tickets"}, deadline, run)
        world.printer.wait_for_closed(TICKETS, min(10.0, remaining(deadline)))
        # Whatever the last answer leaves to free goes on the threads that
        # answered; give them a moment, the same for both programs.
        time.sleep(0.5)
        version = report_of(world, "app_version")
        if version.get("ok"):
            result["app_version_ms"] = version["mean_ms"]
        tickets = report_of(world, "tickets")
        if tickets.get("ok"):
            result["ticket_ms"] = statistics.median(tickets["ms"])
        whole = [t for t in world.printer.snapshot() if len(t.data) == TICKET_BYTES]
        if len(whole) != TICKETS:
            result["errors"].append(f"the printer received {len(whole)} whole tickets")
        error = report_of(world, "__page_error__")
        if error:
            result["errors"].append(f"page: {error.get('error')}")
        if run.exited():
            result["errors"].append(f"ended with {run.process.returncode}: {run.log_tail()}")
        else:
            result["rss_anon_after_kib"] = status_field(run.pid, "RssAnon")
            result["ui_hwm_kib"] = status_field(run.pid, "VmHWM")
            result["web_process_hwm_kib"] = web_process_hwm_kib(run.pid)
    return result


def run_once(label: str, program: str, args: list, stamp_library: str, round_trip_ms: float,
             environment: list = ()) -> dict:
    argv = [harness_python(), os.path.abspath(__file__), "--inside", label, "--program", program,
            "--stamp", stamp_library, f"--round-trip-ms={round_trip_ms}",
            *(f"--env={e}" for e in environment), "--", *args]
    run = run_isolated(argv, timeout=RUN_TIMEOUT)
    for line in run.stdout.splitlines():
        if line.startswith(RESULT_MARK):
            return json.loads(line[len(RESULT_MARK):])
    return {"errors": [f"no result (timed out: {run.timed_out})\n{run.stdout[-1500:]}\n"
                       f"{run.stderr[-1500:]}"]}


def starts_to_main(programs: dict, stamp_library: str, count: int) -> dict:
    """exec -> main in ms for each program, started in turn `count` times
    (after one unrecorded start each), each ending as it enters main. Only
    turns in which every program reached main are kept, so the lists pair."""
    times = {label: [] for label in programs}
    with tempfile.TemporaryDirectory() as folder:
        stamp_path = os.path.join(folder, "main-reached")
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                       "LD_PRELOAD": stamp_library, "MAIN_REACHED_STAMP": stamp_path,
                       "MAIN_REACHED_EXIT": "1"}
        for index in range(count + 1):
            order = list(programs) if index % 2 == 0 else list(reversed(list(programs)))
            turn = {}
            for label in order:
                program, args = programs[label]
                if os.path.exists(stamp_path):
                    os.unlink(stamp_path)
                exec_ns = time.time_ns()
                subprocess.run([program, *args], env=environment, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30,
                               check=False)
                text = wait_for_file(stamp_path, time.monotonic() + 5)
                if text:
                    turn[label] = (int(text) - exec_ns) / 1e6
            if index > 0 and len(turn) == len(programs):
                for label, milliseconds in turn.items():
                    times[label].append(milliseconds)
    return times


# (key, label, unit, how the target compares shell with floor)
FIGURES = (
    ("exec_to_app_paint_ms", "exec → first contentful paint of /app", "ms", "≤ 1.1×"),
    ("exec_to_connection_ms", "exec → the vendor's connection accepted", "ms", ""),
    ("exec_to_app_request_ms", "exec → the /app request received", "ms", ""),
    ("app_response_to_paint_ms", "/app response → its first contentful paint", "ms", ""),
    ("exec_to_splash_ms", "exec → splash on screen", "ms", "≤ 1.1×"),
    ("exec_to_main_ms", "exec → main (starts ending at main)", "ms", "≤ floor + 3 ms"),
    ("app_version_ms", f"app_version round trip, page mean of {APP_VERSION_CALLS}", "ms", "≤ 1.1×"),
    ("ticket_ms", f"512 KiB ticket, page → printer → answer, median of {TICKETS}", "ms", "≤ 1.15×"),
    ("rss_anon_after_kib", f"UI RssAnon after {TICKETS} tickets", "MiB", "≤ 1.2×"),
    ("rss_anon_start_kib", "UI RssAnon before the calls", "MiB", ""),
    ("ui_hwm_kib", "UI VmHWM", "MiB", ""),
    ("web_process_hwm_kib", "WebProcess VmHWM", "MiB", ""),
)


def shown(key: str, value: float) -> str:
    return f"{value / 1024:.1f}" if key.endswith("_kib") else f"{value:.2f}"


def summary(rounds: list, starts: dict, loads: list) -> dict:
    table = []
    for key, label, unit, target in FIGURES:
        pairs = [(r["shell"].get(key), r["floor"].get(key)) for r in rounds]
        if key == "exec_to_main_ms" and starts.get("shell") and starts.get("floor"):
            pairs = list(zip(starts["shell"], starts["floor"]))
        pairs = [(s, f) for s, f in pairs if isinstance(s, (int, float)) and isinstance(f, (int, float))]
        if not pairs:
            continue
        ratios = [s / f for s, f in pairs if f]
        table.append({
            "key": key, "label": label, "unit": unit, "target": target, "rounds": len(pairs),
            "shell": statistics.median(s for s, _ in pairs),
            "floor": statistics.median(f for _, f in pairs),
            "ratio": statistics.median(ratios) if ratios else None,
            "difference": statistics.median(s - f for s, f in pairs),
            "per_round_ratios": [round(r, 3) for r in ratios],
        })
    return {"figures": table, "load_average_1min": loads}


def markdown(result: dict, start: str) -> str:
    lines = ["| figure | shell | floor | shell / floor | target |", "|---|---|---|---|---|"]
    for row in result["figures"]:
        ratio = f"{row['ratio']:.2f}" if row["ratio"] is not None else "-"
        if row["key"] == "exec_to_main_ms":
            ratio += f" (+{row['difference']:.1f} ms)"
        label, target = row["label"], row["target"]
        if row["key"] == "exec_to_app_paint_ms":
            label += f" ({start})"
            if start == LOCAL_START:
                target = "≤ 1.25×"
        lines.append(f"| {label} | {shown(row['key'], row['shell'])} {row['unit']} | "
                     f"{shown(row['key'], row['floor'])} {row['unit']} | {ratio} | {target} |")
    lines.append("")
    lines.append("Per-round shell / floor:")
    for row in result["figures"]:
        if row["key"] == "exec_to_main_ms":
            continue  # pairs of starts, not rounds: in the JSON
        lines.append(f"- {row['label']}: " + " ".join(f"{r:.2f}" for r in row["per_round_ratios"]))
    loads = result.get("load_average_1min") or []
    if loads:
        lines.append(f"\nLoad average (1 min) as each round began: {min(loads):.1f} to "
                     f"{max(loads):.1f}, median {statistics.median(loads):.1f} "
                     f"({os.cpu_count()} CPUs)")
    return "\n".join(lines)


def load_average() -> float:
    with open("/proc/loadavg", encoding="ascii") as loadavg:
        return float(loadavg.read().split()[0])


def round_cpus(choice) -> set:
    """The CPUs the rounds run on: this runner is pinned to them while it
    starts the runs, which inherit them. No choice: every CPU it may use."""
    allowed = set(os.sched_getaffinity(0))
    return {int(c) for c in choice.split(",")} if choice else allowed


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"),
                        help="build folder holding bin/pelora-cloud-e2e and bin/bench/")
    parser.add_argument("--shell", help="the shell to measure (default <build>/bin/pelora-cloud-e2e)")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--start", choices=("network", "local"), default="network",
                        help="network: the site emulates --round-trip-ms and the floor loads "
                             "/app straight away; local: no delay, both show the splash first")
    parser.add_argument("--round-trip-ms", type=float, default=80.0,
                        help="the network start's emulated round trip")
    parser.add_argument("--starts", type=int, default=60,
                        help="starts of each program that end at main, for exec -> main")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="also set this in the shell's environment (experiments)")
    parser.add_argument("--json", help="also write every run and the summary to this file")
    parser.add_argument("--cold-cache", action="store_true",
                        help="give every run an empty cache folder, as on a machine's very first "
                             "start (default: each program keeps its own between rounds)")
    parser.add_argument("--cpus", default=None,
                        help="diagnostic: comma-separated CPUs every run is pinned to "
                             "(default: none, as users run the programs)")
    parser.add_argument("--inside", help=argparse.SUPPRESS)
    parser.add_argument("--program", help=argparse.SUPPRESS)
    parser.add_argument("--stamp", help=argparse.SUPPRESS)
    parser.add_argument("args", nargs="*", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.inside:
        extra = dict(e.split("=", 1) for e in options.env)
        result = measure_inside(options.program, options.args, options.stamp, extra,
                                options.round_trip_ms, RUN_TIMEOUT - 15)
        print(RESULT_MARK + json.dumps(result), flush=True)
        return 0
    if os.geteuid() != 0:
        print("engine floor bench: needs root for its namespaces", file=sys.stderr)
        return 1
    all_cpus = os.sched_getaffinity(0)
    os.sched_setaffinity(0, round_cpus(options.cpus))
    if options.cpus:
        print(f"rounds pinned to CPUs {sorted(os.sched_getaffinity(0))}", file=sys.stderr,
              flush=True)
    round_trip_ms = options.round_trip_ms if options.start == "network" else 0.0
    start = f"{round_trip_ms:g} ms round trips" if round_trip_ms else LOCAL_START
    build = os.path.abspath(options.build)
    stamp = os.path.join(build, "bin", "bench", "main_reached_stamp.so")
    programs = {
        "shell": (os.path.abspath(options.shell or os.path.join(build, "bin", "pelora-cloud-e2e")),
                  []),
        "floor": (os.path.join(build, "bin", "bench", "engine-floor"),
                  [os.path.join(ROOT, "dist"), VENDOR_ORIGIN]),
    }
    floor_first_page = [APP] if round_trip_ms else []
    # Each program keeps its cache folder from round to round, as it does on a
    # user's machine after the first start: the engine's compiled shaders
    # (mesa_shader_cache, which the sandboxed web process finds only under
    # XDG_CACHE_HOME) otherwise cost every start about a third of a second
    # before its first frame. The warm-up round fills them.
    caches = {} if options.cold_cache else {
        label: tempfile.mkdtemp(prefix=f"pelora-bench-{label}-cache-", dir="/var/tmp")
        for label in programs}
    try:
        return run_rounds(options, programs, stamp, round_trip_ms, floor_first_page, caches,
                          start, all_cpus)
    finally:
        for folder in caches.values():
            shutil.rmtree(folder, ignore_errors=True)


def run_rounds(options, programs: dict, stamp: str, round_trip_ms: float,
               floor_first_page: list, caches: dict, start: str, all_cpus: set) -> int:
    rounds, failures, loads = [], 0, []
    for index in range(options.rounds + 1):
        order = ("shell", "floor") if index % 2 == 0 else ("floor", "shell")
        measured = {}
        if index > 0:
            loads.append(load_average())
        for label in order:
            program, args = programs[label]
            if label == "floor":
                args = args + floor_first_page
            environment = list(options.env) if label == "shell" else []
            if label in caches:
                environment.append(f"XDG_CACHE_HOME={caches[label]}")
            measured[label] = run_once(label, program, args, stamp, round_trip_ms, environment)
            if measured[label].get("errors"):
                failures += 1
                print(f"round {index} {label}: {measured[label]['errors']}", file=sys.stderr)
        if index == 0:
            continue  # warm-up: caches, the first Xvfb, the engine's first start
        rounds.append(measured)
        print(f"round {index} (load {loads[-1]:.1f}): " + ", ".join(
            f"{key} {measured['shell'][key]:.2f}/{measured['floor'][key]:.2f}"
            for key in ("exec_to_main_ms", "exec_to_splash_ms", "exec_to_app_paint_ms",
                        "app_version_ms", "ticket_ms")
            if key in measured["shell"] and key in measured["floor"]), file=sys.stderr, flush=True)
    os.sched_setaffinity(0, all_cpus)
    starts = starts_to_main(programs, stamp, options.starts)
    result = summary(rounds, starts, loads)
    print(markdown(result, start))
    if options.json:
        with open(options.json, "w", encoding="utf-8") as out:
            json.dump({"start": start, "rounds": rounds, "starts_to_main": starts, **result}, out,
                      indent=1)
    return 0 if failures == 0 and result["figures"] else 1


if __name__ == "__main__":
    sys.exit(main())
