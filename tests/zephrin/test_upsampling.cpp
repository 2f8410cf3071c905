// The networks' own transposed-convolution layer must give what OpenCV's
// gives, sample for sample: a layer on its own over a table of shapes, and
// each shipped network end to end.
#include "LayerRun.h"
#include "NetworkModel.h"
#include "NetworkResources.h"
#include "UpsamplingDeconvolution.h"

#include <gtest/gtest.h>

#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/dnn/shape_utils.hpp>

#include <string>
#include <vector>

namespace {

// Describes a layer whose stride equals its kernel, so neighbouring input samples never write to
// the same output sample. A negative group means one group per channel; the other tests'
// variations start from this and change one property.
cv::dnn::LayerParams upsampling(int channels, int kernelH, int kernelW, bool bias, int group = -1, int pad = 0)
{
    cv::dnn::LayerParams params;
    params.name = "up";
    params.type = "Deconvolution";
    params.set("num_output", channels);
    params.set("group", group < 0 ? channels : group);
    params.set("kernel_h", kernelH);
    params.set("kernel_w", kernelW);
    params.set("stride_h", kernelH);
    params.set("stride_w", kernelW);
    params.set("pad_h", pad);
    params.set("pad_w", pad);
    params.set("bias_term", bias);
    // Second dimension of the weights: 1 with a group per channel, but 4 for four channels in a
    // single group, where each output draws on every input.
    const int groupSize = group < 0 ? 1 : channels / group;
    const int shape[] = {channels, groupSize, kernelH, kernelW};
    cv::Mat weights(4, shape, CV_32F);
    cv::randn(weights, 0.0, 1.0);
    // The order in blobs matters: weights first, then the offsets, which are present only when
    // bias_term is set.
    params.blobs.push_back(weights);
    if (bias) {
        cv::Mat offsets(1, channels, CV_32F);
        cv::randn(offsets, 0.0, 0.5);
        params.blobs.push_back(offsets);
    }
    return params;
}

// Both buffers are passed with their lengths, so neither needs a terminating zero.
cv::dnn::Net readNetwork(const char* name)
{
    const std::vector<char> description = networkResource(QString::fromLatin1(name), QStringLiteral("model.prototxt"));
    const std::vector<char> weights = networkResource(QString::fromLatin1(name), QStringLiteral("model.caffemodel"));
    return cv::dnn::readNetFromCaffe(description.data(), description.size(), weights.data(), weights.size());
}

// Each network must have an input called Input1 and a layer called Eltwise2; the pass runs up to
// that layer. The result is cloned because forward may return a view of memory the network uses
// again on its next pass.
cv::Mat pass(cv::dnn::Net& net, const cv::Mat& input)
{
    net.setInput(input, "Input1");
    return net.forward("Eltwise2").clone();
}

} // namespace

TEST(UpsamplingDeconvolution, GivesWhatOpenCVsLayerGives)
{
    struct Case
    {
        const char* name;
        int batch, channels, height, width, kernelH, kernelW;
        bool bias;
    };
    // Without padding and with stride equal to kernel, each side grows by the kernel: width 512
    // becomes 1024 with a kernel of 2, and 7 x 9 becomes 14 x 27 with a 2 x 3 kernel.
    const Case cases[] = {
        {"as in the networks", 1, 217, 1, 512, 1, 2, true},
        {"without bias", 1, 31, 1, 300, 1, 2, false},
        {"two in a batch", 2, 8, 1, 64, 1, 2, true},
        {"upsampling by four", 1, 5, 1, 33, 1, 4, true},
        {"in both directions", 1, 3, 7, 9, 2, 3, true},
        {"one channel", 1, 1, 1, 16384, 1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::dnn::LayerParams params = upsampling(c.channels, c.kernelH, c.kernelW, c.bias);
        // A shape the layer declines would make the comparison meaningless. A failed ASSERT leaves
        // the whole test, so the remaining cases are not run.
        ASSERT_TRUE(UpsamplingDeconvolution::handles(params));
        const int shape[] = {c.batch, c.channels, c.height, c.width};
        cv::Mat input(4, shape, CV_32F);
        cv::randn(input, 0.0, 1.0);

        // Both layers are built from the same params and so from the same random weights; any
        // difference comes from the arithmetic.
        UpsamplingDeconvolution ours(params);
        cv::Ptr<cv::dnn::Layer> opencv = cv::dnn::DeconvolutionLayer::create(params);
        const cv::Mat expected = runLayer(*opencv, {input});
        const cv::Mat actual = runLayer(ours, {input});
        // Checked first because cv::norm throws when the sizes differ.
        ASSERT_EQ(cv::dnn::shape(actual), cv::dnn::shape(expected));
        // The largest absolute difference must be exactly zero; no rounding tolerance is allowed.
        EXPECT_EQ(cv::norm(actual, expected, cv::NORM_INF), 0.0);
    }
}

TEST(UpsamplingDeconvolution, LeavesEveryOtherTransposedConvolutionToOpenCV)
{
    struct Case
    {
        const char* name;
        cv::dnn::LayerParams params;
    };
    cv::dnn::LayerParams strideBelowKernel = upsampling(4, 1, 2, true);
    // A step of 1 under a kernel 2 wide makes neighbouring outputs overlap, so they have to be
    // summed.
    strideBelowKernel.set("stride_w", 1);
    cv::dnn::LayerParams dilated = upsampling(4, 1, 2, true);
    dilated.set("dilation_h", 1);
    dilated.set("dilation_w", 2);
    cv::dnn::LayerParams adjusted = upsampling(4, 1, 2, true);
    adjusted.set("adj_w", 1);
    const Case cases[] = {
        {"channels mixed", upsampling(4, 1, 2, true, 1)},
        {"padded", upsampling(4, 1, 2, true, -1, 1)},
        {"stride below the kernel", strideBelowKernel},
        {"dilated", dilated},
        {"output adjusted", adjusted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const, while a layer factory function takes its params by non-const
        // reference, hence the copy.
        cv::dnn::LayerParams params = c.params;
        EXPECT_FALSE(UpsamplingDeconvolution::handles(params));
        const cv::Ptr<cv::dnn::Layer> layer = UpsamplingDeconvolution::create(params);
        // The cast yields an empty pointer when the layer is of another type.
        EXPECT_TRUE(layer.dynamicCast<UpsamplingDeconvolution>().empty());
    }
}

TEST(UpsamplingDeconvolution, EachShippedNetworkPassIsUnchanged)
{
    UpsamplingDeconvolution::registerForNetworks();
    const int shape[] = {1, 1, 1, NetworkModel::kBlock};
    cv::Mat input(4, shape, CV_32F);
    cv::randn(input, 0.0, 0.3);
    for (const char* name : {"zephrin", "plosik", "frisset", "reverix_ai"}) {
        SCOPED_TRACE(name);
        // OpenCV's own layer for the reference: ours stands on top of it in
        // the layer registry and is put back at once.
        cv::dnn::LayerFactory::unregisterLayer("Deconvolution");
        cv::dnn::Net reference = readNetwork(name);
        cv::dnn::LayerFactory::registerLayer("Deconvolution", &UpsamplingDeconvolution::create);
        cv::dnn::Net ours = readNetwork(name);
        ASSERT_FALSE(reference.empty());
        ASSERT_FALSE(ours.empty());

        int replaced = 0;
        // Counts the layers that really are of this type. With none, the comparison below would
        // say nothing about it.
        for (const std::string& layer : ours.getLayerNames())
            replaced += !ours.getLayer(ours.getLayerId(layer)).dynamicCast<UpsamplingDeconvolution>().empty();
        EXPECT_GT(replaced, 0) << "the network's transposed convolutions run on this layer";

        const cv::Mat expected = pass(reference, input);
        const cv::Mat actual = pass(ours, input);
        ASSERT_EQ(actual.total(), expected.total());
        EXPECT_EQ(cv::norm(actual, expected, cv::NORM_INF), 0.0);
    }
}
