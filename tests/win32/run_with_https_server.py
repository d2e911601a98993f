#!/usr/bin/env python3
"""Runs a Windows test program under Wine against a real HTTPS server on
127.0.0.1 (tests/support/https_test_server.py), with the server's throw-away
authorities, its TLS one and the one that signed its installers, trusted the
way Wine trusts any: Wine's crypt32 reads the system's bundle
(/etc/ssl/certs/ca-certificates.crt) into its root store, so the program runs
in a private mount namespace whose bundle also holds them.

    run_with_https_server.py INSTALLER_PROGRAM -- WINE TEST_PROGRAM [ARGS...]

INSTALLER_PROGRAM is the Windows program the server's installers are made
from. The test program learns the server from PELORA_TEST_HTTPS_PORT,
PELORA_TEST_HTTP_PORT and PELORA_TEST_SERVER_FOLDER (a Windows path: the
request log and signing/installers/); http_proxy names a proxy that refuses
every connection. Needs root for the mount namespace;
without it, ends with 77 (skipped)."""

import os
import subprocess
import sys
import tempfile

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
SKIPPED = 77
SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                      "https_test_server.py")


def windows_path(path: str) -> str:
    """Wine's drive Z: is the Unix root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main() -> int:
    separator = sys.argv.index("--")
    installer_program = sys.argv[1]
    command = sys.argv[separator + 1:]
    if os.geteuid() != 0:
        print("needs root for a private mount namespace", file=sys.stderr)
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="pelora-wine-https-") as folder:
        server = subprocess.Popen([sys.executable, SERVER, folder, installer_program],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            words = server.stdout.readline().split()
            if len(words) != 4 or words[0] != "ready":
                print("the HTTPS test server did not start", file=sys.stderr)
                return 1
            https_port, http_port, ca_file = words[1], words[2], words[3]
            bundle = os.path.join(folder, "ca-certificates.crt")
            with open(bundle, "wb") as out:
                with open(SYSTEM_BUNDLE, "rb") as system:
                    out.write(system.read().rstrip(b"\n") + b"\n")
                with open(ca_file, "rb") as authorities:
                    out.write(authorities.read())
            # A proxy that would refuse every connection, where Wine's WinHTTP
            # looks for one: the client under test must use none.
            refusing_proxy = "http://127.0.0.1:9"
            environment = {**os.environ, "PELORA_TEST_HTTPS_PORT": https_port,
                           "PELORA_TEST_HTTP_PORT": http_port,
                           "PELORA_TEST_SERVER_FOLDER": windows_path(folder),
                           "http_proxy": refusing_proxy, "https_proxy": refusing_proxy}
            isolate = ("mount --make-rprivate / && "
                       f"mount --bind {bundle} {SYSTEM_BUNDLE} && exec \"$@\"")
            return subprocess.run(["unshare", "--mount", "--", "sh", "-c", isolate, "sh", *command],
                                  env=environment, stdin=subprocess.DEVNULL).returncode
        finally:
            server.stdin.close()
            server.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
