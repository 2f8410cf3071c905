#pragma once

#include "OwnLayer.h"

#include <opencv2/dnn/all_layers.hpp>

#include <vector>

// The networks' concatenations join their inputs' channels, block by block of
// a pass. OpenCV copies them on one core when a pass holds several blocks;
// this layer copies on TBB's workers. Any other concatenation is left to
// OpenCV's own layer.
class ChannelConcat : public OwnLayer<ChannelConcat, cv::dnn::ConcatLayer>
{
public:
    explicit ChannelConcat(const cv::dnn::LayerParams& params);

    // Whether the parameters describe a concatenation of channels without padding.
    static bool handles(const cv::dnn::LayerParams& params);

    // Makes every network read from now on use this layer for its
    // concatenations; once per process, safe from any thread.
    static void registerForNetworks() { registerAs("Concat"); }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int requiredOutputs,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>& internals) const override;

private:
    void run(const std::vector<cv::Mat>& inputs, cv::Mat& output, std::vector<cv::Mat>& internals) override;
};
