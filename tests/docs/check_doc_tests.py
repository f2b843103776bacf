#!/usr/bin/env python3
"""Every test a document names exists: a renamed or removed test must take its
document along.

usage: check_doc_tests.py ROOT DOC... -- TEST_PROGRAM...
Names are `Suite.Test`, `Suite.*`, `Prefix/Suite.*` or any fnmatch pattern of them
(matched against the test programs' --gtest_list_tests), and
`tests/<dir>/<file>.py` or `tests/<dir>/<file>.py::test_name`.
"""
import fnmatch
import os
import re
import subprocess
import sys

GTEST_REF = re.compile(r"^[A-Z][A-Za-z0-9]*(/[A-Z][A-Za-z0-9]*)?(\.[A-Z*][A-Za-z0-9_*]*|\*)$")
PY_REF = re.compile(r"^(tests/[\w/]+\.py)(::(\w+))?$")


def listed_tests(program):
    out = subprocess.run([program, "--gtest_list_tests"], check=True, capture_output=True,
                         text=True).stdout
    names, suite = [], None
    for line in out.splitlines():
        line = line.split("  #")[0].rstrip()
        if not line:
            continue
        if not line.startswith(" "):
            suite = line.rstrip(".")
        else:
            names.append(suite + "." + line.strip().split("/")[0])
    return names


def references(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for chunk in re.findall(r"`([^`\n]+)`", text):
        if GTEST_REF.match(chunk) or PY_REF.match(chunk):
            yield chunk


def main(argv):
    split = argv.index("--")
    root, docs, programs = argv[1], argv[2:split], argv[split + 1:]
    tests = [name for p in programs for name in listed_tests(p)]
    missing = []
    for doc in docs:
        count = 0
        for ref in references(doc):
            count += 1
            py = PY_REF.match(ref)
            if py:
                source = os.path.join(root, py.group(1))
                ok = os.path.isfile(source)
                if ok and py.group(3):
                    with open(source, encoding="utf-8") as f:
                        ok = re.search(r"def " + py.group(3) + r"\(", f.read()) is not None
            else:
                ok = any(fnmatch.fnmatchcase(t, ref) for t in tests)
            if not ok:
                missing.append(f"{os.path.relpath(doc, root)}: {ref}")
        if count == 0:
            missing.append(f"{os.path.relpath(doc, root)}: names no test")
    for m in missing:
        print("no such test:", m)
    print(f"{len(tests)} tests listed, {len(missing)} references missing")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
