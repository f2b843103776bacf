"""Runs one test module of the USB emulation in a private mount namespace, under
umockdev's preload library; exit 77 (skipped) with the reason when it cannot run here.

usage: /usr/bin/python3 run.py MODULE
"""
import os
import shutil
import subprocess
import sys

import usbbed


def main():
    module = sys.argv[1]
    if not os.environ.get("USB_BED_NAMESPACE"):
        why = usbbed.why_not_here(checking_namespace=False)
        if why is None and not shutil.which("unshare"):
            why = "no unshare (util-linux) for a private mount namespace"
        if why is None and subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            why = "unshare -m is refused here (no CAP_SYS_ADMIN in this container)"
        if why:
            print("SKIPPED: " + why, flush=True)
            return usbbed.SKIP
        env = dict(os.environ, USB_BED_NAMESPACE="1", LD_PRELOAD=usbbed.PRELOAD, PYTHONDONTWRITEBYTECODE="1")
        os.execvpe("unshare", ["unshare", "-m", "--propagation", "private", sys.executable, "-m",
                               "unittest", "-v", module], env)
    return 1


if __name__ == "__main__":
    sys.exit(main())
