#!/usr/bin/env python3
"""Writes the Java interface that carries the constants of the C headers.

usage: gen_java_constants.py OUTPUT.java HEADER...

Every enumerator and every object-like #define of the headers whose value is
an integer expression (numbers, earlier names, shifts, ORs, casts and
VG_BRL_ENUM_VALUE(type, value)) becomes a `public static final int` field of
the same name, so Java programs use the names and values of C programs and
the two never drift apart. Header guards, the API decoration macros and the
*_FORCE_SIZE enumerators (which only widen the C enumerations) are left out.
Fails (exit 1) when an enumerator's value cannot be worked out or does not
fit 32 bits, or when a name is given two different values.
"""
import ast
import operator
import re
import sys

PACKAGE = "javax.microedition.khronos.openvg"
INTERFACE = "VG"

DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_][A-Za-z0-9_]*)(\(?)\s*(.*)$")
ENUM_START = re.compile(r"\btypedef\s+enum\b[^{]*\{")
ENUMERATOR = re.compile(r"^\s*([A-Za-z_][A-Za-z0-9_]*)\s*(?:=\s*(.+?))?\s*,?\s*$")
SKIPPED = re.compile(r"^(ZENTROVA_.*_H|VGU?_API_.*|VG_ENUM_BASE|.*_FORCE_SIZE)$")
# A cast to one of the headers' types: (VGHandle)0, static_cast<T>(v).
CAST = re.compile(r"\(\s*VG[A-Za-z]*\s*\)")
BRL_VALUE = re.compile(r"VG_BRL_ENUM_VALUE\s*\(\s*[A-Za-z_][A-Za-z0-9_]*\s*,\s*([^)]*)\)")

BINARY = {ast.BitOr: operator.or_, ast.BitAnd: operator.and_, ast.LShift: operator.lshift,
          ast.RShift: operator.rshift, ast.Add: operator.add, ast.Sub: operator.sub,
          ast.Mult: operator.mul}
UNARY = {ast.USub: operator.neg, ast.UAdd: operator.pos, ast.Invert: operator.invert}


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def join_continuations(text):
    return re.sub(r"\\\n", " ", text)


def evaluate(expression, known):
    """The integer value of a C constant expression, or None."""
    expression = BRL_VALUE.sub(r"(\1)", expression)
    expression = CAST.sub("", expression)
    expression = re.sub(r"\b(0[xX][0-9A-Fa-f]+|[0-9]+)[uUlL]*\b", r"\1", expression).strip()
    if not expression:
        return None
    try:
        tree = ast.parse(expression, mode="eval")
    except SyntaxError:
        return None

    def walk(node):
        if isinstance(node, ast.Expression):
            return walk(node.body)
        if isinstance(node, ast.Constant) and isinstance(node.value, int):
            return node.value
        if isinstance(node, ast.Name):
            if node.id not in known:
                raise KeyError(node.id)
            return known[node.id]
        if isinstance(node, ast.BinOp) and type(node.op) in BINARY:
            return BINARY[type(node.op)](walk(node.left), walk(node.right))
        if isinstance(node, ast.UnaryOp) and type(node.op) in UNARY:
            return UNARY[type(node.op)](walk(node.operand))
        raise ValueError(ast.dump(node))

    try:
        return walk(tree)
    except (KeyError, ValueError):
        return None


def constants(paths):
    """(name, value, header) in the headers' order."""
    known = {}
    order = []

    def add(name, value, header):
        if value < -(1 << 31) or value >= (1 << 32):
            sys.exit(f"{header}: {name} = {value} does not fit 32 bits")
        if value >= (1 << 31):
            value -= 1 << 32
        if name in known:
            if known[name] != value:
                sys.exit(f"{header}: {name} has two values")
            return
        known[name] = value
        order.append((name, value, header))

    for path in paths:
        with open(path, encoding="utf-8") as f:
            text = join_continuations(strip_comments(f.read()))
        header = path.replace("\\", "/").split("/include/")[-1]
        in_enum = False
        previous = -1
        for line in text.splitlines():
            if not in_enum:
                define = DEFINE.match(line)
                if define:
                    name, function_like, body = define.groups()
                    if function_like or SKIPPED.match(name):
                        continue
                    value = evaluate(body, known)
                    if value is not None:
                        add(name, value, header)
                    continue
                if ENUM_START.search(line):
                    in_enum = True
                    previous = -1
                    line = line[ENUM_START.search(line).end():]
                else:
                    continue
            if "}" in line:
                in_enum = False
                line = line[: line.index("}")]
            for part in line.split(","):
                if not part.strip():
                    continue
                enumerator = ENUMERATOR.match(part)
                if not enumerator:
                    sys.exit(f"{header}: cannot read enumerator '{part.strip()}'")
                name, body = enumerator.groups()
                value = previous + 1 if body is None else evaluate(body, known)
                if value is None:
                    sys.exit(f"{header}: cannot work out {name} = {body}")
                previous = value
                if not SKIPPED.match(name):
                    add(name, value, header)
    return order


def java_source(order):
    lines = [
        "// Generated by scripts/gen_java_constants.py from the C headers: do not edit.",
        f"package {PACKAGE};",
        "",
        "/** The constants of the C headers, under the same names and with the same values. */",
        f"public interface {INTERFACE} {{",
    ]
    header = None
    for name, value, origin in order:
        if origin != header:
            header = origin
            lines.append("")
            lines.append(f"    // {origin}")
        literal = f"0x{value & 0xFFFFFFFF:X}" if value < 0 or value > 9 else str(value)
        lines.append(f"    int {name} = {literal};")
    lines.append("}")
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    output, headers = argv[1], argv[2:]
    order = constants(headers)
    if not order:
        sys.exit("no constants found")
    source = java_source(order)
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == source:
                return 0
    except OSError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(source)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
