/*
 * Wraps one libswresample context that changes sample format, channel count and rate. init() has
 * to succeed before convert() is called, and getDstFramesAmount() tells the caller beforehand how
 * large the output buffer must be. The context keeps samples between calls when it resamples, so
 * the amount depends on earlier input too.
 */
#include "ffmpegaudioconverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include <cassert>
#include <limits>
#include <vector>

namespace {

// Holds a channel layout for the length of init(). Copying is disabled because a layout may own
// memory, which two destructors would then release twice.
struct ChannelLayout
{
    explicit ChannelLayout(unsigned channels)
    {
        // Counts without a standard layout (9-15, 17-23, ...) get an unspecified
        // order, which libswresample accepts for equal counts.
        av_channel_layout_default(&layout, static_cast<int>(channels));
    }
    ~ChannelLayout() { av_channel_layout_uninit(&layout); }
    ChannelLayout(const ChannelLayout&) = delete;
    ChannelLayout& operator=(const ChannelLayout&) = delete;

    AVChannelLayout layout{};
};

// libswresample cannot derive a mixing matrix for layouts without named
// channels, so one is given for those: a mono side is the mean of all
// channels or feeds every channel; otherwise channel i goes to channel i.
bool setPlainMatrix(SwrContext* context, unsigned inChannels, unsigned outChannels)
{
    std::vector<double> matrix(static_cast<size_t>(inChannels) * outChannels, 0.0);
    for (unsigned out = 0; out < outChannels; ++out) {
        for (unsigned in = 0; in < inChannels; ++in) {
            double weight = 0.0;
            if (outChannels == 1)
                weight = 1.0 / inChannels;
            else if (inChannels == 1)
                weight = 1.0;
            else if (in == out)
                weight = 1.0;
            // One row per output, one column per input. From 9 channels to mono each weight is
            // 1/9; from 9 to 2, output 0 takes input 0, output 1 takes input 1, and inputs 2 to 8
            // are dropped.
            matrix[static_cast<size_t>(out) * inChannels + in] = weight;
        }
    }
    return swr_set_matrix(context, matrix.data(), static_cast<int>(inChannels)) >= 0;
}

} // namespace

void FFMpegAudioConverter::release()
{
    m_context.reset();
}

bool FFMpegAudioConverter::init(unsigned inRate, unsigned inChannels, AVSampleFormat inFormat,
                                unsigned outRate, unsigned outChannels, AVSampleFormat outFormat,
                                QString& error)
{
    m_context.reset();

    if (inChannels == 0 || outChannels == 0 || inRate == 0 || outRate == 0) {
        error = QStringLiteral("Could not allocate resampler context.");
        return false;
    }

    ChannelLayout inLayout(inChannels);
    ChannelLayout outLayout(outChannels);
    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &outLayout.layout, outFormat, static_cast<int>(outRate),
                            &inLayout.layout, inFormat, static_cast<int>(inRate), 0, nullptr) < 0
        || !raw) {
        swr_free(&raw);
        error = QStringLiteral("Could not allocate resampler context");
        return false;
    }
    SwrContextPtr context(raw);

    const bool named = inLayout.layout.order == AV_CHANNEL_ORDER_NATIVE
        && outLayout.layout.order == AV_CHANNEL_ORDER_NATIVE;
    // The matrix must be set before swr_init(), which prepares the mixing from it.
    if (inChannels != outChannels && !named && !setPlainMatrix(context.get(), inChannels, outChannels)) {
        error = QStringLiteral("Could not allocate resampler context.");
        return false;
    }

    if (swr_init(context.get()) < 0) {
        error = QStringLiteral("Could not allocate resampler context.");
        return false;
    }

    m_context = std::move(context);
    m_inputRate = inRate;
    m_outputRate = outRate;
    return true;
}

long long FFMpegAudioConverter::getDstFramesAmount(unsigned inFrames) const
{
    if (!m_context)
        return inFrames;
    // The delay is asked for in input frames so that it can be added to inFrames. With nothing
    // held back, 1024 frames from 44100 to 48000 Hz give 1114.56, rounded up to 1115.
    return av_rescale_rnd(swr_get_delay(m_context.get(), m_inputRate) + inFrames,
                          m_outputRate, m_inputRate, AV_ROUND_UP);
}

int FFMpegAudioConverter::convert(uint8_t** out, const uint8_t** in, int inFrames)
{
    assert(m_context && "convert without init");
    // Recomputed from the same delay the caller saw, so it matches the caller's buffer as long as
    // no other convert() ran in between.
    const long long capacity = getDstFramesAmount(static_cast<unsigned>(inFrames));
    assert(capacity <= std::numeric_limits<int>::max());
    const int ret = swr_convert(m_context.get(), out, static_cast<int>(capacity), in, inFrames);
    assert(ret >= 0);
    return ret;
}
