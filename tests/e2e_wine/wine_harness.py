"""Runs Updater.exe under wine against the Linux simulated card.

The card's pseudo-terminal becomes a COM port of the wine prefix through a link in
its dosdevices folder; the bridge calls reach the card through the stand-in
CP210xRuntime.dll, which relays them to cardsim's loopback TCP sidecar.
"""
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from cardsim_launcher import free_tcp_port  # noqa: E402,F401

SKIPPED = 77  # ctest's SKIP_RETURN_CODE for these tests

WINE = os.environ.get("WINE", "wine")
UPDATER_EXE = os.environ.get("UPDATER_EXE", "")
RELAY_DLL = os.environ.get("RELAY_DLL", "")
CARDSIM_LINUX_BIN = os.environ.get("CARDSIM_LINUX_BIN", "")
PROMPT = harness.PROMPT


STARS = "* * * * * * * * * * * * * * * * * * * * * * * * * * * * *"


def running_card_start(com):
    """What the updater prints up to its banner for the simulated card's defaults: a
    running HDMI TO 3G-SDI card, firmware 2.10."""
    return ("\nSuccessfully open the com port COM%d\nWait...\nUsb device : CP2102."
            "\nFlash already programmed...Updating firmware"
            "\nNow communicating with the card to obtain version information..."
            "\nCard version 3 && RD version 2.10."
            "\nAnswer to devtype: #DEVTYPE HDMITO3GSDI\n"
            "\n\n" + STARS + "\n"
            "\t\t\t\t\t\t\t*\r*\t\t\tHDMI TO 3G-SDI rev.3\n"
            "*\t\t\t\t\t\t\t*\n"
            "\t\t\t\t\t\t\t*\r*\tUpdater Version   -> 1.20\n"
            "*\t\t\t\t\t\t\t*\n"
            "\t\t\t\t\t\t\t*\r*\tSoftware Version   -> 2.10\n" + STARS + "\n") % com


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


class MappedPort:
    """The prefix's COM<number> pointing at a pseudo-terminal, for one run. The wine
    tests share one prefix and run side by side: each takes COM numbers no other uses
    (41-45 the port tests, 11-17 keys, 21-24 station, 51, 52, 61, 71, 81, 91), or one
    test's updater opens another's card."""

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
        """Starts the card with its bridge on a free loopback port."""
        card = self.card.start_with_bridge_tcp()
        self.bridge_port = self.card.bridge_port
        return card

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


mot_file = harness.mot_file


# Small kernels: the boot ROM echoes the first byte by byte.
KERNELS = {"uGen7144.cde": pattern(64, 1), "Genm7144.cde": pattern(300, 2), "Genw7144.cde": pattern(200, 3)}


class Screen:
    """What a terminal shows of the text written to it: enough of a VT100 for the
    console host wine runs on a terminal (it paints its screen buffer with cursor moves,
    erases and colours). Rows past the end grow the screen instead of scrolling it."""

    def __init__(self):
        self.rows, self.row, self.col = [[]], 0, 0

    def feed(self, data):
        i = 0
        while i < len(data):
            c = data[i]
            if c == "\x1b" and i + 1 < len(data) and data[i + 1] == "[":
                j = i + 2
                while j < len(data) and not ("@" <= data[j] <= "~"):
                    j += 1
                if j >= len(data):
                    break
                self.csi(data[i + 2:j], data[j])
                i = j + 1
                continue
            if c == "\x1b":  # a two-byte escape (charset, keypad mode): nothing shown
                i += 2
                continue
            if c == "\r":
                self.col = 0
            elif c == "\n":
                self.move(self.row + 1, self.col)
            elif c == "\b":
                self.col = max(0, self.col - 1)
            elif c == "\t":
                self.col = (self.col // 8 + 1) * 8
            elif c >= " ":
                line = self.line()
                line.extend(" " * (self.col + 1 - len(line)))
                line[self.col] = c
                self.col += 1
            i += 1
        return self

    def line(self):
        while len(self.rows) <= self.row:
            self.rows.append([])
        return self.rows[self.row]

    def move(self, row, col):
        self.row, self.col = max(0, row), max(0, col)
        self.line()

    def csi(self, params, final):
        args = [int(p) if p.isdigit() else 0 for p in params.lstrip("?").split(";")] if params else []
        n = args[0] if args and args[0] > 0 else 1
        if final == "C":
            self.col += n
        elif final == "D":
            self.col = max(0, self.col - n)
        elif final == "A":
            self.move(self.row - n, self.col)
        elif final == "B":
            self.move(self.row + n, self.col)
        elif final in "Hf":
            self.move((args[0] if args and args[0] else 1) - 1,
                      (args[1] if len(args) > 1 and args[1] else 1) - 1)
        elif final == "G":
            self.col = n - 1
        elif final == "K":
            line = self.line()
            mode = args[0] if args else 0
            if mode == 0:
                del line[self.col:]
            elif mode == 1:
                line[:self.col + 1] = " " * min(len(line), self.col + 1)
            else:
                del line[:]
        elif final == "J":
            mode = args[0] if args else 0
            if mode == 2:
                self.rows = [[] for _ in self.rows]
            elif mode == 0:
                del self.line()[self.col:]
                for r in self.rows[self.row + 1:]:
                    del r[:]
        # m (colours), h/l (modes) and the rest change nothing shown.

    def text(self):
        """The shown lines, right-trimmed, without the empty ones at the end."""
        lines = ["".join(r).rstrip() for r in self.rows]
        while lines and not lines[-1]:
            lines.pop()
        return "\n".join(lines)


def shown(text):
    """How a terminal shows `text` written as it is (the expected side of a comparison)."""
    return Screen().feed(text).text()


def controlling_terminal():
    """In the child: its own session, with standard input's terminal as its controlling
    terminal, as a shell would start it."""
    import termios
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class TerminalRun:
    """Updater.exe under wine with a pseudo-terminal as its console (standard input,
    output and error, its controlling terminal): wine gives it a console host on that terminal,
    and keys typed on the terminal's far end reach the program's console input."""

    def __init__(self, workdir, args, env, rows=400, cols=160, exe="Updater.exe"):
        import pty
        import struct
        import termios
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        cmd = [WINE, os.path.join(workdir, exe)] + list(args)
        with open(os.path.join(prefix(), ".e2e-wine-start.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            subprocess.run([WINE, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            self.proc = subprocess.Popen(cmd, cwd=workdir, env=env, stdin=slave, stdout=slave, stderr=slave,
                                         preexec_fn=controlling_terminal)
        os.close(slave)
        self.raw = b""
        self.seen = {}
        self.pumped_after_end = False

    def screen(self):
        return Screen().feed(self.raw.decode("latin-1")).text()

    def pump(self, seconds):
        """Reads what the terminal shows for `seconds` (less if the program ends)."""
        import select
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                if self.proc.poll() is not None:
                    return
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:  # the program and its console host have closed the terminal
                return
            if not data:
                return
            self.raw += data

    def wait_for(self, text, timeout=60.0):
        """Reads until the screen ends with a new showing of `text` (one more than the
        last call found); False if it never does."""
        want = shown(crlf(text))
        end = time.monotonic() + timeout
        while True:
            screen = self.screen()
            if screen.endswith(want) and screen.count(want) > self.seen.get(want, 0):
                self.seen[want] = screen.count(want)
                return True
            if self.proc.poll() is not None and not self.pumped_after_end:
                self.pumped_after_end = True
                self.pump(0.2)
                continue
            if self.proc.poll() is not None or time.monotonic() >= end:
                return False
            self.pump(0.1)

    def type(self, keys):
        os.write(self.master, keys)

    def finish(self, timeout=60.0):
        """Reads until the program ends; its exit status (None if it had to be killed)."""
        end = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < end:
            self.pump(0.2)
        status = self.proc.poll()
        if status is None:
            self.proc.kill()
            self.proc.wait()
        self.pump(0.3)
        os.close(self.master)
        return status
