#pragma once

#include "OwnLayer.h"

#include <opencv2/dnn/all_layers.hpp>

#include <vector>

// The networks' convolutions run along one row: a kernel of 1 x K taps, with
// padding and a stride along the row only. OpenCV's layer reached a fifth to a
// third of the processor's peak on eight cores, and runs serially whenever
// another network is inside one of OpenCV's parallel loops (there is one such
// loop at a time in a process), so the networks of a save took turns. This
// layer computes tiles of outputs x positions straight from the input, keeps
// the tile in registers across all input channels and taps, and spreads the
// tiles over TBB's workers, which concurrent networks share. It takes over the
// batch norm, scale and ReLU that follow it, as OpenCV's layer does. Any other
// convolution is left to OpenCV's own layer.
class RowConvolution : public OwnLayer<RowConvolution, cv::dnn::ConvolutionLayer>
{
public:
    explicit RowConvolution(const cv::dnn::LayerParams& params);

    // Whether the parameters describe a convolution along one row this layer runs.
    static bool handles(const cv::dnn::LayerParams& params);

    // Makes every network read from now on use this layer for its
    // convolutions; once per process, safe from any thread.
    static void registerForNetworks() { registerAs("Convolution"); }

    // The vector widths, in floats, this processor runs the tiles with,
    // widest first; layers use the widest.
    static std::vector<int> vectorWidths();
    // Test seam: layers made from now on use vectors of `lanes` floats (one
    // of vectorWidths(); 0 for the widest).
    static void useVectorWidth(int lanes);

    // How a pass over rows of one width is cut into work items (see
    // RowConvolution.cpp).
    struct Geometry;

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int requiredOutputs,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>& internals) const override;
    // Back to the layer's own weights and no activation, before OpenCV fuses
    // the layers that follow it (again).
    void finalize(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs) override;
    // A following batch norm, scale or power layer folded into the weights.
    bool tryFuse(cv::Ptr<cv::dnn::Layer>& top) override;
    // A following ReLU applied as each output is stored.
    bool setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer) override;

private:
    void run(const std::vector<cv::Mat>& inputs, cv::Mat& output, std::vector<cv::Mat>& internals) override;
    // The weights, bias and activation of the layer alone.
    void unfuse();
    // Packs weights given as outputs x inputs x taps.
    void pack(const float* weights);
    Geometry geometry(int planes, int width) const;

    int m_lanes; // the vector width of this layer's tiles
    int m_outputs = 0;
    int m_inputs = 0;
    int m_kernel = 1;
    int m_stride = 1;
    int m_pad = 0; // zeros before and after the row
    // The weights in the order the tiles read them (see RowConvolution.cpp)
    // and one bias per output, with the fused layers folded in.
    std::vector<float> m_packed;
    std::vector<float> m_bias;
    bool m_relu = false;
    float m_negativeSlope = 0.0f;
};
