"""Isolation of a case. The outer side starts a runner under unshare with new
network, mount and PID namespaces; the runner is PID 1 there, so when it ends
or is killed the kernel ends every process of the case, and the network
namespace with its addresses goes with the last of them."""

import os
import signal
import subprocess
import sys
from dataclasses import dataclass

# Addresses of the pharmacy network that the printer emulator answers on:
# the one the cases print to, and the edges of the three private blocks.
PRINTER_ADDRESS = "192.168.77.9"
XKB_CACHE = "/var/lib/xkb"
PRINTER_EDGE_ADDRESSES = ("10.255.255.255", "172.16.0.1", "172.31.255.255", "192.168.255.255")


@dataclass
class IsolatedRun:
    returncode: int
    stdout: str
    stderr: str
    timed_out: bool


def run_isolated(argv: list, timeout: float, pass_fds=()) -> IsolatedRun:
    """Runs argv as PID 1 of fresh network, mount and PID namespaces and
    kills all of it after timeout seconds. pass_fds stay open in it."""
    command = ["unshare", "--net", "--mount", "--pid", "--fork", "--kill-child",
               "--mount-proc", "--", *argv]
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True,
                               pass_fds=tuple(pass_fds))
    timed_out = False
    try:
        stdout, stderr = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        os.killpg(process.pid, signal.SIGKILL)
        stdout, stderr = process.communicate()
    except BaseException:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        raise
    return IsolatedRun(process.returncode, stdout.decode("utf-8", "replace"),
                       stderr.decode("utf-8", "replace"), timed_out)


def _run(*argv: str) -> None:
    done = subprocess.run(list(argv), stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} failed: {done.stderr.strip()}")


def _interfaces() -> list:
    listing = subprocess.run(["ip", "-o", "link", "show"], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, check=True).stdout
    return sorted(line.split(":")[1].strip().split("@")[0] for line in listing.splitlines())


def _private_tmp(keep_visible) -> None:
    """Mounts a private /tmp; folders of the outer /tmp that the case needs
    (a checkout or build living there) are bound back at their own paths."""
    tops = set()
    for path in (os.path.dirname(os.path.abspath(__file__)), *keep_visible):
        path = os.path.realpath(path)
        if path.startswith("/tmp/"):
            tops.add("/tmp/" + path[len("/tmp/"):].split("/")[0])
    # mount would resolve /proc/self/fd/N to its path, which by then names the
    # new, empty folder; --no-canonicalize lets the kernel follow the handle.
    handles = {top: os.open(top, os.O_PATH) for top in sorted(tops) if os.path.isdir(top)}
    try:
        _run("mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp")
        for top, fd in handles.items():
            os.makedirs(top, exist_ok=True)
            subprocess.run(["mount", "--no-canonicalize", "--bind", f"/proc/self/fd/{fd}", top], pass_fds=(fd,),
                           stdin=subprocess.DEVNULL, capture_output=True, check=True)
    finally:
        for fd in handles.values():
            os.close(fd)


def prepare_inside(private_hosts: bool = False, send_buffer_bytes: int = 0,
                   keep_visible=()) -> None:
    """Runs in the runner, as PID 1 of the new namespaces: refuses to go on
    anywhere else, then brings up loopback with the printer addresses and
    gives the case a private /tmp (X display locks and sockets included)."""
    if os.getpid() != 1:
        raise RuntimeError("the case runner must be PID 1 of its own namespaces")
    if _interfaces() != ["lo"]:
        raise RuntimeError(f"not a fresh network namespace: interfaces {_interfaces()}")
    _run("ip", "link", "set", "lo", "up")
    for address in (PRINTER_ADDRESS, *PRINTER_EDGE_ADDRESSES):
        _run("ip", "addr", "add", f"{address}/32", "dev", "lo")
    _private_tmp(keep_visible)
    if os.path.isdir(XKB_CACHE):
        # Every X server compiles its keymap into this shared cache under one
        # name; servers of cases running side by side would race on it.
        _run("mount", "-t", "tmpfs", "tmpfs", XKB_CACHE)
    if send_buffer_bytes:
        # A small send buffer lets a printer that stops reading stall the
        # sender within one ticket.
        with open("/proc/sys/net/ipv4/tcp_wmem", "w", encoding="ascii") as wmem:
            wmem.write(f"4096 {send_buffer_bytes} {send_buffer_bytes}\n")
    if private_hosts:
        from .certs import SERVER_NAMES

        os.makedirs("/tmp/etc", exist_ok=True)
        with open("/tmp/etc/hosts", "w", encoding="ascii") as hosts:
            hosts.write("127.0.0.1 localhost " + " ".join(SERVER_NAMES) + "\n::1 localhost\n")
        _run("mount", "--bind", "/tmp/etc/hosts", "/etc/hosts")


def harness_python() -> str:
    return sys.executable or "python3"
