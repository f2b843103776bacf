"""Runs the updater against the simulated card over a pseudo-terminal.

A scenario starts `cardsim` in a scratch directory, writes Updater.ini and the
other files there, runs the updater with that working directory, stops the card
and loads the card's JSON report.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from cardsim_launcher import CARDSIM_BIN, CardSim  # noqa: E402,F401

UPDATER_BIN = os.environ.get("UPDATER_BIN", "updater")
PROMPT = "Press any key to continue . . . "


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


def split_verdict(stderr):
    """(what comes before the closing verdict, the verdict) of a run's standard error."""
    at = stderr.rfind("Outcome: ")
    if at < 0 or (at > 0 and stderr[at - 1] != "\n"):
        return stderr, ""
    head = stderr[:at]
    # An interrupted run's verdict starts on a line of its own.
    if stderr.startswith("Outcome: interrupted", at) and head.endswith("\n"):
        head = head[:-1]
    return head, stderr[at:]


def verdict_text(outcome, components):
    """The verdict block: the outcome, then (name, words) per component."""
    return "Outcome: %s\n" % outcome + "".join("  %s: %s\n" % c for c in components)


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
        self.card.kill()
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


# A type 3 record at FFFF0000: the end of the image.
END_OF_IMAGE = b"S305FFFF0000FC\r\n"


def mot_file(image):
    """`image` at 0x8000 as objcopy writes S-records, with the end-of-image record."""
    with tempfile.TemporaryDirectory() as d:
        src, mot = os.path.join(d, "in.bin"), os.path.join(d, "fw.mot")
        with open(src, "wb") as f:
            f.write(image)
        subprocess.run(["objcopy", "-I", "binary", "-O", "srec", "--srec-forceS3", "--srec-len", "16",
                        "--change-addresses", "0x8000", src, mot], check=True)
        with open(mot, "rb") as f:
            return f.read() + END_OF_IMAGE
