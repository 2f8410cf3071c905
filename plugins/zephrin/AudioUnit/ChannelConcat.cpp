/*
 * Concatenates float blobs along the channel axis by copying contiguous runs, one per block and
 * input, spread over TBB tasks. The shape pass checks that the inputs agree on every other axis
 * and sizes the output; the copy relies on that and checks nothing again.
 */
#include <tbb/blocked_range2d.h>
#include <tbb/parallel_for.h>

#include "ChannelConcat.h"

#include "LayerParameters.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr int kChannelAxis = 1;

} // namespace

bool ChannelConcat::handles(const cv::dnn::LayerParams& params)
{
    return layerparameters::integer(params, "axis", 1) == kChannelAxis && !params.get<bool>("padding", false);
}

ChannelConcat::ChannelConcat(const cv::dnn::LayerParams& params)
{
    setParamsFrom(params);
}

bool ChannelConcat::getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                                    std::vector<cv::dnn::MatShape>& outputs, std::vector<cv::dnn::MatShape>&) const
{
    CV_Assert(!inputs.empty());
    cv::dnn::MatShape shape = inputs[0];
    // Rank must be at least 2, or there is no channel axis to sum.
    CV_Assert(shape.size() > kChannelAxis);
    for (std::size_t i = 1; i < inputs.size(); ++i) {
        CV_Assert(inputs[i].size() == shape.size());
        for (std::size_t axis = 0; axis < shape.size(); ++axis)
            CV_Assert(axis == kChannelAxis || inputs[i][axis] == shape[axis]);
        // Inputs of 2x3x8x8 and 2x5x8x8 give 2x8x8x8.
        shape[kChannelAxis] += inputs[i][kChannelAxis];
    }
    outputs.assign(1, shape);
    // False tells OpenCV that the output cannot share an input's memory.
    return false;
}

void ChannelConcat::run(const std::vector<cv::Mat>& inputs, cv::Mat& output, std::vector<cv::Mat>&)
{
    // Each block of the pass holds every input's channels one after another:
    // one copy per block and input.
    const int blocks = output.size[0];
    const std::size_t outputBlock = output.total() / std::size_t(blocks);
    // Splitting over blocks and inputs lets even a single block be shared out; no two tasks write
    // the same elements, so no lock is needed.
    tbb::parallel_for(tbb::blocked_range2d<int>(0, blocks, 0, int(inputs.size())),
                      [&](const tbb::blocked_range2d<int>& range) {
                          for (int n = range.rows().begin(); n < range.rows().end(); ++n) {
                              // A task may begin at a later input, so the loop still walks from
                              // input 0 and only adds up the sizes of those before its range. With
                              // 3 and 5 channels of 8x8, input 1 lands at offset 192.
                              std::size_t offset = 0;
                              for (int i = 0; i < range.cols().end(); ++i) {
                                  const std::size_t inputBlock = inputs[i].total() / std::size_t(blocks);
                                  if (i >= range.cols().begin())
                                      std::copy_n(inputs[i].ptr<float>() + std::size_t(n) * inputBlock, inputBlock,
                                                  output.ptr<float>() + std::size_t(n) * outputBlock + offset);
                                  offset += inputBlock;
                              }
                          }
                      });
}
