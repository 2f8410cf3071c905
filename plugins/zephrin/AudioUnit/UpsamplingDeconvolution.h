#pragma once

#include "OwnLayer.h"

#include <opencv2/dnn/all_layers.hpp>

// The networks' transposed convolutions are all per-channel upsamplings whose
// kernel equals their stride: every output sample is one input sample times
// one weight, plus the channel's bias. OpenCV runs them as general matrix
// products per channel, which took half of a pass and more on many cores;
// this layer does the one multiply-add per sample directly. Any other
// transposed convolution is left to OpenCV's own layer.
class UpsamplingDeconvolution : public OwnLayer<UpsamplingDeconvolution, cv::dnn::DeconvolutionLayer>
{
public:
    explicit UpsamplingDeconvolution(const cv::dnn::LayerParams& params);

    // Whether the parameters describe a per-channel upsampling this layer runs.
    static bool handles(const cv::dnn::LayerParams& params);

    // Makes every network read from now on use this layer for its
    // transposed convolutions; once per process, safe from any thread.
    static void registerForNetworks() { registerAs("Deconvolution"); }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int requiredOutputs,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>& internals) const override;

private:
    void run(const std::vector<cv::Mat>& inputs, cv::Mat& output, std::vector<cv::Mat>& internals) override;
    int m_strideH = 1;
    int m_strideW = 1;
};
