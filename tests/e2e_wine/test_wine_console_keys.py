"""Updater.exe under wine with a pseudo-terminal as its console, driven by typing: wine
starts its console host on the terminal, so these keys take the Windows console path
(GetConsoleMode, then _getch) and not the pipe one. What the terminal shows is compared
with the exact console text."""
import concurrent.futures
import os
import time
import unittest

import wine_harness as wh

HEAD = "\n/********** VXP STATUS ***********/ \n"
ASK = "\n/******** END OF VXP STATUS ********/ \nPress Enter to refresh or 'Q' to quit "
# The simulated card's status: every memory found, every calibration byte passed.
REPORT = (HEAD + "\nDevice Name         -> GF9450 VXP\nDevice Type         -> GF9450"
          "\nOSD Load Status     -> OSD Load Table OK\nConfig Status       -> Configuration complete"
          "\nMemory Devices      ->\n\r    Video Memory:  \n"
          "           SDRAM 1 Detected           SDRAM 4 Detected \n"
          "           SDRAM 2 Detected           SDRAM 5 Detected \n"
          "           SDRAM 3 Detected\n    OSD Memory:  \n"
          "           SDRAM 1 Detected           SDRAM 2 Detected \n    Flash Memory:  \n"
          "           CS0 Detected           CS4 Detected\n           CS1 Detected           CS5 Detected\n"
          "           CS2 Detected               CS6 Detected\n"
          "           CS3 Detected               CS7 Detected \n"
          "SDRAM Calibration   ->\n\r    OSD : \n"
          "           Byte 0 : Passed            Byte 2 : Passed\n"
          "           Byte 1 : Passed            Byte 3 : Passed\n    Video: \n"
          + "".join("           Byte %d : Passed            Byte %d : Passed\n" % (k, k + 5) for k in range(5))
          + ASK)
CLOSED = "\nCom port closed.\n\nExit updater.\n" + wh.PROMPT
# STATUS writes nothing: a stop there leaves no half image.
INTERRUPTED = "\nInterrupted: nothing was being written to the card."
REMOTE_SCRIPT = "#OUT 1 ON\r\n@Outputs on\r\n#BAD\r\n$\r\n#OUT 2 ON\n"
REMOTE_ASK = "\nPress a key to continue!"
REMOTE_TEXT = ("\n->Remote Function...Now executing the function in the remote.txt file...\n"
               "\nACK received...\n\nOutputs on\r\n\nNACK received...\n" + REMOTE_ASK + "\r" + " " * 53 +
               "\nACK received...\n\n->ACK : 2 / 3  \n->NACK : 1 / 3  \nEnd of remote.txt")
GAMMA_ASK = "\nPress any key to continue\n"
GAMMA_TEXT = ("\n->Analysing Gamma File...\nGamma File error -> The file contains 1023 lines "
              "(only 1024 lines are accepted)" + GAMMA_ASK)
SHORT_TABLE = "".join("%d,%d,%d\r\n" % (i % 1024, (i + 1) % 1024, (i + 2) % 1024) for i in range(0, 3069, 3))
UP = b"\x1b[A"  # what the terminal sends for the up arrow
CTRL_C = b"\x03"

# name, COM, command line, card options, files, [(text the screen ends with, key typed)],
# exact text (without the banner), exit status, status reports asked of the card.
CASES = [
    ("STATUS: x refreshes, q quits", 11, ["STATUS"], [], {},
     [(ASK, b"x"), (ASK, b"q"), (wh.PROMPT, b"z")], REPORT * 2 + CLOSED, 0, 2),
    ("STATUS: Q quits", 12, ["STATUS"], [], {}, [(ASK, b"Q"), (wh.PROMPT, b" ")], REPORT + CLOSED, 0, 1),
    ("STATUS: an arrow key is one key", 13, ["STATUS"], [], {},
     [(ASK, UP), (ASK, b"q"), (wh.PROMPT, b"\r")], REPORT * 2 + CLOSED, 0, 2),
    ("REMOTE: the $ pause", 14, ["REMOTE", "cmds.txt"], ["--script-refuse=#BAD"], {"cmds.txt": REMOTE_SCRIPT},
     [(REMOTE_ASK, b"k"), (wh.PROMPT, b"k")], REMOTE_TEXT + CLOSED, 1, 0),
    ("GAMMA: the failure's key wait", 15, ["GAMMA", "short.csv"], [], {"short.csv": SHORT_TABLE},
     [(GAMMA_ASK, b"k"), (wh.PROMPT, b"k")], GAMMA_TEXT + CLOSED, 1, 0),
    ("Ctrl-C at STATUS's key wait", 16, ["STATUS"], [], {}, [(ASK, CTRL_C)], REPORT + INTERRUPTED, 130, 1),
    # The run is over at the closing wait: Ctrl-C ends the wait, the outcome stays.
    ("Ctrl-C at the closing key wait", 17, ["STATUS"], [], {}, [(ASK, b"q"), (wh.PROMPT, CTRL_C)],
     REPORT + CLOSED, 0, 1),
]


def typed_run(com, args, card_options, files, script):
    """One run driven by `script`; (terminal, exit status, card report, keys that found
    their prompt, whether each key wait held until its key)."""
    ini = wh.ini_text(com, [("Hardware", [("Card Type", "HDMITO3GSDI")])])
    s = wh.WineScenario(com, card_options, files=files, ini=ini)
    try:
        s.write_files()
        s.start_card()
        mapped = wh.MappedPort(com, s.card.pts)
        try:
            env = dict(os.environ, WINEPREFIX=wh.prefix(), WINEDEBUG="-all", CP210X_SIM_TCP=str(s.bridge_port))
            # The closing verdict would share the console's screen: these runs are about keys.
            term = wh.TerminalRun(s.dir, ["--quiet"] + list(args), env)
            found, held = 0, True
            for text, key in script:
                if not term.wait_for(text):
                    break
                found += 1
                # A key wait holds until its key comes.
                term.pump(0.5)
                held = held and term.proc.poll() is None and term.screen().endswith(wh.shown(wh.crlf(text)))
                term.type(key)
            status = term.finish()
        finally:
            mapped.remove()
            report = s.card.stop()
        return term, status, report, found, held
    finally:
        s.cleanup()


class ConsoleKeysUnderWine(unittest.TestCase):
    def test_typed_keys(self):
        results = {}

        def one(case):
            results[case[0]] = typed_run(*case[1:6])

        # A few at a time: the start-up dialogue has real-time limits, and the other wine
        # tests run beside these.
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            list(pool.map(one, CASES))
        for name, com, _, _, _, script, text, status, reports in CASES:
            with self.subTest(name):
                self.assertIn(name, results)
                term, got_status, report, found, held = results[name]
                self.assertEqual(found, len(script), term.screen()[-600:])
                self.assertTrue(held, "a key wait ended before its key")
                self.assertEqual(term.screen(), wh.shown(wh.crlf(wh.running_card_start(com) + text)))
                self.assertEqual(got_status, status)
                self.assertEqual(report["vxp"]["frames"], 4 * reports)
                # Whatever the ending, the bridge is left for a normal start.
                self.assertEqual((report["gpio"][-1]["mask"], report["gpio"][-1]["latch"]), (3, 3))


if __name__ == "__main__":
    wh.main()
