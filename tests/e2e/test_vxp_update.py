"""An update run of the real updater that writes both VXPs of the simulated card."""
import re
import unittest

import harness


pattern = harness.pattern


# Small images and drivers: the fixed waits already make a run last about a minute.
IMAGE1 = pattern(700, 21)
IMAGE5 = pattern(333, 22)
SFDRIVER = pattern(0x900, 23)
FDRIVER = pattern(0xA00, 24)
TIME = re.compile(r"\d+ minutes \d+ seconds")
PROGRESS = re.compile(r"\rJob at \d+\.\d\d %")


def update_ini():
    return harness.ini_text([
        ("Setup", [("comport", "COM7")]),
        ("Hardware", [("Card Type", "HDMITO3GSDI")]),
        ("Device Version", [("device1", "1.20"), ("device5", "1.20"), ("FPGA", "1.02"),
                            ("Micro", "2.05")]),
        ("Device Firmware", [("device1", "vxp/device1.bin"), ("device5", "vxp/device5.bin")]),
        ("Force Update", [("device1", "0"), ("device5", "0"), ("FPGA", "0"), ("Micro", "0"),
                          ("EDID", "0")]),
    ])


class VxpUpdate(unittest.TestCase):
    def scenario(self, card_options=()):
        files = {"vxp/device1.bin": IMAGE1, "vxp/device5.bin": IMAGE5,
                 "SFDriver.bin": SFDRIVER, "FDriver.bin": FDRIVER}
        s = harness.Scenario(card_options, files=files, ini=update_ini())
        self.addCleanup(s.cleanup)
        return s

    def test_both_vxps_are_written(self):
        run, report = self.scenario(["--vxp-erase-delay-ms=3000"]).run(timeout=300)
        self.assertFalse(run.timed_out)
        out = TIME.sub("T", PROGRESS.sub("", run.stdout))
        self.assertIn("\nThe device 1 need to be updated.", out)
        self.assertIn("\nThe device 5 need to be updated.", out)
        device1 = ("\nLoading ISP Driver...\n\nFile Size : 2304 bytes.\nSoft Reset...\nWaiting 5 sec...\n"
                   "\nBegin Job...\n\rJob at 100%\t\t\t\t\nCalling ISP Driver...\n\n\nTime : T.\n"
                   "\nProgram vxp/device1.bin ...\n\nFile Size : 700 bytes.\nSetting ISP Mode...\nBegin Job..."
                   "\rJob at 100%\t\t\t\t\n\nTime : T.\n\nTotal Time : T.\n")
        device5 = ("\nLoading ISP Driver...\nFile Size : 2560 bytes.\nSoft Reset...\nWaiting 5 sec...\n"
                   "\nBegin Job...\n\rJob at 100%\t\t\t\t\nCalling ISP Driver...\n\n\nTime : T.\n"
                   "\nProgram vxp/device5.bin ...\n\nFile Size : 333 bytes.\nSetting ISP Mode...\nErasing device..."
                   "\nBegin Job... Data ..\n\rJob at 100%\t\t\t\t\n\nSetting ISP Mode...\nBegin Job... Header..."
                   "\rJob at 100%\t\t\t\t\nSoft Reset.\n\nTime : T.\n\nTotal Time : T.\n")
        self.assertIn(device1, out)
        self.assertIn(device5, out)
        self.assertLess(out.find(device1), out.find(device5))
        head, verdict = harness.split_verdict(run.stderr)
        self.assertEqual(head, "")
        self.assertIn("\n  device1: written\n  device5: written\n", verdict)
        self.assertEqual(run.returncode, 0)

        vxp = report["vxp"]
        self.assertEqual(vxp["flash1"]["hex"], IMAGE1.hex())
        self.assertEqual(vxp["flash5"]["hex"], IMAGE5.hex())
        # The driver memory holds the last driver sent: FDriver.bin's bytes from 0x800.
        self.assertEqual(vxp["driver"]["start"], 0x800)
        self.assertEqual(vxp["driver"]["hex"], FDRIVER[0x800:].hex())
        self.assertEqual(vxp["driverCalls"], 2)
        self.assertEqual(vxp["micro"], "PRAREPRARE")
        writes5 = [offset for device, offset in vxp["writes"] if device == 5]
        self.assertEqual(writes5, [256, 288, 320, 0, 32, 64, 96, 128, 160, 192, 224])
        writes1 = [offset for device, offset in vxp["writes"] if device == 1]
        self.assertEqual(writes1, list(range(0, 704, 32)))


if __name__ == "__main__":
    unittest.main()
