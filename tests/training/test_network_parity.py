#!/usr/bin/python3
"""The training tool's networks compute what the deployed engine computes.

For every network, with random weights: the PyTorch module equals the numpy
reference pass, the files it exports load into OpenCV's dnn engine and give
the same output there, and the export is byte for byte the weight file the
network tool writes for the same weights. With the pass-through weights the
training starts from, a network leaves the part of the block its unit keeps
unchanged.
"""

import os
import sys
import tempfile
import unittest

import cv2
import numpy as np
import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "training"))

import netmodel  # noqa: E402
import caffe_format  # noqa: E402
import weights as netweights  # noqa: E402

# Kept span of the unit: (first output sample, first input sample, length).
KEPT = {"zephrin": (2100, 2100, 12184), "plosik": (2100, 2100, 12184),
        "frisset": (2100, 2100, 12184), "reverix_ai": (4092, 4096, 8192)}


def max_error(a, b):
    return float(np.max(np.abs(np.asarray(a, np.float64) - np.asarray(b, np.float64))))


class NetworkParity(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        torch.set_num_threads(4)
        cv2.setNumThreads(4)

    def check_network(self, name, seed):
        net = netmodel.Network(name)
        w = netweights.random(name, net.layers, seed)
        net.load_caffe_weights(w)
        block = np.random.default_rng(seed + 100).normal(0, 0.3, 16384).astype(np.float32)

        reference = netweights.forward(net.layers, w, block)
        with torch.no_grad():
            ours64 = net.double()(torch.from_numpy(block.astype(np.float64))[None])[0].numpy()
            net.float()
            ours = net(torch.from_numpy(block)[None])[0].numpy()
            ours_cl = net.to(memory_format=torch.channels_last)(
                torch.from_numpy(block)[None, None, None].contiguous(memory_format=torch.channels_last))[0].numpy()
        scale = float(np.max(np.abs(reference)))
        self.assertGreater(scale, 1e-3, "random weights must give a non-trivial output")
        self.assertEqual(ours.shape, reference.shape)
        self.assertLess(max_error(ours64, reference), 1e-6 * scale)
        self.assertLess(max_error(ours, reference), 2e-4 * scale)
        self.assertLess(max_error(ours_cl, ours), 2e-4 * scale)

        text, model = net.export()
        self.assertEqual(model, caffe_format.encode(net.layers, w))
        with tempfile.TemporaryDirectory() as tmp:
            proto, weights_path = os.path.join(tmp, "m.prototxt"), os.path.join(tmp, "m.caffemodel")
            netmodel.write_export(net, proto, weights_path)
            cvnet = cv2.dnn.readNetFromCaffe(proto, weights_path)
        cvnet.setPreferableTarget(cv2.dnn.DNN_TARGET_CPU)
        cvnet.setInput(block.reshape(1, 1, 1, -1), "Input1")
        engine = cvnet.forward("Eltwise2").reshape(-1)
        self.assertEqual(engine.shape, ours.shape)
        self.assertLess(max_error(engine, ours), 2e-4 * scale)

    def test_removers(self):
        for seed, name in enumerate(("zephrin", "plosik", "frisset"), start=3):
            with self.subTest(network=name):
                self.check_network(name, seed)

    def test_echo_remover(self):
        self.check_network("reverix_ai", 7)

    def test_passthrough_start_keeps_the_kept_span(self):
        block = torch.from_numpy(np.random.default_rng(1).normal(0, 0.3, 16384).astype(np.float32))[None]
        for name, (out0, in0, length) in KEPT.items():
            with self.subTest(network=name), torch.no_grad():
                out = netmodel.passthrough_network(name)(block)[0].numpy()
                self.assertLess(max_error(out[out0:out0 + length], block[0, in0:in0 + length]), 1e-5)


if __name__ == "__main__":
    unittest.main()
