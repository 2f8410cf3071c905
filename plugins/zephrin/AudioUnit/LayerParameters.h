#pragma once

#include <opencv2/dnn.hpp>

#include <string>

// Reading the integer parameters of a Caffe layer as OpenCV's own layers read
// them, so that a layer of ours takes exactly the layers it can run.
namespace layerparameters {

inline int integer(const cv::dnn::LayerParams& params, const char* name, int fallback)
{
    return params.has(name) ? params.get<int>(name) : fallback;
}

struct Axes
{
    int h, w;
};

// Kernel, stride, padding and dilation: "<axis>_h" and "<axis>_w" when both
// are given, otherwise `common` as one value for both axes or one per axis.
inline Axes axes(const cv::dnn::LayerParams& params, const std::string& axis, const std::string& common,
                 int fallback)
{
    if (params.has(axis + "_h") && params.has(axis + "_w"))
        return {params.get<int>(axis + "_h"), params.get<int>(axis + "_w")};
    if (!params.has(common))
        return {fallback, fallback};
    const cv::dnn::DictValue& value = params.get(common);
    if (value.size() == 2)
        return {value.get<int>(0), value.get<int>(1)};
    return {value.get<int>(0), value.get<int>(0)};
}

} // namespace layerparameters
