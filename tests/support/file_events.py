"""What other processes do to the files of one folder, from the kernel's inotify events:
lets a test wait until a client has read (opened and closed without writing) or deleted a
file, instead of sleeping and hoping it looked."""

import ctypes
import os
import select
import struct
import time

IN_CLOSE_NOWRITE = 0x00000010
IN_DELETE = 0x00000200
IN_NONBLOCK = 0o4000
IN_CLOEXEC = 0o2000000
_EVENT = struct.Struct("iIII")

_libc = ctypes.CDLL(None, use_errno=True)


class FolderEvents:
    """Counts reads and deletions of the files in one folder from the moment it is made.
    Reads by this process count too: the tests read with os.path.exists (no open)."""

    def __init__(self, folder):
        self.fd = _libc.inotify_init1(IN_NONBLOCK | IN_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if _libc.inotify_add_watch(self.fd, os.fsencode(folder), IN_CLOSE_NOWRITE | IN_DELETE) < 0:
            err = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(err, "inotify_add_watch " + folder)
        self.reads = {}
        self.deleted = {}

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _drain(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return
        data = os.read(self.fd, 65536)
        at = 0
        while at + _EVENT.size <= len(data):
            _, mask, _, length = _EVENT.unpack_from(data, at)
            name = data[at + _EVENT.size:at + _EVENT.size + length].rstrip(b"\0").decode()
            at += _EVENT.size + length
            if mask & IN_CLOSE_NOWRITE:
                self.reads[name] = self.reads.get(name, 0) + 1
            if mask & IN_DELETE:
                self.deleted[name] = self.deleted.get(name, 0) + 1

    def wait(self, done, timeout=15.0):
        """Waits until done(self) is true; False when the time ran out first."""
        deadline = time.monotonic() + timeout
        while not done(self):
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self._drain(min(left, 0.5))
        return True
