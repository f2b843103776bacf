#!/usr/bin/env python3
"""Every console text of the updater has a row in the user guide's troubleshooting tables.

usage: check_guide_messages.py ROOT

A console text is a string literal given to ConsoleWrite, ConsolePrintf, ConsoleErrorf
or Formatted, or to a function of the same file that passes its text parameter on to
one of them (RefuseAnswer("Request timeout.\n")), returned by a function (when it
holds a blank), or beginning with a line feed, in every source folder of the updater. It is found in the guide when its longest fixed part (format
directives and escapes cut it into parts; runs of digits and of blanks compare as one)
appears in the first column of a table under a "Troubleshooting" heading (or one of its
subheadings).
"""
import os
import re
import sys

FOLDERS = ["app", "config", "core", "link", "micro", "fpga_edid", "record", "vxp", "journal"]
PRINTERS = ["ConsoleWrite", "ConsolePrintf", "ConsoleErrorf", "Formatted"]
# A function that takes a text and prints it: its name, its text parameter.
FORWARDER = re.compile(r'\b(\w+)\s*\((?:[^()]*,\s*)?const\s+char\s*\*\s*(\w+)\s*(?:,[^()]*)?\)\s*(?:const\s*)?\{')
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
STRINGS = r'(?:"(?:[^"\\\n]|\\.)*"\s*)+'
def uses(printers):
    return re.compile(r'(?:\b(?:' + "|".join(printers) + r')\s*\(|\breturn\s+)\s*(' + STRINGS + ')')


def forwarders(source):
    """The functions of `source` that hand their text parameter to a printer."""
    names = []
    for m in FORWARDER.finditer(source):
        body = source[m.end():source.find("\n}", m.end())]
        # The parameter is the text itself, not a value filled into another text.
        printed = r'\b(?:' + "|".join(PRINTERS) + r')\s*\(\s*' + re.escape(m.group(2)) + r'\b'
        if re.search(printed, body):
            names.append(m.group(1))
    return names
CUT = re.compile(r'%[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:ll|l|h)?[diouxXcsf]|\\[nrt"\\]|%%')


def without_comments(text):
    text = re.sub(r'//[^\n]*', '', text)
    return re.sub(r'/\*.*?\*/', '', text, flags=re.S)


def console_texts(root):
    texts = {}
    for folder in FOLDERS:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(os.path.join(root, path), encoding="utf-8") as f:
                source = without_comments(f.read())
            found = []
            for m in uses(PRINTERS + forwarders(source)).finditer(source):
                text = "".join(LITERAL.findall(m.group(1)))
                # A returned word without a blank is a name, not a message.
                if not m.group(0).startswith("return") or " " in text:
                    found.append(text)
            for m in re.finditer(STRINGS, source):
                text = "".join(LITERAL.findall(m.group(0)))
                if text.startswith("\\n"):
                    found.append(text)
            for text in found:
                texts.setdefault(text, path)
    return texts


def normal(text):
    return re.sub(r"\d+", "N", re.sub(r"\s+", " ", text)).strip()


def key_part(text):
    """The longest fixed part, or None when no part holds three letters."""
    parts = [normal(p) for p in CUT.split(text)]
    parts = [p for p in parts if len(re.findall(r"[A-Za-z]", p)) >= 3]
    return max(parts, key=len) if parts else None


def guide_rows(path):
    rows, inside, top = [], False, 0
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                level = len(line) - len(line.lstrip("#"))
                if "Troubleshooting" in line:
                    inside, top = True, level
                elif inside and level <= top:
                    inside = False
            elif inside and line.startswith("|") and not line.startswith("|---"):
                cell = line.split("|")[1]
                rows.append(normal(cell.replace("`", "")))
    return rows


def main(argv):
    root = argv[1]
    rows = guide_rows(os.path.join(root, "docs", "user-guide.md"))
    missing = []
    for text, path in console_texts(root).items():
        part = key_part(text)
        if part and not any(part in row for row in rows):
            missing.append("%s: %r (looked for %r)" % (path, text, part))
    for line in sorted(missing):
        print("no troubleshooting row: " + line)
    if not rows:
        print("docs/user-guide.md has no troubleshooting table")
    return 1 if missing or not rows else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
