"""One Ctrl-C typed at updater-station's terminal stops every card in order: the
terminal's SIGINT reaches the station alone, the station asks each updater once to
stop, and each winds down: its record says "interrupted", the bridge lines are left for
a normal start, and the summary counts every card."""
import fcntl
import json
import os
import pty
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

import station_bench as sb

PORTS = ["COM51", "COM52", "COM53"]


def controlling_terminal():
    """In the child: a session of its own with the pty on its standard input as its
    terminal, so a typed Ctrl-C goes to its foreground process group."""
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class TypedInterrupt(unittest.TestCase):
    # when the key is typed: a word every card's line must show first, then a pause
    MOMENTS = [
        # what the station shows, when to type Ctrl-C, what each card's log ends with
        ("in the start-up wait", "start-up", 2.0, "Interrupted: nothing was being written to the card."),
        ("in a transfer", "Micro", 0.5, "Interrupted: the card may hold an incomplete image"),
    ]

    def run_moment(self, word, pause):
        bench = sb.Bench([(p, sb.card_options(["micro", "device1", "fpga"])) for p in PORTS])
        self.addCleanup(bench.cleanup)
        bench.start_cards()
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        proc = subprocess.Popen([sb.STATION_BIN, "--out", "out"] + PORTS, cwd=bench.dir, stdin=slave,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=controlling_terminal)
        os.close(slave)
        out = b""
        seen = set()
        deadline = time.monotonic() + 120
        fd = proc.stdout.fileno()
        while len(seen) < len(PORTS) and time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 1)
            if ready:
                chunk = os.read(fd, 4096)
                if not chunk:
                    break
                out += chunk
                for line in chunk.decode("latin-1").splitlines():
                    for p in PORTS:
                        if (" %s " % p) in line and word in line:
                            seen.add(p)
        self.assertEqual(seen, set(PORTS), out.decode("latin-1"))
        time.sleep(pause)
        updaters = sb.updaters_in(bench.dir)
        self.assertEqual(len(updaters), len(PORTS))
        # The updaters are out of the terminal's reach: each leads a process group of its own.
        for pid in updaters:
            self.assertEqual(os.getpgid(pid), pid)
        os.write(master, b"\x03")
        rest, err = proc.communicate(timeout=60)
        out += rest
        reports = bench.stop_cards()
        return bench, proc, out.decode("latin-1"), err.decode("latin-1"), reports

    def test_every_card_winds_down(self):
        for name, word, pause, ending in self.MOMENTS:
            with self.subTest(name):
                bench, proc, out, err, reports = self.run_moment(word, pause)
                self.assertEqual(proc.returncode, 1, out[-3000:])
                self.assertEqual(err, "")
                folder = os.path.join(bench.dir, "out")
                with open(os.path.join(folder, "summary.json"), encoding="utf-8") as f:
                    summary = json.load(f)
                self.assertTrue(summary["interrupted"])
                self.assertEqual([(c["port"], c["result"], c["exitStatus"]) for c in summary["cards"]],
                                 [(p, "interrupted", 130) for p in PORTS])
                self.assertIn("0 of 3 cards passed (interrupted).", out)
                for p in PORTS:
                    with open(os.path.join(folder, p + ".json"), encoding="utf-8") as f:
                        record = json.load(f)
                    self.assertEqual((record["outcome"], record["exitStatus"]), ("interrupted", 130), p)
                    with open(os.path.join(folder, p + ".log"), encoding="latin-1") as f:
                        self.assertIn(ending, f.read(), p)
                    last = reports[p]["gpio"][-1]
                    self.assertEqual((last["mask"], last["latch"]), (3, 3), p)
                    self.assertEqual(reports[p]["latch"] & 3, 3, p)
                self.assertEqual(sb.updaters_in(bench.dir), [])


class WindDownBound(unittest.TestCase):
    """The station beside a stand-in updater: one that ends when asked, one that ignores
    the request. The first is waited for; the second is ended hard after the bound."""

    CASES = [
        # name, what the stand-in does when asked, least and most seconds to the end, exit status
        ("ends when asked", "trap 'exit 130' TERM; while :; do sleep 0.1; done", 0, 2, 130),
        ("ignores the request", "trap '' TERM; exec sleep 30", 4.5, 8, None),
    ]

    def test_each_child_is_waited_for_up_to_the_bound(self):
        for name, script, least, most, status in self.CASES:
            with self.subTest(name):
                folder = tempfile.mkdtemp(prefix="updater-station-bound-")
                self.addCleanup(shutil.rmtree, folder, True)
                shutil.copy(sb.STATION_BIN, os.path.join(folder, "updater-station"))
                stand_in = os.path.join(folder, "updater")
                with open(stand_in, "w", encoding="ascii") as f:
                    f.write("#!/bin/sh\n[ \"$1\" = --list-ports ] && exit 0\necho started\n%s\n" % script)
                os.chmod(stand_in, 0o755)
                proc = subprocess.Popen([os.path.join(folder, "updater-station"), "--out", "out", "COM61"],
                                        cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                time.sleep(1.5)
                sent = time.monotonic()
                proc.send_signal(signal.SIGINT)
                out, _ = proc.communicate(timeout=30)
                took = time.monotonic() - sent
                self.assertEqual(proc.returncode, 1, out[-2000:])
                self.assertGreaterEqual(took, least)
                self.assertLess(took, most)
                with open(os.path.join(folder, "out", "summary.json"), encoding="utf-8") as f:
                    cards = json.load(f)["cards"]
                self.assertEqual([(c["result"], c["exitStatus"]) for c in cards], [("interrupted", status)])


if __name__ == "__main__":
    unittest.main()
