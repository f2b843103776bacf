#!/usr/bin/env python3
"""The Linux side of the Windows port tests: maps a pseudo-terminal as a COM port of
the wine prefix, plays the far end (echo, TCP bridge, piped keys), runs win_probe.exe
and compares what it printed, exactly."""
import argparse
import os
import re
import select
import socket
import subprocess
import sys
import termios
import threading
import time

# One COM number per scenario, so scenarios can run side by side in one prefix.
COM_NUMBERS = {"port": 41, "bridge": 42, "bridge_missing": 43, "bridge_without_ordinals": 44,
               "port_lost": 45}


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


class MappedPty:
    """A pseudo-terminal reachable as COM<n> inside the wine prefix."""

    def __init__(self, number):
        prefix = os.environ.get("WINEPREFIX")
        if not prefix or not os.path.isdir(os.path.join(prefix, "dosdevices")):
            fail("WINEPREFIX must name a prefix set up by wineboot (see run-tests)")
        self.master, self.slave = os.openpty()
        self.name = "COM%d" % number
        self.link = os.path.join(prefix, "dosdevices", "com%d" % number)
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.symlink(os.ttyname(self.slave), self.link)

    def close(self):
        os.unlink(self.link)
        os.close(self.slave)
        os.close(self.master)


class Echo(threading.Thread):
    """Sends back every byte that arrives on the master, and keeps them."""

    def __init__(self, fd):
        super().__init__(daemon=True)
        self.fd, self.seen, self.stop = fd, bytearray(), False

    def run(self):
        while not self.stop:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                data = os.read(self.fd, 512)
                self.seen += data
                os.write(self.fd, data)


class TcpBridge(threading.Thread):
    """The simulated bridge's line protocol on loopback TCP, with scripted answers."""

    def __init__(self, answers):
        super().__init__(daemon=True)
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.port = self.server.getsockname()[1]
        self.answers, self.requests = list(answers), []

    def run(self):
        conn, _ = self.server.accept()
        with conn:
            buf = b""
            while True:
                data = conn.recv(256)
                if not data:
                    return
                buf += data
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    self.requests.append(line.decode())
                    conn.sendall(self.answers.pop(0).encode() if self.answers else b"ERR no script\n")


def run_probe(args, probe_args, cwd=None, stdin_data=None, env_extra=None):
    env = dict(os.environ, WINEDEBUG="-all")
    env.update(env_extra or {})
    started = time.monotonic()
    result = subprocess.run([args.wine, args.probe] + probe_args, cwd=cwd, env=env, input=stdin_data,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=90)
    return result, time.monotonic() - started


def expect_output(result, expected):
    got = result.stdout.decode("latin-1")
    if result.returncode != 0 or got != expected:
        fail("exit %d, printed %r, expected %r (stderr %r)" % (result.returncode, got, expected,
                                                                result.stderr.decode("latin-1")))


def scenario_port(args):
    pty = MappedPty(COM_NUMBERS["port"])
    echo = Echo(pty.master)
    echo.start()
    try:
        result, _ = run_probe(args, ["port", pty.name])
        echo.stop = True
        echo.join()
        expect_output(result, "spoiled 1\r\nopen 1\r\nwrite 256\r\nread 256 same\r\n"
                              "write 64\r\nsingle reads 64 same\r\n"
                              "announced 9, answer 5: 5 same at once\r\n"
                              "announced 9, answer 20: 20 same at once\r\n"
                              "idle read 0 after the time-out\r\nrts 0 error 50\r\nmissing open 0\r\n"
                              "state outx=0 inx=0 cts=0 dsr=0 rts=1 dtr=1 baud=115200 size=8 parity=0 stop=0\r\n")
        if bytes(echo.seen) != bytes(range(256)) + bytes(range(100, 164)) + bytes(range(10, 15)) + bytes(range(10, 30)):
            fail("the far end received %r" % bytes(echo.seen))
        attrs = termios.tcgetattr(pty.master)
        if attrs[0] & (termios.IXON | termios.IXOFF) or attrs[2] & termios.CRTSCTS:
            fail("flow control left on the tty: iflag %o cflag %o" % (attrs[0], attrs[2]))
    finally:
        pty.close()


def scenario_port_lost(args):
    """The far end hangs up (the pty's master closed) once the probe's byte is in."""
    pty = MappedPty(COM_NUMBERS["port_lost"])
    env = dict(os.environ, WINEDEBUG="-all")
    probe = subprocess.Popen([args.wine, args.probe, "lost", pty.name], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        ready, _, _ = select.select([pty.master], [], [], 60)
        if not ready or os.read(pty.master, 16) != b"\x55":
            fail("the probe's byte did not arrive")
        os.close(pty.master)
        pty.master = None
        out, err = probe.communicate(timeout=60)
    finally:
        if probe.poll() is None:
            probe.kill()
        os.unlink(pty.link)
        os.close(pty.slave)
        if pty.master is not None:
            os.close(pty.master)
    got = out.decode("latin-1")
    expected = "open 1\r\nwrite 1\r\nlost 1\r\nlater calls -1 -1 at once\r\n"
    if probe.returncode != 0 or got != expected:
        fail("exit %d, printed %r, expected %r (stderr %r)" % (probe.returncode, got, expected, err))
    match = re.match(r"reason (.+) after (\d+) ms", err.decode("latin-1"))
    if not match or int(match.group(2)) >= 1000:
        fail("not found lost within a second with a reason: %r" % err)


def scenario_bridge(args, dll_dir, answers, expected, requests, errors=""):
    """`errors`: a pattern that the whole of standard error must match."""
    pty = MappedPty(COM_NUMBERS[args.scenario])
    bridge = TcpBridge(answers)
    bridge.start()
    try:
        result, _ = run_probe(args, ["bridge", pty.name], cwd=dll_dir, env_extra={"CP210X_SIM_TCP": str(bridge.port)})
        expect_output(result, expected)
        err = result.stderr.decode("latin-1")
        if not re.fullmatch(errors, err):
            fail("standard error %r does not match %r" % (err, errors))
        if bridge.requests != requests:
            fail("the bridge received %r, expected %r" % (bridge.requests, requests))
    finally:
        pty.close()


def scenario_keys(args, data, expected):
    result, seconds = run_probe(args, ["keys"], stdin_data=data)
    expect_output(result, expected)


def scenario_ctrl(args, mode, expected, event="ctrl"):
    """The probe with a terminal as its console (wine runs a console host on it); Ctrl-C
    typed there once it is ready (for `event` "ctrl"; "close" calls the handler itself)."""
    import fcntl

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    master, slave = os.openpty()
    env = dict(os.environ, WINEDEBUG="-all")
    probe = subprocess.Popen([args.wine, args.probe, event, mode], env=env, stdin=slave, stdout=slave,
                             stderr=slave, preexec_fn=controlling_terminal)
    os.close(slave)
    shown = b""

    def text():
        # The console host paints with cursor moves: what is left is the words.
        return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\s", b"", shown).decode("latin-1")

    deadline = time.monotonic() + 60
    typed = False
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                data = os.read(master, 4096)
            except OSError:
                break
            if not data:
                break
            shown += data
        if not typed and event == "ctrl" and "ready" in text():
            time.sleep(0.5)
            os.write(master, b"\x03")
            typed = True
        if probe.poll() is not None and not ready:
            break
    os.close(master)
    if probe.poll() is None:
        probe.kill()
    probe.wait()
    if expected not in text():
        fail("printed %r, expected %r" % (text(), expected))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario")
    parser.add_argument("--wine", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--relay-dir", required=True)
    parser.add_argument("--empty-dir", required=True)
    args = parser.parse_args()
    unreached = "open 1\r\npart failed\r\nlatch failed\r\nlatch failed\r\nlatch failed\r\n"
    if args.scenario == "port":
        scenario_port(args)
    elif args.scenario == "port_lost":
        scenario_port_lost(args)
    elif args.scenario == "bridge":
        scenario_bridge(args, args.relay_dir, ["OK 2\n", "OK\n", "OK\r\n", "ERR gpio busy\n"],
                        "open 1\r\npart ok 2\r\nlatch ok\r\nlatch ok\r\nlatch failed\r\n",
                        ["PARTNUM", "LATCH 3 3", "LATCH 2 0", "LATCH 1 1"],
                        re.escape("\r\nCP210xRuntime.dll: the GPIO latch call (ordinal 2) failed with code 255.\r\n"))
    elif args.scenario == "bridge_missing":
        # Said once, with the folders it was looked for in.
        scenario_bridge(args, os.path.dirname(args.probe), [], unreached, [],
                        r"\r\nCP210xRuntime\.dll was not found \(Windows error 126\); looked for beside the program "
                        r"\(.+\), in the system folders, in the working directory \(.+\) and in the PATH folders\.\r\n")
    elif args.scenario == "bridge_without_ordinals":
        # Each missing ordinal said once.
        scenario_bridge(args, args.empty_dir, [], unreached, [],
                        r"\r\nCP210xRuntime\.dll \(.+CP210xRuntime\.dll\) has no function at ordinal 3 \(Windows error 127\)\.\r\n"
                        r"\r\nCP210xRuntime\.dll \(.+CP210xRuntime\.dll\) has no function at ordinal 2 \(Windows error 127\)\.\r\n")
    elif args.scenario == "keys":
        scenario_keys(args, b"\nq", "key 10\r\nkey 113\r\nkey -1\r\n")
    elif args.scenario == "ctrl_idle":
        # No key wait runs: nothing is put in the console's input.
        scenario_ctrl(args, "idle", "interrupted=1key=0left=0")
    elif args.scenario == "ctrl_wait":
        # The key wait is woken and ends as interrupted; its wake-up key is taken.
        scenario_ctrl(args, "wait", "interrupted=1key=-1left=0")
    elif args.scenario == "close_idle":
        scenario_ctrl(args, "idle", "interrupted=1key=0left=0soon", event="close")
    elif args.scenario == "close_wait":
        # Closing the console during a key wait ends the wait at once.
        scenario_ctrl(args, "wait", "interrupted=1key=-1left=0soon", event="close")
    elif args.scenario == "no_keys":
        scenario_keys(args, b"", "key -1\r\nkey -1\r\nkey -1\r\n")
    else:
        fail("unknown scenario " + args.scenario)
    print("ok")


if __name__ == "__main__":
    main()
