"""The real updater stopped by Ctrl-C in the middle of the Micro, the EDID and a gamma
table, against one `cardsim --state FILE` that stays powered (its firmware still in the
stopped transfer); then one clean run in the same folder, which finishes what the
journal says was left: exit 0, every store equal to its file, Updater.ini untouched."""
import glob
import json
import os
import signal
import time
import unittest

import harness
from live_run import INTERRUPTED, Running
from test_channel_service import table_text, table_values
from test_flash_blank_card import objcopy_mot

pattern = harness.pattern
CLOSING = "\nCom port closed.\n\nExit updater.\n" + harness.PROMPT
START = "\nSuccessfully open the com port COM7\nWait...\nUsb device : CP2102."
EDID = pattern(128, 41)


def ini(force, firmware):
    return harness.ini_text([
        ("Setup", [("comport", "COM7")]),
        ("Hardware", [("Card Type", "HDMITO3GSDI")]),
        ("Device Version", [("device1", "1.10"), ("device5", "1.10"), ("FPGA", "1.02"), ("Micro", "2.05")]),
        ("Device Firmware", firmware),
        ("Force Update", [("device1", "0"), ("device5", "0"), ("FPGA", "0"), ("Micro", "0")] + force),
    ])


class JournalResume(unittest.TestCase):
    def scenario(self, card_options, files, ini_text):
        s = harness.Scenario(files=files, ini=ini_text)
        self.addCleanup(s.cleanup)
        self.state = os.path.join(s.dir, "card.state")
        s.card = harness.CardSim(s.dir, ["--state=" + self.state] + list(card_options))
        s.write_files()
        s.card.start()
        return s

    def journals(self, s):
        return glob.glob(os.path.join(s.dir, "updater-journal_*.txt"))

    def stop_in(self, s, args, text, after_s):
        """The first run, stopped by Ctrl-C `after_s` seconds after `text` was shown."""
        run = Running(s, args)
        self.assertTrue(run.wait_for(text, 180), run.out[-800:])
        time.sleep(after_s)
        run.proc.send_signal(signal.SIGINT)
        status, out, err = run.finish(30)
        self.assertEqual(status, 130, out[-800:])
        self.assertTrue(out.endswith(INTERRUPTED), out[-400:])
        self.assertEqual(harness.split_verdict(err)[0], "")
        # What the journal holds for the next run: the transfer, and that it did not end well.
        journals = self.journals(s)
        self.assertEqual(len(journals), 1, os.listdir(s.dir))
        with open(journals[0], encoding="latin-1") as f:
            return f.read()

    def clean_run(self, s, args, timeout=240):
        with open(os.path.join(s.dir, "Updater.ini"), "rb") as f:
            ini_before = f.read()
        run = harness.run_updater(s.dir, ["--report", "record.json"] + list(args), timeout=timeout)
        report = s.card.stop()
        self.assertFalse(run.timed_out, run.stdout[-800:])
        self.assertEqual(run.returncode, 0, run.stdout[-1500:])
        self.run_out = run.stdout
        self.assertEqual(harness.split_verdict(run.stderr)[0], "")
        self.assertTrue(run.stdout.endswith(CLOSING), run.stdout[-400:])
        with open(os.path.join(s.dir, "Updater.ini"), "rb") as f:
            self.assertEqual(f.read(), ini_before)
        # Done well: nothing is left in flight.
        self.assertEqual(self.journals(s), [])
        with open(os.path.join(s.dir, "record.json"), encoding="utf-8") as f:
            record = json.load(f)
        return run, report, record

    def test_ctrl_c_mid_edid_then_one_clean_run_resets_the_card_first(self):
        # Every answer 20 ms late: the 128 bytes take some 3 s, time to stop in their middle.
        s = self.scenario(["--extra-delay-us=20000"], {"edid.bin": EDID},
                          ini([("EDID", "1")], [("EDID", "edid.bin")]))
        journal = self.stop_in(s, [], "\n->Program EDID with  128 bytes...\n", 1.0)
        self.assertIn("\ncomponent EDID\nfile edid.bin\n", journal)
        self.assertTrue(journal.endswith("\noutcome failed\n"), journal)

        run, report, record = self.clean_run(s, [])
        self.assertTrue(run.stdout.startswith(
            START + "\nThe last run stopped during the EDID transfer: the card is reset first."
            "\nFlash already programmed...Updating firmware"), run.stdout[:600])
        self.assertIn("\n->Program EDID with  128 bytes...\nSuccess\n", run.stdout)
        self.assertEqual(report["edid"]["edid"], EDID.hex())
        self.assertEqual([(j["component"], j["file"], j["action"]) for j in record["journal"]],
                         [("EDID", "edid.bin", "reset-first")])

    def test_ctrl_c_mid_gamma_then_one_clean_run_resets_the_card_first(self):
        values = table_values()
        s = self.scenario(["--extra-delay-us=2000"], {"table.csv": table_text(values)},
                          ini([], []))
        journal = self.stop_in(s, ["GAMMA", "table.csv"], "OK\n->Sending Gamma Data...", 2.0)
        self.assertIn("\ncomponent gamma\nfile table.csv\n", journal)

        run, report, record = self.clean_run(s, ["GAMMA", "table.csv"])
        self.assertTrue(run.stdout.startswith(
            START + "\nThe last run stopped during the gamma transfer: the card is reset first."
            "\nFlash already programmed...Updating firmware"), run.stdout[:600])
        self.assertIn("OK\n->Sending Gamma Data...\nSuccess\n", run.stdout)
        self.assertEqual(report["gamma"]["values"], values)
        self.assertEqual(report["gamma"]["result"], "S")
        self.assertEqual([(j["component"], j["action"]) for j in record["journal"]], [("gamma", "reset-first")])

    def test_ctrl_c_mid_micro_then_one_clean_run_writes_it_again(self):
        text, image = objcopy_mot(pattern(2048, 43))
        kernels = {"uGen7144.cde": pattern(64, 1), "Genm7144.cde": pattern(700, 2),
                   "Genw7144.cde": pattern(500, 3)}
        files = dict(kernels, **{"fw.mot": text})
        s = self.scenario(["--start=blank"], files, ini([], [("Micro", "fw.mot")]))
        # At 9600 baud a 1024-byte block takes over a second: stopped in the first.
        journal = self.stop_in(s, [], "->WRITING .MOT FILE  TO FLASH MEMORY...\n", 0.6)
        self.assertIn("\ncomponent Micro\nfile fw.mot\n", journal)

        run, report, record = self.clean_run(s, [], timeout=400)
        self.assertTrue(run.stdout.startswith(START), run.stdout[:600])
        after_start = run.stdout[len(START):]
        self.assertIn("\nThe last run stopped while writing the Micro: it is written again.", after_start[:300])
        self.assertIn("\nThe firmware was just updated.\n", run.stdout)
        # The whole image, as the card reports its flash (0x400..0x7FF erased between the blocks).
        flash = image[:1024] + b"\xff" * 1024 + image[1024:]
        self.assertEqual(bytes.fromhex(report["microFlash"]["hex"]), flash.strip(b"\xff"))
        self.assertTrue(report["programmed"])
        self.assertEqual(report["running"], "firmware")
        self.assertEqual([(j["component"], j["action"]) for j in record["journal"]],
                         [("Micro", "micro-at-start-up")])


if __name__ == "__main__":
    unittest.main()
