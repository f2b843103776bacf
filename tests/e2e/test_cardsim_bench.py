"""Several simulated cards side by side in one folder, one port name each."""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import unittest

import harness

PORTS = ["COM%d" % n for n in range(21, 29)]


def sidecar(path, request):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(5)
        s.connect(path)
        s.sendall(request.encode() + b"\n")
        answer = b""
        while not answer.endswith(b"\n"):
            chunk = s.recv(64)
            if not chunk:
                break
            answer += chunk
        return answer.decode().strip()


class CardsSideBySide(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="updater-bench-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.cards = []

    def start(self, port, options=()):
        card = harness.CardSim(self.dir, options, port,
                               report_path=os.path.join(self.dir, port + "-report.json"))
        card.start()
        self.cards.append(card)
        self.addCleanup(card.__exit__)
        return card

    def test_eight_cards_each_keep_their_link_sidecar_and_state(self):
        for i, port in enumerate(PORTS):
            self.start(port, ["--part-number=%d" % (i + 1), "--firmware-version=2.%d" % i])
        links = [os.readlink(os.path.join(self.dir, p)) for p in PORTS]
        self.assertEqual(links, [c.pts for c in self.cards])
        self.assertEqual(len(set(links)), len(PORTS))
        for i, port in enumerate(PORTS):
            self.assertEqual(sidecar(os.path.join(self.dir, port + ".bridge"), "PARTNUM"), "OK %d" % (i + 1))
        # A latch write on one card reaches that card only.
        self.assertEqual(sidecar(os.path.join(self.dir, "COM24.bridge"), "LATCH 3 1"), "OK")
        reports = {port: card.stop() for port, card in zip(PORTS, self.cards)}
        for port, report in reports.items():
            expected = [(3, 1)] if port == "COM24" else []
            self.assertEqual([(g["mask"], g["latch"]) for g in report["gpio"]], expected, port)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(p + "-report.json" for p in PORTS))

    def test_a_name_that_a_live_card_serves_is_refused(self):
        first = self.start("COM21")
        proc = subprocess.run([harness.CARDSIM_BIN, "--dir=" + self.dir, "--port=COM21"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout, b"")
        self.assertEqual(proc.stderr.decode(), "cardsim: %s/COM21 is served by another card\n" % self.dir)
        # The first card keeps its link and its sidecar.
        self.assertEqual(os.readlink(os.path.join(self.dir, "COM21")), first.pts)
        self.assertEqual(sidecar(os.path.join(self.dir, "COM21.bridge"), "PARTNUM"), "OK 2")

    def test_a_name_left_by_a_dead_card_is_taken_over(self):
        # What a killed card leaves behind: its link and a socket nobody listens on.
        old = self.start("COM22")
        old.proc.kill()
        old.proc.communicate()
        self.assertTrue(os.path.lexists(os.path.join(self.dir, "COM22.bridge")))
        new = self.start("COM22")
        self.assertEqual(os.readlink(os.path.join(self.dir, "COM22")), new.pts)
        self.assertEqual(sidecar(os.path.join(self.dir, "COM22.bridge"), "PARTNUM"), "OK 2")


if __name__ == "__main__":
    unittest.main()
