"""updater-station --watch over emulated bridges: the udev monitor sees a bridge plugged
in and pulled out, and the slots file names the places by their USB location."""
import csv
import os
import re
import signal
import subprocess
import threading
import time
import unittest

import usbbed  # noqa: I100 (puts tests/e2e on the path)
import whole_update as wu

usbbed.require()

# Up to date but for the EDID, which the demo package forces.
UP_TO_DATE = ["--start=firmware", "--micro-version=2.05", "--device1-version=1.20", "--device5-version=1.20",
              "--fpga-version=1.03"]


class WatchOverUsb(unittest.TestCase):
    def test_plugs_and_pulls_reach_the_station_through_udev(self):
        bed = usbbed.bed_for(self)
        bed.add("0001A2B3", 2, UP_TO_DATE)  # at 1-1, there from the start
        wd = wu.package(self)
        with open(os.path.join(wd, "slots.ini"), "w", encoding="utf-8") as f:
            f.write("[Slots]\n1-1 = A1\n1-2 = A2\n")
        proc = subprocess.Popen([usbbed.STATION_BIN, "--watch", "--slots", "slots.ini", "--out", "out",
                                 "--ledger", "day.csv"], cwd=wd, env=bed.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        out = []
        reader = threading.Thread(target=lambda: out.extend(iter(proc.stdout.readline, b"")), daemon=True)
        reader.start()

        def seen(regex):
            return re.search(regex, b"".join(out).decode("latin-1"), re.M)

        def wait_for(regex, timeout):
            deadline = time.monotonic() + timeout
            while not seen(regex):
                self.assertLess(time.monotonic(), deadline, "no %r in:\n%s" % (regex, b"".join(out).decode()))
                time.sleep(0.05)
            return time.monotonic()

        wait_for(r"^\[ *[\d.]+\] A1 COM1 0001A2B3 PASS$", 120)
        plugged = time.monotonic()
        second = bed.add("0001A2B4", 2, UP_TO_DATE)  # at 1-2
        # The monitor's event, not the few-second rescan, starts it: the second it waits
        # for a bouncing contact and little more.
        started = wait_for(r"^\[ *[\d.]+\] A2 COM2 0001A2B4 start-up$", 10)
        self.assertLess(started - plugged, 2.5)
        wait_for(r"^\[ *[\d.]+\] A2 COM2 0001A2B4 PASS$", 120)
        bed.bridges[0].pull()
        pulled = time.monotonic()
        freed = wait_for(r"^\[ *[\d.]+\] A1 COM1 0001A2B3 free$", 10)
        self.assertLess(freed - pulled, 1.5)
        proc.send_signal(signal.SIGINT)
        self.assertEqual(proc.wait(timeout=60), 0, b"".join(out).decode("latin-1"))
        reader.join(5)
        proc.stdout.close()
        proc.stderr.close()
        second.card.stop()
        with open(os.path.join(wd, "day.csv"), encoding="utf-8", newline="") as f:
            lines = list(csv.DictReader(f))
        self.assertEqual([(r["slot"], r["port"], r["serial"], r["outcome"], r["EDID"]) for r in lines],
                         [("A1", "COM1", "0001A2B3", "PASS", "ok"), ("A2", "COM2", "0001A2B4", "PASS", "ok")])


if __name__ == "__main__":
    unittest.main()
