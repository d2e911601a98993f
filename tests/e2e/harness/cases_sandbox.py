"""The engine's sandbox: every web process of the shell runs confined (a
seccomp filter, no new privileges) while the vendor's page still loads and
its calls are answered."""

import os

from .cases import VERSION, app_case
from .expect import Step, resolves
from .processes import descendants, status_field
from .world import World

WEB_PROCESS = "WebKitWebProcess"
# /proc/<pid>/status: Seccomp 2 is a filter in force; NoNewPrivs 1 means no
# exec can gain privileges (setuid, file capabilities).
CONFINED = {"Seccomp": 2, "NoNewPrivs": 1}


def _program(pid: int) -> str:
    """The name the process was started as; its comm is cut at 15 bytes."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return os.path.basename(cmdline.read().split(b"\0", 1)[0].decode("utf-8", "replace"))
    except OSError:
        return ""


def _web_processes_confined(world: World) -> list:
    shell = world.shells[0]
    web = [pid for pid in descendants(shell.pid) if _program(pid) == WEB_PROCESS]
    if not web:
        return [f"the shell (pid {shell.pid}) has no {WEB_PROCESS} below it while its page runs"]
    failures = []
    for pid in web:
        seen = {name: status_field(pid, name) for name in CONFINED}
        if seen != CONFINED:
            failures.append(f"{WEB_PROCESS} {pid} runs with {seen}, expected {CONFINED}")
    return failures


def sandbox_cases() -> list:
    return [app_case("web_process_sandboxed",
                     "every web process runs under the engine's sandbox (seccomp filter, no new "
                     "privileges) while the vendor's page loads and calls",
                     [Step("app_version", "app_version", None, resolves(VERSION))],
                     extra_checks=_web_processes_confined)]
