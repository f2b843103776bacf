"""Starts and stops the standalone simulated card for the Python tests.

One `cardsim` process serves one port name in a folder: it links <dir>/<port> to its
pseudo-terminal, says "READY <pts>" on stdout, and writes its JSON report when it
gets SIGTERM. The native and the wine end-to-end tests and the station's bench all
start their cards here.
"""
import json
import os
import select
import signal
import socket
import subprocess
import time

CARDSIM_BIN = os.environ.get("CARDSIM_BIN", "cardsim")


def free_tcp_port():
    """A loopback TCP port nobody listens on just now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class CardSim:
    """The `cardsim` process, its link in `workdir` and its report."""

    def __init__(self, workdir, options=(), port="COM7", binary=None, report_path=None):
        self.workdir = workdir
        self.port = port
        self.binary = binary or CARDSIM_BIN
        self.report_path = report_path or os.path.join(workdir, "cardsim-report.json")
        self.options = list(options)
        self.proc = None
        self.pts = None
        self.ready_at = None
        self.stderr = ""
        self.bridge_port = None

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

    def start_with_bridge_tcp(self, tries=3):
        """Starts the card with its bridge sidecar on a free loopback port (the wine
        relay DLL's way in); another test may take the port between the look-up and
        cardsim's bind, so a few tries."""
        options = list(self.options)
        for attempt in range(tries):
            self.bridge_port = free_tcp_port()
            self.options = options + ["--bridge-tcp=%d" % self.bridge_port]
            try:
                return self.start()
            except RuntimeError as e:
                if "cannot listen" not in str(e) or attempt == tries - 1:
                    raise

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

    def kill(self):
        """Ends a card still running, with no report (a test's clean-up)."""
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.kill()
