#!/usr/bin/env python3
# Writes the compressed package bodies the tests read: made by Python's zlib and gzip, not by the client.
import gzip
import zlib

body = b'{"version":"1.0.0","n_type":3001,"n_data":{"message_id":"5a1b2c3d4e5f60718293a4b5"},"from_id":"aa","to_id":"bb"}'
open("body.json", "wb").write(body)
open("body.zlib", "wb").write(zlib.compress(body))
open("body.gz", "wb").write(gzip.compress(body, mtime=0))
