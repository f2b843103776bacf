"""The standalone simulator: its link, its bridge sidecar and its report."""
import fcntl
import os
import signal
import socket
import struct
import subprocess
import termios
import time
import unittest

import harness


def raw_port(path, speed):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    attrs = termios.tcgetattr(fd)
    attrs[0] = attrs[1] = attrs[3] = 0
    attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
    attrs[4] = attrs[5] = speed
    attrs[6][termios.VMIN] = 0
    attrs[6][termios.VTIME] = 1
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return fd


def set_speed(fd, speed):
    attrs = termios.tcgetattr(fd)
    attrs[4] = attrs[5] = speed
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


def read_for(fd, seconds):
    data = b""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        data += os.read(fd, 256)
    return data


class Sidecar:
    def __init__(self, path=None, tcp_port=None):
        if tcp_port:
            self.sock = socket.create_connection(("127.0.0.1", tcp_port), timeout=5)
        else:
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.settimeout(5)
            self.sock.connect(path)
        self.buf = b""

    def ask(self, request):
        self.sock.sendall(request)
        while b"\n" not in self.buf:
            chunk = self.sock.recv(256)
            if not chunk:
                return None
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode()

    def close(self):
        self.sock.close()


class CardSimProgram(unittest.TestCase):
    def setUp(self):
        self.scenario = harness.Scenario()
        self.dir = self.scenario.dir
        self.addCleanup(self.scenario.cleanup)

    def start(self, *options):
        self.scenario.card.options = list(options)
        return self.scenario.card.start()

    def test_link_and_sidecar_exist_while_running_and_vanish_at_exit(self):
        card = self.start()
        link = os.path.join(self.dir, "COM7")
        self.assertEqual(os.readlink(link), card.pts)
        self.assertTrue(os.path.exists(link + ".bridge"))
        card.stop()
        self.assertEqual(card.proc.returncode, 0)
        self.assertFalse(os.path.lexists(link))
        self.assertFalse(os.path.lexists(link + ".bridge"))

    def test_sidecar_answers_the_fixed_protocol(self):
        card = self.start("--part-number=3")
        side = Sidecar(os.path.join(self.dir, "COM7.bridge"))
        cases = [
            (b"PARTNUM\n", "OK 3"),
            (b"LATCH 3 3\n", "OK"),
            (b"LATCH 2 0\r\n", "OK"),
            (b"LATCH 2 2\n", "OK"),
            (b"LATCH 256 1\n", "ERR bad request"),
            (b"LATCH 1\n", "ERR bad request"),
            (b"LATCH 1 2 3\n", "ERR bad request"),
            (b"partnum\n", "ERR bad request"),
            (b"\n", "ERR bad request"),
        ]
        for request, answer in cases:
            self.assertEqual(side.ask(request), answer, request)
        side.close()
        report = card.stop()
        self.assertEqual([(g["mask"], g["latch"]) for g in report["gpio"]], [(3, 3), (2, 0), (2, 2)])
        self.assertEqual(report["latch"], 3)

    def test_sidecar_drops_an_endless_request(self):
        card = self.start()
        side = Sidecar(os.path.join(self.dir, "COM7.bridge"))
        self.assertEqual(side.ask(b"X" * 4000), "ERR request too long")
        side.close()
        side = Sidecar(os.path.join(self.dir, "COM7.bridge"))
        self.assertEqual(side.ask(b"PARTNUM\n"), "OK 2")
        side.close()
        card.stop()

    def test_failing_bridge_answers_err(self):
        card = self.start("--bridge-fails")
        side = Sidecar(os.path.join(self.dir, "COM7.bridge"))
        self.assertEqual(side.ask(b"PARTNUM\n"), "ERR bridge failed")
        self.assertEqual(side.ask(b"LATCH 3 3\n"), "ERR bridge failed")
        side.close()
        self.assertEqual(card.stop()["gpio"], [])

    def test_bridge_over_tcp(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        card = self.start("--bridge-tcp=%d" % port)
        side = Sidecar(tcp_port=port)
        self.assertEqual(side.ask(b"PARTNUM\n"), "OK 2")
        self.assertEqual(side.ask(b"LATCH 1 0\n"), "OK")
        side.close()
        self.assertEqual(card.stop()["gpio"][0]["mask"], 1)

    def test_probe_answered_at_the_hosts_rate_only(self):
        card = self.start()
        fd = raw_port(os.path.join(self.dir, "COM7"), termios.B115200)
        os.write(fd, b"#DEVTYPE\n\r")
        self.assertEqual(read_for(fd, 0.3), b"#DEVTYPE HDMITO3GSDI\n")
        set_speed(fd, termios.B9600)
        os.write(fd, b"#DEVTYPE\n\r")
        self.assertEqual(read_for(fd, 0.3), b"")
        os.close(fd)
        report = card.stop()
        self.assertEqual(report["commands"], ["#DEVTYPE\n"])
        self.assertEqual(report["link"]["hostBytes"], 20)
        self.assertEqual(report["link"]["lostToCard"], 10)
        self.assertEqual(report["running"], "firmware")

    def test_answer_reaches_the_host_in_one_piece_after_its_wire_time(self):
        # 10 host bytes, the 500 us latency and 21 answer bytes at 115200 baud.
        wire_s = (10 + 21) * 10 / 115200 + 0.0005
        for options in ((), ("--awake-us=200",)):
            card = self.start(*options)
            fd = raw_port(os.path.join(self.dir, "COM7"), termios.B115200)
            for _ in range(5):
                sent = time.monotonic()
                os.write(fd, b"#DEVTYPE\n\r")
                first = b""
                while not first and time.monotonic() - sent < 2:
                    first = os.read(fd, 256)
                took = time.monotonic() - sent
                self.assertEqual(first, b"#DEVTYPE HDMITO3GSDI\n", options)
                self.assertGreaterEqual(took, wire_s, options)
                self.assertLess(took, wire_s + 0.5, options)
            os.close(fd)
            card.stop()

    def test_exclusive_mode_ends_with_the_hosts_close(self):
        # Root passes TIOCEXCL anyway, so the mode is read back with TIOCGEXCL.
        tiocexcl, tiocgexcl = 0x540C, 0x80045440
        card = self.start()
        path = os.path.join(self.dir, "COM7")
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        fcntl.ioctl(fd, tiocexcl)
        self.assertEqual(struct.unpack("i", fcntl.ioctl(fd, tiocgexcl, b"\0" * 4))[0], 1)
        os.close(fd)
        time.sleep(0.1)
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        self.assertEqual(struct.unpack("i", fcntl.ioctl(fd, tiocgexcl, b"\0" * 4))[0], 0)
        os.close(fd)
        card.stop()

    def test_reset_with_boot_line_low_runs_the_boot_rom(self):
        card = self.start()
        side = Sidecar(os.path.join(self.dir, "COM7.bridge"))
        for request in (b"LATCH 1 0\n", b"LATCH 2 0\n", b"LATCH 2 2\n"):
            self.assertEqual(side.ask(request), "OK")
        side.close()
        report = card.stop()
        self.assertEqual(report["running"], "bootrom")
        self.assertEqual(report["baud"], 9600)

    def test_run_time_ends_the_program_and_writes_the_report(self):
        card = self.start("--run-time=0.5", "--start=blank")
        card.proc.wait(timeout=5)
        self.assertEqual(card.proc.returncode, 0)
        report = card.stop()
        self.assertEqual(report["running"], "blank")
        self.assertFalse(os.path.lexists(os.path.join(self.dir, "COM7")))

    def test_report_on_stdout_without_report_option(self):
        proc = subprocess.Popen([harness.CARDSIM_BIN, "--dir=" + self.dir, "--run-time=0.2", "--seed=5"],
                                stdout=subprocess.PIPE)
        out, _ = proc.communicate(timeout=5)
        self.assertEqual(proc.returncode, 0)
        first, rest = out.decode().split("\n", 1)
        self.assertTrue(first.startswith("READY /dev/pts/"), first)
        import json
        self.assertEqual(json.loads(rest)["running"], "firmware")

    def test_bad_options_are_refused(self):
        for option in ("--no-such-thing=1", "--seed=x", "--run-time=-1", "--port=a/b", "stray", "--awake-us=-1",
                       "--awake-us=x"):
            proc = subprocess.run([harness.CARDSIM_BIN, "--dir=" + self.dir, option],
                                  capture_output=True, timeout=5)
            self.assertEqual(proc.returncode, 2, option)
            self.assertIn(b"usage: cardsim", proc.stderr, option)
            self.assertEqual(os.listdir(self.dir), [], option)

    def test_help_prints_the_options_on_stdout_and_exits_0(self):
        proc = subprocess.run([harness.CARDSIM_BIN, "--dir=" + self.dir, "--help"],
                              capture_output=True, timeout=5)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stderr, b"")
        lines = proc.stdout.decode().splitlines()
        self.assertTrue(lines[0].startswith("usage: cardsim "), lines[0])
        self.assertIn("  --run-time=SECONDS: end after this long; 0 runs until a signal (default: 0)", lines)
        self.assertEqual(os.listdir(self.dir), [])

    def test_sigint_stops_it_too(self):
        card = self.start()
        card.proc.send_signal(signal.SIGINT)
        card.proc.wait(timeout=5)
        self.assertEqual(card.stop()["running"], "firmware")


if __name__ == "__main__":
    unittest.main()
