"""The real updater's GAMMA and REMOTE commands against the simulated card."""
import unittest

import harness

INI = harness.ini_text([("Setup", [("comport", "COM7")]), ("Hardware", [("Card Type", "HDMITO3GSDI")])])
BANNER_END = "* * * * * * * * * * * * * * * * * * * * * * * * * * * * *\n"
CLOSING = "\nCom port closed.\n\nExit updater.\n" + harness.PROMPT
ANALYSE = "\n->Analysing Gamma File..."
SENDING = "OK\n->Sending Gamma Data..."
PRESS = "\nPress any key to continue\n"
REMOTE_START = "\n->Remote Function...Now executing the function in the remote.txt file...\n"
ACK = "\nACK received...\n"
NACK = "\nNACK received...\n"


def table_values():
    return [(i * 37 + (i % 3) * 101) % 1024 for i in range(3072)]


def table_text(values, sep=",", end="\r\n"):
    rows = []
    for i in range(0, len(values), 3):
        rows.append(sep.join(str(v) for v in values[i:i + 3]) + end)
    return "".join(rows)


def summary(acks, nacks, answers):
    return ("\n->ACK : %d / %d  \n->NACK : %d / %d  \nEnd of remote.txt"
            % (acks, answers, nacks, answers))


class ChannelService(unittest.TestCase):
    def run_command(self, args, files, card_options=(), stdin=None):
        s = harness.Scenario(card_options, files=files, ini=INI)
        self.addCleanup(s.cleanup)
        run, report = s.run(args, stdin=stdin, timeout=180)
        self.assertFalse(run.timed_out)
        self.assertEqual(harness.split_verdict(run.stderr)[0], "")
        self.assertTrue(run.stdout.endswith(CLOSING), run.stdout)
        start = run.stdout.rfind(BANNER_END)
        self.assertGreater(start, 0, run.stdout)
        part = run.stdout[start + len(BANNER_END):len(run.stdout) - len(CLOSING)]
        # A service command leaves the card's reset line alone.
        self.assertEqual([(g["mask"], g["latch"]) for g in report["gpio"]], [(3, 3)])
        return run, part, report

    def test_gamma_table_reaches_the_card_value_for_value(self):
        values = table_values()
        run, part, report = self.run_command(["GAMMA", "table.csv"],
                                             {"table.csv": "% gamma 2.2\r\n" + table_text(values, ";")})
        self.assertEqual(part, ANALYSE + SENDING + "\nSuccess\n")
        self.assertEqual(run.returncode, 0)
        self.assertEqual(report["gamma"]["values"], values)
        self.assertEqual(report["gamma"]["result"], "S")
        self.assertEqual(report["commands"][-1], "#GAMMA 3 0")

    def test_gamma_refused_by_the_card(self):
        run, part, report = self.run_command(["GAMMA", "table.csv"], {"table.csv": table_text(table_values())},
                                             ["--gamma-force-error"])
        self.assertEqual(part, ANALYSE + SENDING + "\nFailed\n")
        self.assertEqual(run.returncode, 1)
        self.assertEqual(report["gamma"]["values"], [])
        self.assertEqual(report["gamma"]["receivedCount"], 3072)

    def test_gamma_card_silent_after_the_checksum(self):
        run, part, _ = self.run_command(["GAMMA", "table.csv"], {"table.csv": table_text(table_values())},
                                        ["--gamma-silent"], stdin=b"k")
        self.assertEqual(part, ANALYSE + SENDING + "\nERROR 2" + PRESS)
        self.assertEqual(run.returncode, 1)

    def test_gamma_bad_table_is_not_sent(self):
        run, part, report = self.run_command(["GAMMA", "short.csv"],
                                             {"short.csv": table_text(table_values()[:3069])}, stdin=b"k")
        self.assertEqual(part, ANALYSE + "\nGamma File error -> The file contains 1023 lines "
                                         "(only 1024 lines are accepted)" + PRESS)
        self.assertEqual(run.returncode, 1)
        self.assertNotIn("#GAMMA 3 0", report["commands"])
        self.assertEqual(report["gamma"]["transfers"], 0)

    def test_gamma_name_in_upper_case_is_refused(self):
        run, part, report = self.run_command(["GAMMA", "TABLE.CSV"], {"TABLE.CSV": table_text(table_values())})
        self.assertEqual(part, "\nBad GAMMA file")
        self.assertEqual(run.returncode, 1)
        self.assertEqual(report["gamma"]["transfers"], 0)

    def test_remote_script_with_every_line_kind(self):
        script = ("% set up the outputs\r\n"
                  "#OUT 1 ON\r\n"
                  "@Outputs on\r\n"
                  "&200\r\n"
                  "#BAD\r\n"
                  "\r\n"
                  "$\r\n"
                  "#OUT 2 ON\n")
        run, part, report = self.run_command(["REMOTE", "cmds.txt"], {"cmds.txt": script},
                                             ["--script-refuse=#BAD"], stdin=b"k")
        self.assertEqual(part, REMOTE_START + ACK + "\nOutputs on\r\n" + NACK +
                         "\nPress a key to continue!\r" + " " * 53 + ACK + summary(2, 1, 3))
        self.assertEqual(run.returncode, 1)
        self.assertEqual(report["script"]["commands"], ["#OUT 1 ON", "#BAD", "#OUT 2 ON"])
        self.assertEqual(report["script"]["answers"], ["ACK", "NACK", "ACK"])

    def test_remote_split_answers_are_all_acknowledged(self):
        run, part, report = self.run_command(["REMOTE", "cmds.txt"], {"cmds.txt": "#A\n#B\n"}, ["--script-split"])
        self.assertEqual(part, REMOTE_START + ACK + ACK + summary(2, 0, 2))
        self.assertEqual(run.returncode, 0)
        self.assertEqual(report["script"]["commands"], ["#A", "#B"])

    def test_remote_missing_file(self):
        run, part, _ = self.run_command(["REMOTE", "none.txt"], {}, stdin=b"k")
        self.assertEqual(part, "\nFile none.txt doesn't exist." + harness.PROMPT)
        self.assertEqual(run.returncode, 1)


if __name__ == "__main__":
    unittest.main()
