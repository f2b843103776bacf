"""--no-wait on a terminal: with a pseudo-terminal as standard input no key is awaited."""
import os
import pty
import subprocess
import time
import unittest

import harness
from test_app_update import update_ini
from test_vxp_service import REPORT_HEAD, REPORT_TAIL


class NoWait(unittest.TestCase):
    def start(self, workdir, args):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        proc = subprocess.Popen([harness.UPDATER_BIN] + args, cwd=workdir, stdin=slave,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.close(slave)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc, master

    def test_without_the_option_the_terminal_is_waited_for(self):
        s = harness.Scenario(ini=update_ini([]))  # no card behind COM7
        self.addCleanup(s.cleanup)
        s.write_files()
        proc, master = self.start(s.dir, [])
        time.sleep(3)
        self.assertIsNone(proc.poll(), "the closing prompt did not wait for a key")
        os.write(master, b"x")
        out, _ = proc.communicate(timeout=30)
        self.assertTrue(out.decode("latin-1").endswith(harness.PROMPT))

    def test_no_key_is_awaited(self):
        cases = [
            # No card: the closing prompt only.
            (False, ["--no-wait"], 1),
            # STATUS ends after one report, then the closing prompt.
            (True, ["--no-wait", "STATUS"], 0),
        ]
        for with_card, args, status in cases:
            with self.subTest(args=" ".join(args)):
                s = harness.Scenario(ini=update_ini([]))
                self.addCleanup(s.cleanup)
                s.write_files()
                if with_card:
                    s.card.start()
                proc, _ = self.start(s.dir, args)
                out, _ = proc.communicate(timeout=60)
                if with_card:
                    s.card.stop()
                text = out.decode("latin-1")
                self.assertEqual(proc.returncode, status)
                self.assertTrue(text.endswith(harness.PROMPT), text[-200:])
                if with_card:
                    self.assertEqual(text.count(REPORT_HEAD), 1)
                    self.assertEqual(text.count(REPORT_TAIL), 1)


if __name__ == "__main__":
    unittest.main()
