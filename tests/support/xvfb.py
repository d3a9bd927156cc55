"""An Xvfb server for a test, on a display number it picks itself (-displayfd).

    sys.path.insert(0, os.path.join(os.environ["TUNORA_SOURCE_DIR"], "tests", "support"))
    from xvfb import Xvfb
    x = Xvfb("1280x800x24")
    env = dict(os.environ, DISPLAY=x.name)
    ...
    x.stop()
"""

import os
import subprocess


class Xvfb:
    """A running Xvfb: .name is its display (":N"), .proc its process."""

    def __init__(self, screen="1280x1024x24"):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-screen", "0", screen],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as f:
            while not number.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode().strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=10)
