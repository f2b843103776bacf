"""updater-station against eight simulated cards at once, in real time."""
import csv
import json
import os
import unittest

import station_bench as sb


class EightCardsAtOnce(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bench = sb.Bench(sb.BENCH)
        try:
            cls.bench.start_cards()
            cls.proc, cls.wall = sb.run_station(cls.bench.dir, ["--out", "out"] + [c[0] for c in sb.BENCH])
        finally:
            cls.reports = cls.bench.stop_cards()
        cls.out = os.path.join(cls.bench.dir, "out")
        with open(os.path.join(cls.out, "summary.json"), encoding="utf-8") as f:
            cls.summary = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.bench.cleanup()

    def test_exit_status_is_one_with_one_card_failed(self):
        self.assertEqual(self.proc.returncode, 1, self.proc.stdout.decode("latin-1")[-3000:])
        self.assertEqual(self.proc.stderr, b"")
        self.assertEqual((self.summary["passed"], self.summary["failed"]), (7, 1))

    def test_summary_says_what_each_card_got(self):
        cards = self.summary["cards"]
        self.assertEqual([c["port"] for c in cards], [b[0] for b in sb.BENCH])
        for card, (port, _, result, failed_step, written) in zip(cards, sb.BENCH):
            self.assertEqual((card["result"], card["failedStep"], card["written"]),
                             (result, failed_step, written), port)
            self.assertEqual(card["passed"], result != "failed", port)
            self.assertEqual(card["card"], sb.CARD, port)
            self.assertEqual(card["exitStatus"], 1 if result == "failed" else 0, port)
            self.assertEqual((card["record"], card["log"]), (port + ".json", port + ".log"))

    def test_every_record_and_log_is_there(self):
        for port, *_ in sb.BENCH:
            with open(os.path.join(self.out, port + ".json"), encoding="utf-8") as f:
                record = json.load(f)
            self.assertEqual(record["exitStatus"], 1 if port == "COM38" else 0, port)
            with open(os.path.join(self.out, port + ".log"), encoding="latin-1") as f:
                log = f.read()
            self.assertRegex(log, r"^\[ *\d+\.\d{3}\] ", port)
            self.assertIn("Com port closed.", log, port)
        self.assertEqual(sorted(os.listdir(self.out)),
                         sorted([p + e for p, *_ in sb.BENCH for e in (".json", ".log")] +
                                ["summary.json", "summary.csv"]))

    def test_csv_and_table_hold_the_same_rows(self):
        with open(os.path.join(self.out, "summary.csv"), newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
        self.assertEqual(rows[0], ["port", "serial", "card", "result", "failed step", "seconds", "written", "detail"])
        self.assertEqual([(r[0], r[3], r[4], r[6]) for r in rows[1:]],
                         [(p, res, fs or "", " ".join(w)) for p, _, res, fs, w in sb.BENCH])
        table = self.proc.stdout.decode("latin-1")
        head = table.rindex("PORT ")
        lines = table[head:].splitlines()
        self.assertRegex(lines[0], r"^PORT +SERIAL +CARD +RESULT +FAILED STEP +TIME +WRITTEN$")
        for line, (port, _, result, failed_step, written) in zip(lines[1:], sb.BENCH):
            cells = [c for c in line.split("  ") if c.strip()]
            self.assertEqual(cells[0].strip(), port)
            self.assertIn(result, [c.strip() for c in cells], line)
            self.assertEqual(cells[-1].strip(), ", ".join(written) or "-", line)
        self.assertIn("\n7 of 8 cards passed.\n", table)

    def test_cards_hold_what_the_summary_says_was_written(self):
        for port, _, _, _, written in sb.BENCH:
            vxp, fpga = self.reports[port]["vxp"], self.reports[port]["fpga"]
            self.assertEqual(vxp["flash1"]["hex"] == sb.IMAGE1.hex(), "device1" in written, port)
            self.assertEqual(vxp["flash5"]["hex"] == sb.IMAGE5.hex(), "device5" in written, port)
            self.assertEqual(fpga["bitstream"] == sb.FPGA.hex(), "FPGA" in written, port)

    def test_cards_ran_at_once(self):
        slowest = max(c["seconds"] for c in self.summary["cards"])
        self.assertLess(self.wall, slowest * 1.5 + 5)

    def test_rows_are_a_line_per_change_off_a_terminal(self):
        out = self.proc.stdout.decode("latin-1")
        self.assertNotIn("\x1b[", out)
        for port in ("COM31", "COM37", "COM38"):
            steps = [line.split(port + " ", 1)[1].split(" ", 1)[1] for line in out.splitlines()
                     if line.startswith("[") and " %s " % port in line]
            self.assertEqual(steps[0], "start-up", port)
            # A line per change: never the same step twice in a row.
            self.assertFalse([a for a, b in zip(steps, steps[1:]) if a == b], port)
        com31 = [line for line in out.splitlines() if " COM31 " in line]
        for step in ("version check", "Micro", "device1", "device5", "FPGA", "reset", "updated"):
            self.assertTrue(any(line.endswith(" " + step) for line in com31), step)
        self.assertTrue(any("Micro (boot ROM)" in line for line in out.splitlines() if " COM37 " in line))
        self.assertTrue(any(line.endswith("failed (device5)") for line in out.splitlines() if " COM38 " in line))


if __name__ == "__main__":
    unittest.main()
