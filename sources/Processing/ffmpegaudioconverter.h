#pragma once

#include "ffmpegptr.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <QString>

#include <cstdint>

// Converts blocks of audio between sample formats (packed or planar), channel
// counts and sample rates through one libswresample context.
class FFMpegAudioConverter
{
public:
    FFMpegAudioConverter() = default;
    FFMpegAudioConverter(const FFMpegAudioConverter&) = delete;
    FFMpegAudioConverter& operator=(const FFMpegAudioConverter&) = delete;

    // (Re)creates the context; a failed call leaves the converter without one.
    bool init(unsigned inRate, unsigned inChannels, AVSampleFormat inFormat,
              unsigned outRate, unsigned outChannels, AVSampleFormat outFormat,
              QString& error);
    // Output frames that `inFrames` more input frames can produce now.
    long long getDstFramesAmount(unsigned inFrames) const;
    // `in` and `out` hold one plane pointer for packed formats, one per channel
    // for planar ones; `out` has room for getDstFramesAmount(inFrames) frames.
    int convert(uint8_t** out, const uint8_t** in, int inFrames);
    bool initialized() const { return m_context != nullptr; }
    void release();

private:
    SwrContextPtr m_context;
    unsigned m_inputRate = 0;
    unsigned m_outputRate = 0;
};
