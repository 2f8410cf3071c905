"""The four network topologies, layer by layer, as plain data.

Each network is a list of Layer records in description order. Layer names,
blob names, widths, kernels and crop offsets are fixed here once; the text
description, the weight files and the reference forward pass are all derived
from these lists.
"""

from dataclasses import dataclass, field

BLOCK = 16384


@dataclass
class Layer:
    name: str
    type: str
    bottoms: list
    tops: list
    params: dict = field(default_factory=dict)


# Widths of the remover networks: encoder E2..E9, decoder D10..D16.
REMOVER_WIDTHS = {
    "zephrin": ([7, 10, 25, 44, 69, 84, 108, 217], [62, 118, 128, 128, 80, 40, 32]),
    "plosik": ([12, 10, 27, 43, 61, 81, 139, 387], [159, 82, 47, 26, 24, 11, 3]),
    "frisset": ([19, 21, 40, 70, 94, 113, 167, 457], [97, 90, 60, 40, 34, 18, 8]),
}

REVERIX_ENCODER = [4, 4, 8, 16, 32, 64, 128, 256, 512, 512]
REVERIX_DECODER = [512, 256, 128, 64, 32, 16, 8, 4, 4]


def conv(name, bottom, outputs, kernel, stride=1, pad=0, bias=True, top=None):
    return Layer(name, "Convolution", [bottom], [top or name],
                 {"num_output": outputs, "kernel": kernel, "stride": stride, "pad": pad, "bias": bias})


def deconv(name, bottom, channels):
    return Layer(name, "Deconvolution", [bottom], [name],
                 {"num_output": channels, "group": channels, "kernel": 2, "stride": 2, "pad": 0, "bias": True})


def relu(name, blob, slope):
    return Layer(name, "ReLU", [blob], [blob], {"negative_slope": slope})


def crop(name, source, reference, offset):
    return Layer(name, "Crop", [source, reference], [name], {"axis": 3, "offset": offset})


def concat(name, bottoms):
    return Layer(name, "Concat", list(bottoms), [name], {"axis": 1})


def input_layer():
    return Layer("Input1", "Input", [], ["Input1"], {"shape": [1, 1, 1, BLOCK]})


def valid_length(length, kernel, stride=1, pad=0):
    return (length + 2 * pad - kernel) // stride + 1


def remover(network):
    """A U-net of 1 x 17 convolutions with a residual sum and a 63-tap smoother.

    Stage i of the decoder concatenates the centre crop of encoder output
    Convolution(9 - i) - the encoder level whose length matches the decoder at
    that depth. Pairing it with Convolution(10 - i) instead would crop a blob
    shorter than its reference at every stage, so the network could not be built.
    """
    encoder, decoder = REMOVER_WIDTHS[network]
    layers = [input_layer(),
              conv("cropped_shape", "Input1", 1, 1, top="Convolution1"),
              crop("Crop1", "Input1", "Convolution1", 0),
              conv("Convolution2", "Crop1", encoder[0], 17),
              relu("ReLU1", "Convolution2", 0.2)]
    lengths = {"Convolution2": valid_length(BLOCK, 17)}
    for n in range(3, 10):
        layers.append(conv(f"Convolution{n}", f"Convolution{n - 1}", encoder[n - 2], 17, stride=2))
        layers.append(relu(f"ReLU{n - 1}", f"Convolution{n}", 0.2))
        lengths[f"Convolution{n}"] = valid_length(lengths[f"Convolution{n - 1}"], 17, 2)

    bottom, channels, length = "Convolution9", encoder[-1], lengths["Convolution9"]
    for i in range(1, 8):
        layers.append(deconv(f"Deconvolution{i}", bottom, channels))
        length = (length - 1) * 2 + 2
        decoded = f"Convolution{9 + i}"
        layers.append(conv(decoded, f"Deconvolution{i}", decoder[i - 1], 17))
        layers.append(relu(f"ReLU{8 + i}", decoded, 0.0))
        length = valid_length(length, 17)
        source = f"Convolution{9 - i}"
        offset = (lengths[source] - length) // 2
        layers.append(crop(f"Crop{i + 1}", source, decoded, offset))
        layers.append(concat(f"Concat{i}", [decoded, f"Crop{i + 1}"]))
        bottom, channels = f"Concat{i}", decoder[i - 1] + encoder[9 - i - 2]

    layers.append(conv("Convolution17", "Concat7", 1, 17))
    layers.append(conv("Convolution18", "Convolution17", 1, 1, pad=2048))
    layers.append(Layer("Eltwise1", "Eltwise", ["Convolution18", "Input1"], ["Eltwise1"], {"operation": "SUM"}))
    layers.append(conv("Convolution19", "Eltwise1", 1, 63, pad=31, bias=False))
    if network == "plosik":
        layers.append(Layer("Eltwise2", "Eltwise", ["Convolution19", "Eltwise1"], ["Eltwise2"], {"operation": "SUM"}))
    else:
        layers.append(Layer("Eltwise2", "Dropout", ["Convolution19"], ["Dropout1"], {"dropout_ratio": 0.5}))
    return layers


def reverix_ai():
    """Ten 1 x 9 convolutions with batch normalisation, nine upsampling stages."""
    layers = [input_layer()]
    bottom = "Input1"
    for n in range(1, 11):
        layers.append(conv(f"Convolution{n}", bottom, REVERIX_ENCODER[n - 1], 9, stride=1 if n == 1 else 2))
        layers.append(Layer(f"BatchNorm{n}", "BatchNorm", [f"Convolution{n}"], [f"BatchNorm{n}"], {}))
        layers.append(Layer(f"Scale{n}", "Scale", [f"BatchNorm{n}"], [f"Scale{n}"], {"bias_term": True}))
        layers.append(relu(f"ReLU{n}", f"Scale{n}", 0.2))
        bottom = f"Scale{n}"

    lengths = {}
    length = BLOCK
    for n in range(1, 11):
        length = valid_length(length, 9, 1 if n == 1 else 2)
        lengths[f"Scale{n}"] = length

    channels = REVERIX_ENCODER[-1]
    for i in range(1, 10):
        layers.append(deconv(f"Deconvolution{i}", bottom, channels))
        length = (length - 1) * 2 + 2
        n = 10 + i
        layers.append(conv(f"Convolution{n}", f"Deconvolution{i}", REVERIX_DECODER[i - 1], 9))
        layers.append(Layer(f"BatchNorm{n}", "BatchNorm", [f"Convolution{n}"], [f"BatchNorm{n}"], {}))
        layers.append(Layer(f"Scale{n}", "Scale", [f"BatchNorm{n}"], [f"Scale{n}"], {"bias_term": True}))
        layers.append(relu(f"ReLU{n}", f"Scale{n}", 0.0))
        length = valid_length(length, 9)
        source = f"Scale{10 - i}"
        layers.append(crop(f"Crop{i}", source, f"Scale{n}", (lengths[source] - length) // 2))
        layers.append(concat(f"Concat{i}", [f"Scale{n}", f"Crop{i}"]))
        bottom, channels = f"Concat{i}", REVERIX_DECODER[i - 1] + REVERIX_ENCODER[10 - i - 1]

    layers.append(conv("Convolution20", "Concat9", 1, 9))
    layers.append(conv("Convolution21", "Convolution20", 1, 1, pad=4092))
    layers.append(Layer("Eltwise2", "Power", ["Convolution21"], ["Power1"], {"power": 1.0, "scale": 1.0, "shift": 0.0}))
    return layers


NETWORKS = ("zephrin", "plosik", "frisset", "reverix_ai")


def network(name):
    return reverix_ai() if name == "reverix_ai" else remover(name)


def infer_shapes(layers):
    """Channels and length of every blob, and the parameter blob shapes per layer."""
    shapes = {}
    blobs = {}
    for layer in layers:
        p = layer.params
        if layer.type == "Input":
            shapes["Input1"] = (1, BLOCK)
            continue
        c, length = shapes[layer.bottoms[0]]
        if layer.type == "Convolution":
            out = (p["num_output"], valid_length(length, p["kernel"], p["stride"], p["pad"]))
            blobs[layer.name] = [(p["num_output"], c, 1, p["kernel"])] + ([(p["num_output"],)] if p["bias"] else [])
        elif layer.type == "Deconvolution":
            assert p["group"] == c, layer.name
            out = (c, (length - 1) * 2 + 2)
            blobs[layer.name] = [(c, 1, 1, 2), (c,)]
        elif layer.type == "Crop":
            ref_length = shapes[layer.bottoms[1]][1]
            assert p["offset"] + ref_length <= length, f"{layer.name}: crop outside its source"
            assert p["offset"] * 2 == length - ref_length, f"{layer.name}: not a centre crop"
            out = (c, ref_length)
        elif layer.type == "Concat":
            assert all(shapes[b][1] == length for b in layer.bottoms), layer.name
            out = (sum(shapes[b][0] for b in layer.bottoms), length)
        elif layer.type == "Eltwise":
            assert all(shapes[b] == (c, length) for b in layer.bottoms), layer.name
            out = (c, length)
        elif layer.type == "BatchNorm":
            out = (c, length)
            blobs[layer.name] = [(c,), (c,), (1,)]
        elif layer.type == "Scale":
            out = (c, length)
            blobs[layer.name] = [(c,), (c,)]
        else:  # ReLU, Dropout, Power
            out = (c, length)
        for top in layer.tops:
            shapes[top] = out
    return shapes, blobs


def parameter_count(layers):
    _, blobs = infer_shapes(layers)
    total = 0
    for shapes in blobs.values():
        for shape in shapes:
            n = 1
            for d in shape:
                n *= d
            total += n
    return total


def output_blob(layers):
    return layers[-1].tops[0]
