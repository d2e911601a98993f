"""The case's X display as a user and a window manager see it: windows by
title, their geometry and states, and the close button (WM_DELETE_WINDOW),
which is what a user's click on it sends the program."""

import ctypes
import ctypes.util
import os
import re
import subprocess
import time
from typing import Optional


def _run(display: str, *argv: str) -> str:
    environment = dict(os.environ, DISPLAY=display, LC_ALL="C.UTF-8")
    done = subprocess.run(list(argv), env=environment, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=15)
    return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else ""


def visible_windows(display: str, title_pattern: str) -> list:
    """Ids of the mapped windows whose title matches the regular expression."""
    listing = _run(display, "xdotool", "search", "--onlyvisible", "--name", title_pattern)
    return [int(line) for line in listing.split() if line.isdigit()]


def wait_for_window(display: str, title_pattern: str, deadline: float) -> Optional[int]:
    while time.monotonic() < deadline:
        found = visible_windows(display, title_pattern)
        if found:
            return found[0]
        time.sleep(0.1)
    return None


def wait_until_gone(display: str, title_pattern: str, deadline: float) -> bool:
    while time.monotonic() < deadline:
        if not visible_windows(display, title_pattern):
            return True
        time.sleep(0.1)
    return False


def title(display: str, window: int) -> str:
    text = _run(display, "xprop", "-id", str(window), "_NET_WM_NAME")
    match = re.search(r'= "(.*)"\s*$', text, re.S)
    return match.group(1) if match else ""


def geometry(display: str, window: int) -> tuple:
    """(x, y, width, height) of the window on the screen."""
    text = _run(display, "xwininfo", "-id", str(window))
    values = {}
    for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                       ("width", "Width"), ("height", "Height")):
        match = re.search(rf"^\s*{label}:\s*(-?\d+)", text, re.M)
        values[key] = int(match.group(1)) if match else None
    return values["x"], values["y"], values["width"], values["height"]


def click(display: str, window: int, x: int, y: int) -> None:
    """A user's click with the first button at (x, y) inside the window."""
    _run(display, "xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1")


def states(display: str, window: int) -> list:
    text = _run(display, "xprop", "-id", str(window), "_NET_WM_STATE")
    return re.findall(r"_NET_WM_STATE_[A-Z_]+", text)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("message", _ClientMessage), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_CURRENT_TIME = 0


def press_close_button(display: str, window: int) -> None:
    """Asks the window's program to close it, as a window manager does when
    the user clicks the title bar's close button."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_Event)]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open the X display {display}")
    try:
        event = _Event()
        event.message.type = _CLIENT_MESSAGE
        event.message.window = window
        event.message.message_type = xlib.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.message.format = 32
        event.message.data[0] = xlib.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.message.data[1] = _CURRENT_TIME
        if not xlib.XSendEvent(connection, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError(f"the close request for window {window} could not be sent")
        xlib.XSync(connection, 0)
    finally:
        xlib.XCloseDisplay(connection)
