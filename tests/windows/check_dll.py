#!/usr/bin/env python3
"""Static checks of a Windows build of Ostrel.dll or of the stand-in Tarnel.dll, read with
MinGW's objdump.

    check_dll.py --objdump OBJDUMP --arch win32|win64 --def ostrel.def --header ostrel.h
                 --version X.Y.Z.W [--text KEY=WORD ...] DLL

- the file is a PE32 DLL for i386 (win32) or a PE32+ DLL for x86-64 (win64);
- its export table holds exactly the names of the def file, undecorated, with their ordinals
  (1 to 37 in byte-wise order of the names), nothing else, no forwarders;
- it imports from system DLLs only (the MinGW runtimes are linked in);
- its version resource carries the project's version, and each --text KEY (FileDescription,
  ProductName, ...) holds its WORD;
- win32: every export returns with `ret N` popping exactly its arguments' bytes, the count
  taken from the header's prototypes (each argument takes 4 bytes on the i386 stack).
"""
import argparse
import re
import struct
import subprocess
import sys

from check_report import report

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll", "advapi32.dll", "ntdll.dll", "shell32.dll",
               "ws2_32.dll"}
ARG_TYPES = {"uint8_t", "int16_t", "int32_t", "uint32_t", "uint8_t*", "const uint8_t*", "char*"}

failures = []


def fail(message):
    failures.append(message)


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def def_exports(path):
    exports = []
    in_exports = False
    for line in open(path, encoding="ascii"):
        line = line.split(";", 1)[0].strip()
        if line == "EXPORTS":
            in_exports = True
        elif in_exports and line:
            m = re.fullmatch(r"([A-Za-z_]\w*)\s+@(\d+)", line)
            if not m:
                sys.exit(f"unreadable export line in {path}: {line}")
            exports.append((m.group(1), int(m.group(2))))
    return exports


def argument_bytes(header):
    """Bytes of arguments of each prototype in the header."""
    text = open(header, encoding="utf-8").read()
    result = {}
    for m in re.finditer(r"(?:\w+_API\s+)?int16_t\s+\w+_CALL\s+(\w+)\s*\(([^)]*)\)\s*;", text):
        params = " ".join(m.group(2).split())
        if params == "void":
            result[m.group(1)] = 0
            continue
        for p in params.split(","):
            kind = re.sub(r"\s*\w+$", "", p.strip()).replace(" *", "*")
            if kind not in ARG_TYPES:
                sys.exit(f"{m.group(1)}: argument type '{kind}' of unknown size")
        result[m.group(1)] = 4 * len(params.split(","))
    return result


def check_format(objdump, dll, arch):
    header = run(objdump, "-f", dll)
    want_format, want_arch = {
        "win32": ("pei-i386", "i386"),
        "win64": ("pei-x86-64", "i386:x86-64"),
    }[arch]
    if f"file format {want_format}" not in header:
        fail(f"not {want_format}:\n{header}")
    m = re.search(r"architecture: ([\w:-]+),", header)
    if not m or m.group(1) != want_arch:
        fail(f"architecture is not {want_arch}:\n{header}")
    private = run(objdump, "-p", dll)
    m = re.search(r"^Characteristics\s+0x([0-9a-f]+)", private, re.M)
    if not m or not int(m.group(1), 16) & 0x2000:
        fail("the image is not marked as a DLL")
    magic = re.search(r"^Magic\s+([0-9a-f]+)", private, re.M)
    if not magic or magic.group(1) != {"win32": "010b", "win64": "020b"}[arch]:
        fail(f"optional header magic is {magic.group(1) if magic else '?'}")
    return private


def check_exports(private, exports):
    m = re.search(r"^Ordinal Base\s+(\d+)", private, re.M)
    if not m or int(m.group(1)) != 1:
        fail("ordinal base is not 1")
    base = int(m.group(1)) if m else 1
    addresses = re.findall(r"^\s*\[\s*\d+\] \+base\[\s*(\d+)\]\s+([0-9a-f]+) (\w+ RVA)", private, re.M)
    if [int(o) for o, _, _ in addresses] != list(range(1, len(exports) + 1)):
        fail(f"export address table holds ordinals {[int(o) for o, _, _ in addresses]}")
    for ordinal, _, kind in addresses:
        if kind != "Export RVA":
            fail(f"ordinal {ordinal} is a {kind}")
    table = private.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) != 2:
        fail("no export name table")
        return
    named = [(name, int(index) + base)
             for index, name in re.findall(r"^\s*\[\s*(\d+)\] (\S+)$", table[1], re.M)]
    if named != exports:
        fail("exported names and ordinals differ from the def file:\n"
             + "\n".join(f"  {n} @{o}" for n, o in named))
    names = [n for n, _ in exports]
    if names != sorted(names, key=lambda n: n.encode()):
        fail("the def file's names are not in byte-wise order")


def check_imports(private):
    imported = re.findall(r"^\s*DLL Name: (\S+)", private, re.M)
    if not imported:
        fail("no imports found")
    for dll in imported:
        if dll.lower() not in SYSTEM_DLLS:
            fail(f"imports {dll}, which is no system DLL")


def version_text(data, at, key):
    entry = (key + "\0").encode("utf-16-le")
    pos = data.find(entry, at)
    if pos < 0:
        return None
    pos += len(entry)
    pos += pos % 4  # values start on a 32-bit boundary
    return data[pos:data.find(b"\0\0", pos) + 1].decode("utf-16-le", "replace").rstrip("\0")


def check_version(dll, version, texts):
    data = open(dll, "rb").read()
    # VS_FIXEDFILEINFO: signature, structure version, file version MS and LS, product version.
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        fail("no version resource")
        return
    _, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", data, at)
    for what, ms, ls in (("file", file_ms, file_ls), ("product", product_ms, product_ls)):
        found = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
        if found != version:
            fail(f"{what} version {found}, expected {version}")
    for key in ("FileVersion", "ProductVersion"):
        text = version_text(data, at, key)
        if text is None:
            fail(f"no {key} text in the version resource")
        elif text != version:
            fail(f"{key} text is '{text}', expected {version}")
    for key, word in texts:
        text = version_text(data, at, key)
        if text is None or word not in text:
            fail(f"{key} text is '{text}', which does not say '{word}'")


def check_returns(objdump, dll, exports, arg_bytes):
    listing = run(objdump, "-d", "--no-show-raw-insn", dll)
    bodies = {}
    current = None
    for line in listing.splitlines():
        label = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if label:
            current = bodies.setdefault(label.group(1), [])
        elif current is not None and "\t" in line:
            current.append(line.split("\t", 1)[1].strip())
    for name, _ in exports:
        if name not in arg_bytes:
            fail(f"{name} has no prototype in the header")
            continue
        want = arg_bytes[name]
        symbol = f"_{name}@{want}"
        if symbol not in bodies:
            others = [s for s in bodies if s.startswith(f"_{name}@")]
            fail(f"{name}: no symbol {symbol} (found {others or 'none'})")
            continue
        returns = [i for i in bodies[symbol] if re.match(r"ret[lw]?\b", i)]
        if not returns:
            # A tail call hands the return to its target, which must pop the same bytes: a
            # C++ function of the library (the caller pops) only when there is nothing to pop.
            jumps = [i for i in bodies[symbol] if i.startswith("jmp ")]
            target = re.search(r"<([^>+]+)>$", jumps[-1]) if jumps else None
            pops = None
            if target:
                callee = re.fullmatch(r"_\w+@(\d+)", target.group(1))
                pops = int(callee.group(1)) if callee else (
                    0 if target.group(1).startswith("__Z") else None)
            if pops != want:
                fail(f"{name}: neither a return nor a tail call that pops {want} bytes")
        for r in returns:
            m = re.fullmatch(r"ret[lw]?(?:\s+\$0x([0-9a-f]+))?", r)
            popped = int(m.group(1), 16) if m and m.group(1) else 0
            if not m or popped != want:
                fail(f"{name}: '{r}' pops {popped} bytes, its arguments take {want}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--arch", choices=("win32", "win64"), required=True)
    parser.add_argument("--def", dest="def_file", required=True)
    parser.add_argument("--header", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--text", action="append", default=[], metavar="KEY=WORD")
    parser.add_argument("dll")
    args = parser.parse_args()

    exports = def_exports(args.def_file)
    arg_bytes = argument_bytes(args.header)
    if sorted(arg_bytes) != sorted(n for n, _ in exports):
        fail("the header's prototypes and the def file name different functions")
    private = check_format(args.objdump, args.dll, args.arch)
    check_exports(private, exports)
    check_imports(private)
    check_version(args.dll, args.version, [t.split("=", 1) for t in args.text])
    if args.arch == "win32":
        check_returns(args.objdump, args.dll, exports, arg_bytes)

    return report(args.dll, failures, f"{len(exports)} exports")


if __name__ == "__main__":
    sys.exit(main())
