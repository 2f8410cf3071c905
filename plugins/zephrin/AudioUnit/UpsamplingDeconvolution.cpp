/*
 * Runs per-channel transposed convolutions whose kernel equals their stride as one multiply-add
 * per output sample. handles decides from the parameters and blob shapes whether a layer
 * qualifies, and the rest of the code relies on that decision. getMemoryShapes scales height and
 * width by the strides, and run fills the output in parallel, one channel of one batch item at a
 * time.
 */
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "UpsamplingDeconvolution.h"

#include "LayerParameters.h"

#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/dnn/shape_utils.hpp>


using layerparameters::axes;
using layerparameters::integer;

namespace {

// Writes 2 * width samples: a line of 1, 3 with taps 10 and 20 and bias 1 becomes 11, 21, 31, 61.
// The restrict qualifiers promise that row and line do not overlap.
void upsampleByTwo(float* __restrict row, const float* __restrict line, int width, float first, float second, float b)
{
    for (int x = 0; x < width; ++x) {
        row[2 * x] = first * line[x] + b;
        row[2 * x + 1] = second * line[x] + b;
    }
}

} // namespace

bool UpsamplingDeconvolution::handles(const cv::dnn::LayerParams& params)
{
    const int outputs = integer(params, "num_output", 0);
    const auto [kernelH, kernelW] = axes(params, "kernel", "kernel_size", 1);
    const auto [strideH, strideW] = axes(params, "stride", "stride", 1);
    const auto [padH, padW] = axes(params, "pad", "pad", 0);
    const auto [dilationH, dilationW] = axes(params, "dilation", "dilation", 1);
    if (outputs <= 0 || integer(params, "group", 1) != outputs || params.blobs.empty())
        return false;
    // With kernel equal to stride, no padding and no dilation, the kernel's footprints tile the
    // output without overlapping. That is why run can assign each output sample instead of summing
    // contributions.
    if (kernelH != strideH || kernelW != strideW || padH != 0 || padW != 0 || dilationH != 1 || dilationW != 1)
        return false;
    // An adjustment would add output rows or columns beyond input size times stride, which
    // getMemoryShapes does not provide.
    if (integer(params, "adj_h", 0) != 0 || integer(params, "adj_w", 0) != 0)
        return false;
    // One kernel of kernelH x kernelW taps per channel, and one bias per channel if any.
    const cv::Mat& weights = params.blobs[0];
    // run walks the weights as flat floats in channel, row, column order, so the type and all four
    // sizes have to match.
    if (weights.dims != 4 || weights.type() != CV_32F || weights.size[0] != outputs || weights.size[1] != 1
        || weights.size[2] != kernelH || weights.size[3] != kernelW)
        return false;
    return params.blobs.size() == 1
        || (params.blobs.size() == 2 && params.blobs[1].type() == CV_32F
            && int(params.blobs[1].total()) == outputs);
}

UpsamplingDeconvolution::UpsamplingDeconvolution(const cv::dnn::LayerParams& params)
    : m_strideH(axes(params, "stride", "stride", 1).h)
    , m_strideW(axes(params, "stride", "stride", 1).w)
{
    setParamsFrom(params);
}

bool UpsamplingDeconvolution::getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                                              std::vector<cv::dnn::MatShape>& outputs,
                                              std::vector<cv::dnn::MatShape>&) const
{
    CV_Assert(inputs.size() == 1 && inputs[0].size() == 4 && inputs[0][1] == blobs[0].size[0]);
    cv::dnn::MatShape shape = inputs[0];
    // With strides of 2, an input of 1 x 8 x 10 x 20 gives an output of 1 x 8 x 20 x 40.
    shape[2] *= m_strideH;
    shape[3] *= m_strideW;
    outputs.assign(1, shape);
    // False tells OpenCV that the output cannot share the input's memory.
    return false;
}

void UpsamplingDeconvolution::run(const std::vector<cv::Mat>& inputs, cv::Mat& output, std::vector<cv::Mat>&)
{
    const cv::Mat& input = inputs[0];

    const int batch = input.size[0], channels = input.size[1], height = input.size[2], width = input.size[3];
    const int kernelH = m_strideH, kernelW = m_strideW;
    const int outWidth = width * kernelW;
    const float* weights = blobs[0].ptr<float>();
    const float* bias = blobs.size() > 1 ? blobs[1].ptr<float>() : nullptr;
    const float* in = input.ptr<float>();
    float* out = output.ptr<float>();
    const std::size_t planeIn = std::size_t(height) * width;
    const std::size_t planeOut = planeIn * std::size_t(kernelH) * std::size_t(kernelW);

    // TBB's workers rather than OpenCV's loop, which runs one at a time in a
    // process: the networks of a save share the cores.
    tbb::parallel_for(tbb::blocked_range<int>(0, batch * channels), [&](const tbb::blocked_range<int>& planes) {
        // Each plane writes its own stretch of the output, so the tasks need no locking.
        for (int plane = planes.begin(); plane < planes.end(); ++plane) {
            // Planes count through the channels of one batch item before the next: with 8
            // channels, plane 10 is channel 2 of item 1.
            const int c = plane % channels;
            const float* kernel = weights + std::size_t(c) * std::size_t(kernelH) * std::size_t(kernelW);
            const float b = bias ? bias[c] : 0.0f;
            const float* src = in + std::size_t(plane) * planeIn;
            float* dst = out + std::size_t(plane) * planeOut;
            for (int y = 0; y < height; ++y) {
                for (int q = 0; q < kernelH; ++q) {
                    float* row = dst + (std::size_t(y) * kernelH + q) * std::size_t(outWidth);
                    const float* taps = kernel + std::size_t(q) * kernelW;
                    const float* line = src + std::size_t(y) * width;
                    if (kernelW == 2) // the networks' upsampling by two, in a loop the compiler vectorises
                        upsampleByTwo(row, line, width, taps[0], taps[1], b);
                    else
                        for (int x = 0; x < width; ++x)
                            for (int p = 0; p < kernelW; ++p)
                                row[std::size_t(x) * kernelW + p] = taps[p] * line[x] + b;
                }
            }
        }
    });
}
