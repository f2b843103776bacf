"""Updaters started at the same instant, one per emulated bridge (as updater-station
starts them): each reads its own bridge's part number and releases its card's lines."""
import unittest

import usbbed  # noqa: I100 (puts tests/e2e on the path)
from usbbed import harness

usbbed.require()

INI = harness.ini_text([("Setup", [("comport", "COM1")]), ("Hardware", [("Card Type", "HDMITO3GSDI")])])
CARDS = 6


class SimultaneousStart(unittest.TestCase):
    def test_every_updater_reaches_its_own_bridge(self):
        bed = usbbed.bed_for(self)
        bridges = [bed.add("0001A2C%d" % i, 3) for i in range(CARDS)]
        wd = usbbed.workdir(self, ini=INI)
        for round_ in range(2):
            for b in bridges:
                b.transfers.clear()
            runs = [usbbed.Running(bed, wd, ["--port", "serial:" + b.serial, "INFO"]) for b in bridges]
            for b, run in zip(bridges, runs):
                with self.subTest(round=round_, serial=b.serial):
                    status, out, err, _ = run.finish(60)
                    self.assertEqual((status, harness.split_verdict(err)[0]), (0, ""), out[:300])
                    self.assertIn("\nUsb device : CP2103.\n", out)
                    self.assertEqual([(t.value, t.index, t.outcome) for t in b.transfers],
                                     [(usbbed.GET_PARTNUM, 0, "ok"), (usbbed.WRITE_LATCH, 0x0303, "ok")])


if __name__ == "__main__":
    unittest.main()
