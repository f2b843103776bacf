"""What the whole-update tests share: the demo package, and the latch sequence that
the link start-up, the boot-mode dialogue and the closing reset define, checked on the
transfers the emulated bridge logged."""
import importlib.util
import os
import time

import usbbed

_spec = importlib.util.spec_from_file_location(
    "demo_package", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                                 "demo-package.py"))
demo = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(demo)

# (mask, latch, the wait in ms that follows it); None: the run goes on at once.
START_UP = [(3, 3, None)]
ENTER_BOOT_ROM = [(1, 0, 500), (2, 0, 250), (2, 2, 5000)]
RESTART_TO_FIRMWARE = [(1, 1, 200), (2, 0, 500), (2, 2, 10000)]  # then "Wait..."
CLOSING_RESET = [(2, 0, 500), (2, 2, None)]
# A write and the wait after it take a little longer than the wait on a busy machine.
SLACK_S = 0.5


def package(test, comport="COM1"):
    """The demo package in a fresh working directory, its Updater.ini on `comport`."""
    wd = usbbed.workdir(test)
    demo.make_package(wd)
    with open(os.path.join(wd, "Updater.ini"), "rb") as f:
        ini = f.read().replace(b"comport=COM7", b"comport=" + comport.encode())
    with open(os.path.join(wd, "Updater.ini"), "wb") as f:
        f.write(ini)
    return wd


def blank_card_options():
    return ["--start=blank"] + ["--%s-version=%s" % kv for kv in demo.CARD_VERSIONS.items()]


def running_card_options():
    return ["--start=firmware"] + ["--%s-version=%s" % kv for kv in demo.CARD_VERSIONS.items()]


def check_latches(test, bridge, report, sequences, started):
    """The latch writes the bridge took, their order and the waits between them, against
    `sequences`; and what the card saw of them."""
    latches = bridge.latches()
    steps = [s for seq in sequences for s in seq]
    test.assertEqual([(m, l) for _, m, l in latches], [(m, l) for m, l, _ in steps])
    test.assertEqual([(g["mask"], g["latch"]) for g in report["gpio"]], [(m, l) for m, l, _ in steps])
    # The part number is read after the 7 s start-up wait, the lines released at once.
    part = [t for t in bridge.transfers if t.value == usbbed.GET_PARTNUM]
    test.assertEqual(len(part), 1)
    test.assertGreaterEqual(part[0].at - started, 7.0)
    test.assertLess(latches[0][0] - part[0].at, SLACK_S)
    i = 0
    for seq in sequences:
        for k, (mask, latch, wait) in enumerate(seq):
            if wait is not None and i + 1 < len(latches):
                gap = latches[i + 1][0] - latches[i][0]
                what = "after (%d, %d), step %d" % (mask, latch, i)
                test.assertGreaterEqual(gap, wait / 1000.0 - 0.002, what)
                if k + 1 < len(seq):  # inside a sequence the next write follows the wait
                    test.assertLess(gap, wait / 1000.0 + SLACK_S, what)
            i += 1


def check_stores(test, report, wd):
    """Every image the card stored equals its file."""
    for name, _, stored, file_name, data in demo.held(report, wd):
        test.assertEqual(stored, data, "%s differs from %s" % (name, file_name))


def update(test, serial, cp, options, start_text, sequences):
    """A whole update of the card behind one emulated CP21`cp`: the run's console from
    its start and its end, its exit status, the latches and every store."""
    bed = usbbed.bed_for(test)
    bridge = bed.add(serial, cp, options)
    wd = package(test)
    started = time.monotonic()
    run = usbbed.run(bed, wd, timeout=400)
    report = bridge.card.stop()
    test.assertFalse(run.timed_out, run.stdout[-2000:])
    test.assertTrue(run.stdout.startswith(start_text), run.stdout[:400])
    test.assertTrue(run.stdout.endswith(
        "\nReset Device.\n\nCom port closed.\n\nExit updater.\n" + usbbed.harness.PROMPT), run.stdout[-500:])
    test.assertEqual((run.returncode, usbbed.harness.split_verdict(run.stderr)[0]), (0, ""), run.stdout[-2000:])
    check_latches(test, bridge, report, sequences, started)
    check_stores(test, report, wd)
    test.assertEqual(bridge.errors, [])
    return run
