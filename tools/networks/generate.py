#!/usr/bin/python3
"""Writes the network descriptions and weight files of the neural effects.

  generate.py describe NETWORK OUT.prototxt
  generate.py passthrough NETWORK OUT.caffemodel
  generate.py reference NETWORK SEED OUTDIR
      random weights (OUTDIR/NETWORK.caffemodel), a test block
      (OUTDIR/NETWORK.input.f32) and the numpy forward pass of that block
      (OUTDIR/NETWORK.output.f32), raw little-endian float32
  generate.py check
      parameter counts, layer counts and output lengths of all four networks
"""

import sys

import numpy as np

import caffe_format
import topology
import weights

EXPECTED = {  # stored parameters, layers in the weights file, output length
    "zephrin": (2502743, 74, 16384),
    "plosik": (2943975, 75, 16384),
    "frisset": (3546229, 74, 16384),
    "reverix_ai": (9457914, 125, 16376),
}


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def check():
    ok = True
    for name, (params, layer_count, length) in EXPECTED.items():
        layers = topology.network(name)
        shapes, _ = topology.infer_shapes(layers)
        got = (topology.parameter_count(layers), len(caffe_format.with_splits(layers)),
               shapes[topology.output_blob(layers)][1])
        print(name, got)
        ok &= got == (params, layer_count, length)
    return ok


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "describe":
        write(argv[3], caffe_format.describe(topology.network(argv[2])).encode())
    elif command == "passthrough":
        layers = topology.network(argv[2])
        write(argv[3], caffe_format.encode(layers, weights.passthrough(argv[2], layers)))
    elif command == "reference":
        name, seed, outdir = argv[2], int(argv[3]), argv[4]
        layers = topology.network(name)
        w = weights.random(name, layers, seed)
        block = np.random.default_rng(seed + 1).normal(0, 0.3, topology.BLOCK).astype(np.float32)
        write(f"{outdir}/{name}.caffemodel", caffe_format.encode(layers, w))
        write(f"{outdir}/{name}.input.f32", block.astype("<f4").tobytes())
        write(f"{outdir}/{name}.output.f32", weights.forward(layers, w, block).astype("<f4").tobytes())
    elif command == "check":
        return 0 if check() else 1
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
