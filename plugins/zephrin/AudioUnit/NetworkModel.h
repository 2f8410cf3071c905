#pragma once

// OpenCV before Qt: keeps Qt's macros out of the dnn headers.
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <QString>

#include <functional>
#include <vector>

// One compiled-in Caffe network of a neural effect: loaded from the effect's
// resource folder at construction, run on the processor one 16384-sample
// block at a time. Every failure is reported on standard error and leaves the
// caller with its input, so an effect keeps running without its network.
class NetworkModel
{
public:
    static constexpr int kBlock = 16384;

    // `folder` names the resources ":/plugins/<folder>/model.prototxt" and
    // ":/plugins/<folder>/model.caffemodel".
    explicit NetworkModel(const QString& folder);
    // From a description and weights already in memory.
    NetworkModel(const std::vector<char>& description, const std::vector<char>& weights);

    bool loaded() const { return !m_net.empty(); }

    // Runs `input` (N x 1 x 1 x 16384: N blocks in one pass) to the output
    // layer and copies the first `count` floats of block n's result to
    // `output` + n x 16384; samples the network does not deliver are left as
    // they are. A pass over several blocks gives each the result of its own
    // pass and keeps more cores busy. On any failure copies the input instead
    // and returns false.
    bool forward(const cv::Mat& input, float* output, int count);

    // A pass over a new number of blocks sets the network up anew (tens of
    // milliseconds), so callers keep it fixed while they can.
    static cv::Mat blocks(int count);

    // Makes every network read from now on run its row convolutions,
    // upsamplings, crops and concatenations on this program's own layers;
    // once per process.
    static void registerOwnLayers();

    // Test seam: runs at the start of every pass (to slow it down or fail it).
    void setPassHook(std::function<void()> hook) { m_passHook = std::move(hook); }

private:
    void build(const std::vector<char>& description, const std::vector<char>& weights);

    cv::dnn::Net m_net;
    std::function<void()> m_passHook;
};
