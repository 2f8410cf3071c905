"""Weight sets for the four networks, and a numpy forward pass to check them.

Pass-through weights make a network transparent so the effects run end to end
before trained weights exist: the remover networks return their input sample
for sample, reverix_ai returns input sample k + 4 at output sample k over the
span its unit uses. Random weights exercise every layer for the loader test.
"""

import numpy as np

import topology

BN_EPSILON = 1e-5  # Caffe's BatchNorm default


def passthrough(name, layers):
    """Remover: every convolution zero except the smoother's centre tap, so
    Eltwise1 = 0 + input and the output is that sum (plosik adds Convolution19,
    which stays zero). reverix_ai: a signed copy of the input travels through
    the outermost skip connection as the two channels relu(x) and relu(-x) of
    Convolution1 and is recombined by Convolution20."""
    _, shapes = topology.infer_shapes(layers)
    weights = {layer: [np.zeros(s, np.float32) for s in blob_shapes] for layer, blob_shapes in shapes.items()}
    if name != "reverix_ai":
        if name != "plosik":
            weights["Convolution19"][0][0, 0, 0, 31] = 1.0
        return weights
    for layer, blobs in weights.items():
        if layer.startswith("BatchNorm"):
            blobs[1][:] = 1.0 - BN_EPSILON  # variance: (x - 0) / sqrt(var + eps) = x
            blobs[2][:] = 1.0
        elif layer.startswith("Scale"):
            blobs[0][:] = 1.0
    # Leaky ReLU with slope 0.2: relu(x) - relu(-x) = 1.2 x.
    weights["Convolution1"][0][0, 0, 0, 4] = 1.0
    weights["Convolution1"][0][1, 0, 0, 4] = -1.0
    # Concat9 = Scale19 (4 channels) then the crop of Scale1: channels 4 and 5.
    weights["Convolution20"][0][0, 4, 0, 4] = 1.0 / 1.2
    weights["Convolution20"][0][0, 5, 0, 4] = -1.0 / 1.2
    weights["Convolution21"][0][0, 0, 0, 0] = 1.0
    return weights


def random(name, layers, seed):
    """Scaled so that activations stay near unit size through every layer."""
    rng = np.random.default_rng(seed)
    _, shapes = topology.infer_shapes(layers)
    weights = {}
    for layer, blob_shapes in shapes.items():
        if layer.startswith("BatchNorm"):
            c = blob_shapes[0][0]
            factor = 2.0
            weights[layer] = [(rng.normal(0, 0.1, c) * factor).astype(np.float32),
                              (rng.uniform(0.5, 1.5, c) * factor).astype(np.float32),
                              np.array([factor], np.float32)]
        elif layer.startswith("Scale"):
            c = blob_shapes[0][0]
            weights[layer] = [rng.uniform(0.8, 1.2, c).astype(np.float32), rng.normal(0, 0.05, c).astype(np.float32)]
        else:
            w = blob_shapes[0]
            fan_in = w[1] * w[3]
            blobs = [rng.normal(0, np.sqrt(2.0 / fan_in), w).astype(np.float32)]
            if len(blob_shapes) > 1:
                blobs.append(rng.normal(0, 0.05, blob_shapes[1]).astype(np.float32))
            weights[layer] = blobs
    return weights


def _conv(x, w, b, stride, pad):
    if pad:
        x = np.pad(x, ((0, 0), (pad, pad)))
    k = w.shape[3]
    windows = np.lib.stride_tricks.sliding_window_view(x, k, axis=1)[:, ::stride, :]
    out = np.tensordot(w[:, :, 0, :].astype(np.float64), windows, axes=([1, 2], [0, 2]))
    if b is not None:
        out += b[:, None]
    return out


def forward(layers, weights, block):
    """The network's output for one block, in double precision."""
    blobs = {}
    for layer in layers:
        p = layer.params
        x = blobs[layer.bottoms[0]] if layer.bottoms else None
        w = weights.get(layer.name)
        if layer.type == "Input":
            y = np.asarray(block, np.float64)[None, :]
        elif layer.type == "Convolution":
            y = _conv(x, w[0], w[1] if len(w) > 1 else None, p["stride"], p["pad"])
        elif layer.type == "Deconvolution":
            y = np.empty((x.shape[0], x.shape[1] * 2))
            y[:, 0::2] = x * w[0][:, 0, 0, 0][:, None]
            y[:, 1::2] = x * w[0][:, 0, 0, 1][:, None]
            y += w[1][:, None]
        elif layer.type == "ReLU":
            y = np.where(x > 0, x, x * p["negative_slope"])
        elif layer.type == "Crop":
            length = blobs[layer.bottoms[1]].shape[1]
            y = x[:, p["offset"]:p["offset"] + length]
        elif layer.type == "Concat":
            y = np.concatenate([blobs[b] for b in layer.bottoms], axis=0)
        elif layer.type == "Eltwise":
            y = sum(blobs[b] for b in layer.bottoms)
        elif layer.type == "BatchNorm":
            factor = 1.0 / w[2][0] if w[2][0] != 0 else 0.0
            mean, var = w[0] * factor, w[1] * factor
            y = (x - mean[:, None]) / np.sqrt(var[:, None] + BN_EPSILON)
        elif layer.type == "Scale":
            y = x * w[0][:, None] + w[1][:, None]
        else:  # Dropout, Power 1 / 1 / 0
            y = x
        blobs[layer.tops[0]] = y
    return blobs[topology.output_blob(layers)][0]
