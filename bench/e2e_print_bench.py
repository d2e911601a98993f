#!/usr/bin/env python3
"""Benchmark, not a test: a 512 KiB ticket from the page's call to its answer
through the real pelora-cloud-e2e, and the shell's peak memory.

Runs the shell like the e2e cases do (own network, mount and PID namespaces,
mock vendor site, printer emulator on 192.168.77.9:9100, private Xvfb); the
page builds the ticket once, then times each print_raw call with
performance.now(). Peak memory is VmHWM from /proc for the shell process and,
separately, for the engine's processes below it. Needs root.

    python3 bench/e2e_print_bench.py --shell build-e2e/bin/pelora-cloud-e2e [--runs 20] [--json]
"""

import argparse
import json
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness.namespace import PRINTER_ADDRESS, harness_python, prepare_inside, run_isolated  # noqa: E402
from harness.pages import page  # noqa: E402
from harness.processes import command_name, descendants, status_field  # noqa: E402
from harness.world import World, remaining  # noqa: E402

TICKET_BYTES = 524288
RESULT_MARK = "BENCH-RESULT "
APP = "https://pelora.localhost/app"


def bench_page(runs: int) -> str:
    return page(f"""
const data = H.ticket({TICKET_BYTES}, 5);
await H.call('warm_up', 'app_version');
for (let i = 0; i < {runs}; i++) {{
  const record = await H.invoke('print_raw', {{ host: '{PRINTER_ADDRESS}', port: 9100, data }});
  await H.report('run' + i, record);
}}""")


def inside(shell: str, runs: int, timeout: float) -> int:
    deadline = time.monotonic() + timeout
    prepare_inside(keep_visible=(shell,))
    html = bench_page(runs)
    result = {"runs": [], "errors": []}
    with World(shell, {APP: html}.get) as world:
        started = time.monotonic()
        run = world.start_shell()
        world.wait_for_steps({"warm_up"}, deadline, run)
        result["start_to_first_call_s"] = round(time.monotonic() - started, 3)
        world.wait_for_steps({f"run{i}" for i in range(runs)}, deadline, run)
        world.printer.wait_for_closed(runs, min(10.0, remaining(deadline)))
        for report in world.board.snapshot_reports():
            if str(report.get("step", "")).startswith("run"):
                if report.get("ok") is True:
                    result["runs"].append(report.get("ms"))
                else:
                    result["errors"].append(report.get("error"))
        complete = [t for t in world.printer.snapshot() if len(t.data) == TICKET_BYTES]
        result["tickets_received_whole"] = len(complete)
        if not run.exited():
            result["shell_vm_hwm_kib"] = status_field(run.pid, "VmHWM")
            result["shell_vm_rss_kib"] = status_field(run.pid, "VmRSS")
            result["children"] = [{"pid": pid, "name": command_name(pid),
                                   "vm_hwm_kib": status_field(pid, "VmHWM")}
                                  for pid in descendants(run.pid)]
        else:
            result["errors"].append(f"the shell ended with {run.process.returncode}")
            result["errors"].append(run.log_tail())
    print(RESULT_MARK + json.dumps(result), flush=True)
    return 0


def summary(result: dict) -> str:
    lines = []
    times = [t for t in result.get("runs", []) if isinstance(t, (int, float))]
    if times:
        ordered = sorted(times)
        p90 = ordered[min(len(ordered) - 1, int(round(0.9 * (len(ordered) - 1))))]
        lines.append(f"512 KiB ticket, page call to answer ({len(times)} runs): "
                     f"median {statistics.median(times):.1f} ms, p90 {p90:.1f} ms, "
                     f"min {ordered[0]:.1f} ms, max {ordered[-1]:.1f} ms")
    lines.append(f"tickets received whole by the printer: {result.get('tickets_received_whole')}")
    if "start_to_first_call_s" in result:
        lines.append(f"start to the page's first answered call: {result['start_to_first_call_s']} s")
    if result.get("shell_vm_hwm_kib") is not None:
        lines.append(f"shell peak memory (VmHWM): {result['shell_vm_hwm_kib'] / 1024:.1f} MiB "
                     f"(VmRSS now {result['shell_vm_rss_kib'] / 1024:.1f} MiB)")
    for child in result.get("children", []):
        if child.get("vm_hwm_kib"):
            lines.append(f"  {child['name']} (pid {child['pid']}) VmHWM "
                         f"{child['vm_hwm_kib'] / 1024:.1f} MiB")
    for error in result.get("errors", []):
        lines.append(f"error: {error}")
    return "\n".join(lines)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--json", action="store_true", help="print the raw result as JSON")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    timeout = 60.0 + 3.0 * args.runs
    if args.inside:
        return inside(args.shell, args.runs, timeout - 10)
    if os.geteuid() != 0:
        print("e2e bench: needs root for its namespaces", file=sys.stderr)
        return 1
    shell = os.path.abspath(args.shell)
    argv = [harness_python(), os.path.abspath(__file__), "--inside", "--shell", shell,
            "--runs", str(args.runs)]
    run = run_isolated(argv, timeout=timeout)
    for line in run.stdout.splitlines():
        if line.startswith(RESULT_MARK):
            result = json.loads(line[len(RESULT_MARK):])
            print(json.dumps(result, indent=2) if args.json else summary(result))
            return 0 if result.get("runs") and not result.get("errors") else 1
    print(f"e2e bench: no result (timed out: {run.timed_out})\n{run.stdout[-2000:]}\n"
          f"{run.stderr[-2000:]}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
