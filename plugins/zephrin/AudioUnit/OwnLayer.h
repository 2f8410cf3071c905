#pragma once

#include <opencv2/dnn.hpp>

#include <mutex>

// A layer of this program standing in for one of OpenCV's: it takes the
// layers of a network whose parameters it handles (`Own::handles`) and leaves
// the others to OpenCV's own (`OpenCVs::create`).
template <typename Own, typename OpenCVs>
class OwnLayer : public cv::dnn::Layer
{
public:
    // The layer for one of a network being read.
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params)
    {
        if (Own::handles(params))
            return cv::makePtr<Own>(params);
        return OpenCVs::create(params);
    }

protected:
    // Makes every network read from now on use `create` for layers of
    // `type`; once per process, safe from any thread.
    static void registerAs(const char* type)
    {
        static std::once_flag once;
        std::call_once(once, [type] { cv::dnn::LayerFactory::registerLayer(type, &OwnLayer::create); });
    }
};
