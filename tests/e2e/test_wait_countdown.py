"""The real updater's countdown of its long pauses: on a terminal's standard error it
shows what is awaited and the seconds left on the line it rewrites, and clears it; a
pipe gets none of it, and standard output is the same either way."""
import os
import pty
import select
import subprocess
import unittest

import harness
from test_app_update import update_ini


def screen(data):
    """What a terminal shows of `data`: CR, BS and TAB move the cursor, LF ends a line."""
    lines, line, col = [], [], 0
    for ch in data:
        if ch == "\n":
            lines.append("".join(line).rstrip())
            line, col = [], 0
        elif ch == "\r":
            col = 0
        elif ch == "\b":
            col = max(0, col - 1)
        elif ch == "\t":
            col = (col // 8 + 1) * 8
        else:
            line.extend(" " * (col + 1 - len(line)))
            line[col] = ch
            col += 1
    return "\n".join(lines + ["".join(line).rstrip()])


class WaitCountdown(unittest.TestCase):
    def scenario(self):
        s = harness.Scenario(ini=update_ini([]))
        self.addCleanup(s.cleanup)
        s.write_files()
        return s

    def run_with_terminal_stderr(self, s):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        s.card.start()
        try:
            proc = subprocess.Popen([harness.UPDATER_BIN, "--quiet"], cwd=s.dir, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=slave)
            os.close(slave)
            err = b""
            out = b""
            fds = [master, proc.stdout.fileno()]
            while fds:
                ready, _, _ = select.select(fds, [], [], 60)
                if not ready:
                    break
                for fd in ready:
                    try:
                        chunk = os.read(fd, 4096)
                    except OSError:
                        chunk = b""
                    if not chunk:
                        fds.remove(fd)
                    elif fd == master:
                        err += chunk
                    else:
                        out += chunk
            proc.wait(30)
            proc.stdout.close()
        finally:
            s.card.stop()
        return proc.returncode, out.decode("latin-1"), err.decode("latin-1")

    def test_countdown_on_a_terminal_and_none_on_a_pipe(self):
        status, out, err = self.run_with_terminal_stderr(self.scenario())
        self.assertEqual(status, 0, out[-300:])
        for seen in ("Waiting for the card to settle: 7 s", "Waiting for the card to settle: 1 s",
                     "Waiting for the card's reset: 5 s", "Waiting for the card's reset: 1 s"):
            self.assertIn(seen, err)
        # Each countdown is cleared: the terminal shows nothing of it at the end.
        self.assertEqual(screen(err).strip(), "")

        piped, _ = self.scenario().run(["--quiet"], timeout=120)
        self.assertEqual(piped.returncode, 0)
        self.assertEqual(piped.stderr, "")
        self.assertEqual(piped.stdout, out)


if __name__ == "__main__":
    unittest.main()
