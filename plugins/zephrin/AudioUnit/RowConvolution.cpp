#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "RowConvolution.h"

#include "LayerParameters.h"

#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/dnn/shape_utils.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

using layerparameters::integer;
using layerparameters::axes;

// How a pass runs: a work item is a run of `width` positions of one row
// (a chunk) for a group of tiles, each tile kRows outputs x those positions.
// A tile's sums stay in vector registers while it walks all input channels
// and taps, reading the packed weights in exactly that order. Tap k of output
// x reads sample x * stride + k - pad; with a stride the item first copies the
// stretch of every input row its taps read into a window split into the
// stride's phases (phase p holds samples p, p + stride, ... of the stretch),
// so that every tap of a tile is one contiguous load. Without stride, items
// whose loads all lie inside the row read it in place; only those at a padded
// or ragged end copy their stretch, with zeros outside the row. The window is
// written and read by the same thread while it is in its cache, and the
// groups of one chunk are consecutive items, so the threads working side by
// side read the same stretch of input.

struct RowConvolution::Geometry
{
    int outputWidth;
    int tiles, chunks, groups, tilesPerGroup;
    int inPlaceFirst, inPlaceEnd; // the chunks read in place
    int length;                   // a window's entries per phase
    int windows;                  // the items that copy a window
};

namespace {

constexpr int kRows = 4;
// Where the rows of a pass give fewer chunks than this, each chunk's tiles
// are split into groups, so that every core finds work; each group copies
// its own window.
constexpr int kMinItems = 32;

struct Pass
{
    const float* input;    // batch x inputs x height x width
    float* windows;        // one window per item that is not read in place
    const float* packed;   // tiles x inputs x taps (in phase order) x kRows
    const float* bias;     // outputs
    float* output;         // batch x outputs x height x outputWidth
    int inputs, outputs, kernel, stride, pad;
    int height, width;
    RowConvolution::Geometry g;
    bool relu;
    float negativeSlope;
};

// The input an item's tiles read: channel c's phase p starts at
// `first + c * channelStride + p * phaseStride`.
struct Source
{
    const float* first;
    std::size_t channelStride;
    std::size_t phaseStride;
};

// Entry j of phase p of `window` becomes sample (x + j) * stride + p - pad of
// `row`, zero outside the row.
inline __attribute__((always_inline)) void splitWindow(const Pass& pass, const float* row, int x, float* window)
{
    const int stride = pass.stride;
    for (int phase = 0; phase < stride; ++phase, window += pass.g.length) {
        const int begin = std::clamp((pass.pad - phase + stride - 1) / stride - x, 0, pass.g.length);
        const int end = std::clamp((pass.width + pass.pad - phase + stride - 1) / stride - x, begin, pass.g.length);
        std::fill(window, window + begin, 0.0f);
        const float* from = row + (std::ptrdiff_t(x + begin) * stride + phase - pass.pad);
        if (stride == 1)
            std::copy(from, from + (end - begin), window + begin);
        else if (stride == 2) // the networks' one stride, as a constant the compiler vectorizes
            for (int j = 0; j < end - begin; ++j)
                window[begin + j] = from[2 * j];
        else
            for (int j = begin; j < end; ++j, from += stride)
                window[j] = *from;
        std::fill(window + end, window + pass.g.length, 0.0f);
    }
}

template <int Lanes, int Vectors>
inline __attribute__((always_inline)) void runTile(const Pass& pass, const Source& source, int tile, int batch, int y,
                                                   int x)
{
    typedef float Vector __attribute__((vector_size(Lanes * sizeof(float))));
    constexpr int width = Lanes * Vectors;

    Vector sums[kRows][Vectors];
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r)
#pragma GCC unroll 4
        for (int v = 0; v < Vectors; ++v)
            sums[r][v] = Vector{};

    const float* weights = pass.packed + std::size_t(tile) * std::size_t(pass.inputs) * std::size_t(pass.kernel) * kRows;
    const float* channel = source.first;
    for (int c = 0; c < pass.inputs; ++c, channel += source.channelStride) {
        for (int phase = 0; phase < pass.stride; ++phase) {
            const float* row = channel + std::size_t(phase) * source.phaseStride;
            for (int k = phase; k < pass.kernel; k += pass.stride, ++row, weights += kRows) {
                Vector in[Vectors];
#pragma GCC unroll 4
                for (int v = 0; v < Vectors; ++v)
                    std::memcpy(&in[v], row + v * Lanes, sizeof(Vector));
#pragma GCC unroll 4
                for (int r = 0; r < kRows; ++r) {
                    const Vector weight = Vector{} + weights[r];
#pragma GCC unroll 4
                    for (int v = 0; v < Vectors; ++v)
                        sums[r][v] += weight * in[v];
                }
            }
        }
    }

    const int count = std::min(width, pass.g.outputWidth - x);
    for (int r = 0; r < kRows; ++r) {
        const int output = tile * kRows + r;
        if (output >= pass.outputs)
            break;
        const Vector bias = Vector{} + pass.bias[output];
        const Vector slope = Vector{} + (pass.relu ? pass.negativeSlope : 1.0f);
        Vector values[Vectors];
#pragma GCC unroll 4
        for (int v = 0; v < Vectors; ++v) {
            const Vector value = sums[r][v] + bias;
            values[v] = value < Vector{} ? value * slope : value;
        }
        float* destination =
            pass.output + ((std::size_t(batch) * pass.outputs + output) * pass.height + y) * pass.g.outputWidth + x;
        std::memcpy(destination, values, sizeof(float) * std::size_t(count));
    }
}

template <int Lanes, int Vectors>
inline __attribute__((always_inline)) void runItems(const Pass& pass, int first, int last)
{
    constexpr int width = Lanes * Vectors;
    const std::size_t rowStride = std::size_t(pass.height) * std::size_t(pass.width);
    const std::size_t windowStride = std::size_t(pass.stride) * std::size_t(pass.g.length);
    const int inPlaceChunks = pass.g.inPlaceEnd - pass.g.inPlaceFirst;
    for (int index = first; index < last; ++index) {
        const int group = index % pass.g.groups;
        const int chunk = (index / pass.g.groups) % pass.g.chunks;
        const int plane = index / (pass.g.groups * pass.g.chunks);
        const int batch = plane / pass.height, y = plane % pass.height;
        const int x = chunk * width;
        const float* rows = pass.input + (std::size_t(batch) * pass.inputs * pass.height + y) * pass.width;

        Source source;
        if (chunk >= pass.g.inPlaceFirst && chunk < pass.g.inPlaceEnd) {
            source = {rows + (x - pass.pad), rowStride, 0};
        } else {
            const int slot = chunk < pass.g.inPlaceFirst ? chunk : chunk - inPlaceChunks;
            float* window = pass.windows
                + ((std::size_t(plane) * std::size_t(pass.g.chunks - inPlaceChunks) + slot) * pass.g.groups + group)
                    * pass.inputs * windowStride;
            for (int c = 0; c < pass.inputs; ++c)
                splitWindow(pass, rows + std::size_t(c) * rowStride, x, window + std::size_t(c) * windowStride);
            source = {window, windowStride, std::size_t(pass.g.length)};
        }
        const int firstTile = group * pass.g.tilesPerGroup;
        const int lastTile = std::min(pass.g.tiles, firstTile + pass.g.tilesPerGroup);
        for (int tile = firstTile; tile < lastTile; ++tile)
            runTile<Lanes, Vectors>(pass, source, tile, batch, y, x);
    }
}

using TileRun = void (*)(const Pass&, int, int);

void runPortable(const Pass& pass, int first, int last)
{
    runItems<4, 3>(pass, first, last);
}

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("avx2,fma"))) void runAvx2(const Pass& pass, int first, int last)
{
    runItems<8, 3>(pass, first, last);
}

__attribute__((target("avx512f"))) void runAvx512(const Pass& pass, int first, int last)
{
    runItems<16, 4>(pass, first, last);
}
#endif

struct Kernel
{
    int lanes; // floats in a vector
    TileRun run;
    int width; // positions of a tile
};

// Every kernel this processor can run, widest vectors first.
const std::vector<Kernel>& kernels()
{
    static const std::vector<Kernel> available = [] {
        std::vector<Kernel> list;
#if defined(__GNUC__) && defined(__x86_64__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f"))
            list.push_back({16, &runAvx512, 16 * 4});
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
            list.push_back({8, &runAvx2, 8 * 3});
#endif
        list.push_back({4, &runPortable, 4 * 3});
        return list;
    }();
    return available;
}

// The widest, unless a test asked for another.
std::atomic<int> chosenLanes{0};

const Kernel& kernelWith(int lanes)
{
    for (const Kernel& kernel : kernels())
        if (kernel.lanes == lanes)
            return kernel;
    return kernels().front();
}

} // namespace

bool RowConvolution::handles(const cv::dnn::LayerParams& params)
{
    const int outputs = integer(params, "num_output", 0);
    const auto [kernelH, kernelW] = axes(params, "kernel", "kernel_size", 1);
    const auto [strideH, strideW] = axes(params, "stride", "stride", 1);
    const auto [padH, padW] = axes(params, "pad", "pad", 0);
    const auto [dilationH, dilationW] = axes(params, "dilation", "dilation", 1);
    if (outputs <= 0 || integer(params, "group", 1) != 1 || params.blobs.empty())
        return false;
    if (kernelH != 1 || strideH != 1 || strideW < 1 || padH != 0 || padW < 0 || dilationH != 1 || dilationW != 1)
        return false;
    const cv::Mat& weights = params.blobs[0];
    if (weights.dims != 4 || weights.type() != CV_32F || !weights.isContinuous() || weights.size[0] != outputs
        || weights.size[2] != 1 || weights.size[3] != kernelW)
        return false;
    return params.blobs.size() == 1
        || (params.blobs.size() == 2 && params.blobs[1].type() == CV_32F
            && int(params.blobs[1].total()) == outputs);
}

std::vector<int> RowConvolution::vectorWidths()
{
    std::vector<int> widths;
    for (const Kernel& kernel : kernels())
        widths.push_back(kernel.lanes);
    return widths;
}

void RowConvolution::useVectorWidth(int lanes)
{
    chosenLanes = lanes;
}

RowConvolution::RowConvolution(const cv::dnn::LayerParams& params)
    : m_lanes(kernelWith(chosenLanes.load()).lanes)
    , m_outputs(params.blobs[0].size[0])
    , m_inputs(params.blobs[0].size[1])
    , m_kernel(params.blobs[0].size[3])
    , m_stride(axes(params, "stride", "stride", 1).w)
    , m_pad(axes(params, "pad", "pad", 0).w)
{
    setParamsFrom(params);
    unfuse();
}

void RowConvolution::finalize(cv::InputArrayOfArrays, cv::OutputArrayOfArrays)
{
    // OpenCV sets a network up again whenever its input changes shape, and
    // offers the same layers to fuse once more: without this, a pass after
    // the change would scale and activate twice.
    unfuse();
}

void RowConvolution::unfuse()
{
    m_bias.assign(std::size_t(m_outputs), 0.0f);
    if (blobs.size() == 2)
        std::copy_n(blobs[1].ptr<float>(), m_outputs, m_bias.begin());
    pack(blobs[0].ptr<float>());
    m_relu = false;
    m_negativeSlope = 0.0f;
}

void RowConvolution::pack(const float* weights)
{
    const int tiles = (m_outputs + kRows - 1) / kRows;
    m_packed.assign(std::size_t(tiles) * std::size_t(m_inputs) * std::size_t(m_kernel) * kRows, 0.0f);
    float* packed = m_packed.data();
    for (int tile = 0; tile < tiles; ++tile)
        for (int c = 0; c < m_inputs; ++c)
            for (int phase = 0; phase < m_stride; ++phase)
                for (int k = phase; k < m_kernel; k += m_stride, packed += kRows)
                    for (int r = 0; r < kRows && tile * kRows + r < m_outputs; ++r)
                        packed[r] = weights[(std::size_t(tile * kRows + r) * m_inputs + c) * m_kernel + k];
}

RowConvolution::Geometry RowConvolution::geometry(int planes, int width) const
{
    const int tile = kernelWith(m_lanes).width;
    Geometry g{};
    g.outputWidth = (width + 2 * m_pad - m_kernel) / m_stride + 1;
    g.tiles = (m_outputs + kRows - 1) / kRows;
    g.chunks = (g.outputWidth + tile - 1) / tile;
    const int wanted = std::clamp((kMinItems + planes * g.chunks - 1) / (planes * g.chunks), 1, g.tiles);
    g.tilesPerGroup = (g.tiles + wanted - 1) / wanted;
    g.groups = (g.tiles + g.tilesPerGroup - 1) / g.tilesPerGroup;
    g.length = tile + (m_kernel - 1) / m_stride;
    // Chunk i reads samples i * tile - pad up to i * tile - pad + tile + kernel - 2.
    const int lastInPlace = width + m_pad - tile - m_kernel + 1;
    if (m_stride == 1 && lastInPlace >= 0) {
        g.inPlaceFirst = (m_pad + tile - 1) / tile;
        g.inPlaceEnd = std::max(g.inPlaceFirst, std::min(g.chunks, lastInPlace / tile + 1));
    }
    g.windows = planes * (g.chunks - (g.inPlaceEnd - g.inPlaceFirst)) * g.groups;
    return g;
}

bool RowConvolution::getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                                     std::vector<cv::dnn::MatShape>& outputs,
                                     std::vector<cv::dnn::MatShape>& internals) const
{
    CV_Assert(inputs.size() == 1 && inputs[0].size() == 4 && inputs[0][1] == m_inputs
              && inputs[0][3] + 2 * m_pad >= m_kernel);
    const Geometry g = geometry(inputs[0][0] * inputs[0][2], inputs[0][3]);
    outputs.assign(1, cv::dnn::MatShape{inputs[0][0], m_outputs, inputs[0][2], g.outputWidth});
    // Never empty, which OpenCV refuses, even where every item reads in place.
    internals.assign(1, cv::dnn::MatShape{std::max(1, g.windows), m_inputs, m_stride, g.length});
    return false;
}

bool RowConvolution::tryFuse(cv::Ptr<cv::dnn::Layer>& top)
{
    if (m_relu)
        return false;
    cv::Mat scale, shift;
    top->getScaleShift(scale, shift);
    if (scale.empty() && shift.empty())
        return false;
    const auto fits = [this](const cv::Mat& m) {
        return m.empty() || (m.type() == CV_32F && m.isContinuous() && (m.total() == 1 || int(m.total()) == m_outputs));
    };
    if (!fits(scale) || !fits(shift))
        return false;
    // (conv(x) + b) * scale + shift: the weights and bias times the scale, plus the shift.
    const std::size_t perTile = std::size_t(m_inputs) * std::size_t(m_kernel) * kRows;
    for (int o = 0; o < m_outputs; ++o) {
        if (!scale.empty()) {
            const float factor = scale.ptr<float>()[scale.total() == 1 ? 0 : o];
            float* packed = m_packed.data() + std::size_t(o / kRows) * perTile + std::size_t(o % kRows);
            for (std::size_t i = 0; i < perTile; i += kRows)
                packed[i] *= factor;
            m_bias[std::size_t(o)] *= factor;
        }
        if (!shift.empty())
            m_bias[std::size_t(o)] += shift.ptr<float>()[shift.total() == 1 ? 0 : o];
    }
    return true;
}

bool RowConvolution::setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer)
{
    const cv::Ptr<cv::dnn::ReLULayer> relu = layer.dynamicCast<cv::dnn::ReLULayer>();
    if (m_relu || relu.empty())
        return false;
    m_relu = true;
    m_negativeSlope = relu->negativeSlope;
    return true;
}

void RowConvolution::run(const std::vector<cv::Mat>& inputs, cv::Mat& output, std::vector<cv::Mat>& internals)
{
    const cv::Mat& input = inputs[0];
    cv::Mat& windows = internals[0];
    const int batch = input.size[0], height = input.size[2], width = input.size[3];
    const Geometry g = geometry(batch * height, width);
    CV_Assert(windows.isContinuous() && output.size[3] == g.outputWidth
              && windows.total() >= std::size_t(g.windows) * m_inputs * m_stride * std::size_t(g.length));

    const Kernel& run = kernelWith(m_lanes);
    const Pass pass{input.ptr<float>(), windows.ptr<float>(), m_packed.data(), m_bias.data(),
                    output.ptr<float>(), m_inputs, m_outputs, m_kernel, m_stride, m_pad, height, width, g,
                    m_relu, m_negativeSlope};
    tbb::parallel_for(tbb::blocked_range<int>(0, batch * height * g.chunks * g.groups),
                      [&](const tbb::blocked_range<int>& range) { run.run(pass, range.begin(), range.end()); });
}
