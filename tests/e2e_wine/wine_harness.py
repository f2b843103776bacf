"""Runs Updater.exe under wine against the Linux simulated card.

The card's pseudo-terminal becomes a COM port of the wine prefix through a link in
its dosdevices folder; the bridge calls reach the card through the stand-in
CP210xRuntime.dll, which relays them to cardsim's loopback TCP sidecar.
"""
import fcntl
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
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


pattern = harness.pattern


def prefix():
    """The prefix in force, else the Windows build's own (where run-tests sets it up)."""
    return os.environ.get("WINEPREFIX") or os.environ.get("DEFAULT_WINEPREFIX", "")


def main():
    """unittest.main(), or the skip status when the Linux side is not built."""
    if not CARDSIM_LINUX_BIN or not os.access(CARDSIM_LINUX_BIN, os.X_OK):
        print("SKIP: the Linux cardsim (%r) is missing: build the Linux tree first "
              "(cmake --build build --target cardsim) or set CARDSIM_LINUX_BIN" % CARDSIM_LINUX_BIN)
        sys.exit(SKIPPED)
    for what, path in (("Updater.exe", UPDATER_EXE), ("CP210xRuntime.dll", RELAY_DLL)):
        if not os.path.isfile(path):
            print("FAIL: %s (%r) is missing" % (what, path))
            sys.exit(1)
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


def run_exe(workdir, args, stdin, timeout, env):
    """Runs workdir's Updater.exe under wine: a harness.Run.

    Output goes to files, not pipes: a wine server or service that the run starts keeps
    its standard handles open long after the program has ended."""
    cmd = [WINE, os.path.join(workdir, "Updater.exe")] + list(args)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        with open(os.path.join(prefix(), ".e2e-wine-start.lock"), "w") as lock:
            # One test at a time brings the wine server up, with no handle of ours, and
            # starts its program while the server is still there.
            fcntl.flock(lock, fcntl.LOCK_EX)
            subprocess.run([WINE, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            started = time.monotonic()
            proc = subprocess.Popen(cmd, cwd=workdir, env=env, stdin=subprocess.PIPE, stdout=out, stderr=err)
        try:
            proc.stdin.write(stdin)
            proc.stdin.close()
        except BrokenPipeError:
            pass
        timed_out = False
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            proc.kill()
            proc.wait()
        ended = time.monotonic()
        out.seek(0)
        err.seek(0)
        return harness.Run(out.read().decode("latin-1"), err.read().decode("latin-1"), proc.returncode,
                           started, ended, timed_out)


class WineScenario(harness.Scenario):
    """A scratch folder with Updater.exe, the relay DLL, the files and the card.

    Every test uses its own COM number so that tests can share the prefix in parallel."""

    def __init__(self, com_number, card_options=(), files=None, ini=None, bridge_dll=True):
        self.com_number = com_number
        super().__init__(card_options, files, ini, port="COM%d" % com_number)
        self.card.binary = CARDSIM_LINUX_BIN
        shutil.copy(UPDATER_EXE, os.path.join(self.dir, "Updater.exe"))
        if bridge_dll:
            shutil.copy(RELAY_DLL, os.path.join(self.dir, "CP210xRuntime.dll"))

    def start_card(self):
        """Starts the card with its bridge on a free loopback port; another test may
        take the port between the look-up and cardsim's bind, so a few tries."""
        options = list(self.card.options)
        for attempt in range(3):
            self.bridge_port = free_tcp_port()
            self.card.options = options + ["--bridge-tcp=%d" % self.bridge_port]
            try:
                return self.card.start()
            except RuntimeError as e:
                if "cannot listen" not in str(e) or attempt == 2:
                    raise

    def run(self, args=(), stdin=b"", timeout=300.0, launcher=(), binary=None):
        """Starts the card, runs Updater.exe under wine, stops the card: (Run, report).

        stdin b"" is a pipe at its end, so every key wait ends at once."""
        self.write_files()
        self.start_card()
        mapped = None
        try:
            mapped = MappedPort(self.com_number, self.card.pts)
            env = dict(os.environ, WINEPREFIX=prefix(), WINEDEBUG="-all",
                       CP210X_SIM_TCP=str(self.bridge_port))
            result = run_exe(self.dir, args, stdin, timeout, env)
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


END_OF_IMAGE = b"S305FFFF0000FC\r\n"


def mot_file(image):
    """`image` at 0x8000 as objcopy writes it, with the end-of-image record behind."""
    with tempfile.TemporaryDirectory() as d:
        src, mot = os.path.join(d, "in.bin"), os.path.join(d, "fw.mot")
        with open(src, "wb") as f:
            f.write(image)
        subprocess.run(["objcopy", "-I", "binary", "-O", "srec", "--srec-forceS3", "--srec-len", "16",
                        "--change-addresses", "0x8000", src, mot], check=True)
        with open(mot, "rb") as f:
            return f.read() + END_OF_IMAGE


# Small kernels: the boot ROM echoes the first byte by byte.
KERNELS = {"uGen7144.cde": pattern(64, 1), "Genm7144.cde": pattern(300, 2), "Genw7144.cde": pattern(200, 3)}
