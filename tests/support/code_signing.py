"""Installers signed as vendors sign Windows programs (Authenticode), by a
throw-away code-signing authority made with the openssl command line and
osslsigncode for each run, so that no key outlives it.

    make_signed_installers(directory, program=None) -> SignedInstallers

writes into `directory` the authority, a signer for the vendor's publisher
and one for another publisher, and five installers made from `program` (a
PE file; a minimal one made here when None), each padded past the smallest
size an installer may have:

    signed.exe            signed by the vendor's publisher
    unsigned.exe          no signature at all
    other-publisher.exe   signed, by a certificate of another publisher
    broken-signature.exe  signed by the vendor, with its signature value damaged
    modified.exe          signed by the vendor, then one byte of the program changed
    untrusted.exe         signed in the vendor's name by an authority nobody trusts
    swapped-content.exe   changed after signing, with the program's hash inside the
                          signed content changed to match: the vendor's signature no
                          longer covers that content
"""

import hashlib
import os
import secrets
import struct
import subprocess
from dataclasses import dataclass

# The publisher the shell's build expects; the test variant expects the same.
VENDOR_PUBLISHER = "Pelora Cloud"
OTHER_PUBLISHER = "Otro Editor"
MIN_INSTALLER_BYTES = 500000
INSTALLER_NAMES = ("signed.exe", "unsigned.exe", "other-publisher.exe", "broken-signature.exe",
                   "modified.exe", "untrusted.exe", "swapped-content.exe")


@dataclass(frozen=True)
class SignedInstallers:
    ca_file: str
    folder: str

    def path(self, name: str) -> str:
        return os.path.join(self.folder, name)


def _run(argv, cwd):
    done = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} failed:\n{done.stdout}{done.stderr}")


def _make_authority(directory: str, name: str, subject: str) -> None:
    _run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key",
          "-out", f"{name}.pem", "-days", "2", "-subj", subject,
          "-addext", "basicConstraints=critical,CA:TRUE",
          "-addext", "keyUsage=critical,keyCertSign,cRLSign"], directory)


def _make_signer(directory: str, name: str, subject: str, authority: str = "code-ca") -> tuple:
    _run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key",
          "-out", f"{name}.csr", "-subj", subject], directory)
    with open(os.path.join(directory, f"{name}.ext"), "w", encoding="ascii") as ext:
        ext.write("basicConstraints=critical,CA:FALSE\n")
        ext.write("keyUsage=critical,digitalSignature\n")
        ext.write("extendedKeyUsage=codeSigning\n")
    _run(["openssl", "x509", "-req", "-in", f"{name}.csr", "-CA", f"{authority}.pem", "-CAkey",
          f"{authority}.key", "-set_serial", "0x" + secrets.token_hex(16), "-days", "2", "-extfile",
          f"{name}.ext", "-out", f"{name}.pem"], directory)
    return os.path.join(directory, f"{name}.pem"), os.path.join(directory, f"{name}.key")


def minimal_pe() -> bytes:
    """A 64-bit Windows program image with one section, which only returns:
    enough for a signature; nothing here ever runs it."""
    file_alignment, section_alignment = 0x200, 0x1000
    code = b"\x31\xc0\xc3"  # xor eax, eax; ret
    dos = bytearray(0x80)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 0x80)
    optional = bytearray(240)
    struct.pack_into("<HBBIIIIIQIIHHHHHHIIIIHHQQQQII", optional, 0,
                     0x20B, 14, 0, file_alignment, 0, 0, section_alignment, section_alignment,
                     0x140000000, section_alignment, file_alignment, 6, 0, 0, 0, 6, 0, 0,
                     2 * section_alignment, file_alignment, 0, 3, 0x8160,
                     0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    file_header = struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, len(optional), 0x22)
    section = struct.pack("<8sIIIIIIHHI", b".text", len(code), section_alignment, file_alignment,
                          file_alignment, 0, 0, 0, 0, 0x60000020)
    headers = bytes(dos) + b"PE\0\0" + file_header + bytes(optional) + section
    headers += b"\0" * (file_alignment - len(headers))
    return headers + code + b"\0" * (file_alignment - len(code))


def _padded(program: bytes) -> bytes:
    """The program with data appended after its image, as installers carry
    their payload, past the smallest installer size."""
    return program + bytes((7 * i) & 255 for i in range(MIN_INSTALLER_BYTES))


def _certificate_table(image: bytes) -> tuple:
    """Offset and size of the signature's certificate table."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    magic = struct.unpack_from("<H", image, pe + 24)[0]
    directories = pe + 24 + (112 if magic == 0x20B else 96)
    return struct.unpack_from("<II", image, directories + 4 * 8)


def _image_hash(image: bytes) -> bytes:
    """Authenticode's SHA-256 of a program image: every byte before the
    certificate table, less the CheckSum field and the table's entry."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    magic = struct.unpack_from("<H", image, pe + 24)[0]
    checksum = pe + 24 + 64
    entry = pe + 24 + (112 if magic == 0x20B else 96) + 4 * 8
    table = _certificate_table(image)[0]
    return hashlib.sha256(image[:checksum] + image[checksum + 4:entry] +
                          image[entry + 8:table]).digest()


def _sign(unsigned: str, signed: str, cert: str, key: str, directory: str) -> None:
    _run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256", "-n", "Instalador",
          "-in", unsigned, "-out", signed], directory)


def make_signed_installers(directory: str, program=None) -> SignedInstallers:
    os.makedirs(directory, mode=0o700, exist_ok=True)
    _make_authority(directory, "code-ca", "/CN=Pelora throw-away code-signing CA")
    _make_authority(directory, "stranger-ca", "/CN=Untrusted code-signing CA")
    vendor = _make_signer(directory, "vendor", f"/O={VENDOR_PUBLISHER}/CN={VENDOR_PUBLISHER}")
    other = _make_signer(directory, "other", f"/O={OTHER_PUBLISHER}/CN={OTHER_PUBLISHER}")
    impostor = _make_signer(directory, "impostor", f"/O={VENDOR_PUBLISHER}/CN={VENDOR_PUBLISHER}",
                            authority="stranger-ca")

    if program is None:
        image = minimal_pe()
    else:
        with open(program, "rb") as source:
            image = source.read()
    folder = os.path.join(directory, "installers")
    os.makedirs(folder, exist_ok=True)
    unsigned = os.path.join(folder, "unsigned.exe")
    with open(unsigned, "wb") as out:
        out.write(_padded(image))
    signed = os.path.join(folder, "signed.exe")
    _sign(unsigned, signed, *vendor, directory)
    _sign(unsigned, os.path.join(folder, "other-publisher.exe"), *other, directory)
    _sign(unsigned, os.path.join(folder, "untrusted.exe"), *impostor, directory)

    with open(signed, "rb") as source:
        signed_image = bytearray(source.read())
    offset, size = _certificate_table(bytes(signed_image))
    # The signature value ends the vendor's SignerInfo, the last thing in the
    # PKCS #7 blob that the 8-byte table header precedes.
    length = struct.unpack_from("<I", signed_image, offset)[0]
    broken = bytearray(signed_image)
    broken[offset + length - 16] ^= 0xFF
    with open(os.path.join(folder, "broken-signature.exe"), "wb") as out:
        out.write(broken)
    modified = bytearray(signed_image)
    modified[offset - 1000] ^= 0xFF  # in the appended payload, which the signature covers
    with open(os.path.join(folder, "modified.exe"), "wb") as out:
        out.write(modified)
    # The image hash sits inside the signed content, once; the signature
    # covers that content only through the digest of it among the signed
    # attributes, which stays as it was.
    old_hash, new_hash = _image_hash(bytes(signed_image)), _image_hash(bytes(modified))
    assert bytes(modified).count(old_hash) == 1
    with open(os.path.join(folder, "swapped-content.exe"), "wb") as out:
        out.write(bytes(modified).replace(old_hash, new_hash))
    assert 0 < offset and offset + size == len(signed_image)
    return SignedInstallers(ca_file=os.path.join(directory, "code-ca.pem"), folder=folder)


if __name__ == "__main__":
    import sys

    made = make_signed_installers(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None)
    print(made.ca_file, made.folder)
