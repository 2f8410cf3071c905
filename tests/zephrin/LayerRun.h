#pragma once

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/shape_utils.hpp>

#include <vector>

// Runs one layer on its own, as a network would: shapes, set-up, one pass.
// The output starts as a value no layer here writes, so unwritten parts show.
inline cv::Mat runLayer(cv::dnn::Layer& layer, std::vector<cv::Mat> inputs)
{
    std::vector<cv::dnn::MatShape> inShapes, outShapes, internalShapes;
    for (const cv::Mat& input : inputs)
        inShapes.push_back(cv::dnn::shape(input));
    layer.getMemoryShapes(inShapes, 1, outShapes, internalShapes);
    std::vector<cv::Mat> outputs{cv::Mat(outShapes[0], CV_32F, cv::Scalar(-7.0))};
    std::vector<cv::Mat> internals;
    for (const cv::dnn::MatShape& shape : internalShapes)
        internals.emplace_back(shape, CV_32F);
    layer.finalize(cv::_InputArray(inputs), cv::_OutputArray(outputs));
    layer.forward(inputs, outputs, internals);
    return outputs[0];
}
