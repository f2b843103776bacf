"""updater-station's command line: what it refuses, with exit status 2."""
import subprocess
import unittest

import station_bench as sb


class StationCommandLine(unittest.TestCase):
    def test_usage_errors_exit_two(self):
        cases = [([], "updater-station: no port given"),
                 (["--all", "COM1"], "updater-station: --all takes no port"),
                 (["--jobs", "0", "COM1"], "updater-station: --jobs: Value 0 not in range 1 to 1000"),
                 (["--jobs", "x", "COM1"], None),
                 (["--bogus", "COM1"], None),
                 (["COM1", "COM1"], "updater-station: port given twice: COM1"),
                 (["--watch", "COM1"], "updater-station: --watch takes no port and no --all"),
                 (["--watch", "--all"], "updater-station: --watch takes no port and no --all"),
                 (["--ignore-present", "COM1"], "updater-station: --ignore-present needs --watch"),
                 (["--bell", "--all"], "updater-station: --bell needs --watch"),
                 (["--slots", "s.ini", "COM1"], "updater-station: --slots needs --watch")]
        for args, first in cases:
            proc = subprocess.run([sb.STATION_BIN] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=20)
            self.assertEqual(proc.returncode, 2, args)
            self.assertEqual(proc.stdout, b"", args)
            lines = proc.stderr.decode().splitlines()
            self.assertEqual(len(lines), 2, args)
            if first:
                self.assertEqual(lines[0], first, args)
            self.assertEqual(lines[1], "usage: updater-station [--jobs N] [--out DIR] [--check-after] "
                                       "[--time-limit SECONDS] (PORT... | --all | --watch)", args)


if __name__ == "__main__":
    unittest.main()
