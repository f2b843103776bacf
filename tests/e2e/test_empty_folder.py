"""The real updater started where there is nothing: it names the Updater.ini it did not
find and the folder it looked in, and --list-ports says that it found nothing."""
import os
import tempfile
import unittest

import harness


class EmptyFolder(unittest.TestCase):
    def folder(self):
        d = tempfile.mkdtemp(prefix="updater-empty-")
        self.addCleanup(os.rmdir, d)
        return os.path.realpath(d)

    def test_a_missing_updater_ini_is_named_with_its_folder(self):
        d = self.folder()
        run = harness.run_updater(d, ["--quiet"], timeout=60)
        self.assertFalse(run.timed_out)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, "\nUnable to get the comport from the ini file.\nReset Device.\n"
                                     "\nCom port closed.\n\nExit updater.\n" + harness.PROMPT)
        self.assertEqual(run.stderr, "File error in GetField\nThere is no Updater.ini in %s.\n" % d)

    def test_list_ports_with_nothing_found_says_so(self):
        d = self.folder()
        run = harness.run_updater(d, ["--list-ports"], timeout=30)
        self.assertEqual(run.returncode, 0)
        if run.stdout:
            self.skipTest("this machine has a CP210x: " + run.stdout)
        self.assertEqual(run.stderr, "No port with a CP210x behind it, and no simulated card here.\n")


if __name__ == "__main__":
    unittest.main()
