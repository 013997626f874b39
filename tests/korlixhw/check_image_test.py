#!/usr/bin/env python3
"""The post-link check of KORLIXHW.SYS refuses an image memory integrity
(HVCI) would refuse, and the driver's sources take no executable pool.

    check_image_test.py CMAKE CHECK_SCRIPT OBJDUMP IMAGE KERNEL_SOURCE_DIR
"""
import pathlib
import re
import struct
import subprocess
import sys
import tempfile

cmake, script, objdump, image, sources = sys.argv[1:6]
original = pathlib.Path(image).read_bytes()
failures = []


def pe_offsets(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 4 + 20
    optional_size = struct.unpack_from("<H", data, pe + 4 + 16)[0]
    return optional, optional + optional_size


def fix_checksum(data):
    """The PE checksum again, so that only the fault made shows."""
    optional, _ = pe_offsets(data)
    at = optional + 64
    data[at:at + 4] = b"\0\0\0\0"
    total = 0
    for i in range(0, len(data) - len(data) % 2, 2):
        total += data[i] | data[i + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    if len(data) % 2:
        total += data[-1]
        total = (total & 0xFFFF) + (total >> 16)
    total = ((total & 0xFFFF) + (total >> 16)) & 0xFFFF
    struct.pack_into("<I", data, at, total + len(data))


def no_nx(data):
    optional, _ = pe_offsets(data)
    flags = struct.unpack_from("<H", data, optional + 70)[0]
    struct.pack_into("<H", data, optional + 70, flags & ~0x0100)


def byte_aligned_sections(data):
    optional, _ = pe_offsets(data)
    struct.pack_into("<I", data, optional + 32, 0x200)


def writable_init(data):
    _, sections = pe_offsets(data)
    # The first data section, renamed INIT: writable, as MinGW makes data.
    for i in range(16):
        header = sections + 40 * i
        characteristics = struct.unpack_from("<I", data, header + 36)[0]
        if characteristics & 0x80000000 and not characteristics & 0x20000000:
            data[header:header + 8] = b"INIT\0\0\0\0"
            return
    raise SystemExit("no writable section to rename")


def writable_code(data):
    _, sections = pe_offsets(data)
    header = sections  # .text comes first
    characteristics = struct.unpack_from("<I", data, header + 36)[0]
    struct.pack_into("<I", data, header + 36, characteristics | 0x80000000)


def check(data):
    with tempfile.TemporaryDirectory() as work:
        path = pathlib.Path(work) / "KORLIXHW.SYS"
        path.write_bytes(bytes(data))
        run = subprocess.run([cmake, f"-DIMAGE={path}", f"-DOBJDUMP={objdump}", "-P", script],
                             capture_output=True, text=True)
        return run.returncode, run.stdout + run.stderr


rc, out = check(bytearray(original))
if rc != 0:
    failures.append(f"the built driver is refused:\n{out}")

for name, spoil, words in [
    ("not NX-compatible", no_nx, "not marked NX-compatible"),
    ("sections not on pages", byte_aligned_sections, "not to pages"),
    ("a writable INIT section", writable_init, "(INIT) is writable"),
    ("a writable code section", writable_code, "writable and executable"),
]:
    data = bytearray(original)
    spoil(data)
    fix_checksum(data)
    rc, out = check(data)
    if rc == 0 or words not in out:
        failures.append(f"{name}: taken, or refused for something else:\n{out}")
    else:
        print(f"ok: {name} is refused")

# Pool memory the driver allocates must never be executable: no plain
# NonPagedPool in its sources.
for source in sorted(pathlib.Path(sources).glob("*.[ch]*")):
    for number, line in enumerate(source.read_text().splitlines(), 1):
        if re.search(r"\bNonPagedPool\b(?!Nx)", line):
            failures.append(f"{source.name}:{number}: executable pool: {line.strip()}")
print("ok: no executable pool in the driver's sources" if not any("pool" in f for f in failures) else "")

if failures:
    print("\n".join(failures))
    sys.exit(1)
