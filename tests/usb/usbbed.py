"""Emulated CP210x bridges for the real updater, with umockdev.

A Bed is one umockdev testbed: sysfs with the USB devices, their interfaces and
their ttyUSBn ports, and /dev/bus/usb nodes whose usbdevfs ioctls a handler here
answers. Each Bridge's ttyUSBn is the pseudo-terminal of its own `cardsim` card,
bind-mounted over the testbed's node (the process must be root in a private mount
namespace); each latch write that reaches the handler goes on to that card's
`.bridge` socket, so the card sees the lines move as it would behind a real bridge.
Every control transfer is logged with its time.

Programs see the testbed through umockdev's preload library: run them with env().
"""
import ctypes
import ctypes.util
import os
import shutil
import socket
import struct
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
import live_run  # noqa: E402

SKIP = 77
PRELOAD = "libumockdev-preload.so.0"

# usbdevfs requests (x86-64 and every other 64-bit Linux of the asm-generic layout)
SUBMITURB = 0x8038550A
DISCARDURB = 0x0000550B
REAPURB = 0x4008550C
REAPURBNDELAY = 0x4008550D
CONNINFO = 0x40085511
URB_SIZE = 56
URB_TYPE_CONTROL = 2

# Errors a handler gives back.
EAGAIN, ENODEV, ENOENT, EPIPE, ENOTTY = 11, 19, 2, 32, 25

VENDOR_IN, VENDOR_OUT, VENDOR_REQUEST = 0xC0, 0x40, 0xFF
GET_PARTNUM, WRITE_LATCH = 0x370B, 0x37E1

PRODUCTS = {1: "CP2101 USB to UART Bridge Controller", 2: "CP2102 USB to UART Bridge Controller",
            3: "CP2103 USB to UART Bridge Controller"}


def why_not_here(checking_namespace=True):
    """One line saying why the emulation cannot run here; None when it can."""
    if not sys.platform.startswith("linux"):
        return "umockdev emulates Linux devices only"
    if os.geteuid() != 0:
        return "needs root, for a bind mount in a private mount namespace"
    try:
        import gi
        gi.require_version("UMockdev", "1.0")
        from gi.repository import UMockdev  # noqa: F401
    except (ImportError, ValueError) as e:
        return "no umockdev GI bindings for %s (%s)" % (sys.executable, e)
    if not ctypes.util.find_library("umockdev-preload") and not os.path.exists(
            "/usr/lib/x86_64-linux-gnu/" + PRELOAD):
        return "no %s (Debian package umockdev)" % PRELOAD
    if checking_namespace and (not os.environ.get("USB_BED_NAMESPACE")
                               or PRELOAD not in os.environ.get("LD_PRELOAD", "")):
        return "not in a private mount namespace under umockdev's preload (run through tests/usb/run.py)"
    return None


def require():
    """Ends the test program as skipped (77) when the emulation cannot run."""
    why = why_not_here()
    if why:
        print("SKIPPED: " + why, flush=True)
        sys.exit(SKIP)


_libc = ctypes.CDLL(None, use_errno=True)
MS_BIND = 4096


def bind_mount(source, target):
    if _libc.mount(source.encode(), target.encode(), None, MS_BIND, None) != 0:
        e = ctypes.get_errno()
        raise OSError(e, "mount --bind %s %s: %s" % (source, target, os.strerror(e)))


def umount(target):
    _libc.umount2(target.encode(), 2)  # MNT_DETACH


def _descriptors(vid, pid):
    device = struct.pack("<BBHBBBBHHHBBBB", 18, 1, 0x0110, 0, 0, 0, 64, vid, pid, 0x0100, 1, 2, 3, 1)
    config = struct.pack("<BBHBBBBB", 9, 2, 32, 1, 1, 0, 0x80, 50)
    interface = struct.pack("<BBBBBBBBB", 9, 4, 0, 0, 2, 0xFF, 0, 0, 2)
    ep_in = struct.pack("<BBBBHB", 7, 5, 0x81, 2, 64, 0)
    ep_out = struct.pack("<BBBBHB", 7, 5, 0x01, 2, 64, 0)
    return device + config + interface + ep_in + ep_out


class Transfer:
    """One control transfer as the bridge saw it."""

    def __init__(self, at, request_type, request, value, index, length, outcome):
        self.at, self.request_type, self.request = at, request_type, request
        self.value, self.index, self.length, self.outcome = value, index, length, outcome

    def latch(self):
        """(mask, latch) of a latch write; None for any other transfer."""
        if (self.request_type, self.request, self.value) != (VENDOR_OUT, VENDOR_REQUEST, WRITE_LATCH):
            return None
        return self.index & 0xFF, self.index >> 8

    def __repr__(self):
        return "Transfer(%.3f, %02x %02x %04x %04x %d -> %s)" % (
            self.at, self.request_type, self.request, self.value, self.index, self.length, self.outcome)


def _make_handler_class(UMockdev):
    class UsbdevfsHandler(UMockdev.IoctlBase):
        """Answers libusb's URBs on one /dev/bus/usb node for one Bridge."""

        def __init__(self, bridge):
            super().__init__()
            self.bridge = bridge
            self.lock = threading.Lock()
            self.done = []      # (urb data, status, actual length) ready to be reaped
            self.pending = {}   # client address -> urb data never completed

        def do_handle_ioctl(self, client):
            request = client.get_property("request")
            arg = client.get_property("arg")
            try:
                if request == SUBMITURB:
                    self.submit(client, arg)
                elif request in (REAPURB, REAPURBNDELAY):
                    self.reap(client, arg)
                elif request == DISCARDURB:
                    self.discard(client, arg)
                elif request == CONNINFO:
                    if self.bridge.gone:
                        client.complete(-1, ENODEV)
                    else:
                        arg.resolve(0, 8).update(0, struct.pack("<IB3x", self.bridge.dev, 0))
                        client.complete(0, 0)
                else:
                    client.complete(-1, ENOTTY)
            except Exception as e:  # an error here would hang the client
                self.bridge.errors.append(repr(e))
                client.complete(-1, ENOTTY)
            return True

        def submit(self, client, arg):
            bridge = self.bridge
            urb = arg.resolve(0, URB_SIZE)
            data = bytes(urb.retrieve())
            kind, endpoint = data[0], data[1]
            length = struct.unpack_from("<i", data, 24)[0]
            if bridge.gone or bridge.fault == "nodev":
                if not bridge.gone:
                    bridge.log(Transfer(time.monotonic(), *struct.unpack("<BBHHH", bytes(
                        urb.resolve(16, 8).retrieve()[:8])), "ENODEV"))
                client.complete(-1, ENODEV)
                return
            if kind != URB_TYPE_CONTROL or endpoint != 0 or length < 8:
                client.complete(-1, ENOTTY)
                return
            buffer = urb.resolve(16, length)
            setup = bytes(buffer.retrieve()[:8])
            request_type, request, value, index, wlength = struct.unpack("<BBHHH", setup)
            fault = bridge.fault if bridge.fault_on in (None, value) else None
            at = time.monotonic()
            if fault == "hang":
                bridge.log(Transfer(at, request_type, request, value, index, wlength, "never completed"))
                with self.lock:
                    self.pending[urb.client_addr] = urb
                client.complete(0, 0)
                return
            if fault == "stall":
                bridge.log(Transfer(at, request_type, request, value, index, wlength, "stall"))
                self.finish(urb, -EPIPE, 0)
                client.complete(0, 0)
                return
            status, answer = bridge.control(request_type, request, value, index, wlength)
            bridge.log(Transfer(at, request_type, request, value, index, wlength,
                                "ok" if status == 0 else "status %d" % status))
            if answer:
                buffer.update(8, answer)
            self.finish(urb, status, len(answer) if request_type & 0x80 else wlength)
            client.complete(0, 0)

        def finish(self, urb, status, actual):
            with self.lock:
                self.done.append((urb, status, actual))

        def reap(self, client, arg):
            with self.lock:
                item = self.done.pop(0) if self.done else None
            if item is None:
                # Nothing completed: usbfs says EAGAIN (or ENODEV once the device is gone).
                client.complete(-1, ENODEV if self.bridge.gone else EAGAIN)
                return
            urb, status, actual = item
            urb.update(4, struct.pack("<i", status))
            urb.update(28, struct.pack("<i", actual))
            arg.resolve(0, 8).set_ptr(0, urb)
            client.complete(0, 0)

        def discard(self, client, arg):
            # The argument is the URB's address in the client.
            with self.lock:
                urb = self.pending.pop(struct.unpack("<Q", bytes(arg.retrieve()))[0], None)
            if urb is None:
                client.complete(-1, 22)  # EINVAL: no such URB pending
                return
            self.finish(urb, -ENOENT, 0)
            client.complete(0, 0)

    class TtyPassthrough(UMockdev.IoctlBase):
        """Every ioctl on the emulated tty runs on the real terminal behind it."""

        def do_handle_ioctl(self, client):
            try:
                result, error = client.execute()
            except Exception:
                client.complete(-1, ENOTTY)
                return True
            client.complete(result, error)
            return True

    return UsbdevfsHandler, TtyPassthrough


class Card:
    """A cardsim behind one bridge, in its own folder (the updater must not see its
    `.bridge` sidecar, or it would take the card's lines without the USB path)."""

    def __init__(self, options=(), binary=None):
        self.dir = tempfile.mkdtemp(prefix="usb-card-")
        os.chmod(self.dir, 0o755)
        self.sim = harness.CardSim(self.dir, options, "CARD", binary)
        self.socket = os.path.join(self.dir, "CARD.bridge")
        self.conn = None
        self.report = None

    def start(self):
        # The card runs outside the testbed: its terminal and socket are real.
        saved = {k: os.environ.pop(k) for k in ("LD_PRELOAD", "UMOCKDEV_DIR") if k in os.environ}
        try:
            self.sim.start()
        finally:
            os.environ.update(saved)
        return self

    def bridge(self, line):
        """One request on the card's sidecar: its answer line, or None when it refuses."""
        try:
            if self.conn is None:
                self.conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.conn.settimeout(2.0)
                self.conn.connect(self.socket)
            self.conn.sendall(line.encode() + b"\n")
            answer = b""
            while not answer.endswith(b"\n"):
                chunk = self.conn.recv(64)
                if not chunk:
                    raise OSError("closed")
                answer += chunk
            return answer.decode().strip()
        except OSError:
            if self.conn is not None:
                self.conn.close()
            self.conn = None
            return None

    def stop(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None
        if self.report is None and self.sim.proc is not None:
            try:
                self.report = self.sim.stop()
            except (OSError, ValueError, RuntimeError):
                self.report = None
        return self.report

    def cleanup(self):
        if self.sim.proc and self.sim.proc.poll() is None:
            self.sim.proc.kill()
            self.sim.proc.communicate()
        shutil.rmtree(self.dir, ignore_errors=True)


class Bridge:
    """One emulated CP210x (or, with another vid:pid and driver, a foreign USB serial port)."""

    def __init__(self, bed, tty, serial, part, bus, dev, port_path, vid, pid, product, driver, card):
        self.bed, self.tty, self.serial, self.part = bed, tty, serial, part
        self.bus, self.dev, self.port_path = bus, dev, port_path
        self.vid, self.pid, self.product, self.driver, self.card = vid, pid, product, driver, card
        self.node = "/dev/bus/usb/%03d/%03d" % (bus, dev)
        self.tty_node = "/dev/" + tty
        self.fault = None      # None, "stall", "hang", "nodev" (unplugged, sysfs not yet told)
        self.fault_on = None   # the request (wValue) that stalls or hangs; None: every one
        self.gone = False
        self.transfers = []
        self.errors = []
        self.lock = threading.Lock()
        self.syspaths = []

    def log(self, transfer):
        with self.lock:
            self.transfers.append(transfer)

    def latches(self):
        """[(time, mask, latch)] of the latch writes that were done."""
        with self.lock:
            return [(t.at, *t.latch()) for t in self.transfers if t.latch() and t.outcome == "ok"]

    def control(self, request_type, request, value, index, length):
        """(urb status, answer bytes) of one control transfer."""
        if (request_type, request, value) == (VENDOR_IN, VENDOR_REQUEST, GET_PARTNUM) and length >= 1:
            return 0, bytes([self.part])
        if (request_type, request, value) == (VENDOR_OUT, VENDOR_REQUEST, WRITE_LATCH):
            answer = self.card.bridge("LATCH %d %d" % (index & 0xFF, index >> 8)) if self.card else "OK"
            if answer is None:
                return -EPIPE, b""
            return (0, b"") if answer == "OK" else (-EPIPE, b"")
        return -EPIPE, b""

    def pull(self):
        """The cable pulled: transfers fail with ENODEV, sysfs forgets the device, the
        terminal hangs up (the card's end closed)."""
        self.gone = True
        for path in reversed(self.syspaths):
            self.bed.testbed.uevent(path, "remove")
            self.bed.testbed.remove_device(path)
        for node in (self.bed.root + self.node,):
            try:
                os.unlink(node)
            except OSError:
                pass
        if self.card:
            self.card.stop()


class Bed:
    """One umockdev testbed with its bridges."""

    def __init__(self):
        import gi
        gi.require_version("UMockdev", "1.0")
        from gi.repository import UMockdev
        self.UMockdev = UMockdev
        self.Handler, self.Tty = _make_handler_class(UMockdev)
        self.testbed = UMockdev.Testbed.new()
        self.root = self.testbed.get_root_dir()
        self.sys = self.testbed.get_sys_dir()
        os.chmod(self.root, 0o755)
        self.bridges = []
        self.handlers = []
        self.mounts = []
        self.next_dev = 2
        for d in ("bus/usb-serial/drivers/cp210x", "bus/usb-serial/drivers/ftdi_sio",
                  "bus/usb/drivers/cp210x", "bus/usb/drivers/ftdi_sio", "bus/usb/drivers/usb"):
            os.makedirs(os.path.join(self.sys, d), exist_ok=True)
        self.hub = self.testbed.add_device("usb", "usb1", None,
                                 ["busnum", "1\n", "devnum", "1\n", "idVendor", "1d6b\n",
                                  "idProduct", "0002\n", "speed", "480\n"],
                                 ["DEVTYPE", "usb_device", "BUSNUM", "001", "DEVNUM", "001"])

    def add(self, serial, part=3, card_options=(), vid="10c4", pid="ea60", product=None, driver="cp210x",
            with_card=True, cardsim=None):
        """A bridge with its own ttyUSBn, USB address and (by default) card."""
        n = len(self.bridges)
        dev = self.next_dev
        self.next_dev += 1
        port_path = "1-%d" % (n + 1)
        tty = "ttyUSB%d" % n
        product = product or PRODUCTS.get(part, "CP210x")
        card = Card(card_options, cardsim).start() if with_card else None
        b = Bridge(self, tty, serial, part, 1, dev, port_path, vid, pid, product, driver, card)
        tb = self.testbed
        usb = tb.add_device(
            "usb", port_path, self.hub,
            ["idVendor", vid + "\n", "idProduct", pid + "\n", "serial", serial + "\n",
             "product", product + "\n", "manufacturer", "Silicon Labs\n", "busnum", "1\n",
             "devnum", "%d\n" % dev, "dev", "189:%d\n" % (dev - 1), "speed", "12\n", "bConfigurationValue", "1\n",
             "bNumConfigurations", "1\n", "devpath", "%d\n" % (n + 1)],
            ["DEVNAME", b.node, "DEVTYPE", "usb_device", "BUSNUM", "001", "DEVNUM", "%03d" % dev,
             "PRODUCT", "%x/%x/100" % (int(vid, 16), int(pid, 16))])
        tb.set_attribute_binary(usb, "descriptors", _descriptors(int(vid, 16), int(pid, 16)))
        interface = tb.add_device("usb", "%s:1.0" % port_path, usb,
                                   ["bInterfaceNumber", "00\n", "bInterfaceClass", "ff\n",
                                    "bAlternateSetting", " 0\n", "bNumEndpoints", "02\n"],
                                   ["DEVTYPE", "usb_interface"])
        tb.set_attribute_link(interface, "driver", "../../../../bus/usb/drivers/" + driver)
        port = tb.add_device("usb-serial", tty, interface, ["port_number", "0\n"], [])
        tb.set_attribute_link(port, "driver", "../../../../../bus/usb-serial/drivers/" + driver)
        tty_dev = tb.add_device("tty", "tty/" + tty, port, ["dev", "188:%d\n" % n],
                                 ["DEVNAME", b.tty_node, "MAJOR", "188", "MINOR", str(n)])
        tb.set_attribute_link(tty_dev, "device", "../../../" + tty)
        b.syspaths = [usb, interface, port, tty_dev]
        # usbdevfs node: a plain file that reads as the descriptors, as the kernel's does;
        # its ioctls come to the handler.
        node = self.root + b.node
        os.makedirs(os.path.dirname(node), exist_ok=True)
        with open(node, "wb") as f:
            f.write(_descriptors(int(vid, 16), int(pid, 16)))
        os.chmod(node, 0o666)
        handler = self.Handler(b)
        tb.attach_ioctl(b.node, handler)
        self.handlers.append(handler)
        if card:
            # The testbed's node of the tty: the card's pseudo-terminal mounted over a file.
            node = self.root + b.tty_node
            if os.path.lexists(node):
                os.unlink(node)
            with open(node, "w"):
                pass
            bind_mount(card.sim.pts, node)
            self.mounts.append(node)
            tty_handler = self.Tty()
            tb.attach_ioctl(b.tty_node, tty_handler)
            self.handlers.append(tty_handler)
        self.bridges.append(b)
        return b

    def add_uart(self, tty="ttyS0"):
        """A serial port on the mainboard (serial8250): a tty that is no USB device."""
        os.makedirs(os.path.join(self.sys, "bus/platform/drivers/serial8250"), exist_ok=True)
        tb = self.testbed
        platform = tb.add_device("platform", "serial8250", None, [], [])
        tb.set_attribute_link(platform, "driver", "../../bus/platform/drivers/serial8250")
        node = tb.add_device("tty", "tty/" + tty, platform, ["dev", "4:64\n"], ["DEVNAME", "/dev/" + tty])
        tb.set_attribute_link(node, "device", "../../../serial8250")
        with open(self.root + "/dev/" + tty, "w"):
            pass
        return "/dev/" + tty

    def let_users_in(self):
        """Lets a user without rights reach the testbed's ioctl sockets (the nodes keep
        their own modes)."""
        # the preload binds its emulated uevent socket in the testbed root
        os.chmod(self.root, 0o1777)
        for base, dirs, files in os.walk(os.path.join(self.root, "ioctl")):
            os.chmod(base, 0o755)
            for f in files:
                os.chmod(os.path.join(base, f), 0o777)

    def env(self, extra=None):
        env = dict(os.environ)
        env["LD_PRELOAD"] = PRELOAD
        env["UMOCKDEV_DIR"] = self.root
        env.update(extra or {})
        return env

    def cleanup(self):
        for b in self.bridges:
            if b.card:
                b.card.stop()
                b.card.cleanup()
        for m in self.mounts:
            umount(m)
        for b in self.bridges:
            for node in (b.node, b.tty_node):
                try:
                    self.testbed.detach_ioctl(node)
                except Exception:
                    pass
        self.testbed = None


UPDATER_BIN = os.environ.get("UPDATER_BIN", "updater")
STATION_BIN = os.environ.get("STATION_BIN", "updater-station")
NOBODY = 65534


def workdir(test, ini=None, files=None):
    """A scratch working directory for the updater, removed at the test's end."""
    d = tempfile.mkdtemp(prefix="usb-run-")
    os.chmod(d, 0o777)
    test.addCleanup(shutil.rmtree, d, True)
    for name, content in dict(files or {}, **({"Updater.ini": ini} if ini is not None else {})).items():
        path = os.path.join(d, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode("latin-1") if isinstance(content, str) else content)
    return d


def as_user(uid):
    """A launcher that runs a command as `uid` with no supplementary groups."""
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups", "--"]


def bed_for(test):
    bed = Bed()
    test.addCleanup(bed.cleanup)
    return bed


def run(bed, cwd, args=(), timeout=120.0, launcher=(), binary=None):
    """The updater (or `binary`) run inside the testbed: harness.Run."""
    return harness.run_updater(cwd, args, None, timeout, launcher, binary or UPDATER_BIN, bed.env())


class Running(live_run.Running):
    """The updater started in the testbed, its output read as it comes."""

    def __init__(self, bed, cwd, args=()):
        super().__init__(cwd, args, env=bed.env())

    def finish(self, timeout):
        """(exit status, whole output, standard error, end time); status None when it did not end."""
        return super().finish(timeout) + (time.monotonic(),)
