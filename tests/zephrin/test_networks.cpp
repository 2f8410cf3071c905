// The compiled-in networks: resources, topology as the importer sees it,
// agreement with the network tool's reference pass, the tool's pass-through
// weights and a missing resource.
#include "NetworkModel.h"
#include "PassThroughNetwork.h"

#include <QFile>
#include <QResource>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// What is expected of one network, shared by the tests that loop over all of them.
struct NetworkCase
{
    const char* name;
    std::size_t parameters;
    int outputLength;
    int outputShift; // output sample k belongs to input sample k + shift
};

// The last network delivers 8 samples fewer than the others. With a shift of 4, its outputs 0 to
// 16375 belong to input samples 4 to 16379, so 4 are missing at either end.
const NetworkCase kNetworks[] = {
    {"zephrin", 2502743, 16384, 0},
    {"plosik", 2943975, 16384, 0},
    {"frisset", 3546229, 16384, 0},
    {"reverix_ai", 9457914, 16376, 4},
};

// A missing file gives an empty vector, which the callers notice through their size or content
// checks.
std::vector<char> readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Reading through QFile unpacks a compressed resource, so the caller gets the plain bytes either
// way.
std::vector<char> readResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

// The blob is one block of one channel and one row. It copies exactly kBlock samples, so the
// vector must hold at least that many.
cv::Mat blockOf(const std::vector<float>& samples)
{
    const int shape[] = {1, 1, 1, NetworkModel::kBlock};
    cv::Mat blob(4, shape, CV_32F);
    std::copy_n(samples.begin(), NetworkModel::kBlock, blob.ptr<float>());
    return blob;
}

// The unsigned arithmetic wraps, so a seed gives the same samples on every run. The upper 24 bits,
// shifted to be centred on zero and divided by 2^24, lie from -0.5 up to but not including 0.5,
// and each fits a float without rounding.
std::vector<float> noise(unsigned seed)
{
    std::vector<float> samples(NetworkModel::kBlock);
    for (auto& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        s = float(int(seed >> 8) - (1 << 23)) / float(1 << 24);
    }
    return samples;
}

QString resourcePath(const char* network, const char* file)
{
    return QStringLiteral(":/plugins/%1/%2").arg(QLatin1String(network), QLatin1String(file));
}

TEST(Networks, ResourcesHoldTheDescriptionAsTextAndTheWeightsUnpacked)
{
    NetworkModel load("zephrin"); // registers the bundles
    for (const auto& network : kNetworks) {
        SCOPED_TRACE(network.name);
        const std::string folder = std::string(QUENDAL_SOURCE_DIR "/resources/") + network.name;
        const std::vector<char> text = readResource(resourcePath(network.name, "model.prototxt"));
        EXPECT_EQ(text, readFile(folder + "/model.prototxt")) << "reading yields the plain text";
        EXPECT_EQ(QResource(resourcePath(network.name, "model.prototxt")).compressionAlgorithm(),
                  QResource::ZlibCompression);

        // QResource reports the size as stored, which can equal the file's size only because the
        // weights are not compressed.
        QResource weights(resourcePath(network.name, "model.caffemodel"));
        EXPECT_EQ(weights.compressionAlgorithm(), QResource::NoCompression);
        EXPECT_EQ(std::size_t(weights.size()), readFile(folder + "/model.caffemodel").size());
    }
}

TEST(Networks, ShippedNetworksHaveTheirParameterCountsAndOutputLengths)
{
    for (const auto& network : kNetworks) {
        SCOPED_TRACE(network.name);
        const std::vector<char> description = readResource(resourcePath(network.name, "model.prototxt"));
        const std::vector<char> weights = readResource(resourcePath(network.name, "model.caffemodel"));
        cv::dnn::Net net = cv::dnn::readNetFromCaffe(description.data(), description.size(), weights.data(),
                                                     weights.size());
        ASSERT_FALSE(net.empty());
        // Sums the elements of every weight blob in every layer, so a layer lost or resized on
        // import changes the count.
        std::size_t parameters = 0;
        for (const std::string& name : net.getLayerNames())
            for (const cv::Mat& blob : net.getLayer(name)->blobs)
                parameters += blob.total();
        EXPECT_EQ(parameters, network.parameters);

        // Only the length of the result is checked here, so any input will do. All the networks
        // share these input and output blob names.
        net.setInput(blockOf(noise(1)), "Input1");
        const cv::Mat out = net.forward("Eltwise2");
        EXPECT_EQ(out.total(), std::size_t(network.outputLength));
    }
}

// Combines the compiled-in description with weights from the fixtures, so the result does not
// depend on what the shipped weights have learnt.
TEST(Networks, LoadedNetworkReproducesTheToolsReferencePass)
{
    for (const auto& network : kNetworks) {
        SCOPED_TRACE(network.name);
        const std::string fixture = std::string(QUENDAL_NETWORK_FIXTURES "/") + network.name;
        const std::vector<char> description = readResource(resourcePath(network.name, "model.prototxt"));
        const std::vector<char> weights = readFile(fixture + ".caffemodel");
        const std::vector<char> inputBytes = readFile(fixture + ".input.f32");
        const std::vector<char> referenceBytes = readFile(fixture + ".output.f32");
        // Both sizes are settled before the raw bytes are copied or read as floats; the shorter
        // network's reference must be 16376 * 4 = 65504 bytes.
        ASSERT_EQ(inputBytes.size(), NetworkModel::kBlock * sizeof(float));
        ASSERT_EQ(referenceBytes.size(), network.outputLength * sizeof(float));

        cv::dnn::Net net = cv::dnn::readNetFromCaffe(description.data(), description.size(), weights.data(),
                                                     weights.size());
        ASSERT_FALSE(net.empty());
        std::vector<float> input(NetworkModel::kBlock);
        std::memcpy(input.data(), inputBytes.data(), inputBytes.size());
        net.setInput(blockOf(input), "Input1");
        const cv::Mat out = net.forward("Eltwise2");
        ASSERT_EQ(out.total(), std::size_t(network.outputLength));

        const float* reference = reinterpret_cast<const float*>(referenceBytes.data());
        // The tolerance follows the level of the reference: at an rms of 0.1 the worst sample may
        // be off by 1.1e-5. The lower limit on the rms keeps a nearly silent output from passing
        // as agreement.
        double worst = 0.0, energy = 0.0;
        for (int i = 0; i < network.outputLength; ++i) {
            worst = std::max(worst, double(std::fabs(out.ptr<float>()[i] - reference[i])));
            energy += double(reference[i]) * reference[i];
        }
        const double rms = std::sqrt(energy / network.outputLength);
        ASSERT_GT(rms, 1e-3) << "random weights give a non-trivial output";
        EXPECT_LT(worst, 1e-4 * rms + 1e-6);
    }
}

TEST(Networks, PassThroughWeightsReturnTheInput)
{
    const std::vector<float> input = noise(7);
    for (const auto& network : kNetworks) {
        SCOPED_TRACE(network.name);
        NetworkModel model = passThroughNetwork(network.name);
        ASSERT_TRUE(model.loaded());
        // The noise never reaches -1, so a sample that still holds it was not written.
        std::vector<float> out(NetworkModel::kBlock, -1.0f);
        ASSERT_TRUE(model.forward(blockOf(input), out.data(), network.outputLength));
        // Without a shift the whole block must match exactly, and the checks further down, which
        // index past the delivered length, are skipped.
        if (network.outputShift == 0) {
            EXPECT_EQ(out, input) << "sample for sample";
            continue;
        }
        // reverix_ai: output samples 4092 to 12283 carry input samples 4096 to 12287.
        for (int k = 4092; k <= 12283; ++k)
            ASSERT_NEAR(out[k], input[k + network.outputShift], 1e-6f) << k;
        // Index 16376 is the first one after the delivered samples.
        EXPECT_EQ(out[network.outputLength], -1.0f) << "samples it does not deliver stay untouched";
    }
}

TEST(Networks, MissingResourcesAreReportedAndPassesCopyTheInput)
{
    // Capturing starts before the model is built because the constructor itself prints the
    // messages.
    testing::internal::CaptureStderr();
    NetworkModel model("nonexistent");
    const std::string loadMessages = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(model.loaded());
    EXPECT_NE(loadMessages.find("Can't load nonexistent/model.prototxt\n"), std::string::npos) << loadMessages;
    EXPECT_NE(loadMessages.find("Can't load nonexistent/model.caffemodel\n"), std::string::npos);
    EXPECT_NE(loadMessages.find("Can't load network by using the following files: \n"), std::string::npos);

    const std::vector<float> input = noise(3);
    std::vector<float> out(NetworkModel::kBlock, 0.0f);
    testing::internal::CaptureStderr();
    // A failed pass returns false yet still fills the output with the input, so a caller always
    // has audio to play.
    EXPECT_FALSE(model.forward(blockOf(input), out.data(), NetworkModel::kBlock));
    // Searching backwards from position 0 matches only at the very start, so nothing may be
    // printed ahead of the message.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Exception: ", 0), 0u);
    EXPECT_EQ(out, input);
}

// Damages one half of the network at a time: a description that breaks off inside a layer, then
// intact text with only the first half of the weights. Either way the model must report itself as
// not loaded and copy its input.
TEST(Networks, BrokenNetworkDataIsReportedAndTheModelStillRuns)
{
    const std::vector<char> description = readResource(resourcePath("zephrin", "model.prototxt"));
    std::vector<char> weights = readResource(resourcePath("zephrin", "model.caffemodel"));
    const std::string garbled = "layer { name: \"Input1\" type: ";
    const struct
    {
        const char* what;
        std::vector<char> description;
        std::vector<char> weights;
    } cases[] = {
        {"garbled description", std::vector<char>(garbled.begin(), garbled.end()), weights},
        {"truncated weights", description, std::vector<char>(weights.begin(), weights.begin() + weights.size() / 2)},
    };
    const std::vector<float> input = noise(9);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        testing::internal::CaptureStderr();
        NetworkModel model(test.description, test.weights);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(model.loaded());
        EXPECT_NE(messages.find("Exception: "), std::string::npos) << messages;
        EXPECT_NE(messages.find("Can't load network by using the following files: \n"), std::string::npos);

        std::vector<float> out(NetworkModel::kBlock, 0.0f);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(model.forward(blockOf(input), out.data(), NetworkModel::kBlock));
        // The text is dropped, but the capture must be ended, since GoogleTest allows only one at
        // a time and the next case starts another.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, input);
    }
}

// Covers an OpenCV exception, another standard one and a thrown int, which no handler for
// std::exception would catch. The hook throws from inside the pass.
TEST(Networks, AnyExceptionInAPassIsCaughtAndCopiesTheInput)
{
    struct Case
    {
        std::function<void()> hook;
        const char* message;
    } cases[] = {
        {[] { throw cv::Exception(cv::Error::StsError, "seam", "pass", "here", 1); }, "Exception: "},
        {[] { throw std::runtime_error("seam"); }, "Exception: seam"},
        {[] { throw 42; }, "Unknown exception"},
    };
    const std::vector<float> input = noise(5);
    // One model serves all three cases, so each later case also shows that a failed pass leaves it
    // usable.
    NetworkModel model("zephrin");
    for (const auto& test : cases) {
        model.setPassHook(test.hook);
        std::vector<float> out(NetworkModel::kBlock, 0.0f);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(model.forward(blockOf(input), out.data(), NetworkModel::kBlock));
        // For OpenCV's exception only the prefix is compared, because the library composes the
        // rest of that text itself.
        EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(test.message, 0), 0u) << test.message;
        EXPECT_EQ(out, input);
    }
}

} // namespace
