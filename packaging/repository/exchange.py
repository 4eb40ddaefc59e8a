#!/usr/bin/env python3
"""Swaps two directories in one step (renameat2 with RENAME_EXCHANGE), so
that a reader sees the one tree or the other, never a mix.

usage: exchange.py NEW OLD   (afterwards OLD holds the new tree, NEW the old)
"""
import ctypes
import os
import sys

AT_FDCWD = -100
RENAME_EXCHANGE = 2

if len(sys.argv) != 3:
    sys.exit(__doc__)
libc = ctypes.CDLL(None, use_errno=True)
if libc.renameat2(AT_FDCWD, os.fsencode(sys.argv[1]), AT_FDCWD, os.fsencode(sys.argv[2]), RENAME_EXCHANGE):
    error = ctypes.get_errno()
    sys.exit(f"exchange.py: cannot swap {sys.argv[1]} and {sys.argv[2]}: {os.strerror(error)}")
