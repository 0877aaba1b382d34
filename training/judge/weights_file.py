"""The judge's weights file, as src/judge/network.h reads it (numpy only, no torch).

Layout, little-endian: b"ZRVJUDGE", u32 version, u32 patch side, u32 channels, u32 layer count; per
layer u32 kind (1 convolution, 2 max pool 2x2, 3 average pool 2x2, 4 dense), in, out, kernel, stride,
pad, relu, then for convolutions and dense layers the float32 weights ([out][in][ky][kx] or
[out][in]) and biases; then seven float32 mixing numbers; then the FNV-1a 64 of everything before.
"""
import struct

import numpy as np

VERSION = 1
MAGIC = b"ZRVJUDGE"
CONV, MAXPOOL, AVGPOOL, DENSE = 1, 2, 3, 4
MIXING = ("logit_mean", "logit_deviation", "confidence_mean", "confidence_deviation", "mix",
          "calibration_intercept", "calibration_slope")


def fnv1a64(data: bytes) -> int:
    h = 14695981039346656037
    for b in data:
        h ^= b
        h = (h * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def write(path, patch_side, channels, layers, mixing):
    """layers: dicts with kind, inp, out, kernel, stride, pad, relu, weight (np array), bias."""
    out = bytearray(MAGIC)
    out += struct.pack("<4I", VERSION, patch_side, channels, len(layers))
    for layer in layers:
        out += struct.pack("<7I", layer["kind"], layer.get("inp", 0), layer.get("out", 0), layer.get("kernel", 0),
                           layer.get("stride", 1), layer.get("pad", 0), int(layer.get("relu", False)))
        if layer["kind"] in (CONV, DENSE):
            out += np.ascontiguousarray(layer["weight"], dtype="<f4").tobytes()
            out += np.ascontiguousarray(layer["bias"], dtype="<f4").tobytes()
    out += struct.pack("<7f", *[float(mixing[k]) for k in MIXING])
    checksum = fnv1a64(bytes(out))
    out += struct.pack("<Q", checksum)
    with open(path, "wb") as f:
        f.write(out)
    with open(str(path) + ".fnv1a", "w") as f:
        f.write("%016x\n" % checksum)
    return checksum


def read_mixing(path):
    """The seven mixing numbers of a weights file (they sit just before its checksum)."""
    with open(path, "rb") as f:
        data = f.read()
    return dict(zip(MIXING, struct.unpack("<7f", data[-8 - 28:-8])))


def set_mixing(path, **numbers):
    """Rewrites a weights file with some of its mixing numbers changed (and its checksum)."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    mixing = read_mixing(path)
    mixing.update(numbers)
    body = data[:-8 - 28] + struct.pack("<7f", *[float(mixing[k]) for k in MIXING])
    checksum = fnv1a64(bytes(body))
    with open(path, "wb") as f:
        f.write(body + struct.pack("<Q", checksum))
    with open(str(path) + ".fnv1a", "w") as f:
        f.write("%016x\n" % checksum)
    return checksum
