#!/usr/bin/env python3
# Writes the fuzzer's seed inputs: packages built from the byte layout, plain and enciphered, whole and in parts.
import os
import struct
import zlib

KEY = b"HhGgFfDd90807060"
DELTA = 0x9E3779B9
M = 0xFFFFFFFF


def encipher(v, k):
    n = len(v)
    rounds, s, z = 6 + 52 // n, 0, v[-1]
    for _ in range(rounds):
        s = (s + DELTA) & M
        e = (s >> 2) & 3
        for p in range(n):
            y = v[(p + 1) % n]
            mx = ((((z >> 5) ^ (y << 2) & M) + ((y >> 3) ^ (z << 4) & M)) ^ ((s ^ y) + (k[(p & 3) ^ e] ^ z))) & M
            v[p] = (v[p] + mx) & M
            z = v[p]
    return v


def encrypt(data):
    k = list(struct.unpack("<4I", KEY))
    n = (len(data) + 3) // 4
    v = list(struct.unpack("<%dI" % n, data + b"\0" * (4 * n - len(data)))) + [len(data)]
    return struct.pack("<%dI" % len(v), *encipher(v, k))


def package(body=b"", main=30, service=1, sub=3, data_type=2, meta=0x11, pkg_id=1, count=1, index=1):
    head = struct.pack(">HBQIIBBBBI", 0xCAFF, 1, pkg_id, count, index, main, service, sub, data_type, meta)
    head += bytes.fromhex("aa" * 12) + bytes.fromhex("bb" * 12) + bytes(12) + b"\0" + bytes(16)
    return head + struct.pack(">I", len(body)) + body


def frames(flags, items):
    out = bytes([flags])
    for item in items:
        out += struct.pack(">H", len(item)) + item
    return out


json = b'{"version":"1.0.0","n_type":3001,"n_data":{"message_id":"5a1b2c3d4e5f60718293a4b5"}}'
packed = zlib.compress(json)
parts = [packed[:20], packed[20:40], packed[40:]]
seeds = {
    "plain_data": frames(0, [package(json)]),
    "plain_system": frames(0, [package(b"", 1, 0, 0, 0), package(b"ping", 1, 1, 0, 1), package(b"", 2, 2, 0, 0)]),
    "plain_ack": frames(0, [package(b"", meta=0x8011, pkg_id=9)]),
    "plain_compressed": frames(4, [package(packed, meta=0x111)]),
    "plain_parts": frames(2, [package(parts[i], meta=0x111, pkg_id=5, count=3, index=i + 1) for i in (2, 0, 1)]),
    "sealed_data": frames(1, [encrypt(package(json))]),
    "sealed_parts": frames(3, [encrypt(package(b"abc"[i:i + 1], pkg_id=6, count=3, index=i + 1)) for i in range(3)]),
}
os.makedirs("corpus", exist_ok=True)
for name, data in seeds.items():
    open(os.path.join("corpus", name), "wb").write(data)
