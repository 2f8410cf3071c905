#pragma once

#include "OwnLayer.h"

#include <opencv2/dnn/all_layers.hpp>

#include <vector>

// The networks' crops cut each row of their first input to the length of the
// second's, from an offset: the skip connections of the networks, lined up
// with the upsampled path. OpenCV copies them on one core; this layer copies
// the rows on TBB's workers. Any other crop is left to OpenCV's own layer.
class RowCrop : public OwnLayer<RowCrop, cv::dnn::CropLayer>
{
public:
    explicit RowCrop(const cv::dnn::LayerParams& params);

    // Whether the parameters describe a crop of the last of four axes.
    static bool handles(const cv::dnn::LayerParams& params);

    // Makes every network read from now on use this layer for its crops;
    // once per process, safe from any thread.
    static void registerForNetworks() { registerAs("Crop"); }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int requiredOutputs,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>& internals) const override;

private:
    void run(const std::vector<cv::Mat>& inputs, cv::Mat& output, std::vector<cv::Mat>& internals) override;
    int m_offset = 0;
};
