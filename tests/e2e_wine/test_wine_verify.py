"""VERIFY DEVICE1 of Updater.exe under wine against the card's VXP flash."""
import os
import re
import unittest

import wine_harness as wh

COM = 71
IMAGE1 = wh.pattern(600, 31)
OPENED = wh.running_card_start(COM)
CLOSED = "\nCom port closed.\n\nExit updater.\n"


def verify_text(mismatch_after_read):
    """The 600-byte compare in 32-byte reads: mismatch_after_read[k] counts the words
    found different up to the read at offset 32 * k, whose line shows that offset."""
    out = "\nFile Size : 600 bytes\nSetting ISP Mode..."
    for k in range(1, 19):
        out += "\rJob at %0.2f %% --- Mismatch Total %d" % (k * 32 / 600 * 100, mismatch_after_read[k])
    return out + ("\rJob at 100%% ----- Mismatch Total %d \t\t\t\t\n\nTotal Time : T.\n"
                  % mismatch_after_read[-1])


class VerifyUnderWine(unittest.TestCase):
    def test_verify_device1(self):
        differing = bytearray(IMAGE1)
        differing[333] ^= 0x10  # in the read at offset 320
        cases = [
            ("equal", IMAGE1, [0] * 19, 0),
            ("one byte differs", bytes(differing), [0] * 10 + [1] * 9, 1),
        ]
        for name, flash, counts, status in cases:
            with self.subTest(name):
                ini = wh.ini_text(COM, [("Hardware", [("Card Type", "HDMITO3GSDI")]),
                                        ("Device Firmware", [("device1", "fw/device1.bin")])])
                s = wh.WineScenario(COM, files={"fw/device1.bin": IMAGE1, "flash1.bin": flash}, ini=ini)
                self.addCleanup(s.cleanup)
                s.card.options.append("--vxp-flash1-file=" + os.path.join(s.dir, "flash1.bin"))
                run, report = s.run(["VERIFY", "DEVICE1"], timeout=120)
                self.assertFalse(run.timed_out, run.stdout[-500:])
                out = re.sub(r"\d+ minutes \d+ seconds", "T", run.stdout)
                self.assertEqual(out, wh.crlf(OPENED + verify_text(counts) + CLOSED) + wh.PROMPT)
                self.assertEqual(wh.harness.split_verdict(run.stderr)[0][:500], "")
                self.assertEqual(run.returncode, status)
                vxp = report["vxp"]
                self.assertEqual(vxp["modes"], [{"operation": 512, "device": 1, "start": 0, "length": 600}])
                self.assertEqual(bytes.fromhex(vxp["flash1"]["hex"]), flash, "verify writes nothing")
                # A command leaves the card running: no reset pulse.
                self.assertEqual([(g["mask"], g["latch"]) for g in report["gpio"]], [(3, 3)])


if __name__ == "__main__":
    wh.main()
