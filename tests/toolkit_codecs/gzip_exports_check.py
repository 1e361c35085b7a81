"""Loads libsealhost.so as another program would and drives its C exports
mem_compress and mem_uncompress against python's own gzip module."""
import ctypes
import gzip
import os
import sys

lib = ctypes.CDLL(sys.argv[1])
for name in ("mem_compress", "mem_uncompress"):
    fn = getattr(lib, name)
    fn.restype = ctypes.c_int
    fn.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]


def call(fn, data):
    size = ctypes.c_int(0)
    rc = fn(data, len(data), None, ctypes.byref(size))
    if rc != -5:
        return rc, b""
    out = ctypes.create_string_buffer(size.value)
    rc = fn(data, len(data), out, ctypes.byref(size))
    return rc, out.raw[: size.value]


data = os.urandom(30000) + b"form value " * 5000
rc, packed = call(lib.mem_compress, data)
assert rc == 0, rc
assert packed[:10] == bytes.fromhex("1f8b080000000000000b"), packed[:10].hex()
assert gzip.decompress(packed) == data

rc, plain = call(lib.mem_uncompress, gzip.compress(data, 9))
assert rc == 0, rc
assert plain == data

rc, _ = call(lib.mem_uncompress, gzip.compress(data) + b"x")
assert rc == -3, rc
print("ok")
