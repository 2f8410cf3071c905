#pragma once

#include "AudioUnit.h"

#include <QAudioFormat>

#include <functional>
#include <vector>

// Audio plumbing shared by the echo remover's tests.
namespace reverixtest {

using Channels = std::vector<std::vector<float>>;

inline QAudioFormat floatFormat(int sampleRate, int channels)
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleType(QAudioFormat::Float);
    format.setSampleSize(32);
    return format;
}

// Hands `input` to the unit in calls whose sizes `nextCallSize` picks; before
// each call `beforeCall(firstFrame, frames)` may change parameters.
inline Channels renderStream(ReverixAU& unit, const Channels& input, const std::function<unsigned()>& nextCallSize,
                             const std::function<void(std::size_t, unsigned)>& beforeCall = {})
{
    const std::size_t length = input.front().size();
    Channels output(input.size(), std::vector<float>(length, 0.0f));
    std::vector<AudioBuffer> in(input.size()), out(input.size());
    std::size_t position = 0;
    while (position < length) {
        const unsigned frames = unsigned(std::min<std::size_t>(nextCallSize(), length - position));
        if (beforeCall)
            beforeCall(position, frames);
        for (std::size_t c = 0; c < input.size(); ++c) {
            in[c].data = const_cast<float*>(input[c].data()) + position;
            out[c].data = output[c].data() + position;
        }
        unit.Render(in, out, AudioTimeStamp{double(position)}, frames);
        position += frames;
    }
    return output;
}

} // namespace reverixtest
