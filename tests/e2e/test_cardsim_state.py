"""The standalone card keeps its memories in a state file: loaded at start, saved at a
power cut and at exit, so one card lives on across several simulator runs."""
import os
import unittest

import harness

FPGA = harness.pattern(2000, 9)
INI = harness.ini_text([
    ("Setup", [("comport", "COM7")]),
    ("Hardware", [("Card Type", "HDMITO3GSDI")]),
    ("Device Version", [("device1", "1.10"), ("device5", "1.10"), ("FPGA", "1.02"), ("Micro", "2.05")]),
    ("Device Firmware", [("FPGA", "fpga.bin")]),
    ("Force Update", [("device1", "0"), ("device5", "0"), ("FPGA", "1"), ("Micro", "0"), ("EDID", "0")]),
])


def read_state(path):
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()
    return lines[0], dict(line.split(" ", 1) if " " in line else (line, "") for line in lines[1:])


class CardState(unittest.TestCase):
    def setUp(self):
        self.s = harness.Scenario(files={"fpga.bin": FPGA}, ini=INI)
        self.addCleanup(self.s.cleanup)
        self.state = os.path.join(self.s.dir, "card.state")

    def run_card(self, options):
        self.s.card = harness.CardSim(self.s.dir, ["--state=" + self.state] + options)
        return self.s.run(timeout=120)

    def test_cut_and_lost_port_mid_fpga_then_one_run_on_the_same_card(self):
        # The cable and the power go together, half-way through the bitstream.
        run, report = self.run_card(["--power-cut-at-host-byte=1100", "--port-loss-at-host-byte=1100"])
        self.assertFalse(run.timed_out)
        self.assertEqual(run.returncode, 1)
        self.assertIn("\nThe com port COM7 was lost: ", run.stdout)
        self.assertFalse(report["powered"])
        self.assertTrue(report["portLost"])
        self.assertTrue(report["incomplete"]["fpga"])
        header, kept = read_state(self.state)
        self.assertEqual(header, "cardsim-memories 1")
        self.assertEqual(kept["fpga-incomplete"], "1")
        stored = bytes.fromhex(kept["fpga-bitstream"])
        self.assertGreater(len(stored), 0)
        self.assertLess(len(stored), len(FPGA))
        self.assertEqual(stored, FPGA[:len(stored)])

        # Power back: the card starts from what it kept, and one clean run mends it.
        run, report = self.run_card([])
        self.assertFalse(run.timed_out)
        self.assertNotIn("\nFPGA Version: 1.02", run.stdout)
        self.assertIn("\nSuccess", run.stdout)
        self.assertEqual(run.returncode, 0, run.stdout[-400:])
        self.assertEqual(report["fpga"]["bitstream"], FPGA.hex())
        _, kept = read_state(self.state)
        self.assertEqual(kept["fpga-incomplete"], "0")
        self.assertEqual(bytes.fromhex(kept["fpga-bitstream"]), FPGA)

    def test_unreadable_state_file_is_refused(self):
        with open(self.state, "w", encoding="ascii") as f:
            f.write("cardsim-memories 1\nmicro-flash zz\n")
        card = harness.CardSim(self.s.dir, ["--state=" + self.state])
        with self.assertRaises(RuntimeError) as raised:
            card.start()
        self.assertIn("line 2: bad or unknown entry micro-flash", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
