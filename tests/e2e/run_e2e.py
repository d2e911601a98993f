#!/usr/bin/env python3
"""End-to-end cases for pelora-cloud-e2e.

Every case runs in new network, mount and PID namespaces of its own, against a
mock vendor site on https://pelora.localhost (a CA made for the case), a
printer emulator on 192.168.77.9 and a private Xvfb. Needs root (a user
takes it through sudo: with a rule without a password, or after `sudo -v`),
unshare, ip, openssl and Xvfb; sends nothing outside the case's namespace.

    python3 tests/e2e/run_e2e.py --shell build-e2e/bin/pelora-cloud-e2e [-k case] [--list]
    python3 tests/e2e/run_e2e.py --self-test      (the infrastructure alone, no shell)
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.cases import all_cases  # noqa: E402
from harness.namespace import harness_python, run_isolated  # noqa: E402
from harness.runner import RESULT_MARK, run_case_inside  # noqa: E402
from harness.world import SYSTEM_CA_BUNDLE  # noqa: E402

TOOLS = ("unshare", "ip", "openssl", "Xvfb", "mount")


def _select(cases, patterns, exact=False):
    if not patterns:
        return cases
    if exact:
        return [c for c in cases if c.name in patterns]
    return [c for c in cases if any(p in c.name for p in patterns)]


def _run_as_root_through_sudo() -> None:
    """A user who may use sudo without being asked now (a rule without a
    password, or credentials sudo remembers from `sudo -v`) runs the cases as
    root; the harness itself is what needs it. Returns only when sudo cannot
    be used so."""
    sudo = shutil.which("sudo")
    if sudo is None or subprocess.run([sudo, "-n", "true"], stdin=subprocess.DEVNULL,
                                      capture_output=True).returncode != 0:
        return
    sys.stdout.flush()
    sys.stderr.flush()
    # No byte code is written as root into the user's checkout.
    os.execv(sudo, [sudo, "-n", "env", "PYTHONDONTWRITEBYTECODE=1", sys.executable,
                    os.path.abspath(__file__)] + sys.argv[1:])


def _preflight() -> str:
    if os.geteuid() != 0:
        return ("the e2e cases need root (they create network, mount and PID namespaces): "
                "run them as root, or with sudo after `sudo -v`")
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        return "missing tools: " + ", ".join(missing)
    return ""


def _run_outside(case, args) -> dict:
    argv = [harness_python(), os.path.abspath(__file__), "--inside", case.name,
            "--shell", args.shell]
    if args.private_hosts:
        argv.append("--private-hosts")
    if args.keep:
        argv += ["--keep", args.keep]
    run = run_isolated(argv, timeout=case.timeout)
    for line in run.stdout.splitlines():
        if line.startswith(RESULT_MARK):
            return json.loads(line[len(RESULT_MARK):])
    reason = (f"no result within {case.timeout:.0f} s; everything of the case was killed"
              if run.timed_out else f"the case runner ended with {run.returncode} and no result")
    return {"case": case.name, "passed": False, "failures": [reason],
            "logs": (run.stdout[-3000:] + "\n" + run.stderr[-3000:]).strip()}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shell", help="path of pelora-cloud-e2e")
    parser.add_argument("-k", action="append", default=[], metavar="PATTERN",
                        help="run only cases whose name contains PATTERN (repeatable)")
    parser.add_argument("--exact", action="store_true", help="-k names whole cases")
    parser.add_argument("--list", action="store_true", help="list the cases and stop")
    parser.add_argument("--names", action="store_true", help="print only the case names and stop")
    parser.add_argument("--self-test", action="store_true",
                        help="check the namespace, CA, site, printer and display without a shell")
    parser.add_argument("--private-hosts", action="store_true",
                        help="resolve the test hosts through a private /etc/hosts in the case")
    parser.add_argument("--keep", metavar="DIR",
                        help="copy each case's logs, certificates and a screenshot to DIR/<case>")
    parser.add_argument("--inside", help=argparse.SUPPRESS)
    parser.add_argument("--host-certs-fd", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()

    cases = all_cases()
    if args.names:
        print("\n".join(case.name for case in _select(cases, args.k)))
        return 0
    if args.list:
        for case in _select(cases, args.k):
            print(f"{case.name:48} {case.summary}")
        return 0
    if args.inside == "__self_test__":
        from harness.selftest import self_test_inside

        return self_test_inside(args.host_certs_fd)
    if args.inside:
        case = next(c for c in cases if c.name == args.inside)
        return run_case_inside(case, args.shell, args.private_hosts, args.keep or "")

    if os.geteuid() != 0:
        _run_as_root_through_sudo()
    problem = _preflight()
    if problem:
        print("e2e: " + problem, file=sys.stderr)
        return 1
    if args.self_test:
        # The system's certificate folder as seen from outside the case, so
        # that the self-test can tell that the case's CA never shows there.
        host_certs = os.open(os.path.dirname(SYSTEM_CA_BUNDLE), os.O_RDONLY | os.O_DIRECTORY)
        try:
            run = run_isolated([harness_python(), os.path.abspath(__file__), "--inside",
                                "__self_test__", "--host-certs-fd", str(host_certs)],
                               timeout=60, pass_fds=(host_certs,))
        finally:
            os.close(host_certs)
        sys.stdout.write(run.stdout)
        sys.stderr.write(run.stderr)
        return 0 if run.returncode == 0 and not run.timed_out else 1
    if not args.shell:
        parser.error("--shell is required")
    args.shell = os.path.abspath(args.shell)
    if args.keep:
        args.keep = os.path.abspath(args.keep)
        # It must exist before the cases start, so that a case whose private
        # /tmp hides the outer one can still reach it.
        os.makedirs(args.keep, exist_ok=True)
    if not os.access(args.shell, os.X_OK):
        print(f"e2e: {args.shell} is not an executable", file=sys.stderr)
        return 1

    selected = _select(cases, args.k, args.exact)
    if not selected:
        print("e2e: no case matches " + " ".join(args.k), file=sys.stderr)
        return 1
    failed = []
    started = time.monotonic()
    for case in selected:
        result = _run_outside(case, args)
        status = "PASS" if result["passed"] else "FAIL"
        print(f"{status} {case.name} ({result.get('seconds', '?')} s)", flush=True)
        if not result["passed"]:
            failed.append(case.name)
            for failure in result["failures"]:
                print("  " + failure.replace("\n", "\n  "))
            if result.get("logs"):
                print("  " + result["logs"].replace("\n", "\n  "))
            sys.stdout.flush()
    total = time.monotonic() - started
    print(f"{len(selected) - len(failed)} of {len(selected)} e2e cases passed in {total:.0f} s")
    if failed:
        print("failed: " + " ".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
