#!/usr/bin/python3
"""A folder of the test's own served read-only through FUSE, whose listing of a folder
waits while the test says so: while a file named after that folder ("images", "a%b" for
"a/b", "%" for the top) is in the gates folder, reading the folder's names waits; a look at
any entry (its attributes) answers all the while, as a network share whose directory
listing has stalled does.

usage: held-listing-fuse.py SOURCE MOUNT-POINT GATES
"""

import os
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class HeldListing(Operations):
    def __init__(self, source, gates):
        self.source = source
        self.gates = gates

    def _path(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def getattr(self, path, fh=None):
        try:
            status = os.lstat(self._path(path))
        except OSError as error:
            raise FuseOSError(error.errno)
        return {key: getattr(status, key) for key in (
            "st_atime", "st_ctime", "st_gid", "st_mode", "st_mtime", "st_nlink", "st_size", "st_uid")}

    def readdir(self, path, fh):
        gate = os.path.join(self.gates, path.strip("/").replace("/", "%") or "%")
        while os.path.exists(gate):
            time.sleep(0.05)
        return [".", ".."] + os.listdir(self._path(path))

    def readlink(self, path):
        return os.readlink(self._path(path))

    def open(self, path, flags):
        return os.open(self._path(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)


if __name__ == "__main__":
    source, point, gates = (os.path.abspath(argument) for argument in sys.argv[1:4])
    FUSE(HeldListing(source, gates), point, foreground=True, ro=True, nothreads=False)
