"""The real updater's --check-package (no card, no port) and --verify against a card
whose VXP flash has a weak cell."""
import unittest

import harness
from test_vxp_update import FDRIVER, IMAGE1, IMAGE5, SFDRIVER, update_ini

PACKAGE = {"vxp/device1.bin": IMAGE1, "vxp/device5.bin": IMAGE5, "SFDriver.bin": SFDRIVER,
           "FDriver.bin": FDRIVER}


class CarefulRuns(unittest.TestCase):
    def test_check_package_needs_no_port(self):
        good = ("Micro: [Device Firmware] Micro: names no file\nMicro: verdict faulty (no file)\n"
                "device1: verdict good (vxp/device1.bin)\ndevice5: verdict good (vxp/device5.bin)\n"
                "FPGA: [Device Firmware] FPGA: names no file\nFPGA: verdict faulty (no file)\n"
                "EDID: verdict not written (Force Update is 0)\nPackage check: 2 findings.\n")
        missing = good.replace("device1: verdict good (vxp/device1.bin)\n",
                               "device1: Unable to open file : SFDriver.bin\n"
                               "device1: verdict faulty (vxp/device1.bin)\n").replace("2 findings", "3 findings")
        cases = [("whole", PACKAGE, good), ("no SFDriver.bin", {k: v for k, v in PACKAGE.items()
                                                                if k != "SFDriver.bin"}, missing)]
        for name, files, report in cases:
            with self.subTest(name):
                s = harness.Scenario(files=files, ini=update_ini())  # no card, no COM7 in the folder
                self.addCleanup(s.cleanup)
                s.write_files()
                run = harness.run_updater(s.dir, ["--check-package"], timeout=30)
                self.assertFalse(run.timed_out)
                self.assertEqual(run.stdout, report)
                self.assertEqual(run.stderr, "")
                self.assertEqual(run.returncode, 1)

    def test_verify_fails_the_run_on_a_weak_cell(self):
        ini = update_ini().replace("device5=1.20", "device5=0.1")  # only device1 is written
        s = harness.Scenario(["--vxp-corrupt-store-at=301"], files=PACKAGE, ini=ini)
        self.addCleanup(s.cleanup)
        run, report = s.run(["--verify"], timeout=300)
        self.assertFalse(run.timed_out)
        self.assertIn("\nReading back device1.\nFile Size : 700 bytes", run.stdout)
        self.assertIn("\rJob at 100% ----- Mismatch Total 1 \t\t\t\t\n", run.stdout)
        self.assertNotIn("Reading back device5.", run.stdout)
        self.assertEqual(run.returncode, 1)
        expected = bytearray(IMAGE1)
        expected[301] ^= 1
        self.assertEqual(bytes.fromhex(report["vxp"]["flash1"]["hex"])[:len(IMAGE1)], bytes(expected))


if __name__ == "__main__":
    unittest.main()
