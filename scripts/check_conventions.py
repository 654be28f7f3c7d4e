#!/usr/bin/env python3
"""Checks the house conventions that clang-format cannot see.

usage: check_conventions.py [SRC_DIR]

- Functions that answer 1 or 0 (done or failed, yes or no) return i32, like
  every other 32-bit integer result: no function of the library returns plain
  `int`, and no function a header declares returns `bool`, but for constexpr
  ones that only compile-time checks call. (File-local predicates of a hot
  loop may return bool.)
Prints each offending line and exits 1 when there is one.
"""
import os
import re
import sys

SPECIFIERS = r"^\s*(?:template\s*<[^>]*>\s*)?((?:(?:static|inline|constexpr|extern)\s+)*)"
FUNCTION_RETURNING = re.compile(SPECIFIERS + r"(int|bool)\s+[A-Za-z_][A-Za-z0-9_:]*\s*\(")
FUNCTION_POINTER = re.compile(r"^\s*(?:typedef\s+)?(int|bool)\s*\(\s*\*")


def offends(line, header):
    m = FUNCTION_RETURNING.match(line)
    if m:
        if m.group(2) == "int":
            return True
        return header and "constexpr" not in m.group(1)
    return bool(FUNCTION_POINTER.match(line))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src"))
    faults = 0
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            with open(path, errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if offends(line, name.endswith(".h")):
                        print(f"{os.path.relpath(path, src)}:{number}: use i32 for the result: {line.strip()}")
                        faults += 1
    print(f"{faults} functions breaking the result-type convention")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
