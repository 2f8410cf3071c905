#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct soxr;

// Band-limited sample-rate conversion of one mono signal with a steep
// linear-phase filter (transition band 2 % of the lower rate's band, stop band
// beyond 200 dB down). The output starts without the filter's delay: output
// sample 0 belongs to input sample 0.
class BandLimitedResampler
{
public:
    // `maxInput` bounds the samples one process() call takes.
    BandLimitedResampler(double sourceRate, double destinationRate, std::size_t maxInput);
    ~BandLimitedResampler();
    BandLimitedResampler(const BandLimitedResampler&) = delete;
    BandLimitedResampler& operator=(const BandLimitedResampler&) = delete;

    double sourceRate() const { return m_sourceRate; }
    double destinationRate() const { return m_destinationRate; }

    // Streams `length` (at most maxInput) more samples in and writes what is
    // ready, at most `capacity` samples, to `output`; returns that count.
    // Output beyond `capacity` is dropped. Samples near the end of the input
    // come out only with later input.
    std::size_t process(const float* input, std::size_t length, float* output, std::size_t capacity);
    // Forgets the signal so far; the next sample is sample 0 again.
    void clear();

    // Converts one whole block: `inputLength` samples, followed by silence as
    // far as needed, give exactly `outputLength` samples. Leaves the
    // converter cleared.
    void convertBlock(const float* input, std::size_t inputLength, float* output, std::size_t outputLength);

private:
    double m_sourceRate;
    double m_destinationRate;
    std::size_t m_maxInput;
    std::unique_ptr<soxr, void (*)(soxr*)> m_soxr;
    std::vector<float> m_silence;
    std::vector<float> m_surplus; // output beyond the caller's capacity
};
