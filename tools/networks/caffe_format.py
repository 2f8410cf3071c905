"""Writers for Caffe's two file forms: the text description and the encoded
weights, and a reader for the weights this module writes.

The weights are a NetParameter in protobuf's wire form, written by hand so the
tool needs nothing beyond numpy: layers (field 100) with name (1), type (2),
bottoms (3), tops (4) and blobs (7); each blob with its shape (7, packed int64
dims) and its data (5, packed float32).
"""

import struct

import numpy as np


def _number(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return repr(value)
    return str(value)


def _conv_block(p, deconvolution):
    lines = [f"num_output: {p['num_output']}"]
    if not p["bias"]:
        lines.append("bias_term: false")
    lines += [f"pad_h: 0", f"pad_w: {p['pad']}", "kernel_h: 1", f"kernel_w: {p['kernel']}",
              "stride_h: 1", f"stride_w: {p['stride']}"]
    if deconvolution:
        lines.append(f"group: {p['group']}")
    return lines


def describe(layers):
    """The description as Caffe text: only the layer list."""
    out = []
    for layer in layers:
        out.append("layer {")
        out.append(f'  name: "{layer.name}"')
        out.append(f'  type: "{layer.type}"')
        for b in layer.bottoms:
            out.append(f'  bottom: "{b}"')
        for t in layer.tops:
            out.append(f'  top: "{t}"')
        p = layer.params
        block = None
        if layer.type == "Input":
            dims = " ".join(f"dim: {d}" for d in p["shape"])
            block = ("input_param", [f"shape {{ {dims} }}"])
        elif layer.type in ("Convolution", "Deconvolution"):
            block = ("convolution_param", _conv_block(p, layer.type == "Deconvolution"))
        elif layer.type == "ReLU":
            block = ("relu_param", [f"negative_slope: {_number(float(p['negative_slope']))}"])
        elif layer.type == "Crop":
            block = ("crop_param", [f"axis: {p['axis']}", f"offset: {p['offset']}"])
        elif layer.type == "Concat":
            block = ("concat_param", [f"axis: {p['axis']}"])
        elif layer.type == "Eltwise":
            block = ("eltwise_param", [f"operation: {p['operation']}"])
        elif layer.type == "Dropout":
            block = ("dropout_param", [f"dropout_ratio: {_number(float(p['dropout_ratio']))}"])
        elif layer.type == "BatchNorm":
            block = ("batch_norm_param", ["use_global_stats: true"])
        elif layer.type == "Scale":
            block = ("scale_param", ["bias_term: true"])
        elif layer.type == "Power":
            block = ("power_param", [f"power: {_number(p['power'])}", f"scale: {_number(p['scale'])}",
                                     f"shift: {_number(p['shift'])}"])
        if block:
            out.append(f"  {block[0]} {{")
            out += [f"    {line}" for line in block[1]]
            out.append("  }")
        out.append("}")
    return "\n".join(out) + "\n"


def with_splits(layers):
    """The layer list as Caffe stores it: a Split layer after the last writer of
    every blob that more than one later layer reads, named as Caffe names them."""
    readers = {}
    for index, layer in enumerate(layers):
        for slot, b in enumerate(layer.bottoms):
            readers.setdefault(b, []).append((index, slot))
    # The last writer of each blob before each read: in-place layers rewrite it.
    result = []
    renamed = {}  # (layer index, bottom slot) -> split output
    pending = {}
    for index, layer in enumerate(layers):
        bottoms = [renamed.get((index, slot), b) for slot, b in enumerate(layer.bottoms)]
        result.append((layer, bottoms))
        for top_index, top in enumerate(layer.tops):
            later = [r for r in readers.get(top, []) if r[0] > index]
            # An in-place layer that reads this blob later takes over as its writer.
            in_place = [r for r in later if top in layers[r[0]].tops]
            if in_place:
                later = [r for r in later if r[0] <= in_place[0][0]]
                if len(later) <= 1:
                    continue
            if len(later) > 1:
                split = f"{top}_{layer.name}_{top_index}_split"
                tops = [f"{split}_{k}" for k in range(len(later))]
                for k, r in enumerate(later):
                    renamed[r] = tops[k]
                pending[index] = (split, top, tops)
        if index in pending:
            split, top, tops = pending.pop(index)
            result.append((None, (split, [renamed.get((index, s), b) for s, b in enumerate([top])], tops)))
    return result


def _varint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def _field(number, payload):
    return _varint((number << 3) | 2) + _varint(len(payload)) + payload


def _blob(array):
    array = np.ascontiguousarray(array, dtype="<f4")
    shape = _field(1, b"".join(_varint(int(d)) for d in array.shape))
    return _field(7, shape) + _field(5, array.tobytes())


def encode(layers, weights):
    """The encoded NetParameter: every layer in order, Split layers included,
    each with its blobs from `weights` (layer name -> list of arrays)."""
    out = []
    for layer, info in with_splits(layers):
        if layer is None:
            name, bottoms, tops = info
            body = _field(1, name.encode()) + _field(2, b"Split")
            body += b"".join(_field(3, b.encode()) for b in bottoms)
            body += b"".join(_field(4, t.encode()) for t in tops)
        else:
            body = _field(1, layer.name.encode()) + _field(2, layer.type.encode())
            body += b"".join(_field(3, b.encode()) for b in info)
            body += b"".join(_field(4, t.encode()) for t in layer.tops)
            body += b"".join(_field(7, _blob(a)) for a in weights.get(layer.name, []))
        out.append(_field(100, body))
    return b"".join(out)


def _read_varint(data, pos):
    value, shift = 0, 0
    while True:
        if pos >= len(data):
            raise ValueError("truncated weight file")
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, pos


def _packed_varints(data):
    pos = 0
    while pos < len(data):
        value, pos = _read_varint(data, pos)
        yield value


def _fields(data):
    """(number, payload) of each length-delimited field; the writer above
    emits no other wire type."""
    pos = 0
    while pos < len(data):
        key, pos = _read_varint(data, pos)
        if key & 7 != 2:
            raise ValueError(f"field {key >> 3} has wire type {key & 7}, not a length-delimited one")
        size, pos = _read_varint(data, pos)
        if pos + size > len(data):
            raise ValueError("truncated weight file")
        yield key >> 3, data[pos:pos + size]
        pos += size


def decode(data):
    """Layer name -> list of arrays, for every layer with blobs, as encode() wrote them."""
    weights = {}
    for number, body in _fields(data):
        if number != 100:
            continue
        name, blobs = None, []
        for field, payload in _fields(body):
            if field == 1:
                name = payload.decode()
            elif field == 7:
                shape, values = (), np.zeros(0, np.float32)
                for part, content in _fields(payload):
                    if part == 7:
                        shape = tuple(dim for _, packed in _fields(content) for dim in _packed_varints(packed))
                    elif part == 5:
                        values = np.frombuffer(content, dtype="<f4")
                blobs.append(values.reshape(shape).copy())
        if blobs:
            weights[name] = blobs
    return weights


def split_count(layers):
    return sum(1 for layer, _ in with_splits(layers) if layer is None)
