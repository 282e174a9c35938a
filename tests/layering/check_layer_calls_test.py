#!/usr/bin/env python3
"""The call check on small trees of real objects: a call into a folder above
fails it, however it was declared; calls down, within a folder, into the
standard library and between folders that share no order pass.

    check_layer_calls_test.py CHECKER LAYERS_CMAKE WORK CXX
"""
import shutil
import subprocess
import sys
from pathlib import Path

checker, layers, work, cxx = sys.argv[1:5]
work = Path(work)

# caller folder, callee folder, expected
cases = [
    ("lib/ui", "lib/commands", "fail"),              # a forward-declared call up the library
    ("lib/runtime/dbf", "lib/runtime/term", "fail"), # siblings never call each other
    ("lib/tables", "app/shell", "fail"),             # the library never reaches the program
    ("utility", "app/compute", "fail"),              # the two programs never reach each other
    ("app/formula", "app/shell", "fail"),
    ("lib/commands", "lib/ui", "pass"),
    ("app/shell", "lib/runtime/xpr", "pass"),
    ("lib/ui", "lib/ui", "pass"),
]

wrong = []
for caller, callee, expected in cases:
    shutil.rmtree(work, ignore_errors=True)
    objs = []
    for folder, name, text in (
        (callee, "callee", "int layeredTarget(int x) { return x + 1; }\n"),
        (caller, "caller", "#include <string>\nint layeredTarget(int);\n"
                           "int layeredCaller() { return layeredTarget(int(std::to_string(2).size())); }\n"),
    ):
        src = work / "src" / folder / f"{name}.cpp"
        src.parent.mkdir(parents=True, exist_ok=True)
        src.write_text(text)
        obj = work / "build" / "CMakeFiles" / "t.dir" / folder / f"{name}.cpp.o"
        obj.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run([cxx, "-c", "-O2", str(src), "-o", str(obj)], check=True)
        objs.append(str(obj))
    listing = work / "objects.txt"
    listing.write_text("\n".join(objs) + "\n")
    rc = subprocess.run([sys.executable, checker, layers, str(listing)],
                        capture_output=True, text=True).returncode
    got = "pass" if rc == 0 else "fail"
    if got != expected:
        wrong.append(f"  {caller} calling {callee}: {got}, expected {expected}")

# No objects at all is a failure, not a clean pass.
shutil.rmtree(work, ignore_errors=True)
work.mkdir(parents=True)
(work / "objects.txt").write_text("")
if subprocess.run([sys.executable, checker, layers, str(work / "objects.txt")],
                  capture_output=True).returncode == 0:
    wrong.append("  an empty object list passes")
shutil.rmtree(work, ignore_errors=True)

if wrong:
    print("Layer call check:\n" + "\n".join(wrong))
    sys.exit(1)
