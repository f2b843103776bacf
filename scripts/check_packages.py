#!/usr/bin/env python3
"""Builds the release packages with CPack and checks what they hold.

Linux (build dir, default build/): lintian finds no error and no warning in the .deb
and its -dbgsym .ddeb;
the .deb and the .tar.gz hold exactly the files of tests/packaging/deb.txt and tgz.txt;
the .deb's control fields, copyright, changelog and stripped programs are right, its
-dbgsym .ddeb holds their debug symbols; each manual page is found by `man` in the
installed tree, renders without a warning and agrees with the program's --help (every
option and command word it prints, and for updater and updater-station no other option); `cmake --install --prefix <tmp>` installs exactly install.txt with a
binary that runs.
Windows (default build-win/): the ZIP holds exactly zip.txt, each program is the
build's, stripped, a 64-bit console program that needs no DLL beyond Windows' own and carries
a version resource with the project's version (read by pe_resources.py).
Every shipped document is compared byte for byte with its source.

usage: scripts/check_packages.py [--linux DIR] [--windows DIR] [--no-build]
(both builds when neither is given; each is brought up to date first unless --no-build)
"""
import argparse
import gzip
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

import pe_resources

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LISTS = os.path.join(ROOT, "tests", "packaging")
DOCS = {  # shipped name -> source
    "Updater.ini": "docs/Updater.ini.example",
    "user-guide.md": "docs/user-guide.md",
    "run-record.md": "docs/run-record.md",
    "run-record.schema.json": "docs/run-record.schema.json",
    "README.md": "packaging/README.md",
    "60-cp210x-updater.rules": "packaging/udev/60-cp210x-updater.rules",
    "LICENSE.txt": "LICENSE",
    "CP210xRuntime.txt": "packaging/windows/CP210xRuntime.txt",
}
STATION = "updater-station"
# What Windows itself provides; anything else (a MinGW runtime DLL, or the bridge's
# runtime, which is loaded at run time when present) must not be an import.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ws2_32.dll",
               "shell32.dll", "ucrtbase.dll", "ntdll.dll", "bcrypt.dll", "setupapi.dll",
               "cfgmgr32.dll"}

failures = []
BUILD = True  # --no-build: package what is built (ctest, where tests use the binaries)


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)
    return ok


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, **kw).stdout


def cache_value(build_dir, name):
    """A variable of the build's CMakeCache.txt."""
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    raise KeyError(name)


def expected(name, version):
    """A list of tests/packaging; "@VERSION@" in it stands for the project's version."""
    with open(os.path.join(LISTS, name), encoding="utf-8") as f:
        return sorted(line.strip().replace("@VERSION@", version) for line in f if line.strip())


def source(name):
    with open(os.path.join(ROOT, DOCS[name]), "rb") as f:
        return f.read()


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def same_list(got, list_name, version, what):
    want = expected(list_name, version)
    got = sorted(got)
    if not check(got == want, "%s holds the files of %s" % (what, list_name)):
        print("  missing: %s\n  unexpected: %s" % (sorted(set(want) - set(got)), sorted(set(got) - set(want))))


def same_docs(read, paths, what):
    """Every shipped document equals its source."""
    for path in paths:
        name = os.path.basename(path)
        if name in DOCS:
            check(read(path) == source(name), "%s: %s equals %s" % (what, path, DOCS[name]))


# MinGW's strip writes the current time into a PE header; with one time for the whole
# check, the packaged programs and the check's own stripped copies agree whenever each
# is made.
STRIP_ENV = dict(os.environ, SOURCE_DATE_EPOCH=os.environ.get("SOURCE_DATE_EPOCH", str(int(time.time()))))


def make_packages(build_dir, out_dir, targets):
    if BUILD:
        run(["cmake", "--build", build_dir, "--target"] + targets)
    run(["cpack", "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", out_dir], env=STRIP_ENV)


# --- lintian ------------------------------------------------------------------------

def lintian_findings(deb):
    """The error and warning lines lintian reports on a package, and its exit status."""
    r = subprocess.run(["lintian", "--fail-on", "error,warning", deb],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines = r.stdout.decode("utf-8", "replace").splitlines()
    return [line for line in lines if line[:2] in ("E:", "W:")], r.returncode


def check_lintian(deb):
    found, status = lintian_findings(deb)
    for line in found:
        print("  " + line)
    check(not found and status == 0,
          "lintian: no error and no warning in %s (status %d)" % (os.path.basename(deb), status))


# --- ELF and the debug symbols --------------------------------------------------------

def build_id(path):
    text = run(["readelf", "-n", path], env=dict(os.environ, LC_ALL="C"), stderr=subprocess.DEVNULL).decode()
    m = re.search(r"Build ID: ([0-9a-f]+)", text)
    return m.group(1) if m else None


def elf_sections(path):
    text = run(["readelf", "-SW", path], env=dict(os.environ, LC_ALL="C"), stderr=subprocess.DEVNULL).decode()
    return set(re.findall(r"\]\s+(\.\S+)", text))


def check_stripped(path, build_binary, what):
    sections = elf_sections(path)
    check(".symtab" not in sections and not any(s.startswith(".debug_") for s in sections),
          "%s is stripped (no .symtab, no .debug_*)" % what)
    want = build_id(build_binary)
    check(want is not None and build_id(path) == want, "%s is the build's program (build ID %s)" % (what, want))
    return want


# --- manual pages --------------------------------------------------------------------

def help_text(program):
    """What `program --help` prints (both streams), and its exit status."""
    with tempfile.TemporaryDirectory() as empty:
        r = subprocess.run([program, "--help"], cwd=empty, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return (r.stdout + r.stderr).decode("latin-1"), r.returncode


OPTION_NAME = r"(?<![\w-])--[a-z][a-z0-9-]*[a-z0-9]"


def help_words(text):
    """The options ("--port") and command words of a help text: a command word leads an
    indented line ("  STATUS ...") or stands beside a "|" ("DEVICE1|DEVICE5")."""
    options = set(re.findall(OPTION_NAME, text))
    commands = set(re.findall(r"^\s+([A-Z][A-Z0-9]{2,})\b", text, re.M))
    commands |= set(re.findall(r"\b([A-Z][A-Z0-9]{2,})(?=\|)", text))
    commands |= set(re.findall(r"(?<=\|)([A-Z][A-Z0-9]{2,})\b", text))
    return options, commands


def render_page(man_dir, name):
    """`man` run on the installed tree, as a user's `man NAME` would find the page."""
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat")
    r = subprocess.run(["man", "--warnings", "-M", man_dir, "1", name], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


# Whether a program's --help is the whole list of its options (the page names exactly
# those) or a summary (the page names at least those).
HELP_IS_COMPLETE = {"updater": True, STATION: True, "cardsim": True}


def defined_options(page):
    """The options a rendered page defines: those of the item lines of its OPTIONS
    section (indented by 7 columns, where the descriptions are indented further)."""
    section = re.search(r"^OPTIONS\n(.*?)(?=^\S|\Z)", page, re.M | re.S)
    terms = re.findall(r"^ {7}(--.*)$", section.group(1), re.M) if section else []
    return set(re.findall(OPTION_NAME, "\n".join(terms)))


def page_problems(page, help, complete):
    """How a rendered page departs from a program's --help text: the options and command
    words of the help that the page lacks, and, when the help is the whole list, the
    options the page defines beyond it."""
    # A long option name may be broken after one of its hyphens at a line end.
    page = re.sub(r"-\n\s+", "-", page)
    options, commands = help_words(help)
    text_options = set(re.findall(OPTION_NAME, page))
    problems = ["missing " + w for w in sorted(options - text_options)]
    problems += ["missing " + w for w in sorted(commands) if not re.search(r"\b%s\b" % w, page)]
    if complete:
        problems += ["not in --help: " + w for w in sorted(defined_options(page) - options)]
    sections = ["SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES", "EXAMPLES"] + (["OPTIONS"] if options else [])
    problems += ["no section " + s for s in sections if not re.search(r"^%s$" % s, page, re.M)]
    return problems


def check_manual_page(man_dir, name, program):
    status, page, warnings = render_page(man_dir, name)
    if not check(status == 0 and page, "man %s shows the installed page (status %d)" % (name, status)):
        return
    check(not warnings.strip(), "man %s renders without a warning%s" % (name, (": " + warnings.strip()[:300]) if warnings.strip() else ""))
    check(re.search(r"^NAME\n\s+%s - \S" % re.escape(name), page, re.M) is not None, "man %s: its NAME line" % name)
    problems = page_problems(page, help_text(program)[0], HELP_IS_COMPLETE[name])
    check(not problems, "man %s agrees with %s --help%s" %
          (name, name, (": %s (packaging/man/%s.1.scd)" % ("; ".join(problems), name)) if problems else ""))


# --- Debian package ------------------------------------------------------------------

def deb_fields(path, names):
    return {k: run(["dpkg-deb", "-f", path, k]).decode().strip() for k in names}


def check_copyright(text):
    license_text = read_file(os.path.join(ROOT, "LICENSE")).decode()
    holder = re.search(r"^Copyright \(c\) (\d+) (.+)$", license_text, re.M)
    body = license_text[holder.end():].strip() if holder else ""
    check(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
          "copyright is in the machine-readable format")
    check(holder is not None and ("\nCopyright: %s %s\n" % holder.groups()) in text,
          "copyright names the holder of LICENSE")
    paragraphs = text.split("\n\n")
    standalone = [p for p in paragraphs if p.startswith("License: Expat\n")]
    shipped = ""
    if standalone:
        lines = standalone[0].split("\n")[1:]
        shipped = "\n".join("" if line == " ." else line[1:] for line in lines).strip()
    check(body and shipped == body, "copyright holds the licence text of LICENSE")


def check_changelog(data, version):
    with tempfile.NamedTemporaryFile(suffix=".changelog") as f:
        f.write(gzip.decompress(data))
        f.flush()
        got = run(["dpkg-parsechangelog", "-l", f.name, "-S", "Version"]).decode().strip()
    check(got == version, "changelog.gz: its last entry is version %s (%s)" % (version, got))


def check_deb(path, build_dir, version):
    check_lintian(path)
    listing = run(["dpkg-deb", "-c", path]).decode()
    files, modes = [], {}
    for line in listing.splitlines():
        fields = line.split()
        if fields and fields[0].startswith("-"):
            files.append(fields[-1])
            modes[fields[-1]] = fields[0]
    same_list(files, "deb.txt", version, os.path.basename(path))
    for f in files:
        want = "-rwxr-xr-x" if "/bin/" in f else "-rw-r--r--"
        check(modes[f] == want, "%s is %s in the .deb" % (f, want))
    fields = deb_fields(path, ("Package", "Version", "Architecture", "Depends", "Maintainer", "Description"))
    check(fields["Package"] == "updater" and fields["Version"] == version,
          ".deb is updater %s (%s %s)" % (version, fields["Package"], fields["Version"]))
    check(fields["Architecture"] == run(["dpkg", "--print-architecture"]).decode().strip(),
          ".deb architecture is this machine's (%s)" % fields["Architecture"])
    check("libusb-1.0-0" in fields["Depends"], ".deb depends on libusb-1.0-0 (%s)" % fields["Depends"])
    maintainer = cache_value(build_dir, "UPDATER_MAINTAINER")
    check(fields["Maintainer"] == maintainer, ".deb maintainer is UPDATER_MAINTAINER (%s)" % fields["Maintainer"])
    extended = fields["Description"].split("\n")[1:]
    check(len(extended) >= 3, ".deb has an extended description (%d lines)" % len(extended))
    programs = ["updater", "cardsim", STATION]
    ids = {}
    with tempfile.TemporaryDirectory() as d:
        run(["dpkg-deb", "-x", path, d])

        def read(p):
            return read_file(os.path.join(d, p))
        same_docs(read, files, ".deb")
        for binary in programs:
            ids[binary] = check_stripped(os.path.join(d, "usr/bin", binary), os.path.join(build_dir, binary),
                                         ".deb: /usr/bin/" + binary)
        check_copyright(read("./usr/share/doc/updater/copyright").decode())
        check_changelog(read("./usr/share/doc/updater/changelog.gz"), version)
        for binary in programs:
            check_manual_page(os.path.join(d, "usr/share/man"), binary, os.path.join(d, "usr/bin", binary))
    return ids


def check_ddeb(path, ids):
    """The -dbgsym package holds the debug symbols of each program, by build ID."""
    check_lintian(path)
    listing = run(["dpkg-deb", "-c", path]).decode()
    for binary, bid in ids.items():
        want = "./usr/lib/debug/.build-id/%s/%s.debug" % (bid[:2], bid[2:]) if bid else "?"
        check(want in listing, "%s holds the debug symbols of %s (%s)" % (os.path.basename(path), binary, want))
    with tempfile.TemporaryDirectory() as d:
        run(["dpkg-deb", "-x", path, d])
        for binary, bid in ids.items():
            debug = os.path.join(d, "usr/lib/debug/.build-id/%s/%s.debug" % (bid[:2], bid[2:])) if bid else ""
            if os.path.isfile(debug):
                check(".debug_info" in elf_sections(debug) and build_id(debug) == bid,
                      "the debug file of %s has .debug_info and its build ID" % binary)


def check_tgz(path, build_dir, version):
    with tarfile.open(path) as t, tempfile.TemporaryDirectory() as d:
        members = [m for m in t.getmembers() if m.isfile()]
        same_list([m.name for m in members], "tgz.txt", version, os.path.basename(path))
        same_docs(lambda p: t.extractfile(p).read(), [m.name for m in members], ".tar.gz")
        for m in members:
            if "/bin/" in m.name:
                t.extract(m, d)
                check_stripped(os.path.join(d, m.name), os.path.join(build_dir, os.path.basename(m.name)),
                               ".tar.gz: " + m.name)


def check_install(build_dir, version):
    with tempfile.TemporaryDirectory() as prefix:
        run(["cmake", "--install", build_dir, "--prefix", prefix])
        files = []
        for base, _, names in os.walk(prefix):
            files += [os.path.relpath(os.path.join(base, n), prefix) for n in names]
        same_list(files, "install.txt", version, "cmake --install")
        same_docs(lambda p: read_file(os.path.join(prefix, p)), files, "cmake --install")
        # The installed program finds its libraries and runs: without Updater.ini it
        # stops at the port lookup and fails.
        with tempfile.TemporaryDirectory() as empty:
            r = subprocess.run([os.path.join(prefix, "bin", "updater")], cwd=empty, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        out = r.stdout.decode("latin-1")
        check(r.returncode == 1 and out.startswith("\nUnable to get the comport from the ini file.\n")
              and out.endswith("Press any key to continue . . . "),
              "the installed updater runs (status %d, printed %r)" % (r.returncode, out))


# --- Windows programs ----------------------------------------------------------------

def imported_dlls(exe_path):
    for tool in ("x86_64-w64-mingw32-objdump", "objdump"):
        try:
            text = run([tool, "-p", exe_path], stderr=subprocess.DEVNULL).decode()
        except (OSError, subprocess.CalledProcessError):
            continue
        return sorted({line.split(":", 1)[1].strip().lower() for line in text.splitlines()
                       if line.strip().startswith("DLL Name:")})
    return None


def version_quad(version):
    parts = [int(p) for p in version.split(".")]
    return tuple((parts + [0, 0, 0, 0])[:4])


def version_problems(exe, file_name, version):
    """What is wrong with a program's version resource; empty when nothing is."""
    info = pe_resources.version_resource(exe)
    if info is None:
        return ["no version resource"]
    want = {"FileVersion#": version_quad(version), "ProductVersion#": version_quad(version),
            "FileVersion": version, "ProductVersion": version, "ProductName": "Updater",
            "OriginalFilename": file_name}
    problems = ["%s is %r, not %r" % (k, info.get(k), v) for k, v in want.items() if info.get(k) != v]
    if not info.get("FileDescription"):
        problems.append("no FileDescription")
    return problems


def stripped_copy(build_dir, name):
    """The build's program as the build's strip tool leaves it."""
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, name)
        run([cache_value(build_dir, "CMAKE_STRIP"), "-o", out, os.path.join(build_dir, name)], env=STRIP_ENV)
        return read_file(out)


def check_program(exe, build_dir, name):
    check(pe_resources.unstamped(exe) == pe_resources.unstamped(stripped_copy(build_dir, name)),
          ".zip: %s is the build's, stripped" % name)
    parts = pe_resources.debug_parts(exe) if len(exe) > 0x40 else ["no program"]
    check(not parts, "%s holds no symbols and no debug sections%s" % (name, (": " + ", ".join(parts)) if parts else ""))
    machine, subsystem = pe_resources.machine_and_subsystem(exe) if len(exe) > 0x40 else (None, None)
    check(machine == 0x8664 and subsystem == 3, "%s is an x86-64 console program" % name)
    dlls = imported_dlls(os.path.join(build_dir, name))
    check(dlls is not None and set(dlls) <= SYSTEM_DLLS, "%s imports only Windows DLLs (%s)" % (name, dlls))
    version = cache_value(build_dir, "CMAKE_PROJECT_VERSION")
    problems = version_problems(exe, name, version) if exe else ["no program"]
    check(not problems, "%s has the version resource of %s%s" % (name, version, (": " + "; ".join(problems)) if problems else ""))


def check_zip(path, build_dir, version):
    with zipfile.ZipFile(path) as z:
        files = [n for n in z.namelist() if not n.endswith("/")]
        same_list(files, "zip.txt", version, os.path.basename(path))
        same_docs(z.read, files, ".zip")
        programs = ["Updater.exe", STATION + ".exe"]
        for name in programs:
            check_program(z.read(name) if name in files else b"", build_dir, name)


# --- the two builds ------------------------------------------------------------------

def check_linux(build_dir):
    version = cache_value(build_dir, "CMAKE_PROJECT_VERSION")
    with tempfile.TemporaryDirectory() as out:
        make_packages(build_dir, out, ["all"])
        stem = os.path.join(out, "updater-%s-linux-amd64" % version)
        ids = {}
        if check(os.path.isfile(stem + ".deb"), "cpack made %s.deb" % os.path.basename(stem)):
            ids = check_deb(stem + ".deb", build_dir, version)
        if check(os.path.isfile(stem + "-dbgsym.ddeb"), "cpack made %s-dbgsym.ddeb" % os.path.basename(stem)):
            check_ddeb(stem + "-dbgsym.ddeb", ids)
        if check(os.path.isfile(stem + ".tar.gz"), "cpack made %s.tar.gz" % os.path.basename(stem)):
            check_tgz(stem + ".tar.gz", build_dir, version)
    check_install(build_dir, version)


def check_windows(build_dir):
    version = cache_value(build_dir, "CMAKE_PROJECT_VERSION")
    with tempfile.TemporaryDirectory() as out:
        make_packages(build_dir, out, ["all"])
        path = os.path.join(out, "Updater-%s-win64.zip" % version)
        if check(os.path.isfile(path), "cpack made %s" % os.path.basename(path)):
            check_zip(path, build_dir, version)


def main():
    parser = argparse.ArgumentParser(description="Builds and checks the release packages.")
    parser.add_argument("--linux", metavar="DIR", help="Linux build directory")
    parser.add_argument("--windows", metavar="DIR", help="Windows build directory")
    parser.add_argument("--no-build", action="store_true", help="package the build as it is")
    args = parser.parse_args()
    global BUILD
    BUILD = not args.no_build
    if not args.linux and not args.windows:
        args.linux, args.windows = os.path.join(ROOT, "build"), os.path.join(ROOT, "build-win")
    try:
        if args.linux:
            check_linux(os.path.abspath(args.linux))
        if args.windows:
            check_windows(os.path.abspath(args.windows))
    except subprocess.CalledProcessError as e:
        sys.stdout.write((e.stdout or b"").decode("utf-8", "replace")[-3000:])
        check(False, "%s exited with %d" % (" ".join(e.cmd), e.returncode))
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("packages ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
