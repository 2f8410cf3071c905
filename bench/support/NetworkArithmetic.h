#pragma once

// A network pass against its arithmetic: the multiply-adds the description
// asks for, the rate a pass reaches, where its time goes, and what this
// processor could do at best, so that the gap to the limit is a number.

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include "NetworkModel.h"
#include "NetworkResources.h"

#include <opencv2/dnn/shape_utils.hpp>

#include <QString>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchsupport {

// The cores this process may use: all of the machine's unless it was started
// on fewer (taskset), which is how a run on 8 cores of a larger machine is made.
inline int usableCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&allowed));
}

// While it lives, the whole process runs on `cores` processor cores: every
// thread is held to that many of the cores it may use, and OpenCV's pool and
// TBB's workers are sized to them. Limiting the pools alone is not enough: a
// unit's own worker thread would then still run beside the rendering thread,
// and "one core" would be two.
class Cores
{
public:
    explicit Cores(int cores)
        : m_limit(tbb::global_control::max_allowed_parallelism, std::size_t(cores))
    {
        // TBB and OpenCV count the cores they may use once, at first use:
        // counted here, before any holding, a later run on more cores gets them.
        tbb::this_task_arena::max_concurrency();
        cv::getNumberOfCPUs();

        cpu_set_t chosen;
        CPU_ZERO(&chosen);
        sched_getaffinity(0, sizeof m_allowed, &m_allowed);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
            if (CPU_ISSET(cpu, &m_allowed)) {
                CPU_SET(cpu, &chosen);
                ++taken;
            }
        }
        holdEveryThread(chosen);
        cv::setNumThreads(cores);
    }
    Cores(const Cores&) = delete;
    Cores& operator=(const Cores&) = delete;
    ~Cores() { holdEveryThread(m_allowed); }

private:
    // Threads started later inherit the mask of the thread that starts them.
    static void holdEveryThread(const cpu_set_t& cpus)
    {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
            sched_setaffinity(pid_t(std::stol(task.path().filename().string())), sizeof cpus, &cpus);
    }

    tbb::global_control m_limit;
    cpu_set_t m_allowed;
};

// The compiled-in network of a unit, built as the unit builds it.
inline cv::dnn::Net loadNetwork(const char* name)
{
    NetworkModel::registerOwnLayers();
    const std::vector<char> description = networkResource(QString::fromLatin1(name), QStringLiteral("model.prototxt"));
    const std::vector<char> weights = networkResource(QString::fromLatin1(name), QStringLiteral("model.caffemodel"));
    cv::dnn::Net net = cv::dnn::readNetFromCaffe(description.data(), description.size(), weights.data(),
                                                 weights.size());
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

inline cv::dnn::MatShape blockShape()
{
    return {1, 1, 1, NetworkModel::kBlock};
}

// Multiply-adds of one pass, counted from the weights and the shapes of the
// convolutions (OpenCV's own count ignores groups); everything else in these
// networks is a small fraction.
inline double passMultiplyAdds(cv::dnn::Net& net)
{
    double total = 0.0;
    for (const std::string& name : net.getLayerNames()) {
        const int id = net.getLayerId(name);
        const cv::Ptr<cv::dnn::Layer> layer = net.getLayer(id);
        if (layer->blobs.empty() || (layer->type != "Convolution" && layer->type != "Deconvolution"))
            continue;
        std::vector<cv::dnn::MatShape> inputs, outputs;
        net.getLayerShapes(blockShape(), id, inputs, outputs);
        const cv::Mat& weights = layer->blobs[0];
        // Convolution weights are out x in/group x k; each output value takes in/group x k.
        // Deconvolution weights are in x out/group x k; each input value feeds out/group x k.
        const bool forward = layer->type == "Convolution";
        const double perValue = double(weights.total()) / double(weights.size[0]);
        total += perValue * double(cv::dnn::total(forward ? outputs[0] : inputs[0]));
    }
    return total;
}

inline double medianSeconds(std::vector<double> times)
{
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// Median time of one pass over noise, after a first pass that sets up the layers.
inline double medianPassSeconds(cv::dnn::Net& net, int passes)
{
    const int shape[] = {1, 1, 1, NetworkModel::kBlock};
    cv::Mat input(4, shape, CV_32F);
    cv::randn(input, 0.0, 0.3);
    net.setInput(input, "Input1");
    net.forward("Eltwise2");
    std::vector<double> times;
    for (int i = 0; i < passes; ++i) {
        const auto start = std::chrono::steady_clock::now();
        net.setInput(input, "Input1");
        net.forward("Eltwise2");
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return medianSeconds(times);
}

// Shares of the last pass's time by layer type, largest first.
inline std::vector<std::pair<std::string, double>> timeByLayerType(cv::dnn::Net& net)
{
    std::vector<double> layerTicks;
    const double total = double(net.getPerfProfile(layerTicks));
    const std::vector<std::string> names = net.getLayerNames();
    std::map<std::string, double> byType;
    for (std::size_t i = 0; i < names.size() && i < layerTicks.size(); ++i)
        byType[net.getLayer(net.getLayerId(names[i]))->type] += layerTicks[i];
    std::vector<std::pair<std::string, double>> shares;
    for (const auto& [type, ticks] : byType)
        shares.emplace_back(type, total > 0.0 ? ticks / total : 0.0);
    std::sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return shares;
}

// The best single-precision rate of one core: independent fused multiply-adds
// on the widest vectors the processor has.
double peakGflopsPerCore();
// The same on `cores` cores at once.
double peakGflops(int cores);

} // namespace benchsupport
