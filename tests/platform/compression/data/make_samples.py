#!/usr/bin/env python3
# Writes the sample streams the compression tests inflate: made by Python's zlib and gzip, not by our code.
import gzip
import zlib

text = ("Kolumta compression sample: class messages, homework, notices.\n" * 12).encode()
open("sample.txt", "wb").write(text)
open("sample.zlib", "wb").write(zlib.compress(text, 9))
open("sample.gz", "wb").write(gzip.compress(text, compresslevel=9, mtime=0))
raw = zlib.compressobj(9, zlib.DEFLATED, -15)
open("sample.raw", "wb").write(raw.compress(text) + raw.flush())
