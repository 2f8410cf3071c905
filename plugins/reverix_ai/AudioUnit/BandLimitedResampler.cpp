#include "BandLimitedResampler.h"

#include <soxr.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// A pass band up to 98 % of the lower Nyquist frequency and a stop band from
// 100 %; 32-bit precision puts the stop band beyond 200 dB down.
constexpr double kPassbandEnd = 0.98;
constexpr double kStopbandBegin = 1.0;

soxr* createConverter(double sourceRate, double destinationRate)
{
    if (!(sourceRate > 0.0) || !(destinationRate > 0.0))
        throw std::invalid_argument("resampler rates must be positive");
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_32_BITQ, SOXR_LINEAR_PHASE);
    quality.passband_end = kPassbandEnd;
    quality.stopband_begin = kStopbandBegin;
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr* converter = soxr_create(sourceRate, destinationRate, 1, &error, &io, &quality, &runtime);
    if (error != nullptr || converter == nullptr) {
        soxr_delete(converter);
        throw std::runtime_error(std::string("resampler: ") + (error ? error : "creation failed"));
    }
    return converter;
}

} // namespace

BandLimitedResampler::BandLimitedResampler(double sourceRate, double destinationRate, std::size_t maxInput)
    : m_sourceRate(sourceRate)
    , m_destinationRate(destinationRate)
    , m_maxInput(std::max<std::size_t>(1, maxInput))
    , m_soxr(createConverter(sourceRate, destinationRate), soxr_delete)
    , m_silence(m_maxInput, 0.0f)
    , m_surplus(4096)
{
}

BandLimitedResampler::~BandLimitedResampler() = default;

std::size_t BandLimitedResampler::process(const float* input, std::size_t length, float* output,
                                          std::size_t capacity)
{
    length = std::min(length, m_maxInput);
    std::size_t produced = 0;
    // The converter may take only part of the input while its output has no
    // room; it takes all of it, and output beyond `capacity` is dropped.
    for (int idle = 0; idle < 2;) {
        const bool room = produced < capacity;
        float* into = room ? output + produced : m_surplus.data();
        const std::size_t space = room ? capacity - produced : m_surplus.size();
        std::size_t consumed = 0, done = 0;
        if (soxr_process(m_soxr.get(), input, length, &consumed, into, space, &done) != nullptr)
            break;
        if (room)
            produced += done;
        input += consumed;
        length -= consumed;
        if (length == 0)
            break;
        idle = consumed == 0 && done == 0 ? idle + 1 : 0;
    }
    return produced;
}

void BandLimitedResampler::clear()
{
    soxr_clear(m_soxr.get());
}

void BandLimitedResampler::convertBlock(const float* input, std::size_t inputLength, float* output,
                                        std::size_t outputLength)
{
    std::size_t produced = 0;
    for (std::size_t fed = 0; fed < inputLength && produced < outputLength;) {
        const std::size_t piece = std::min(m_maxInput, inputLength - fed);
        produced += process(input + fed, piece, output + produced, outputLength - produced);
        fed += piece;
    }
    // The block's end is still inside the filter: silence brings it out. The
    // filter spans far less than this bound, which only guards against a
    // converter that stops producing.
    const double ratio = m_destinationRate / m_sourceRate;
    const std::size_t silenceBound = std::size_t(double(outputLength) / ratio) + 4 * m_maxInput + 65536;
    for (std::size_t fed = 0; produced < outputLength && fed < silenceBound; fed += m_maxInput)
        produced += process(m_silence.data(), m_maxInput, output + produced, outputLength - produced);
    std::fill(output + produced, output + outputLength, 0.0f);
    clear();
}
