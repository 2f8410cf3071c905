#pragma once

#include <opencv2/dnn.hpp>

#include <mutex>
#include <vector>

// A layer of this program standing in for one of OpenCV's: it takes the
// layers of a network whose parameters it handles (`Own::handles`) and leaves
// the others to OpenCV's own (`OpenCVs::create`). Its pass gets contiguous
// single-precision inputs and one output of that kind.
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

    void forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray,
                 cv::OutputArrayOfArrays internalsArray) final
    {
        std::vector<cv::Mat> inputs, outputs, internals;
        inputsArray.getMatVector(inputs);
        outputsArray.getMatVector(outputs);
        internalsArray.getMatVector(internals);
        for (const cv::Mat& input : inputs)
            CV_Assert(input.type() == CV_32F && input.isContinuous());
        CV_Assert(outputs.size() == 1 && outputs[0].type() == CV_32F && outputs[0].isContinuous());
        run(inputs, outputs[0], internals);
    }

protected:
    // One pass: `output` from `inputs`, with the scratch `internals` that
    // getMemoryShapes asked for.
    virtual void run(const std::vector<cv::Mat>& inputs, cv::Mat& output, std::vector<cv::Mat>& internals) = 0;

    // Makes every network read from now on use `create` for layers of
    // `type`; once per process, safe from any thread.
    static void registerAs(const char* type)
    {
        static std::once_flag once;
        std::call_once(once, [type] { cv::dnn::LayerFactory::registerLayer(type, &OwnLayer::create); });
    }
};
