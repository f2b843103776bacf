#!/usr/bin/env python3
"""The package checks fail on what they exist to catch: a .deb that lintian faults
(an error or only a warning), a manual page that departs from its program's --help, and a
Windows program without its version resource or with another version in it.

usage: check_packages_test.py (--linux BUILD_DIR | --windows BUILD_DIR)
"""
import contextlib
import glob
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import check_packages as checks  # noqa: E402
import pe_resources  # noqa: E402

BUILD_DIR = None


def failures_of(call, *args):
    """The checks that `call` failed, and what it printed."""
    before = len(checks.failures)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        call(*args)
    failed = checks.failures[before:]
    del checks.failures[before:]
    return failed, out.getvalue()


def md5(path):
    return subprocess.run(["md5sum", path], check=True, stdout=subprocess.PIPE).stdout.split()[0].decode()


def repack(deb, out, remove=(), replace=None):
    """A copy of a .deb without the files `remove`, or with one file replaced, with its
    md5sums kept right so that only the change itself is a fault."""
    tree = out + ".tree"
    subprocess.run(["dpkg-deb", "-R", deb, tree], check=True)
    changed = set(remove)
    for path in remove:
        os.remove(os.path.join(tree, path))
    if replace:
        path, source = replace
        shutil.copyfile(source, os.path.join(tree, path))
        changed.add(path)
    sums = os.path.join(tree, "DEBIAN", "md5sums")
    with open(sums) as f:
        lines = [line for line in f if line.split()[1] not in changed]
    if replace:
        lines.append("%s  %s\n" % (md5(os.path.join(tree, replace[0])), replace[0]))
    with open(sums, "w") as f:
        f.writelines(lines)
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", tree, out], check=True, stdout=subprocess.DEVNULL)
    return out


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp()
        subprocess.run(["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-G", "DEB",
                        "-B", cls.scratch], check=True, stdout=subprocess.DEVNULL)
        version = checks.cache_value(BUILD_DIR, "CMAKE_PROJECT_VERSION")
        cls.deb = os.path.join(cls.scratch, "updater-%s-linux-amd64.deb" % version)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def test_lintian_faults_fail_the_check(self):
        cases = [
            # (name, repack arguments, the lintian line expected)
            ("good", None, None),
            ("no copyright", {"remove": ["usr/share/doc/updater/copyright"]}, "E: updater: no-copyright-file"),
            ("no manual page", {"remove": ["usr/share/man/man1/updater.1.gz"]},
             "W: updater: no-manual-page [usr/bin/updater]"),
            ("unstripped program", {"replace": ("usr/bin/updater", os.path.join(BUILD_DIR, "updater"))},
             "E: updater: unstripped-binary-or-object [usr/bin/updater]"),
            ("no changelog", {"remove": ["usr/share/doc/updater/changelog.gz"]}, "E: updater: no-changelog"),
        ]
        for name, change, line in cases:
            with self.subTest(name):
                deb = self.deb if change is None else repack(self.deb, os.path.join(self.scratch, name + ".deb"),
                                                             **change)
                failed, printed = failures_of(checks.check_lintian, deb)
                if line is None:
                    self.assertEqual([], failed, printed)
                else:
                    self.assertEqual(1, len(failed), printed)
                    self.assertIn(line, printed)

    def test_only_a_warning_fails_the_check(self):
        deb = repack(self.deb, os.path.join(self.scratch, "warning.deb"),
                     remove=["usr/share/man/man1/cardsim.1.gz"])
        found, status = checks.lintian_findings(deb)
        self.assertEqual(["W: updater: no-manual-page [usr/bin/cardsim]"], found)
        failed, _ = failures_of(checks.check_lintian, deb)
        self.assertEqual(1, len(failed))


def rendered_page(items, commands="VERIFY DEVICE1|DEVICE5, STATUS"):
    """A page as `man` shows it, with `items` as its OPTIONS section (none when None)."""
    options = "" if items is None else "OPTIONS\n" + items
    return ("NAME\n       updater - check\nSYNOPSIS\n       updater [OPTION]... [COMMAND [ARGUMENT]]\n"
            "DESCRIPTION\n       Run by updater-station --jobs 2 as well.\n" + options +
            "COMMANDS\n       %s\nEXIT STATUS\n       0      Success.\nFILES\n       Updater.ini\n"
            "EXAMPLES\n       updater --list-\n       ports\n" % commands)


class ManualPageAgainstHelp(unittest.TestCase):
    HELP = ("Usage: updater [OPTION]... [COMMAND [ARGUMENT]]\n"
            "  --help            Show the options\n"
            "  --list-ports      List the ports\n"
            "Commands:\n  VERIFY DEVICE1|DEVICE5\n  STATUS\n")
    ITEMS = "       --help\n              Show the options.\n       --list-ports\n              List.\n"

    def test_cases(self):
        port = "       --port NAME\n              Use the port NAME.\n"
        cases = [
            # (name, page, help is the whole list, problems)
            ("agrees; other programs' options in prose", rendered_page(self.ITEMS), True, []),
            ("an option only broken at its hyphen", rendered_page("       --help\n              Show.\n"), True, []),
            ("an option of --help missing", rendered_page(self.ITEMS.replace("--help", "-h")), True,
             ["missing --help"]),
            ("a command word missing", rendered_page(self.ITEMS, "DEVICE1|DEVICE5, STATUS"), True, ["missing VERIFY"]),
            ("a device word missing", rendered_page(self.ITEMS, "VERIFY DEVICE1, STATUS"), True, ["missing DEVICE5"]),
            ("an option --help does not print", rendered_page(self.ITEMS + port), True, ["not in --help: --port"]),
            ("a summary help allows more", rendered_page(self.ITEMS + port), False, []),
            ("no OPTIONS section", rendered_page(None), True,
             ["missing --help", "no section OPTIONS"]),
        ]
        for name, page, complete, problems in cases:
            with self.subTest(name):
                self.assertEqual(problems, checks.page_problems(page, self.HELP, complete))

    def test_a_program_without_options_has_none_in_its_page(self):
        no_help = "\nUnable to get the comport from the ini file.\n"
        self.assertEqual([], checks.page_problems(rendered_page(None), no_help, True))
        self.assertEqual(["not in --help: --port"],
                         checks.page_problems(rendered_page("       --port NAME\n              Use.\n"), no_help, True))


def patched(exe, old, new, after):
    """exe with the first `old` behind the first `after` replaced by `new`."""
    start = exe.index(after)
    at = exe.index(old, start)
    return exe[:at] + new + exe[at + len(old):]


class WindowsVersionResource(unittest.TestCase):
    def setUp(self):
        self.version = checks.cache_value(BUILD_DIR, "CMAKE_PROJECT_VERSION")
        with open(os.path.join(BUILD_DIR, "Updater.exe"), "rb") as f:
            self.exe = f.read()

    def test_the_programs_resources_read_back(self):
        for name, description in [("Updater.exe", "Firmware updater for video converter cards"),
                                  ("updater-station.exe", "Updates a bench of video converter cards at once")]:
            with self.subTest(name), open(os.path.join(BUILD_DIR, name), "rb") as f:
                info = pe_resources.version_resource(f.read())
                self.assertEqual(checks.version_quad(self.version), info["FileVersion#"])
                self.assertEqual(checks.version_quad(self.version), info["ProductVersion#"])
                self.assertEqual(self.version, info["FileVersion"])
                self.assertEqual(self.version, info["ProductVersion"])
                self.assertEqual("Updater", info["ProductName"])
                self.assertEqual(name, info["OriginalFilename"])
                self.assertEqual(description, info["FileDescription"])

    def test_faults_are_found(self):
        wide = self.version.encode("utf-16-le")
        other = checks.version_quad(self.version)
        other = other[:1] + (other[1] + 1,) + other[2:]
        fixed = struct.pack("<I", pe_resources.FIXED_SIGNATURE)
        bumped_ms = struct.pack("<I", (other[0] << 16) | other[1])
        at = self.exe.index(fixed)  # VS_FIXEDFILEINFO: signature, struct version, file version
        no_resource = sorted(glob.glob(os.path.join(BUILD_DIR, "tests", "*", "*.exe")))
        self.assertTrue(no_resource, "no test program to stand for a program without a resource")
        with open(no_resource[0], "rb") as f:
            plain = f.read()
        cases = [
            ("good", self.exe, []),
            ("no resource", plain, ["no version resource"]),
            ("another product version text",
             patched(self.exe, wide, "9.99".encode("utf-16-le")[:len(wide)], "ProductVersion\0".encode("utf-16-le")),
             ["ProductVersion is %r, not %r" % ("9.99"[:len(self.version)], self.version)]),
            ("another fixed file version", self.exe[:at + 8] + bumped_ms + self.exe[at + 12:],
             ["FileVersion# is %r, not %r" % (other, checks.version_quad(self.version))]),
        ]
        for name, exe, problems in cases:
            with self.subTest(name):
                self.assertEqual(problems, checks.version_problems(exe, "Updater.exe", self.version))


def main():
    global BUILD_DIR
    if len(sys.argv) != 3 or sys.argv[1] not in ("--linux", "--windows"):
        print(__doc__)
        return 2
    BUILD_DIR = os.path.abspath(sys.argv[2])
    case = DebianPackage if sys.argv[1] == "--linux" else WindowsVersionResource
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(c)
                               for c in (case, ManualPageAgainstHelp))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
