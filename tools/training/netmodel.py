"""The four networks as PyTorch modules with the inference engine's semantics.

The module is built from the layer lists of tools/networks/topology.py and
interprets them in order, exactly as the deployed engine does: valid
convolutions along the length axis, per-channel 2-tap upsampling, centre
crops, channel concats, zero pads, the residual sum, the smoothing
convolution and BatchNorm with stored statistics. Parameters keep the blob
shapes of the weight file, so loading and exporting are plain copies.

Tensors are N x C x 1 x L, as in the deployed network; the model can run in
the channels-last memory format, which is faster for these convolutions on
the processor.
"""

import os
import sys

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "networks"))

import caffe_format  # noqa: E402
import topology  # noqa: E402
import weights as netweights  # noqa: E402

BN_EPSILON = netweights.BN_EPSILON


class Network(torch.nn.Module):
    def __init__(self, name):
        super().__init__()
        self.name = name
        self.layers = topology.network(name)
        self.shapes, blob_shapes = topology.infer_shapes(self.layers)
        self.params = torch.nn.ParameterDict()
        self.blob_names = {}  # layer name -> names of its blobs, in file order
        for layer in self.layers:
            if layer.name not in blob_shapes:
                continue
            shapes = blob_shapes[layer.name]
            if layer.type == "BatchNorm":
                # Stored statistics are fixed: the layer is an affine map that
                # the following Scale layer already covers, so training keeps
                # it as it was loaded and inference sees the same function.
                names = [f"{layer.name}.mean", f"{layer.name}.var", f"{layer.name}.factor"]
                for key, shape in zip(names, shapes):
                    self.register_buffer(key.replace(".", "_"), torch.zeros(shape))
            else:
                names = [f"{layer.name}.{kind}" for kind in ("weight", "bias")[:len(shapes)]]
                for key, shape in zip(names, shapes):
                    self.params[key.replace(".", "_")] = torch.nn.Parameter(torch.zeros(shape))
            self.blob_names[layer.name] = names
        self.output = topology.output_blob(self.layers)

    def _blob(self, key):
        key = key.replace(".", "_")
        return self.params[key] if key in self.params else getattr(self, key)

    def blobs(self, layer_name):
        return [self._blob(k) for k in self.blob_names[layer_name]]

    def load_caffe_weights(self, weights):
        """weights: layer name -> list of arrays in the weight file's order."""
        with torch.no_grad():
            for layer, names in self.blob_names.items():
                for key, array in zip(names, weights[layer]):
                    target = self._blob(key)
                    assert tuple(target.shape) == tuple(np.shape(array)), key
                    target.copy_(torch.as_tensor(np.asarray(array, np.float32)))

    def caffe_weights(self):
        return {layer: [self._blob(k).detach().cpu().float().numpy().copy() for k in names]
                for layer, names in self.blob_names.items()}

    def export(self):
        """The description text and the encoded weights, as the units load them."""
        return caffe_format.describe(self.layers), caffe_format.encode(self.layers, self.caffe_weights())

    def forward(self, x):
        """x: N x L (or N x 1 x 1 x L) blocks of 16384 samples; returns N x output length."""
        if x.dim() == 2:
            x = x[:, None, None, :]
        blobs = {}
        for layer in self.layers:
            p = layer.params
            t = layer.type
            bottom = blobs[layer.bottoms[0]] if layer.bottoms else None
            if t == "Input":
                y = x
            elif t == "Convolution":
                b = self.blobs(layer.name)
                y = F.conv2d(bottom, b[0], b[1] if len(b) > 1 else None,
                             stride=(1, p["stride"]), padding=(0, p["pad"]))
            elif t == "Deconvolution":
                # One 2-tap filter per channel with stride 2: each input sample
                # becomes two output samples, its value times the two taps.
                w, bias = self.blobs(layer.name)
                n, c, h, length = bottom.shape
                y = bottom.unsqueeze(-1) * w.view(1, c, 1, 1, 2)
                y = y.reshape(n, c, h, length * 2) + bias.view(1, c, 1, 1)
            elif t == "ReLU":
                slope = p["negative_slope"]
                y = F.leaky_relu(bottom, slope) if slope else F.relu(bottom)
            elif t == "Crop":
                length = blobs[layer.bottoms[1]].shape[3]
                y = bottom[:, :, :, p["offset"]:p["offset"] + length]
            elif t == "Concat":
                y = torch.cat([blobs[b] for b in layer.bottoms], dim=1)
            elif t == "Eltwise":
                y = blobs[layer.bottoms[0]]
                for b in layer.bottoms[1:]:
                    y = y + blobs[b]
            elif t == "BatchNorm":
                mean, var, factor = self.blobs(layer.name)
                scale = torch.where(factor == 0, torch.zeros_like(factor), 1.0 / factor)
                mean, var = mean * scale, var * scale
                y = (bottom - mean.view(1, -1, 1, 1)) * torch.rsqrt(var.view(1, -1, 1, 1) + BN_EPSILON)
            elif t == "Scale":
                w, bias = self.blobs(layer.name)
                y = bottom * w.view(1, -1, 1, 1) + bias.view(1, -1, 1, 1)
            elif t == "Power":
                y = bottom * p["scale"] + p["shift"]
                if p["power"] != 1.0:
                    y = y ** p["power"]
            elif t == "Dropout":
                y = bottom
            else:
                raise ValueError(f"layer type {t} of {layer.name}")
            blobs[layer.tops[0]] = y
        return blobs[self.output][:, 0, 0, :]


def passthrough_network(name):
    net = Network(name)
    net.load_caffe_weights(netweights.passthrough(name, net.layers))
    return net


def network_from_file(name, path):
    """Network NAME with the weights of an exported weight file."""
    net = Network(name)
    with open(path, "rb") as f:
        net.load_caffe_weights(caffe_format.decode(f.read()))
    return net


def write_export(net, prototxt_path, caffemodel_path):
    text, model = net.export()
    if prototxt_path:
        with open(prototxt_path, "w") as f:
            f.write(text)
    with open(caffemodel_path, "wb") as f:
        f.write(model)
