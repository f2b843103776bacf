"""The real updater's --report and --log against the simulated card, in real time."""
import hashlib
import json
import os
import re
import threading
import unittest

import jsonschema

import harness

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FPGA = harness.pattern(1500, 31)


def ini(fpga_version):
    return harness.ini_text([
        ("Setup", [("comport", "COM7")]),
        ("Hardware", [("Card Type", "HDMITO3GSDI")]),
        ("Device Version", [("device1", "1.10"), ("device5", "1.10"), ("FPGA", fpga_version),
                            ("Micro", "2.05")]),
        ("Device Firmware", [("FPGA", "f.bin")]),
        ("Force Update", [("device1", "0"), ("device5", "0"), ("FPGA", "0"), ("Micro", "0"),
                          ("EDID", "0")]),
    ])


class RunRecord(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(ROOT, "docs", "run-record.schema.json"), encoding="utf-8") as f:
            self.schema = json.load(f)

    def scenario(self, fpga_version):
        s = harness.Scenario(ini=ini(fpga_version), files={"f.bin": FPGA})
        self.addCleanup(s.cleanup)
        return s

    def read_record(self, s, name):
        with open(os.path.join(s.dir, name), encoding="utf-8") as f:
            record = json.load(f)
        jsonschema.validate(record, self.schema)
        self.assertFalse(os.path.exists(os.path.join(s.dir, name + ".tmp")))
        self.assertEqual([n for n in os.listdir(s.dir) if n.startswith("." + name)], [])
        return record

    def test_a_record_path_that_cannot_be_written_is_refused_before_the_port_opens(self):
        for name, path in [("a folder", "records"), ("no such folder", "no/such/r.json"),
                           ("a folder root cannot write either", "/sys/r.json")]:
            with self.subTest(name):
                s = self.scenario("1.03")
                s.files["records/keep"] = b"k"
                s.files["records.tmp"] = b"the user's own"
                run, report = s.run(["--report", path])
                self.assertEqual(run.returncode, 2)
                self.assertTrue(run.stderr.startswith(
                    "Bad option: --report: %s cannot be written\n" % path), run.stderr)
                self.assertEqual(run.stdout, "")
                self.assertEqual(report["gpio"], [])
                self.assertEqual(report["commands"], [])
                with open(os.path.join(s.dir, "records.tmp"), "rb") as f:
                    self.assertEqual(f.read(), b"the user's own")

    def test_the_users_file_beside_the_record_is_left_alone(self):
        s = self.scenario("1.02")
        s.files["r.json.tmp"] = b"the user's own"
        run, _ = s.run(["--report", "r.json", "INFO"])
        self.assertEqual(run.returncode, 0)
        with open(os.path.join(s.dir, "r.json.tmp"), "rb") as f:
            self.assertEqual(f.read(), b"the user's own")
        with open(os.path.join(s.dir, "r.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["outcome"], "success")

    def test_a_record_lost_at_the_end_fails_the_run(self):
        s = self.scenario("1.02")
        # During the start-up's 7 s wait a folder takes the record's place.
        timer = threading.Timer(2.0, os.makedirs, [os.path.join(s.dir, "r.json", "in-the-way")])
        timer.start()
        self.addCleanup(timer.cancel)
        run, _ = s.run(["--report", "r.json", "INFO"])
        self.assertEqual(run.returncode, 1)
        self.assertTrue(run.stderr.endswith("\nThe run record r.json could not be written.\n"),
                        run.stderr)
        self.assertEqual(sorted(n for n in os.listdir(s.dir) if "r.json" in n), ["r.json"])

    def test_an_update_leaves_its_record_and_its_log(self):
        s = self.scenario("1.03")
        run, report = s.run(["--report", "r.json", "--log", "r.log"])
        self.assertFalse(run.timed_out)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(report["fpga"]["bitstream"], FPGA.hex())
        record = self.read_record(s, "r.json")
        self.assertEqual(record["outcome"], "success")
        self.assertEqual(record["exitStatus"], 0)
        self.assertEqual(record["port"], {"given": "COM7", "opened": "COM7"})
        self.assertEqual(record["files"], [{"path": "f.bin", "use": "FPGA", "size": len(FPGA),
                                            "sha256": hashlib.sha256(FPGA).hexdigest(),
                                            "refused": None}])
        fpga = [c for c in record["components"] if c["name"] == "FPGA"][0]
        self.assertEqual((fpga["decision"], fpga["result"]), ("write", "ok"))
        self.assertGreater(fpga["bytesSent"], len(FPGA))
        # Real time: the 7 s wait and the 5.5 s reset, the transfer in between.
        self.assertGreater(record["durationSeconds"], 12.5)
        self.assertLess(record["durationSeconds"], run.ended - run.started + 0.5)

        with open(os.path.join(s.dir, "r.log"), encoding="latin-1") as f:
            lines = f.read().split("\n")[:-1]
        stamped = [re.fullmatch(r"\[ *([0-9]+\.[0-9]{3})\] (.*)", line, re.S) for line in lines]
        self.assertTrue(all(stamped), lines)
        texts = [m.group(2) for m in stamped]
        times = [float(m.group(1)) for m in stamped]
        wait = texts.index("Wait...")
        self.assertEqual(texts[wait + 1], "Usb device : CP2102.")
        self.assertGreaterEqual(times[wait + 1] - times[wait], 7.0)
        self.assertLess(times[wait + 1] - times[wait], 8.0)
        self.assertIn("Success", texts)
        self.assertEqual(texts[-1], harness.PROMPT)
        # The console itself is what it is without the options.
        self.assertIn("\nFound f.bin.\n->Programming FPGA...\n", run.stdout)

    def test_info_and_a_usage_error_are_recorded(self):
        s = self.scenario("1.02")
        run, report = s.run(["--report", "info.json", "--port", "com7", "INFO"])
        self.assertEqual(run.returncode, 0)
        record = self.read_record(s, "info.json")
        self.assertEqual(record["command"], {"word": "INFO", "argument": None, "result": "ok",
                                             "mismatches": None})
        self.assertEqual(record["versions"]["micro"], "2.05")
        self.assertEqual(record["port"], {"given": "com7", "opened": "COM7"})
        self.assertNotIn("#FLASHW", "".join(report["commands"]))

        refused = harness.run_updater(s.dir, ["--report", "usage.json", "--frob"])
        self.assertEqual(refused.returncode, 2)
        record = self.read_record(s, "usage.json")
        self.assertEqual(record["outcome"], "usage")
        self.assertEqual(record["lastFailureMessage"], "Unknown option: --frob")


if __name__ == "__main__":
    unittest.main()
