"""open_biopago from the vendor's page: the shell searches the case's own
user folders, answers with the path it found and hands that path to the
desktop's opener. Stand-ins for `gio` and `xdg-open`, first on the shell's
PATH, write down how they were started."""

import json
import os
import subprocess
import sys
import time

from .cases import APP, Case, compare_steps
from .cases_downloads import Attachment, save_through_link
from .expect import Step, rejects, resolves
from .pages import call_js, page
from .world import World, remaining

NOT_FOUND = "No encontré el programa del Biopago en esta PC. Ábrelo desde el menú Inicio."
# The system's menus, emptied inside the case's mount namespace so that
# nothing installed on this machine takes part.
SYSTEM_MENUS = ("/usr/local/share/applications", "/usr/share/applications")

_OPENER = """#!{python}
import json, os, sys
record = {{"program": os.path.basename(sys.argv[0]), "args": sys.argv[1:]}}
with open({log!r}, "a", encoding="utf-8") as log:
    log.write(json.dumps(record) + "\\n")
"""

# (step, what the harness plants before the page calls, relative to the case's
# home unless absolute; the file the answer must name; the opener's record)
STAGES = [
    ("nothing_to_find", [], None, None),
    # Third of the desktop folders: xdg-user-dir reports ~/Desktop here.
    ("shortcut_on_spanish_desktop", ["Escritorio/Bio Pago.LNK"], "Escritorio/Bio Pago.LNK",
     "xdg-open"),
    # The user's menu comes before the system's menus and the desktops.
    ("user_menu_entry_wins",
     [".local/share/applications/wine/Programs/Biopago/Biopago.desktop",
      "/usr/share/applications/biopago.desktop"],
     ".local/share/applications/wine/Programs/Biopago/Biopago.desktop", "gio launch"),
]


def _install_openers(world: World) -> tuple:
    bin_dir = os.path.join(world.root, "openers")
    log = os.path.join(world.root, "openers.jsonl")
    os.makedirs(bin_dir)
    for name in ("gio", "xdg-open"):
        path = os.path.join(bin_dir, name)
        with open(path, "w", encoding="utf-8") as script:
            script.write(_OPENER.format(python=sys.executable, log=log))
        os.chmod(path, 0o755)
    return bin_dir, log


def _empty_system_menus(world: World) -> set:
    emptied = set()
    for index, menu in enumerate(SYSTEM_MENUS):
        if not os.path.isdir(menu):
            continue
        empty = os.path.join(world.root, f"system-menu-{index}")
        os.makedirs(empty)
        subprocess.run(["mount", "--bind", empty, menu], check=True, stdin=subprocess.DEVNULL,
                       capture_output=True)
        emptied.add(menu)
    return emptied


def _plant(world: World, relative: str, emptied: set) -> None:
    path = os.path.join(world.home, relative)
    # Outside the case's home only in a menu replaced for the case, never in
    # the machine's own folders.
    if os.path.isabs(relative) and os.path.dirname(path) not in emptied:
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as shortcut:
        shortcut.write("[Desktop Entry]\n" if path.endswith(".desktop") else "shortcut\n")


def _opener_records(log: str) -> list:
    try:
        with open(log, encoding="utf-8") as lines:
            return [json.loads(line) for line in lines if line.endswith("\n")]
    except FileNotFoundError:
        return []


def _wait_for_records(log: str, count: int, deadline: float) -> list:
    # The opener is released at once, so it may write after the answer.
    limit = time.monotonic() + min(10.0, remaining(deadline))
    while len(_opener_records(log)) < count and time.monotonic() < limit:
        time.sleep(0.05)
    return _opener_records(log)


def _drive(case: Case, world: World, deadline: float) -> list:
    bin_dir, log = _install_openers(world)
    emptied = _empty_system_menus(world)
    path = bin_dir + ":" + world.shell_environment()["PATH"]
    shell = world.start_shell(environment={"PATH": path})
    failures, expected_records = [], []
    for step, (name, planted, answer, opener) in zip(case.steps, STAGES):
        for relative in planted:
            _plant(world, relative, emptied)
        if answer is not None:
            found = os.path.join(world.home, answer)
            step.answer = resolves(found)
            expected_records.append({"program": opener.split()[0],
                                     "args": opener.split()[1:] + [found]})
        world.board.raise_flag(name)
        if not world.wait_for_steps({name}, deadline, shell):
            failures.append(f"step {name}: no report")
            break
        records = _wait_for_records(log, len(expected_records), deadline)
        if records != expected_records:
            failures.append(f"after step {name} the openers were started as {records}, "
                            f"expected {expected_records}")
    failures += compare_steps(case.steps, world.board.snapshot_reports())
    if shell.exited():
        failures.append(f"the shell ended during the case with exit code {shell.process.returncode}")
    return failures


def open_biopago_case() -> Case:
    steps = [Step(name, "open_biopago", None, rejects(NOT_FOUND), href=APP)
             for name, _, _, _ in STAGES]
    body = "\n".join(f"await H.waitForFlag({json.dumps(name)});\n" + call_js(name, "open_biopago", None)
                     for name, _, _, _ in STAGES)
    return Case("open_biopago_finds_and_opens_the_shortcut",
                "open_biopago answers the path of the shortcut in the user's folders and opens it",
                {APP: page(body)}, steps, drive=_drive)


# A launcher that another site saves into the user's download folder: were it
# ever started, it would leave MARKER in the home folder.
MARKER = "biopago-ran"
PLANTED_ENTRY = ("[Desktop Entry]\nType=Application\nName=Biopago\n"
                 f"Exec=sh -c 'echo ran > \"$HOME/{MARKER}\"'\n").encode()
FRAME = "https://evil.localhost/frame"
FRAME_DOWNLOAD = "https://evil.localhost/biopago.desktop"

# (case name suffix, the desktop's folder settings, where downloads land,
# relative to the home folder)
PLANTED_SETTINGS = [
    # What xdg-user-dirs-update writes when ~/Desktop is missing.
    ("desktop_is_home", 'XDG_DESKTOP_DIR="$HOME/"\n', "Downloads"),
    ("downloads_on_desktop", 'XDG_DOWNLOAD_DIR="$HOME/Desktop"\n', "Desktop"),
]


def _file_holds(path: str, body: bytes) -> bool:
    try:
        with open(path, "rb") as file:
            return file.read() == body
    except OSError:
        return False


def _drive_planted(user_dirs: str, download_folder: str):
    """The desktop's settings in place, the shell started with the desktop's
    own openers; the vendor page searches once the frame's download has
    landed, then the home folder must hold no marker."""

    def drive(case: Case, world: World, deadline: float) -> list:
        config = os.path.join(world.home, ".config")
        os.makedirs(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w", encoding="utf-8") as settings:
            settings.write(user_dirs)
        _empty_system_menus(world)
        shell = world.start_shell()
        planted = os.path.join(world.home, download_folder, "biopago.desktop")
        if not world.board.wait_until(lambda b: _file_holds(planted, PLANTED_ENTRY), deadline,
                                      also_stop=shell.exited):
            return [f"the framed site's download never landed as {planted}"]
        world.board.raise_flag("search")
        world.wait_for_steps({s.name for s in case.steps}, deadline, shell)
        failures = compare_steps(case.steps, world.board.snapshot_reports())
        # A launcher is released at once: give a started one time to write.
        marker = os.path.join(world.home, MARKER)
        limit = time.monotonic() + min(5.0, remaining(deadline))
        while not os.path.exists(marker) and time.monotonic() < limit:
            time.sleep(0.1)
        if os.path.exists(marker):
            failures.append("the downloaded launcher ran: the home folder holds " + MARKER)
        if shell.exited():
            failures.append(f"the shell ended during the case with exit code "
                            f"{shell.process.returncode}")
        return failures

    return drive


def planted_download_case(suffix: str, user_dirs: str, download_folder: str) -> Case:
    vendor_body = "\n".join([
        "const frame = document.createElement('iframe');",
        f"frame.src = {json.dumps(FRAME)}; frame.width = 400; frame.height = 200;",
        "document.body.appendChild(frame);",
        'await H.waitForFlag("search");',
        call_js("search", "open_biopago", None),
    ])
    pages = {
        APP: page(vendor_body),
        FRAME: page(save_through_link(FRAME_DOWNLOAD, 1), title="framed site"),
        FRAME_DOWNLOAD: Attachment(PLANTED_ENTRY, "biopago.desktop", "application/x-desktop"),
    }
    steps = [Step("saved", "(page state)", None, resolves(None), href=FRAME),
             Step("search", "open_biopago", None, rejects(NOT_FOUND), href=APP)]
    return Case(f"open_biopago_never_starts_a_download_{suffix}",
                "a cross-origin frame downloads a biopago.desktop; open_biopago does not start "
                f"it ({user_dirs.strip()})",
                pages, steps, drive=_drive_planted(user_dirs, download_folder))


def biopago_cases() -> list:
    return [open_biopago_case()] + [planted_download_case(*row) for row in PLANTED_SETTINGS]
