"""The X display and the session bus a desktop program expects, private to
the case."""

import os
import select
import shutil
import subprocess
import time

from .processes import stop_process_group


def start_xvfb(log_path: str, attempts: int = 3, extra_args=()):
    """Starts Xvfb on a display it picks itself; returns (process, ':N').
    extra_args go to the server as they are (a benchmark maps the screen with
    -fbdir).
    Under heavy load an X server now and then fails to come up; it is tried
    again, and the last failure carries the server's own log."""
    for attempt in range(1, attempts + 1):
        try:
            return _start_xvfb_once(log_path, extra_args)
        except RuntimeError as error:
            if attempt == attempts:
                try:
                    with open(log_path, encoding="utf-8", errors="replace") as log:
                        detail = log.read()[-1500:]
                except OSError:
                    detail = ""
                raise RuntimeError(f"{error}; Xvfb said:\n{detail}") from None
            time.sleep(0.2 * attempt)
    raise AssertionError("unreachable")


def _start_xvfb_once(log_path: str, extra_args=()):
    read_end, write_end = os.pipe()
    with open(log_path, "wb") as log:
        process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
             "-nolisten", "tcp", "-noreset", *extra_args],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            pass_fds=(write_end,), start_new_session=True,
        )
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 15
    try:
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                raise RuntimeError("Xvfb did not report its display within 15 s")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError(f"Xvfb ended before reporting a display (exit {process.wait()})")
            number += chunk
    except BaseException:
        stop_process_group(process)
        raise
    finally:
        os.close(read_end)
    return process, ":" + number.decode().strip()


def start_session_bus(runtime_dir: str, log_path: str, environment: dict):
    """A private session bus, so that nothing the shell does on the bus can
    reach or be answered by anything outside the case. None when dbus-daemon
    is not installed.
    The services it starts get environment, the session's own: the
    accessibility bus puts its socket in the case's runtime folder instead of
    a folder all cases share, where another case's would replace it and take
    it away when that case ends (the engine's sandbox binds that socket into
    every web process it starts, and the shell aborts when it is gone)."""
    if shutil.which("dbus-daemon") is None:
        return None, None
    address = f"unix:path={runtime_dir}/bus"
    with open(log_path, "wb") as log:
        process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address],
            env=environment, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            start_new_session=True,
        )
    deadline = time.monotonic() + 10
    while not os.path.exists(f"{runtime_dir}/bus"):
        if process.poll() is not None or time.monotonic() > deadline:
            stop_process_group(process)
            return None, None
        time.sleep(0.02)
    return process, address
