#!/usr/bin/env python3
"""Fails when an object file of one folder calls a function (or uses a
variable) that only a folder above it defines. The include check cannot see
such a call: a forward declaration is enough to make it compile.

    check_layer_calls.py LAYERS_CMAKE OBJECT_LIST... [--stamp FILE]

LAYERS_CMAKE is cmake/check_layers.cmake, whose order of layers is the one
both checks follow. Each OBJECT_LIST names one object file a line; an object
belongs to the folder its source path gives (lib/ui/menu.cpp.o -> lib/ui).
"""
import re
import subprocess
import sys
from pathlib import Path


def read_layers(cmake_file):
    text = Path(cmake_file).read_text()
    block = re.search(r"set\(layers\s+(.*?)\)", text, re.S)
    if not block:
        sys.exit(f"{cmake_file}: no order of layers found")
    below = {}
    for entry in re.findall(r'"([^"|]*)\|([^"]*)"', block.group(1)):
        folder, direct = entry
        below[folder] = [d for d in direct.split(",") if d]
    allowed = {}
    for folder in below:
        seen, todo = [], [folder]
        while todo:
            f = todo.pop()
            if f not in seen:
                seen.append(f)
                todo.extend(below.get(f, []))
        allowed[folder] = set(seen)
    return allowed


def folder_of(obj):
    """The layered folder of an object path, or None (tools, tests)."""
    parts = Path(obj).parts
    for i, p in enumerate(parts):
        if p in ("lib", "app", "utility") and i > 0 and parts[i - 1].endswith(".dir"):
            rest = parts[i:-1]
            if rest[0] == "lib":
                if len(rest) >= 3 and rest[1] == "runtime":
                    return "/".join(rest[:3])
                return "/".join(rest[:2]) if len(rest) >= 2 else None
            if rest[0] == "app":
                return "/".join(rest[:2]) if len(rest) >= 2 else "app"
            return "utility"
    return None


def main(argv):
    stamp = None
    if "--stamp" in argv:
        i = argv.index("--stamp")
        stamp = argv[i + 1]
        argv = argv[:i] + argv[i + 2:]
    if len(argv) < 2:
        sys.exit(__doc__)
    allowed = read_layers(argv[0])
    objects = []
    for listing in argv[1:]:
        objects += [l.strip() for l in Path(listing).read_text().splitlines() if l.strip()]
    objects = [o for o in objects if folder_of(o)]
    if not objects:
        sys.exit("check_layer_calls: no object files of the layered folders were given")
    unknown = sorted({folder_of(o) for o in objects} - set(allowed))
    if unknown:
        sys.exit("check_layer_calls: folders with no place in the order of layers: " + ", ".join(unknown))

    out = subprocess.run(["nm", "-P", "-A", *objects], capture_output=True, text=True, check=True).stdout
    defined = {}   # symbol -> folders that define it strongly
    used = []      # (folder, object, symbol)
    for line in out.splitlines():
        # "path/x.cpp.o: symbol T 0 10" (nm -P -A)
        head, _, tail = line.partition(": ")
        fields = tail.split()
        if len(fields) < 2:
            continue
        sym, kind = fields[0], fields[1]
        folder = folder_of(head)
        if kind == "U":
            used.append((folder, head, sym))
        elif kind in "TDBRu":
            defined.setdefault(sym, set()).add(folder)

    faults = set()
    for folder, obj, sym in used:
        owners = defined.get(sym)
        if owners and not owners & allowed[folder]:
            demangled = subprocess.run(["c++filt", sym], capture_output=True, text=True).stdout.strip() or sym
            src = re.sub(r"^.*?\.dir/", "", obj).removesuffix(".o")
            faults.add(f"  {src} ({folder}) calls {demangled} of {', '.join(sorted(owners))}")
    if faults:
        print("Calls against the order of layers (go through the function registry or a hook):")
        print("\n".join(sorted(faults)))
        return 1
    if stamp:
        Path(stamp).touch()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
