"""The inside of one case: runs as PID 1 of the case's namespaces, sets up the
world, drives the case and prints one result line for the outer harness."""

import json
import os
import shutil
import sys
import time
import traceback

from .cases import Case
from .namespace import prepare_inside
from .screen import save_screenshot
from .world import World

RESULT_MARK = "E2E-RESULT "


def run_case_inside(case: Case, shell_path: str, private_hosts: bool,
                    keep_dir: str = "") -> int:
    started = time.monotonic()
    # Leave the outer harness time to collect this result before its own kill.
    deadline = started + case.timeout - 12
    result = {"case": case.name, "passed": False, "failures": [], "logs": ""}
    try:
        prepare_inside(private_hosts=private_hosts, send_buffer_bytes=case.send_buffer_bytes,
                       keep_visible=(shell_path, keep_dir) if keep_dir else (shell_path,))
        world = World(shell_path, case.page_for, stalled_printer=case.stalled_printer,
                      signed_installers=case.signed_installers,
                      windows_program_handler=case.windows_program_handler,
                      round_trip=case.round_trip)
        with world:
            try:
                result["failures"] = case.drive(case, world, deadline)
            finally:
                if keep_dir:
                    _screenshot(world)
                    with open(os.path.join(world.root, "reports.json"), "w", encoding="utf-8") as out:
                        json.dump(world.board.snapshot_reports(), out, ensure_ascii=False, indent=1)
                if result["failures"]:
                    result["logs"] = _logs(world)
        if keep_dir:
            _keep(world, os.path.join(keep_dir, case.name))
    except Exception:  # noqa: BLE001 - the traceback is the report
        result["failures"].append("the harness failed:\n" + traceback.format_exc())
    result["failures"] = [f for f in result["failures"] if f]
    result["passed"] = not result["failures"]
    result["seconds"] = round(time.monotonic() - started, 1)
    sys.stdout.write(RESULT_MARK + json.dumps(result) + "\n")
    sys.stdout.flush()
    return 0


def _screenshot(world: World) -> None:
    if shutil.which("import"):
        save_screenshot(world.display, os.path.join(world.root, "screen.png"))


def _keep(world: World, target: str) -> None:
    """Copies the case's logs, certificates and screenshot out of its private
    /tmp, which vanishes with the case."""
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(world.root, target, ignore=lambda d, names: [
        n for n in names if not (os.path.isfile(os.path.join(d, n)) or
                                 os.path.isdir(os.path.join(d, n)))], symlinks=False,
                    ignore_dangling_symlinks=True)


def _logs(world: World) -> str:
    parts = [shell.log_tail() for shell in world.shells]
    parts.append("--- requests the mock site saw ---\n" + (world.requests_seen() or "  none"))
    site = world.site_log()
    if site:
        parts.append("--- mock site ---\n" + site)
    return "\n".join(p for p in parts if p)
