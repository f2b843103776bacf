"""Runs the updater against the simulated card over a pseudo-terminal.

A scenario starts `cardsim` in a scratch directory, writes Updater.ini and the
other files there, runs the updater with that working directory, stops the card
and loads the card's JSON report.
"""
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

CARDSIM_BIN = os.environ.get("CARDSIM_BIN", "cardsim")
UPDATER_BIN = os.environ.get("UPDATER_BIN", "updater")
PROMPT = "Press any key to continue . . . "


class CardSim:
    """The `cardsim` process, its link in `workdir` and its report."""

    def __init__(self, workdir, options=(), port="COM7", binary=None):
        self.workdir = workdir
        self.port = port
        self.binary = binary or CARDSIM_BIN
        self.report_path = os.path.join(workdir, "cardsim-report.json")
        self.options = list(options)
        self.proc = None
        self.pts = None
        self.ready_at = None
        self.stderr = ""

    def start(self, timeout=10.0):
        args = [self.binary, "--dir=" + self.workdir, "--port=" + self.port,
                "--report=" + self.report_path] + self.options
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self._read_line(timeout)
        if not line.startswith("READY "):
            self.proc.kill()
            out, err = self.proc.communicate()
            raise RuntimeError("cardsim did not get ready: %r %r %r" % (line, out, err))
        self.ready_at = time.monotonic()
        self.pts = line[len("READY "):].strip()
        return self

    def _read_line(self, timeout):
        deadline = time.monotonic() + timeout
        data = b""
        fd = self.proc.stdout.fileno()
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                break
            chunk = os.read(fd, 1)
            if not chunk:
                break
            data += chunk
        return data.decode("utf-8", "replace")

    def card_ms(self, monotonic_time):
        """A host clock reading in the card's milliseconds (0 at READY)."""
        return (monotonic_time - self.ready_at) * 1000.0

    def stop(self, timeout=10.0):
        """SIGTERM, wait, and the report as a dict."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            _, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            _, err = self.proc.communicate()
            raise RuntimeError("cardsim did not stop on SIGTERM")
        self.stderr = err.decode("utf-8", "replace")
        with open(self.report_path, encoding="utf-8") as f:
            return json.load(f)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()


class Run:
    """What one updater run gave."""

    def __init__(self, stdout, stderr, returncode, started, ended, timed_out):
        self.stdout = stdout
        self.stderr = stderr
        self.returncode = returncode
        self.started = started
        self.ended = ended
        self.timed_out = timed_out


def run_updater(workdir, args=(), stdin=None, timeout=120.0, launcher=(), binary=None, env=None):
    """Runs the updater in `workdir`; stdin is bytes, or None for end of input at once.

    `launcher` goes in front of the command line (for example ["wine"])."""
    cmd = list(launcher) + [binary or UPDATER_BIN] + list(args)
    started = time.monotonic()
    proc = subprocess.Popen(cmd, cwd=workdir, env=env,
                            stdin=subprocess.DEVNULL if stdin is None else subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    timed_out = False
    try:
        out, err = proc.communicate(input=stdin, timeout=timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        proc.kill()
        out, err = proc.communicate()
    ended = time.monotonic()
    return Run(out.decode("latin-1"), err.decode("latin-1"), proc.returncode, started, ended, timed_out)


class Scenario:
    """A scratch directory with the card, the files and one updater run."""

    def __init__(self, card_options=(), files=None, ini=None, port="COM7"):
        self.dir = tempfile.mkdtemp(prefix="updater-e2e-")
        self.card = CardSim(self.dir, card_options, port)
        self.files = dict(files or {})
        if ini is not None:
            self.files["Updater.ini"] = ini

    def write_files(self):
        for name, content in self.files.items():
            path = os.path.join(self.dir, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            data = content.encode("latin-1") if isinstance(content, str) else content
            with open(path, "wb") as f:
                f.write(data)

    def run(self, args=(), stdin=None, timeout=120.0, launcher=(), binary=None):
        """Starts the card, runs the updater, stops the card: (Run, report)."""
        self.write_files()
        self.card.start()
        try:
            result = run_updater(self.dir, args, stdin, timeout, launcher, binary)
        finally:
            report = self.card.stop()
        return result, report

    def cleanup(self):
        if self.card.proc and self.card.proc.poll() is None:
            self.card.proc.kill()
            self.card.proc.communicate()
        shutil.rmtree(self.dir, ignore_errors=True)


def ini_text(sections):
    """Updater.ini from [(section, [(key, value), ...]), ...], CR LF line ends."""
    lines = []
    for section, keys in sections:
        lines.append("[%s]" % section)
        lines.extend("%s=%s" % kv for kv in keys)
    return "\r\n".join(lines) + "\r\n"


def pattern(n, seed):
    """Deterministic bytes, different for every seed."""
    out = bytearray()
    x = seed or 1
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out)
