"""Downloads started by pages: whatever a page saves lands in the user's
download folder under a free name, and no file that was there before is
replaced, truncated or deleted, whoever asks for the download."""

from __future__ import annotations

import json
import os
import time
from dataclasses import dataclass

from . import cases
from .expect import Step, compare_steps, resolves
from .pages import page
from .world import World, remaining

USER_FILE = b"informe que el usuario guardo\n"
VENDOR_EXPORT = b"fecha;total\n2024-05-01;1520,00\n"
FRAME_EXPORT = b"lo que guarda otro sitio\n"
EXPORT_PATH = "/export/reporte.csv"


@dataclass(frozen=True)
class Attachment:
    """A response that the engine saves instead of showing."""

    body: bytes
    file_name: str
    content_type: str = "text/csv"

    def serve(self, handler) -> None:
        handler.send_response(200)
        handler.send_header("Content-Type", self.content_type)
        handler.send_header("Content-Disposition", f'attachment; filename="{self.file_name}"')
        handler.send_header("Content-Length", str(len(self.body)))
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
        handler.wfile.write(self.body)


def save_through_link(href: str, times: int) -> str:
    """Page script: follows a link to href `times` times, as a user clicking
    the export button would, then reports."""
    return "\n".join([
        f"for (let i = 0; i < {times}; i++) {{",
        "  const link = document.createElement('a');",
        f"  link.href = {json.dumps(href)};",
        "  document.body.appendChild(link);",
        "  link.click();",
        "  await H.sleep(1500);",
        "}",
        "await H.report('saved', { ok: true, value: null });",
    ])


def _folder_contents(folder: str) -> dict:
    if not os.path.isdir(folder):
        return {}
    contents = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as file:
            contents[name] = file.read()
    return contents


def _describe(contents: dict) -> str:
    return ", ".join(f"{name!r} ({len(body)} bytes)" for name, body in contents.items()) or "nothing"


def _drive_downloads(before: dict, expected: dict):
    """Puts `before` in the download folder, lets the page run, then waits
    until the folder holds exactly `expected` (names and contents)."""

    def drive(case: cases.Case, world: World, deadline: float) -> list:
        folder = os.path.join(world.home, "Downloads")
        if before:
            os.makedirs(folder)
            for name, body in before.items():
                with open(os.path.join(folder, name), "wb") as file:
                    file.write(body)
        shell = world.start_shell()
        world.wait_for_steps({s.name for s in case.steps}, deadline, shell)
        failures = compare_steps(case.steps, world.board.snapshot_reports())
        seen = _folder_contents(folder)
        while seen != expected and remaining(deadline) > 0 and not shell.exited():
            time.sleep(0.2)
            seen = _folder_contents(folder)
        # A late write or deletion would show now.
        time.sleep(1.0)
        seen = _folder_contents(folder)
        if seen != expected:
            failures.append(f"the download folder holds {_describe(seen)}; expected "
                            f"{_describe(expected)}")
            for name, body in expected.items():
                if name in seen and seen[name] != body:
                    failures.append(f"{name!r} holds {seen[name][:60]!r}, expected {body[:60]!r}")
        strays = [n for n in os.listdir(world.home) if n not in ("Downloads", ".cache", ".local",
                                                                  ".config", ".pki")]
        if strays:
            failures.append(f"the home folder gained {strays}")
        if shell.exited():
            failures.append(f"the shell ended during the case with exit code "
                            f"{shell.process.returncode}")
        return failures

    return drive


def _saved_step(href: str) -> Step:
    return Step("saved", "(page state)", None, resolves(None), href=href)


def _vendor_export_case(name: str, title: str, saves: int, before: dict,
                        after: dict) -> cases.Case:
    """The vendor's page saves its export `saves` times into a download
    folder holding `before`; the folder then holds `after`."""
    return cases.Case(
        name, title,
        {cases.APP: page(save_through_link(EXPORT_PATH, saves)),
         cases.VENDOR + EXPORT_PATH: Attachment(VENDOR_EXPORT, "reporte.csv")},
        [_saved_step(cases.APP)],
        drive=_drive_downloads(before, after))


def existing_name_case() -> cases.Case:
    return _vendor_export_case(
        "download_beside_existing_file",
        "a page downloads a file whose name exists in the download folder: both files remain",
        1, {"reporte.csv": USER_FILE},
        {"reporte.csv": USER_FILE, "reporte (1).csv": VENDOR_EXPORT})


def export_twice_case() -> cases.Case:
    return _vendor_export_case(
        "download_vendor_export_twice",
        "the vendor's export saved twice leaves two files, the folder made on the way",
        2, {}, {"reporte.csv": VENDOR_EXPORT, "reporte (1).csv": VENDOR_EXPORT})


def cross_origin_frame_case() -> cases.Case:
    """Another site framed in the vendor's page saves a file of the user's
    name."""
    frame = "https://evil.localhost/frame"
    frame_export = "https://evil.localhost" + EXPORT_PATH
    pages = {
        cases.APP: page("\n".join([
            "const frame = document.createElement('iframe');",
            f"frame.src = {json.dumps(frame)}; frame.width = 400; frame.height = 200;",
            "document.body.appendChild(frame);",
        ])),
        frame: page(save_through_link(frame_export, 1), title="framed site"),
        frame_export: Attachment(FRAME_EXPORT, "reporte.csv"),
    }
    return cases.Case(
        "download_from_cross_origin_frame",
        "a cross-origin iframe's download does not touch the user's file of that name",
        pages, [_saved_step(frame)],
        drive=_drive_downloads({"reporte.csv": USER_FILE},
                               {"reporte.csv": USER_FILE, "reporte (1).csv": FRAME_EXPORT}))


def work_files_case() -> cases.Case:
    """The engine writes a download to "<name>.wkdownload" and keeps a file
    that was there as "<name>.wkdownload~": files of those names are the
    user's like any other."""
    work = b"un archivo del usuario que termina en .wkdownload\n"
    backup = b"y su copia de respaldo\n"
    before = {"reporte.csv.wkdownload": work, "reporte.csv.wkdownload~": backup}
    return _vendor_export_case(
        "download_beside_engine_work_names",
        "a download of X leaves the user's X.wkdownload and X.wkdownload~ as they were",
        1, before, {**before, "reporte (1).csv": VENDOR_EXPORT})


def download_cases() -> list:
    return [existing_name_case(), export_twice_case(), cross_origin_frame_case(),
            work_files_case()]
