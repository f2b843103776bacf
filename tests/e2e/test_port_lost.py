"""The real updater's port lost in the middle of a VXP transfer: the card's end of the
pseudo-terminal closed under the termios port ends the run within a second, exit 1,
without the closing reset."""
import os
import time
import unittest

from live_run import IN_TRANSFER, LOST, Running, update_scenario


class PortLost(unittest.TestCase):
    def test_card_port_closed_during_a_vxp_transfer(self):
        s = update_scenario(self)
        run = Running(s)
        self.assertTrue(run.wait_for(IN_TRANSFER, 120), run.out)
        time.sleep(0.3)
        # The card goes with its end of the pseudo-terminal.
        s.card.proc.kill()
        s.card.proc.communicate()
        gone = time.monotonic()
        status, out, err = run.finish(10)
        took = time.monotonic() - gone
        self.assertEqual(status, 1, out)
        self.assertLess(took, 1.5)
        match = LOST.search(out)
        self.assertIsNotNone(match, out[-400:])
        self.assertIn(match.group(1), ("the device hung up (POLLHUP)", os.strerror(5)))
        self.assertNotIn("\nReset Device.\n", out)


if __name__ == "__main__":
    unittest.main()
