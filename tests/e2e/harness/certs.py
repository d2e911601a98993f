"""A throw-away certificate authority and one server certificate, made with the
openssl command line for every case so that no key outlives the case."""

import os
import secrets
import subprocess
from dataclasses import dataclass

SERVER_NAMES = (
    "pelora.localhost",
    "www.pelora.localhost",
    "other.pelora.localhost",
    "evil.localhost",
    "contribuyente.seniat.localhost",
    "seniat.localhost",
    "captcha.localhost",
)


@dataclass(frozen=True)
class TestPki:
    ca_file: str
    cert_file: str
    key_file: str


def _openssl(*args: str, cwd: str) -> None:
    done = subprocess.run(
        ["openssl", *args], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True
    )
    if done.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(args)} failed:\n{done.stderr}")


def make_test_pki(directory: str, names=SERVER_NAMES) -> TestPki:
    os.makedirs(directory, mode=0o700, exist_ok=True)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl(
        "req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=Pelora E2E throw-away CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign",
        cwd=directory,
    )
    _openssl("req", "-new", *ec, "-keyout", "server.key", "-out", "server.csr",
             "-subj", f"/CN={names[0]}", cwd=directory)
    with open(os.path.join(directory, "server.ext"), "w", encoding="ascii") as ext:
        ext.write("basicConstraints=critical,CA:FALSE\n")
        ext.write("keyUsage=critical,digitalSignature\n")
        ext.write("extendedKeyUsage=serverAuth\n")
        ext.write("subjectAltName=" + ",".join(f"DNS:{n}" for n in names) + "\n")
    _openssl(
        "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-set_serial", "0x" + secrets.token_hex(16), "-days", "2",
        "-extfile", "server.ext", "-out", "server.pem",
        cwd=directory,
    )
    return TestPki(
        ca_file=os.path.join(directory, "ca.pem"),
        cert_file=os.path.join(directory, "server.pem"),
        key_file=os.path.join(directory, "server.key"),
    )
