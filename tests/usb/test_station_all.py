"""updater-station --all over three emulated bridges (and an FTDI port it must leave
alone): each card is found by --list-ports, updated through its own bridge, and holds
the package's files."""
import json
import os
import subprocess
import time
import unittest

import usbbed  # noqa: I100 (puts tests/e2e on the path)
import whole_update as wu

usbbed.require()


class StationAll(unittest.TestCase):
    def test_every_listed_card_is_updated(self):
        bed = usbbed.bed_for(self)
        bridges = [bed.add("0001A2B3", 3, wu.blank_card_options()),
                   bed.add("A50285BI", 0, vid="0403", pid="6001", product="FT232R USB UART", driver="ftdi_sio",
                           with_card=False),
                   bed.add("0001A2B4", 3, wu.running_card_options()),
                   bed.add("00F1C0DE", 2, wu.running_card_options())]
        wd = wu.package(self)
        started = time.monotonic()
        proc = subprocess.run([usbbed.STATION_BIN, "--all", "--out", "out"], cwd=wd, env=bed.env(),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=500)
        reports = [b.card.stop() if b.card else None for b in bridges]
        out = proc.stdout.decode("latin-1")
        self.assertEqual(proc.returncode, 0, out[-3000:] + proc.stderr.decode("latin-1"))
        with open(os.path.join(wd, "out", "summary.json"), encoding="utf-8") as f:
            cards = json.load(f)["cards"]
        self.assertEqual([(c["port"], c["serial"], c["result"]) for c in cards],
                         [("COM1", "0001A2B3", "updated"), ("COM3", "0001A2B4", "updated"),
                          ("COM4", "00F1C0DE", "updated")])
        self.assertEqual(bridges[1].transfers, [])
        for b, report in zip(bridges, reports):
            if b.card is None:
                continue
            with self.subTest(port=b.tty):
                wu.check_latches(self, b, report,
                                 [wu.START_UP, wu.ENTER_BOOT_ROM, wu.RESTART_TO_FIRMWARE, wu.CLOSING_RESET],
                                 started)
                wu.check_stores(self, report, wd)
                self.assertEqual(b.errors, [])


if __name__ == "__main__":
    unittest.main()
