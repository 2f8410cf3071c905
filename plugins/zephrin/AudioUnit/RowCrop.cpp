/*
 * Crops rows in three steps: handles accepts the layers that cut only the last axis,
 * getMemoryShapes sizes the output and checks the bounds, and run copies the rows in parallel.
 */
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "RowCrop.h"

#include "LayerParameters.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr int kRowAxis = 3;

int offsetOf(const cv::dnn::LayerParams& params)
{
    return params.has("offset") ? params.get("offset").get<int>(0) : 0;
}

} // namespace

// A missing axis counts as 2, which also crops the height, so such a layer is declined.
bool RowCrop::handles(const cv::dnn::LayerParams& params)
{
    // One offset: Caffe gives it to every axis from `axis` on, here only the row.
    return layerparameters::integer(params, "axis", 2) == kRowAxis
        && (!params.has("offset") || params.get("offset").size() == 1) && offsetOf(params) >= 0;
}

RowCrop::RowCrop(const cv::dnn::LayerParams& params)
    : m_offset(offsetOf(params))
{
    setParamsFrom(params);
}

bool RowCrop::getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                              std::vector<cv::dnn::MatShape>& outputs, std::vector<cv::dnn::MatShape>&) const
{
    // run copies without bounds checks and relies on this: offset plus cropped length must fit in
    // the input row.
    CV_Assert(inputs.size() == 2 && inputs[0].size() == 4 && inputs[1].size() == 4
              && m_offset + inputs[1][kRowAxis] <= inputs[0][kRowAxis]);
    cv::dnn::MatShape shape = inputs[0];
    shape[kRowAxis] = inputs[1][kRowAxis];
    outputs.assign(1, shape);
    return false;
}

void RowCrop::run(const std::vector<cv::Mat>& inputs, cv::Mat& output, std::vector<cv::Mat>&)
{
    const cv::Mat& input = inputs[0];
    const std::size_t width = std::size_t(input.size[kRowAxis]), length = std::size_t(output.size[kRowAxis]);
    const int rows = int(output.total() / length);
    // The offset is added once and holds for all rows, since each step is a full input width. With
    // width 10, offset 3 and length 4, row 2 copies entries 23 to 26 to 8 to 11.
    const float* in = input.ptr<float>() + m_offset;
    float* out = output.ptr<float>();
    tbb::parallel_for(tbb::blocked_range<int>(0, rows), [&](const tbb::blocked_range<int>& range) {
        for (int row = range.begin(); row < range.end(); ++row)
            std::copy_n(in + std::size_t(row) * width, length, out + std::size_t(row) * length);
    });
}
