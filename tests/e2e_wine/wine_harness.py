"""Runs Updater.exe under wine against the Linux simulated card.

The card's pseudo-terminal becomes a COM port of the wine prefix through a link in
its dosdevices folder; the bridge calls reach the card through the stand-in
CP210xRuntime.dll, which relays them to cardsim's loopback TCP sidecar.
"""
import os
import shutil
import socket
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

SKIPPED = 77  # ctest's SKIP_RETURN_CODE for these tests

WINE = os.environ.get("WINE", "wine")
UPDATER_EXE = os.environ.get("UPDATER_EXE", "")
RELAY_DLL = os.environ.get("RELAY_DLL", "")
CARDSIM_LINUX_BIN = os.environ.get("CARDSIM_LINUX_BIN", "")
PROMPT = harness.PROMPT


def crlf(text):
    """What the Windows C runtime writes for `text` on stdout in text mode."""
    return text.replace("\n", "\r\n")


def pattern(n, seed):
    """Deterministic bytes, different for every seed."""
    out = bytearray()
    x = seed
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out)


def prefix():
    return os.environ.get("WINEPREFIX", "")


def missing_prerequisite():
    """Why these tests cannot run here, or None."""
    if not CARDSIM_LINUX_BIN or not os.access(CARDSIM_LINUX_BIN, os.X_OK):
        return ("the Linux cardsim (%r) is missing: build the Linux tree first "
                "(cmake --build build --target cardsim) or set CARDSIM_LINUX_BIN" % CARDSIM_LINUX_BIN)
    for what, path in (("Updater.exe", UPDATER_EXE), ("CP210xRuntime.dll", RELAY_DLL)):
        if not os.path.isfile(path):
            return "%s (%r) is missing" % (what, path)
    return None


def main():
    """unittest.main(), or the skip status when the Linux side is not built."""
    reason = missing_prerequisite()
    if reason:
        print("SKIP: " + reason)
        sys.exit(SKIPPED)
    if not os.path.isdir(os.path.join(prefix(), "dosdevices")):
        print("FAIL: WINEPREFIX (%r) must name a prefix set up by wineboot (see run-tests)" % prefix())
        sys.exit(1)
    unittest.main(verbosity=2)


def free_tcp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class MappedPort:
    """The prefix's COM<number> pointing at a pseudo-terminal, for one run."""

    def __init__(self, number, pts):
        self.link = os.path.join(prefix(), "dosdevices", "com%d" % number)
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.symlink(pts, self.link)

    def remove(self):
        if os.path.lexists(self.link):
            os.unlink(self.link)


class WineScenario(harness.Scenario):
    """A scratch folder with Updater.exe, the relay DLL, the files and the card.

    Every test uses its own COM number so that tests can share the prefix in parallel."""

    def __init__(self, com_number, card_options=(), files=None, ini=None):
        self.com_number = com_number
        self.bridge_port = free_tcp_port()
        options = list(card_options) + ["--bridge-tcp=%d" % self.bridge_port]
        super().__init__(options, files, ini, port="COM%d" % com_number)
        self.card.binary = CARDSIM_LINUX_BIN
        shutil.copy(UPDATER_EXE, os.path.join(self.dir, "Updater.exe"))
        shutil.copy(RELAY_DLL, os.path.join(self.dir, "CP210xRuntime.dll"))

    def run(self, args=(), stdin=b"", timeout=300.0, launcher=(), binary=None):
        """Starts the card, runs Updater.exe under wine, stops the card: (Run, report).

        stdin b"" is a pipe at its end, so every key wait ends at once."""
        self.write_files()
        self.card.start()
        mapped = None
        try:
            mapped = MappedPort(self.com_number, self.card.pts)
            env = dict(os.environ, WINEDEBUG="-all", CP210X_SIM_TCP=str(self.bridge_port))
            result = harness.run_updater(self.dir, args, stdin, timeout, [WINE],
                                         os.path.join(self.dir, "Updater.exe"), env)
        finally:
            if mapped:
                mapped.remove()
            report = self.card.stop()
        return result, report


def ini_text(com_number, sections):
    """Updater.ini with [Setup] comport=COM<number> first, then `sections`."""
    return harness.ini_text([("Setup", [("comport", "COM%d" % com_number)])] + list(sections))


def stored_flash(image):
    """The microcontroller flash's used part once `image` is written: the first
    1024 bytes at 0x000, the rest from 0x800, erased (0xFF) between them."""
    data = image[:1024] + b"\xff" * (0x800 - min(len(image), 1024)) + image[1024:]
    start = len(data) - len(data.lstrip(b"\xff"))
    return start, data.strip(b"\xff")
