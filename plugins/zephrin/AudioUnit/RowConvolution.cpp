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

// How a pass runs: the input row of every channel, with its padding, is first
// split into its stride's phases (phase p holds samples p, p + stride, ... of
// the padded row), so that tap k of output x reads phase k % stride at
// x + k / stride and every tap of a run of outputs is one contiguous load.
// Without stride and padding the row is its only phase: the tiles read it in
// place, and only its end is copied, so the last tile can read past it.
// A tile is kRows outputs x `width` positions; its sums stay in vector
// registers while it walks all input channels and taps, reading the packed
// weights in exactly that order. Consecutive work items are the tiles of one
// run of positions, so the threads working side by side read the same stretch
// of input from cache rather than each streaming whole rows.

namespace {

constexpr int kRows = 4;

struct Pass
{
    const float* input;    // batch x inputs x height x width, read directly before splitFrom
    const float* phases;   // planes x inputs x stride x phaseLength, from splitFrom on
    const float* packed;   // tiles x inputs x taps (in phase order) x kRows
    const float* bias;     // outputs
    float* output;         // batch x outputs x height x outputWidth
    int inputs, outputs, kernel, stride;
    int height, width, outputWidth;
    int splitFrom, phaseLength, tiles, chunks;
    bool relu;
    float negativeSlope;
};

template <int Lanes, int Vectors>
inline __attribute__((always_inline)) void runTiles(const Pass& pass, int first, int last)
{
    typedef float Vector __attribute__((vector_size(Lanes * sizeof(float))));
    constexpr int width = Lanes * Vectors;
    const std::size_t phaseStride = std::size_t(pass.stride) * std::size_t(pass.phaseLength);
    const std::size_t rowStride = std::size_t(pass.height) * std::size_t(pass.width);
    const std::size_t tileWeights = std::size_t(pass.inputs) * std::size_t(pass.kernel) * kRows;
    for (int index = first; index < last; ++index) {
        const int tile = index % pass.tiles;
        const int chunk = (index / pass.tiles) % pass.chunks;
        const int plane = index / (pass.chunks * pass.tiles);
        const int x = chunk * width;

        Vector sums[kRows][Vectors];
#pragma GCC unroll 4
        for (int r = 0; r < kRows; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < Vectors; ++v)
                sums[r][v] = Vector{};

        const int batch = plane / pass.height, y = plane % pass.height;
        const float* weights = pass.packed + std::size_t(tile) * tileWeights;
        const float* channel;
        std::size_t channelStride;
        if (x < pass.splitFrom) {
            channel = pass.input + (std::size_t(batch) * pass.inputs * pass.height + y) * pass.width + x;
            channelStride = rowStride;
        } else {
            channel = pass.phases + std::size_t(plane) * pass.inputs * phaseStride + (x - pass.splitFrom);
            channelStride = phaseStride;
        }
        for (int c = 0; c < pass.inputs; ++c, channel += channelStride) {
            for (int phase = 0; phase < pass.stride; ++phase) {
                const float* row = channel + std::size_t(phase) * std::size_t(pass.phaseLength);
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

        const int count = std::min(width, pass.outputWidth - x);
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
            float* destination = pass.output
                + ((std::size_t(batch) * pass.outputs + output) * pass.height + y) * pass.outputWidth + x;
            std::memcpy(destination, values, sizeof(float) * std::size_t(count));
        }
    }
}

using TileRun = void (*)(const Pass&, int, int);

void runPortable(const Pass& pass, int first, int last)
{
    runTiles<4, 3>(pass, first, last);
}

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("avx2,fma"))) void runAvx2(const Pass& pass, int first, int last)
{
    runTiles<8, 3>(pass, first, last);
}

__attribute__((target("avx512f"))) void runAvx512(const Pass& pass, int first, int last)
{
    runTiles<16, 4>(pass, first, last);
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

int roundUp(int value, int step)
{
    return (value + step - 1) / step * step;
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
    const cv::Mat& weights = params.blobs[0];
    m_bias.assign(std::size_t(m_outputs), 0.0f);
    if (params.blobs.size() == 2)
        std::copy_n(params.blobs[1].ptr<float>(), m_outputs, m_bias.begin());
    pack(weights.ptr<float>());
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

bool RowConvolution::getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                                     std::vector<cv::dnn::MatShape>& outputs,
                                     std::vector<cv::dnn::MatShape>& internals) const
{
    CV_Assert(inputs.size() == 1 && inputs[0].size() == 4 && inputs[0][1] == m_inputs
              && inputs[0][3] + 2 * m_pad >= m_kernel);
    const int outputWidth = (inputs[0][3] + 2 * m_pad - m_kernel) / m_stride + 1;
    outputs.assign(1, cv::dnn::MatShape{inputs[0][0], m_outputs, inputs[0][2], outputWidth});
    const int phaseLength = this->phaseLength(inputs[0][3], outputWidth);
    internals.assign(1, cv::dnn::MatShape{inputs[0][0] * inputs[0][2], m_inputs, m_stride, phaseLength});
    return false;
}

int RowConvolution::splitFrom(int width) const
{
    // Without stride or padding, the tiles whose loads all lie inside the row
    // read it where it is; only the row's end is copied, padded with zeros.
    const int tile = kernelWith(m_lanes).width;
    if (m_stride != 1 || m_pad != 0 || width - tile - m_kernel + 1 < 0)
        return 0;
    return ((width - tile - m_kernel + 1) / tile + 1) * tile;
}

int RowConvolution::phaseLength(int width, int outputWidth) const
{
    // Long enough for the last tile's loads past the row's end; never empty,
    // which OpenCV refuses, even where every tile reads the row in place.
    const int tile = kernelWith(m_lanes).width;
    return std::max(1, roundUp(outputWidth, tile) - splitFrom(width) + (m_kernel - 1) / m_stride);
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
    cv::Mat& phases = internals[0];
    CV_Assert(phases.isContinuous());

    const int batch = input.size[0], height = input.size[2], width = input.size[3];
    const int planes = batch * height;
    const int outputWidth = output.size[3];
    const int splitFrom = this->splitFrom(width);
    const int phaseLength = this->phaseLength(width, outputWidth);
    CV_Assert(phases.total() == std::size_t(planes) * m_inputs * m_stride * std::size_t(phaseLength));
    const float* in = input.ptr<float>();
    float* split = phases.ptr<float>();
    tbb::parallel_for(tbb::blocked_range<int>(0, planes * m_inputs), [&](const tbb::blocked_range<int>& rows) {
        for (int row = rows.begin(); row < rows.end(); ++row) {
            const int plane = row / m_inputs, c = row % m_inputs;
            const int n = plane / height, y = plane % height;
            const float* source = in + ((std::size_t(n) * m_inputs + c) * height + y) * std::size_t(width);
            float* destination = split + std::size_t(row) * m_stride * std::size_t(phaseLength);
            for (int phase = 0; phase < m_stride; ++phase, destination += phaseLength) {
                // Entry j is sample (splitFrom + j) * stride + phase - pad of
                // the row: zeros before the row's first sample and after its last.
                const int first = std::clamp((m_pad - phase + m_stride - 1) / m_stride - splitFrom, 0, phaseLength);
                const int end = std::clamp((width + m_pad - phase + m_stride - 1) / m_stride - splitFrom, first, phaseLength);
                std::fill(destination, destination + first, 0.0f);
                const float* from = source + (std::ptrdiff_t(splitFrom + first) * m_stride + phase - m_pad);
                if (m_stride == 1)
                    std::copy(from, from + (end - first), destination + first);
                else
                    for (int j = first; j < end; ++j, from += m_stride)
                        destination[j] = *from;
                std::fill(destination + end, destination + phaseLength, 0.0f);
            }
        }
    });

    const Kernel& run = kernelWith(m_lanes);
    Pass pass{in,
              split,
              m_packed.data(),
              m_bias.data(),
              output.ptr<float>(),
              m_inputs,
              m_outputs,
              m_kernel,
              m_stride,
              height,
              width,
              outputWidth,
              splitFrom,
              phaseLength,
              (m_outputs + kRows - 1) / kRows,
              (outputWidth + run.width - 1) / run.width,
              m_relu,
              m_negativeSlope};
    tbb::parallel_for(tbb::blocked_range<int>(0, planes * pass.tiles * pass.chunks),
                      [&](const tbb::blocked_range<int>& range) { run.run(pass, range.begin(), range.end()); });
}
