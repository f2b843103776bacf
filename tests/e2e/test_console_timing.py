"""When the real updater's console text reaches its reader, on the real clock.

Console output is held back and written at a pace; these runs check from outside
that text never waits out a long silent read, and that the pace holds for the
Micro image's progress lines."""
import os
import pty
import select
import signal
import subprocess
import threading
import time
import tty
import unittest

import harness
from test_flash_blank_card import objcopy_mot, programming_text

SETUP_ONLY = harness.ini_text([("Setup", [("comport", "COM7")])])
ASKING = ("\nSuccessfully open the com port COM7\nWait...\nUsb device : CP2102."
          "\nFlash already programmed...Updating firmware"
          "\nNow communicating with the card to obtain version information...")
# Stopped while the card is asked who it is: nothing was being written.
INTERRUPTED = "\nInterrupted: nothing was being written to the card."


class Reader:
    """The updater with its standard output on a pipe or a raw pseudo-terminal; what
    arrived, as (monotonic time, bytes)."""

    def __init__(self, workdir, use_pty, launcher=()):
        if use_pty:
            self.master, out_fd = pty.openpty()
            tty.setraw(out_fd)
        else:
            self.master, out_fd = os.pipe()
        self.use_pty = use_pty
        env = dict(os.environ)
        if launcher:
            # LeakSanitizer cannot run under a tracer: it would abort the traced program.
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        self.proc = subprocess.Popen(list(launcher) + [harness.UPDATER_BIN], cwd=workdir, env=env,
                                     stdin=subprocess.DEVNULL, stdout=out_fd, stderr=subprocess.DEVNULL)
        os.close(out_fd)
        self.chunks = []

    def read_until(self, deadline, text=None):
        """Reads until `text` has arrived whole, the output ends or `deadline` passes."""
        while time.monotonic() < deadline:
            if text is not None and text.encode("latin-1") in self.seen():
                return
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                if self.use_pty and self.proc.poll() is not None:
                    return
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:  # the pty's other side has closed
                return
            if not data:
                return
            self.chunks.append((time.monotonic(), data))

    def seen(self):
        return b"".join(c for _, c in self.chunks)

    def arrival(self, text):
        """When the reader had seen `text` whole (None if it never did)."""
        seen = b""
        for at, data in self.chunks:
            seen += data
            if text.encode("latin-1") in seen:
                return at
        return None

    def finish(self, timeout):
        deadline = time.monotonic() + timeout
        self.read_until(deadline)
        try:
            self.proc.wait(max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        return self.proc.returncode


def timed_run(workdir, use_pty, timeout, launcher=()):
    """(chunks as (monotonic time, bytes), exit status) of a whole run."""
    r = Reader(workdir, use_pty, launcher)
    status = r.finish(timeout)
    return r.chunks, status


class HeldText(unittest.TestCase):
    def test_line_before_a_silent_wait_reaches_the_reader_at_once(self):
        # The card never answers "#DEVERSION": fifteen attempts, about two minutes of
        # silent reads right behind the line that announces them. The line only has to
        # arrive early: a second of silence after it, then the run is broken off, which
        # must not lose the text held before it.
        results = {}

        def one(kind):
            s = harness.Scenario(["--no-deversion"], ini=SETUP_ONLY)
            self.addCleanup(s.cleanup)
            s.write_files()
            s.card.start()
            try:
                r = Reader(s.dir, kind == "pty")
                r.read_until(time.monotonic() + 20, ASKING)
                r.read_until(time.monotonic() + 1.0)
                quiet = r.seen()
                r.proc.send_signal(signal.SIGINT)
                status = r.finish(20)
                results[kind] = (s.card, r, quiet, status)
            finally:
                results[kind] += (s.card.stop(),)

        threads = [threading.Thread(target=one, args=(k,)) for k in ("pipe", "pty")]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for kind in ("pipe", "pty"):
            with self.subTest(kind=kind):
                self.assertEqual(len(results.get(kind, ())), 5)
                card, r, quiet, status, report = results[kind]
                self.maxDiff = None
                self.assertEqual(quiet.decode("latin-1"), ASKING)
                text = r.seen().decode("latin-1")
                self.assertTrue(text.startswith(ASKING) and text.endswith(INTERRUPTED), text)
                self.assertEqual(status, 130)
                asks = [t for c, t in zip(report["commands"], report["firmware"]["commandTimesMs"])
                        if c == "#DEVERSION"]
                self.assertGreaterEqual(len(asks), 1)
                seen = card.card_ms(r.arrival(ASKING))
                self.assertLess(seen - asks[0], 200, "line seen %.0f ms after the first ask" % (seen - asks[0]))

    def test_micro_progress_is_written_a_few_tens_of_times_a_second(self):
        micro, main, write = harness.pattern(2000, 1), harness.pattern(700, 2), harness.pattern(500, 3)
        text, image = objcopy_mot(harness.pattern(1024, 4))
        ini = harness.ini_text([("Setup", [("comport", "COM7")]),
                                ("Device Firmware", [("Micro", "fw.mot")])])
        s = harness.Scenario(["--start=blank"], ini=ini,
                             files={"fw.mot": text, "uGen7144.cde": micro, "Genm7144.cde": main,
                                    "Genw7144.cde": write})
        self.addCleanup(s.cleanup)
        s.write_files()
        trace = os.path.join(s.dir, "writes.trace")
        s.card.start()
        try:
            chunks, status = timed_run(s.dir, False, 300,
                                       ["strace", "-qq", "-e", "trace=write", "-e", "signal=none",
                                        "-s", "65536", "-ttt", "-o", trace])
        finally:
            s.card.stop()
        out = b"".join(c for _, c in chunks).decode("latin-1")
        # No card type is configured: the run ends after identifying the card.
        self.assertEqual(status, 1)
        self.assertIn(programming_text(2000, 0), out)
        self.assertTrue(out.endswith("\nExit updater.\n" + harness.PROMPT), out[-300:])
        with open(trace) as f:
            writes = [(float(line.split()[0]), line) for line in f if " write(1, " in line]
        # The kernel's echo prints a progress line per byte, hundreds a second.
        first = next(t for t, w in writes if "SENDING MICRO KERNEL" in w)
        last = next(t for t, w in writes if "SET PARAMETERS" in w)
        span = last - first
        self.assertGreater(span, 2.0)
        count = sum(1 for t, _ in writes if first <= t <= last)
        rate = count / span
        print("\n%d console writes in %.1f s of the kernel's progress" % (count, span))
        self.assertLess(rate, 40, "%d console writes in %.1f s" % (count, span))
        self.assertGreater(rate, 5)

if __name__ == "__main__":
    unittest.main()
