// The networks' own crop and concatenation must give exactly what OpenCV's
// layers give, and leave every other crop and concatenation to OpenCV.
#include "ChannelConcat.h"
#include "LayerRun.h"
#include "RowCrop.h"

#include <gtest/gtest.h>

#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/dnn/shape_utils.hpp>

#include <vector>

namespace {

// Successive calls continue OpenCV's default random sequence, so two blobs of one shape still
// differ.
cv::Mat randomMat(const cv::dnn::MatShape& shape)
{
    cv::Mat m(int(shape.size()), shape.data(), CV_32F);
    cv::randn(m, 0.0, 1.0);
    return m;
}

// Without offsets the parameter is left out altogether, so the layer falls back on its own
// default. One offset and several are stored the same way, as an integer array.
cv::dnn::LayerParams crop(int axis, std::vector<int> offsets)
{
    cv::dnn::LayerParams params;
    params.name = "crop";
    params.type = "Crop";
    params.set("axis", axis);
    if (!offsets.empty())
        params.set("offset", cv::dnn::DictValue::arrayInt(offsets.data(), int(offsets.size())));
    return params;
}

cv::dnn::LayerParams concat(int axis, bool padding = false)
{
    cv::dnn::LayerParams params;
    params.name = "concat";
    params.type = "Concat";
    params.set("axis", axis);
    params.set("padding", padding);
    return params;
}

// Both layers get the same inputs. The shapes are compared first because the norm needs equal
// sizes; a largest difference of 0 then means every element matches, including those a layer might
// have left at the runner's fill value.
void expectSameAsOpenCV(cv::dnn::Layer& ours, cv::dnn::Layer& opencv, const std::vector<cv::Mat>& inputs)
{
    const cv::Mat expected = runLayer(opencv, inputs);
    const cv::Mat actual = runLayer(ours, inputs);
    ASSERT_EQ(cv::dnn::shape(actual), cv::dnn::shape(expected));
    EXPECT_EQ(cv::norm(actual, expected, cv::NORM_INF), 0.0);
}

} // namespace

TEST(RowCrop, GivesWhatOpenCVsLayerGives)
{
    struct Case
    {
        const char* name;
        cv::dnn::MatShape data, reference;
        int offset;
    };
    // The reference supplies only the length of the row. In the first case samples 16 to 223 of
    // 240 are kept and the 139 channels stay, although the reference has 159. In the third, 60 +
    // 40 ends exactly at 100.
    const Case cases[] = {
        {"a skip connection, four blocks", {4, 139, 1, 240}, {4, 159, 1, 208}, 16},
        {"from the row's start", {1, 12, 1, 16368}, {1, 3, 1, 12304}, 0},
        {"up to the row's end", {2, 5, 1, 100}, {2, 1, 1, 40}, 60},
        {"the whole row", {1, 3, 2, 50}, {1, 3, 2, 50}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::dnn::LayerParams params = crop(3, {c.offset});
        // Checked first, so the comparison covers only parameters the layer claims for itself.
        ASSERT_TRUE(RowCrop::handles(params));
        RowCrop ours(params);
        const cv::Ptr<cv::dnn::Layer> opencv = cv::dnn::CropLayer::create(params);
        expectSameAsOpenCV(ours, *opencv, {randomMat(c.data), randomMat(c.reference)});
    }
}

TEST(ChannelConcat, GivesWhatOpenCVsLayerGives)
{
    struct Case
    {
        const char* name;
        std::vector<cv::dnn::MatShape> inputs;
    };
    // Only the channel counts may differ within a case: the first joins 159 and 139 channels into
    // 298, with blocks, rows and row length unchanged.
    const Case cases[] = {
        {"two inputs, four blocks", {{4, 159, 1, 208}, {4, 139, 1, 208}}},
        {"one block", {{1, 3, 1, 12304}, {1, 12, 1, 12304}}},
        {"three inputs", {{3, 2, 1, 33}, {3, 5, 1, 33}, {3, 1, 1, 33}}},
        {"two rows", {{2, 4, 2, 20}, {2, 6, 2, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::dnn::LayerParams params = concat(1);
        ASSERT_TRUE(ChannelConcat::handles(params));
        ChannelConcat ours(params);
        const cv::Ptr<cv::dnn::Layer> opencv = cv::dnn::ConcatLayer::create(params);
        std::vector<cv::Mat> inputs;
        for (const cv::dnn::MatShape& shape : c.inputs)
            inputs.push_back(randomMat(shape));
        expectSameAsOpenCV(ours, *opencv, inputs);
    }
}

// Refusal has to show in two places: handles says no, and create returns a layer of another type.
TEST(CopyLayers, LeaveEveryOtherCropAndConcatenationToOpenCV)
{
    struct Case
    {
        const char* name;
        cv::dnn::LayerParams params;
        bool crop;
    };
    // Each case departs from the accepted form in one respect: the axis, the number of offsets or
    // the padding.
    const Case cases[] = {
        {"crop from the channels on", crop(1, {0}), true},
        {"crop with Caffe's default axis", crop(2, {}), true},
        {"crop with an offset per axis", crop(3, {1, 2}), true},
        {"concatenation along the row", concat(3), false},
        {"concatenation with padding", concat(1, true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::dnn::LayerParams params = c.params;
        if (c.crop) {
            EXPECT_FALSE(RowCrop::handles(params));
            // The cast gives an empty pointer when the created layer is not a RowCrop.
            EXPECT_TRUE(RowCrop::create(params).dynamicCast<RowCrop>().empty());
        } else {
            EXPECT_FALSE(ChannelConcat::handles(params));
            EXPECT_TRUE(ChannelConcat::create(params).dynamicCast<ChannelConcat>().empty());
        }
    }
}
