"""The end-to-end cases of install_update: the vendor's page names an
installer under https://pelora.localhost/desktop/, the shell downloads it from
the case's mock site, starts it with /P /R and ends with exit code 0."""

import os
import signal
import time

from .cases import APP, VENDOR, VERSION, Case, app_case
from .expect import Step, compare_steps, rejects, resolves
from .pages import call_js, page
from .world import World, remaining

PREFIX = VENDOR + "/desktop/"
INSTALLER = PREFIX + "setup-1.7.0.exe"
MIN_INSTALLER_BYTES = 500000
REFUSED = "Dirección de actualización no permitida."
NOT_DOWNLOADED = "No se pudo descargar la actualización: "
INCOMPLETE = "La descarga llegó incompleta. Intenta de nuevo."
NOT_STARTED = "Windows no dejó abrir el instalador: "
EXEC_FORMAT_ERROR = "Exec format error (os error 8)"
NO_SUCH_FILE = "No such file or directory (os error 2)"
# Paths inside the case's private /tmp, where the installer leaves its traces.
INSTALLER_ARGS = "/tmp/installer-args"
INSTALLER_PID = "/tmp/installer-pid"
APPLICATION_IDENTIFIER = "com.peloracloud.desktop.e2e"


def installer_script() -> bytes:
    """A program that records its pid and arguments, one per line, and keeps
    running; padded past the smallest size an installer may have."""
    head = (
        "#!/bin/sh\n"
        f"echo $$ > {INSTALLER_PID}.tmp && mv {INSTALLER_PID}.tmp {INSTALLER_PID}\n"
        f"printf '%s\\n' \"$@\" > {INSTALLER_ARGS}.tmp && mv {INSTALLER_ARGS}.tmp {INSTALLER_ARGS}\n"
        "exec sleep 60\n"
    ).encode("ascii")
    padding = b"#" + b"=" * 99 + b"\n"
    return head + padding * (MIN_INSTALLER_BYTES // len(padding) + 1)


def update(step: str, url, answer) -> Step:
    return Step(step, "install_update", {"url": url}, answer, href=APP)


def _read(path: str) -> str:
    try:
        with open(path, encoding="utf-8") as file:
            return file.read()
    except OSError:
        return ""


def _alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie has ended; only the runner (PID 1 here) could still reap it.
    return "State:\tZ" not in _read(f"/proc/{pid}/status")


def _drive_installer_start(case: Case, world: World, deadline: float) -> list:
    shell = world.start_shell()
    try:
        code = shell.process.wait(timeout=max(1.0, remaining(deadline) - 5))
    except Exception:  # noqa: BLE001 - not ending is the finding
        return ["the shell did not end after install_update", shell.log_tail()]
    failures = []
    if code != 0:
        failures.append(f"the shell ended with exit code {code}, expected 0")
    pid_text = _read(INSTALLER_PID).strip()
    if not pid_text.isdigit():
        return failures + ["the installer never ran", shell.log_tail()]
    pid = int(pid_text)
    for _ in range(20):
        if _read(INSTALLER_ARGS):
            break
        time.sleep(0.1)
    arguments = _read(INSTALLER_ARGS).splitlines()
    if arguments != ["/P", "/R"]:
        failures.append(f"the installer was started with {arguments!r}, expected ['/P', '/R']")
    if not _alive(pid):
        failures.append("the installer did not keep running after the shell ended")
    else:
        os.kill(pid, signal.SIGKILL)
    saved = os.path.join(world.home, ".cache", APPLICATION_IDENTIFIER, "setup-1.7.0.exe")
    if not os.path.isfile(saved) or os.path.getsize(saved) != len(installer_script()):
        failures.append(f"the installer was not left at {saved}")
    asked = [r for r in world.board.snapshot_requests() if r.url == INSTALLER]
    if len(asked) != 1:
        failures.append(f"{INSTALLER} was requested {len(asked)} times, expected once")
    # Whether null reaches the page before the window closes is a race; any
    # other answer is a fault.
    failures += [f for f in compare_steps(case.steps, world.board.snapshot_reports())
                 if "no report arrived" not in f]
    return failures


def installer_start_case() -> Case:
    step = update("install", INSTALLER, resolves(None))
    return Case("install_update_starts_installer_and_exits",
                "the named installer is downloaded, started with /P /R, and the shell ends with 0",
                {APP: page(call_js(step.name, step.command, step.args)), INSTALLER: installer_script()},
                [step], drive=_drive_installer_start)


REFUSED_ADDRESSES = [
    PREFIX + "setup.EXE", PREFIX + "setup.Exe", PREFIX + "setup.exe.zip", PREFIX + "setup.exe?v=2",
    PREFIX + "setup.exe#top", PREFIX + "%2e%2e.exe", PREFIX + "set%20up.exe", PREFIX + "sub/setup.exe",
    PREFIX + "set up.exe", PREFIX + "a..exe", PREFIX + "setup..1.exe", PREFIX + "instalación.exe",
    PREFIX + "a" * (112 - len(PREFIX) - 3) + ".exe", PREFIX, PREFIX + "exe",
    "https://www.pelora.localhost/desktop/setup.exe", "http://pelora.localhost/desktop/setup.exe",
    "https://PELORA.localhost/desktop/setup.exe", "https://pelora.localhost:443/desktop/setup.exe",
    " " + PREFIX + "setup.exe", PREFIX + "setup.exe ",
]


def _nothing_requested(world: World) -> list:
    asked = [r.url for r in world.board.snapshot_requests() if "/desktop" in r.url]
    return [f"a refused address was requested: {url}" for url in asked]


def refusals_case() -> Case:
    steps = [update(f"refused_{i}", url, rejects(REFUSED)) for i, url in enumerate(REFUSED_ADDRESSES)]
    steps += [
        Step("missing_url", "install_update", {}, rejects(
            "invalid args `url` for command `install_update`: command install_update missing "
            "required key url"), href=APP),
        Step("still_running", "app_version", None, resolves(VERSION), href=APP),
    ]
    return app_case("install_update_refusals",
                    "refused installer addresses get the one refusal text and request nothing",
                    steps, extra_checks=_nothing_requested)


def download_failures_case() -> Case:
    missing = PREFIX + "missing.exe"
    steps = [
        update("not_found", missing, rejects(f"{NOT_DOWNLOADED}{missing}: status code 404")),
        update("too_short", PREFIX + "short.exe", rejects(INCOMPLETE)),
        update("not_a_program", PREFIX + "garbage.exe", rejects(NOT_STARTED + EXEC_FORMAT_ERROR)),
        # Saved and found, but its interpreter is missing: the system's text.
        update("no_interpreter", PREFIX + "orphan.exe", rejects(NOT_STARTED + NO_SUCH_FILE)),
        Step("still_running", "app_version", None, resolves(VERSION), href=APP),
    ]
    case = app_case("install_update_failures_keep_the_shell",
                    "a missing, short, non-program or unstartable installer is reported and the "
                    "shell stays",
                    steps)
    case.pages[PREFIX + "short.exe"] = installer_script()[:MIN_INSTALLER_BYTES - 1]
    case.pages[PREFIX + "garbage.exe"] = b"\x5a" * MIN_INSTALLER_BYTES
    case.pages[PREFIX + "orphan.exe"] = (b"#!/nonexistent/pelora-interpreter\n"
                                         + installer_script()[len("#!/bin/sh\n"):])
    return case


def update_cases() -> list:
    return [installer_start_case(), refusals_case(), download_failures_case()]
