/*
 * Imports a Caffe network from memory and runs batches of blocks through it, turning failures into
 * a message and a usable result. Both constructors end in build(), which registers the program's
 * own layers and fills m_net. forward() then works on m_net and expects an input shaped like the
 * one blocks() creates.
 */
#include "NetworkModel.h"

#include "ChannelConcat.h"
#include "NetworkResources.h"
#include "RowConvolution.h"
#include "RowCrop.h"
#include "UpsamplingDeconvolution.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <stdexcept>

NetworkModel::NetworkModel(const QString& folder)
{
    const std::vector<char> description = networkResource(folder, QStringLiteral("model.prototxt"));
    const std::vector<char> weights = networkResource(folder, QStringLiteral("model.caffemodel"));
    build(description, weights);
}

NetworkModel::NetworkModel(const std::vector<char>& description, const std::vector<char>& weights)
{
    build(description, weights);
}

void NetworkModel::registerOwnLayers()
{
    RowConvolution::registerForNetworks();
    UpsamplingDeconvolution::registerForNetworks();
    RowCrop::registerForNetworks();
    ChannelConcat::registerForNetworks();
}

void NetworkModel::build(const std::vector<char>& description, const std::vector<char>& weights)
{
    // Has to precede the import, so that the network about to be read gets these layers. Each
    // model built repeats the call.
    registerOwnLayers();
    // Whatever the importer throws, the unit must still be built and run.
    try {
        // If the import throws, the assignment does not happen: m_net stays empty and loaded()
        // returns false.
        m_net = cv::dnn::readNetFromCaffe(description.data(), description.size(), weights.data(), weights.size());
        if (!m_net.empty())
            m_net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    } catch (const cv::Exception& e) {
        std::cerr << "Exception: " << e.what() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "Exception: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Unknown exception" << std::endl;
    }
    if (m_net.empty())
        std::cerr << "Can't load network by using the following files: " << std::endl;
}

bool NetworkModel::forward(const cv::Mat& input, float* output, int count)
{
    try {
        if (m_passHook)
            m_passHook();
        m_net.setInput(input, "Input1");
        const cv::Mat result = m_net.forward("Eltwise2");
        const int blockCount = input.size[0];
        // The copy below walks the result as one flat float array with equal shares per block,
        // which holds only for continuous single-channel floats whose first dimension is the block
        // count.
        if (result.type() != CV_32F || !result.isContinuous() || result.dims < 1 || result.size[0] != blockCount)
            throw std::runtime_error("unexpected network output");
        const std::size_t length = result.total() / std::size_t(blockCount);
        // If the network gives 16000 floats per block and `count` is 16384, 16000 are copied and
        // the last 384 keep their old values.
        const int delivered = std::min<int>(count, int(length));
        for (int n = 0; n < blockCount; ++n)
            std::copy_n(result.ptr<float>() + std::size_t(n) * length, delivered, output + std::size_t(n) * kBlock);
        return true;
    } catch (const cv::Exception& e) {
        std::cerr << "Exception: " << e.what() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "Exception: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Unknown exception";
    }
    // Reached only after an exception. Blocks already copied from the network are overwritten, so
    // the whole batch falls back to its input.
    const std::size_t length = input.total() / std::size_t(input.size[0]);
    for (int n = 0; n < input.size[0]; ++n)
        std::copy_n(input.ptr<float>() + std::size_t(n) * length, std::min<std::size_t>(std::size_t(count), length),
                    output + std::size_t(n) * kBlock);
    return false;
}

cv::Mat NetworkModel::blocks(int count)
{
    // Four blocks make 65536 zeroed floats in one piece, block n starting at n * 16384.
    const int shape[] = {count, 1, 1, kBlock};
    return cv::Mat(4, shape, CV_32F, cv::Scalar(0));
}
