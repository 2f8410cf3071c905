// The networks' own row convolution must give what OpenCV's convolution
// gives, to rounding: a layer on its own over a table of shapes, with the
// layers it takes over folded in, and each shipped network end to end on all
// of this program's layers against OpenCV's.
#include "NetworkModel.h"
#include "NetworkResources.h"
#include "ChannelConcat.h"
#include "RowConvolution.h"
#include "RowCrop.h"
#include "UpsamplingDeconvolution.h"

#include <gtest/gtest.h>

#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/dnn/shape_utils.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace {

cv::Mat randomMat(const std::vector<int>& shape, double deviation)
{
    cv::Mat m(int(shape.size()), shape.data(), CV_32F);
    cv::randn(m, 0.0, deviation);
    return m;
}

// The relative size of the difference, in decibels.
double differenceDb(const cv::Mat& actual, const cv::Mat& expected)
{
    return 20.0 * std::log10(cv::norm(actual, expected, cv::NORM_L2) / cv::norm(expected, cv::NORM_L2) + 1e-30);
}

struct Case
{
    const char* name;
    int batch, inputs, outputs, height, width, kernel, stride, pad;
    bool bias;
    const char* after; // what follows the convolution in the network: "", "relu", "leaky", "batchnorm"
};

cv::dnn::LayerParams layer(const char* name, const char* type, std::vector<cv::Mat> blobs = {})
{
    cv::dnn::LayerParams params;
    params.name = name;
    params.type = type;
    params.blobs = std::move(blobs);
    return params;
}

// A network of one convolution and what follows it, so that OpenCV fuses the
// following layers as it does in the real networks. The layers are made at
// once, with whichever convolution the layer registry holds now.
cv::dnn::Net network(const std::vector<cv::dnn::LayerParams>& layers)
{
    cv::dnn::Net net;
    for (const cv::dnn::LayerParams& params : layers)
        net.addLayerToPrev(params.name, params.type, const_cast<cv::dnn::LayerParams&>(params));
    for (const std::string& name : net.getLayerNames())
        net.getLayer(net.getLayerId(name));
    return net;
}

cv::Mat pass(cv::dnn::Net& net, const cv::Mat& input, const std::string& output)
{
    net.setInput(input);
    return net.forward(output).clone();
}

cv::dnn::Net readNetwork(const char* name)
{
    const std::vector<char> description = networkResource(QString::fromLatin1(name), QStringLiteral("model.prototxt"));
    const std::vector<char> weights = networkResource(QString::fromLatin1(name), QStringLiteral("model.caffemodel"));
    return cv::dnn::readNetFromCaffe(description.data(), description.size(), weights.data(), weights.size());
}

// While it lives, networks read take OpenCV's own layers: ours stand on top
// of them in the layer registry and are put back however the scope ends.
struct OpenCVsLayers
{
    OpenCVsLayers()
    {
        NetworkModel::registerOwnLayers();
        for (const char* type : {"Convolution", "Deconvolution", "Crop", "Concat"})
            cv::dnn::LayerFactory::unregisterLayer(type);
    }
    ~OpenCVsLayers()
    {
        cv::dnn::LayerFactory::registerLayer("Convolution", &RowConvolution::create);
        cv::dnn::LayerFactory::registerLayer("Deconvolution", &UpsamplingDeconvolution::create);
        cv::dnn::LayerFactory::registerLayer("Crop", &RowCrop::create);
        cv::dnn::LayerFactory::registerLayer("Concat", &ChannelConcat::create);
    }
    OpenCVsLayers(const OpenCVsLayers&) = delete;
    OpenCVsLayers& operator=(const OpenCVsLayers&) = delete;
};

int rowConvolutions(cv::dnn::Net& net)
{
    int count = 0;
    for (const std::string& layer : net.getLayerNames())
        count += !net.getLayer(net.getLayerId(layer)).dynamicCast<RowConvolution>().empty();
    return count;
}

} // namespace

TEST(RowConvolution, GivesWhatOpenCVsLayerGives)
{
    // Widths that end inside a tile of every vector width, output counts that
    // are not a multiple of a tile's rows, rows read in place and through
    // their split copy, and the layers OpenCV folds in.
    const Case cases[] = {
        {"first layer, one input", 1, 1, 12, 1, 16384, 17, 1, 0, true, "leaky"},
        {"strided, as in the encoder", 1, 12, 10, 1, 8177, 17, 2, 0, true, "leaky"},
        {"deep and narrow", 1, 139, 387, 1, 161, 17, 2, 0, true, "relu"},
        {"four blocks in a pass", 4, 27, 43, 1, 1013, 17, 2, 0, true, "leaky"},
        {"without bias", 2, 5, 7, 1, 300, 17, 1, 0, false, ""},
        {"one tap, one output", 1, 1, 1, 1, 16384, 1, 1, 0, true, ""},
        {"stride of three", 1, 6, 9, 1, 250, 5, 3, 0, true, ""},
        {"two rows", 2, 3, 6, 2, 90, 7, 2, 0, true, "relu"},
        {"two rows, read in place", 2, 3, 6, 2, 200, 7, 1, 0, true, "relu"},
        {"shorter than a tile", 3, 4, 5, 1, 40, 17, 1, 0, true, "leaky"},
        {"batch norm and scale", 4, 24, 30, 1, 700, 17, 2, 0, true, "batchnorm"},
        {"a row as long as the kernel", 1, 8, 5, 1, 17, 17, 2, 0, true, "leaky"},
        {"padded filter, as at the networks' end", 4, 1, 1, 1, 16384, 63, 1, 31, false, ""},
        {"padded and strided", 2, 6, 5, 1, 101, 9, 2, 3, true, "relu"},
    };
    // Every vector width this processor has: the widest runs in the program,
    // the others wherever a processor lacks it. The widest again afterwards,
    // however the loop ends, for the tests that follow.
    struct WidestAfterwards
    {
        ~WidestAfterwards() { RowConvolution::useVectorWidth(0); }
    } widestAfterwards;
    for (int lanes : RowConvolution::vectorWidths()) {
        SCOPED_TRACE(lanes);
        RowConvolution::useVectorWidth(lanes);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            cv::dnn::LayerParams conv = layer("conv", "Convolution",
                                              {randomMat({c.outputs, c.inputs, 1, c.kernel}, 1.0 / std::sqrt(c.inputs * c.kernel))});
            if (c.bias)
                conv.blobs.push_back(randomMat({1, c.outputs}, 0.3));
            conv.set("num_output", c.outputs);
            conv.set("bias_term", c.bias);
            conv.set("kernel_h", 1);
            conv.set("kernel_w", c.kernel);
            conv.set("stride_h", 1);
            conv.set("stride_w", c.stride);
            conv.set("pad_h", 0);
            conv.set("pad_w", c.pad);
            ASSERT_TRUE(RowConvolution::handles(conv));
            std::vector<cv::dnn::LayerParams> layers{conv};
            const std::string after = c.after;
            if (after == "batchnorm") {
                cv::Mat variance = cv::abs(randomMat({1, c.outputs}, 0.3)) + 0.1;
                layers.push_back(layer("bn", "BatchNorm",
                                       {randomMat({1, c.outputs}, 0.2), variance}));
                layers.back().set("has_weight", false);
                layers.back().set("has_bias", false);
                cv::dnn::LayerParams scale = layer("scale", "Scale", {randomMat({1, c.outputs}, 1.0), randomMat({1, c.outputs}, 0.2)});
                scale.set("bias_term", true);
                layers.push_back(scale);
            }
            if (after == "relu" || after == "leaky" || after == "batchnorm") {
                layers.push_back(layer("relu", "ReLU"));
                if (after == "leaky")
                    layers.back().set("negative_slope", 0.2f);
            }

            cv::dnn::Net reference;
            {
                OpenCVsLayers opencv;
                reference = network(layers);
            }
            cv::dnn::Net ours = network(layers);
            ASSERT_EQ(rowConvolutions(reference), 0);
            ASSERT_EQ(rowConvolutions(ours), 1);

            const cv::Mat input = randomMat({c.batch, c.inputs, c.height, c.width}, 1.0);
            const std::string output = layers.back().name;
            const cv::Mat expected = pass(reference, input, output);
            const cv::Mat actual = pass(ours, input, output);
            ASSERT_EQ(cv::dnn::shape(actual), cv::dnn::shape(expected));
            EXPECT_LT(differenceDb(actual, expected), -120.0);
        }
    }
}

TEST(RowConvolution, EachShippedNetworkPassIsUnchangedToRounding)
{
    const cv::Mat input = randomMat({4, 1, 1, NetworkModel::kBlock}, 0.3);
    for (const char* name : {"zephrin", "plosik", "frisset", "reverix_ai"}) {
        SCOPED_TRACE(name);
        cv::dnn::Net reference;
        int opencvs = 0;
        {
            OpenCVsLayers opencv;
            reference = readNetwork(name);
            opencvs = rowConvolutions(reference); // makes the layers now
        }
        cv::dnn::Net ours = readNetwork(name);
        ASSERT_FALSE(reference.empty());
        ASSERT_FALSE(ours.empty());
        EXPECT_EQ(opencvs, 0);
        EXPECT_GT(rowConvolutions(ours), 10) << "the network's convolutions run on this layer";
        int crops = 0, concatenations = 0;
        for (const std::string& layer : ours.getLayerNames()) {
            crops += !ours.getLayer(ours.getLayerId(layer)).dynamicCast<RowCrop>().empty();
            concatenations += !ours.getLayer(ours.getLayerId(layer)).dynamicCast<ChannelConcat>().empty();
        }
        EXPECT_GE(crops, 7);
        EXPECT_GE(concatenations, 7);

        const cv::Mat expected = pass(reference, input, "Eltwise2");
        const cv::Mat actual = pass(ours, input, "Eltwise2");
        ASSERT_EQ(cv::dnn::shape(actual), cv::dnn::shape(expected));
        // Far below what anyone hears, and below the 16-bit floor of a saved file.
        EXPECT_LT(differenceDb(actual, expected), -100.0);
    }
}

TEST(RowConvolution, AfterTheInputChangesShapeEachPassIsAsAFreshNetworksPass)
{
    // OpenCV sets a network up again for an input of another shape and fuses
    // the layers after each convolution once more: playback runs one block a
    // pass and a save several, through the same network.
    NetworkModel::registerOwnLayers();
    const cv::Mat blocks = randomMat({4, 1, 1, NetworkModel::kBlock}, 0.3);
    const int oneBlock[] = {1, 1, 1, NetworkModel::kBlock};
    const cv::Mat block = cv::Mat(4, oneBlock, CV_32F, const_cast<float*>(blocks.ptr<float>())).clone();
    for (const char* name : {"zephrin", "plosik", "frisset", "reverix_ai"}) {
        SCOPED_TRACE(name);
        cv::dnn::Net freshForOne = readNetwork(name);
        cv::dnn::Net freshForFour = readNetwork(name);
        const cv::Mat one = pass(freshForOne, block, "Eltwise2");
        const cv::Mat four = pass(freshForFour, blocks, "Eltwise2");

        cv::dnn::Net reused = readNetwork(name);
        ASSERT_GT(rowConvolutions(reused), 10);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            EXPECT_EQ(cv::norm(pass(reused, block, "Eltwise2"), one, cv::NORM_INF), 0.0);
            EXPECT_EQ(cv::norm(pass(reused, blocks, "Eltwise2"), four, cv::NORM_INF), 0.0);
        }
    }
}
