#!/usr/bin/env python3
"""Swaps two directories in one step (renameat2 with RENAME_EXCHANGE), so
that a reader sees the one tree or the other, never a mix. Where the file
system cannot (some FUSE and network ones), the old tree is moved aside
and the new one put in its place: for the moment between the two renames,
OLD is missing, and a run killed then leaves it so; the next run makes it
again.

usage: exchange.py NEW OLD   (afterwards OLD holds the new tree, NEW the old)
"""
import ctypes
import errno
import os
import sys

AT_FDCWD = -100
RENAME_EXCHANGE = 2

if len(sys.argv) != 3:
    sys.exit(__doc__)
new, old = (os.fsencode(path) for path in sys.argv[1:])
libc = ctypes.CDLL(None, use_errno=True)
if libc.renameat2(AT_FDCWD, new, AT_FDCWD, old, RENAME_EXCHANGE):
    error = ctypes.get_errno()
    if error not in (errno.EINVAL, errno.ENOSYS, errno.ENOTSUP):
        sys.exit(f"exchange.py: cannot swap {sys.argv[1]} and {sys.argv[2]}: {os.strerror(error)}")
    aside = new + b".old"
    try:
        os.rename(old, aside)
        os.rename(new, old)
        os.rename(aside, new)
    except OSError as e:
        sys.exit(f"exchange.py: cannot put {sys.argv[1]} in place of {sys.argv[2]}: {e.strerror}")
