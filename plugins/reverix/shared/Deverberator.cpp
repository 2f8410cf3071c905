/*
 * Splits one channel's blocks into frequency bands, lowers each band where its energy has fallen
 * below a slowly decaying envelope, and mixes the bands back together. The constructor derives the
 * smoothers, ratios, volumes and blend amounts from the settings; process() refreshes them when a
 * parameter changes, and must do so before the band tasks start, because those read them without a
 * lock. Each task runs processBand() on its own band and states, so bands can run in parallel.
 * Splitter history, envelopes and the high-band slots carry over from call to call, so blocks must
 * arrive in stream order, one call at a time.
 */
#include "Deverberator.h"

#include "BandParameters.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {
constexpr int kBandAmountCount = 10;
// At 96000 Hz, every second sample leaves a 48000 Hz stream that can hold content up to 24000 Hz,
// which is above this split.
constexpr float kRateSplitFrequency = 16000.0f;

// The cutoff falls as the time grows: 10 ms gives 0.5 / 0.01 = 50 Hz, 100 ms gives 5 Hz.
double cutoffForMilliseconds(float milliseconds)
{
    return 0.5 / (milliseconds / 1000.0);
}

// NaN on either side counts as a change.
bool differs(float a, float b)
{
    return !(a == b);
}

// Counts the leading frequencies strictly below half the working rate and stops at the first that
// is not, so the table has to be ascending. The strict comparison meets the spectral splitter's
// precondition; a frequency equal to the limit is left out.
int leadingBandsBelow(int workingRate)
{
    const float nyquist = float(workingRate / 2);
    int count = 0;
    for (float frequency : kBandFrequencies) {
        if (!(nyquist > frequency))
            break;
        ++count;
    }
    return count;
}
} // namespace

// Repeats the constructor's choices of rate, block size and band count, so a change to either has
// to be made in both. With halve set, 2048 samples at 96000 Hz are counted as 1024 at 48000 Hz,
// while a stream at exactly 48000 Hz stays at full rate.
MemoryNeed deverberator::need(int blockSize, int sampleRate, Splitter splitter, bool halve, int divisor)
{
    const bool halfRate = halve && sampleRate > 48000;
    const int workingBlock = halfRate ? blockSize / 2 : blockSize;
    const int bands = leadingBandsBelow(halfRate ? sampleRate / 2 : sampleRate);
    MemoryNeed need = splitter == SplitterFft ? BandSplitterFft::need(workingBlock, bands, divisor)
                                              : BandSplitterLr::need(workingBlock, std::size_t(bands));
    if (halfRate)
        need += BandSplitterLr::need(2 * workingBlock, 1)
            + MemoryNeed::once(MemoryNeed::floats(2 * std::size_t(blockSize)));
    // Three envelopes per band, the working block and the mix.
    return need + MemoryNeed::once(MemoryNeed::floats((3 * std::size_t(bands) + 2) * std::size_t(workingBlock)));
}

deverberator::deverberator(int blockSize, int sampleRate, Splitter splitter, bool halve, int divisor,
                           const Settings& settings)
    : m_settings(settings)
    , m_blockSize(blockSize)
    , m_workingBlockSize(halve && sampleRate > 48000 ? blockSize / 2 : blockSize)
    , m_workingRate(halve && sampleRate > 48000 ? sampleRate / 2 : sampleRate)
    , m_bandCount(leadingBandsBelow(m_workingRate))
    , m_attackSmoother(2, m_workingRate, cutoffForMilliseconds(settings.attack))
    , m_attackFloorSmoother(1, m_workingRate, cutoffForMilliseconds(settings.attack))
    , m_releaseSmoother(1, m_workingRate, cutoffForMilliseconds(settings.release))
    , m_halfRate(halve && sampleRate > 48000)
{
    // The working block is every second sample of the full-rate block.
    assert(!m_halfRate || blockSize % 2 == 0);

    const std::vector<float> frequencies(kBandFrequencies.begin(), kBandFrequencies.begin() + m_bandCount);
    if (splitter == SplitterFft) {
        auto fft = std::make_unique<BandSplitterFft>(m_workingRate, m_workingBlockSize, frequencies, divisor);
        // Non-owning: m_mainSplitter keeps the object alive. The typed pointer gives process() the
        // per-band task and mixInto(), and being null it selects the other path.
        m_fftSplitter = fft.get();
        m_mainSplitter = std::move(fft);
    } else {
        m_mainSplitter = std::make_unique<BandSplitterLr>(m_workingRate, m_workingBlockSize, frequencies);
    }
    if (m_halfRate) {
        m_rateSplitter = std::make_unique<BandSplitterLr>(2 * m_workingRate, 2 * m_workingBlockSize,
                                                          std::vector<float>{kRateSplitFrequency});
        for (auto& history : m_highHistory)
            history.assign(std::size_t(blockSize), 0.0f);
    }

    const std::size_t bands = std::size_t(m_bandCount);
    m_attackStates.assign(bands, AttackState{});
    m_releaseStates.assign(bands, 0.0f);
    // The smoothers already exist from the initialiser list, but this call also sets
    // m_attackDelay.
    buildAttackSmoothers();
    const std::vector<float> zeros(std::size_t(m_workingBlockSize), 0.0f);
    m_attackEnvelopes.assign(bands, zeros);
    m_releaseEnvelopes.assign(bands, zeros);
    m_gains.assign(bands, zeros);
    m_working.assign(std::size_t(m_workingBlockSize), 0.0f);
    m_mixed.assign(std::size_t(m_workingBlockSize), 0.0f);

    // Whatever list the caller passed is replaced, and the size is fixed here because
    // deriveBandAmounts() writes by index without resizing.
    m_settings.bandAmounts.assign(kBandAmountCount, 0.0f);
    deriveRatios();
    deriveVolumes();
    deriveBandAmounts();
}

deverberator::~deverberator() = default;

// Two straight lines that meet at 0.4, where both give the ratio itself. A ratio of 0.5 becomes
// 0.15 at amount 0, 0.75 at 0.7 and 1 at 1, where the band is left unchanged.
float deverberator::effectiveRatio(float ratio, float ratioAmount)
{
    const double o = ratioAmount;
    if (o <= 0.4)
        return float(ratio / 0.4 * (0.7 * o + 0.12));
    return float(ratio + double(1.0f - ratio) / 0.6 * (o - 0.4));
}

void deverberator::applyBassReduction(const std::vector<float>& volumes, float bassReduction,
                                      std::vector<float>& effective)
{
    // The first two entries are replaced, not scaled. A reduction of 0.75 gives band 0 a volume of
    // 0.25 and band 1 a volume of 0.5; up to 0.5, band 1 stays at 1.
    effective = volumes; // same length after the first call: no allocation
    if (!effective.empty())
        effective[0] = 1.0f - bassReduction;
    if (effective.size() > 1)
        effective[1] = bassReduction < 0.5f ? 1.0f : float(1.0 - 2.0 * (double(bassReduction) - 0.5));
}

void deverberator::buildAttackSmoothers()
{
    const double cutoff = cutoffForMilliseconds(m_settings.attack);
    // Only coefficients change here. The running envelopes live in m_attackStates, so a new attack
    // time does not restart them.
    m_attackSmoother = Dsp::Bessel::LowPass(2, m_workingRate, cutoff);
    m_attackFloorSmoother = Dsp::Bessel::LowPass(1, m_workingRate, cutoff);
    // Counted in working-rate samples: 10 ms at 48000 Hz gives 124.8, rounded to 125.
    m_attackDelay = int(std::lround(m_settings.attack / 1000.0 * m_workingRate * 0.26));
}

void deverberator::buildReleaseSmoother()
{
    m_releaseSmoother = Dsp::Bessel::LowPass(1, m_workingRate, cutoffForMilliseconds(m_settings.release));
}

void deverberator::deriveRatios()
{
    std::vector<float>& effective = m_settings.effectiveRatios;
    effective.resize(m_settings.ratios.size());
    for (std::size_t i = 0; i < effective.size(); ++i)
        effective[i] = effectiveRatio(m_settings.ratios[i], m_settings.ratioAmount);
}

void deverberator::deriveVolumes()
{
    applyBassReduction(m_settings.volumes, m_settings.bassReduction, m_settings.effectiveVolumes);
}

void deverberator::deriveBandAmounts()
{
    std::vector<float>& amounts = m_settings.bandAmounts;
    for (int i = 0; i < kBandAmountCount; ++i)
        amounts[std::size_t(i)] = i < 4 ? m_settings.lowAmount : i < 7 ? m_settings.midAmount : m_settings.highAmount;
}

bool deverberator::process(std::vector<float>& block, float attack, float release, float ratioAmount,
                           float lowAmount, float midAmount, float highAmount, float bassReduction,
                           const std::vector<float>* ratios, const std::vector<float>* volumes)
{
    assert(block.size() == std::size_t(m_blockSize));
    const std::size_t workingSize = std::size_t(m_workingBlockSize);

    std::vector<std::vector<float>>* rateBands = nullptr;
    if (m_halfRate) {
        // The bands stay referenced until the end of the call, where band 1 is added back. Taking
        // the low band first keeps the content above the split from folding down when every second
        // sample is dropped.
        rateBands = &m_rateSplitter->split(block);
        const std::vector<float>& low = (*rateBands)[0];
        for (std::size_t k = 0; k < workingSize; ++k)
            m_working[k] = low[2 * k];
    } else {
        std::copy(block.begin(), block.end(), m_working.begin());
    }

    if (differs(attack, m_settings.attack)) {
        m_settings.attack = attack;
        buildAttackSmoothers();
    }
    if (differs(release, m_settings.release)) {
        m_settings.release = release;
        buildReleaseSmoother();
    }
    // A supplied list is stored together with its amount, so the effective values are derived once
    // from a matching pair.
    if (ratios) {
        m_settings.ratios = *ratios;
        m_settings.ratioAmount = ratioAmount;
        deriveRatios();
    } else if (differs(ratioAmount, m_settings.ratioAmount)) {
        m_settings.ratioAmount = ratioAmount;
        deriveRatios();
    }
    if (volumes) {
        m_settings.volumes = *volumes;
        m_settings.bassReduction = bassReduction;
        deriveVolumes();
    } else if (differs(bassReduction, m_settings.bassReduction)) {
        m_settings.bassReduction = bassReduction;
        deriveVolumes();
    }
    if (differs(lowAmount, m_settings.lowAmount) || differs(midAmount, m_settings.midAmount)
        || differs(highAmount, m_settings.highAmount)) {
        m_settings.lowAmount = lowAmount;
        m_settings.midAmount = midAmount;
        m_settings.highAmount = highAmount;
        deriveBandAmounts();
    }

    // The look-ahead must leave a whole working block readable behind it, as processBand()
    // asserts. The spectral splitter's bands are three blocks long, so with a working block of
    // 2048 the limit is 6144 - 2048 = 4096 samples.
    m_lookAhead = std::size_t(std::max(0, m_mainSplitter->alignDelay(m_attackDelay)));
    if (m_fftSplitter) {
        // Past the band outputs' end the envelopes simply see less far ahead.
        m_lookAhead = std::min(m_lookAhead, std::size_t(m_fftSplitter->bandLength() - m_workingBlockSize));
        // Each band's envelopes follow its filtering in the same task.
        m_fftSplitter->split(m_working,
                             [this](int band, std::vector<float>& values) { processBand(band, values); });
    } else {
        std::vector<std::vector<float>>& bands = m_mainSplitter->split(m_working);
        if (!bands.empty())
            m_lookAhead = std::min(m_lookAhead, bands[0].size() - std::size_t(m_workingBlockSize));
        tbb::parallel_for(
            tbb::blocked_range<int>(0, m_bandCount, 1),
            [this, &bands](const tbb::blocked_range<int>& range) {
                for (int band = range.begin(); band != range.end(); ++band)
                    processBand(band, bands[std::size_t(band)]);
            },
            tbb::auto_partitioner());
    }

    // Points at whichever buffer holds the mix; lrMixed is declared out here so that it outlives
    // the branch. Mixing also moves the spectral splitter's band outputs on by one block, so it
    // has to happen exactly once after each split.
    const std::vector<float>* mixed = &m_mixed;
    std::vector<float> lrMixed;
    if (m_fftSplitter)
        m_fftSplitter->mixInto(m_settings.effectiveVolumes, m_mixed);
    else
        mixed = &(lrMixed = m_mainSplitter->mix(m_settings.effectiveVolumes));

    if (m_halfRate) {
        // The processed low part belongs to the block of two calls earlier, so
        // the high band added to it must be that block's too.
        std::vector<float>& high = (*rateBands)[1];
        // The slot is read before it is overwritten. Call 0 stores its high band in slot 0, call 1
        // uses slot 1, and call 2 finds call 0's band in slot 0 again.
        std::vector<float>& delayedHigh = m_highHistory[std::size_t(m_highSlot)];
        for (std::size_t k = 0; k < workingSize; ++k) {
            // One working sample serves two output samples: entry 5 of the mix goes into block[10]
            // and block[11], each with its own high-band sample.
            const float low = (*mixed)[k];
            block[2 * k] = low + delayedHigh[2 * k];
            block[2 * k + 1] = low + delayedHigh[2 * k + 1];
        }
        std::copy(high.begin(), high.begin() + std::ptrdiff_t(m_blockSize), delayedHigh.begin());
        m_highSlot ^= 1;
    } else {
        std::copy(mixed->begin(), mixed->begin() + std::ptrdiff_t(workingSize), block.begin());
    }

    // The block has been overwritten and all states advanced in these calls too; only the return
    // value differs.
    if (m_warmUp >= 1) {
        --m_warmUp;
        return false;
    }
    return true;
}

// Task body: reads the shared coefficients and lists, writes only band `band`
// (`values`) and its own states and work vectors.
void deverberator::processBand(int band, std::vector<float>& values)
{
    const std::size_t i = std::size_t(band);
    const std::size_t size = std::size_t(m_workingBlockSize);
    const std::size_t d = m_lookAhead;
    assert(d + size <= values.size());

    // A band without a ratio is left as it is.
    const float ratio = i < m_settings.effectiveRatios.size() ? m_settings.effectiveRatios[i] : 1.0f;
    const float amount = m_settings.bandAmounts[i];
    // Zero for a ratio of 1, which gives a gain of 1, and negative below it: 0.5 gives -1, 0.25
    // gives -3.
    const float c = float(1.0 - 1.0 / double(ratio));

    const Dsp::Biquad& attack = m_attackSmoother.section();
    const double b0 = attack.b0();
    const double a1 = attack.a1();
    const double a2 = attack.a2();
    // In a first-order section the negated a1 is the factor by which the output decays per sample
    // without input.
    const double attackPole = -m_attackFloorSmoother.section().a1();
    const double releasePole = -m_releaseSmoother.section().a1();

    // Worked on as a local copy and stored after the loop, so the next block continues where this
    // one ends.
    AttackState state = m_attackStates[i];
    float release = m_releaseStates[i];
    float* attackEnvelope = m_attackEnvelopes[i].data();
    float* releaseEnvelope = m_releaseEnvelopes[i].data();
    float* gains = m_gains[i].data();

    for (std::size_t k = 0; k < size; ++k) {
        // Energy ahead by the smoother's delay, so the envelopes line up with the band.
        const float u = values[d + k] * values[d + k];

        // The envelope rises through the order-2 smoother while the energy is
        // above its prediction, and otherwise decays no faster than the
        // order-1 pole allows.
        float predicted = float(double(2.0f * state.x1 + state.x2) * b0 - a1 * state.y1 - a2 * state.y2);
        // Has to come before x1 is replaced below.
        state.x2 = state.x1;
        if (predicted <= u || std::isnan(predicted) || std::isnan(u)) {
            predicted = float(double(predicted) + double(u) * b0);
            state.x1 = u;
        } else {
            // Energy below the prediction enters the filter history as zero, so it cannot hold the
            // envelope up.
            state.x1 = 0.0f;
        }
        // Uses the previous output, so y1 may only be updated afterwards. With y1 at 0.5 and a
        // pole of 0.9, the envelope cannot drop below 0.45 in this step.
        const float e = std::max(predicted, float(attackPole * state.y1));
        state.y2 = state.y1;
        state.y1 = e;

        const float held = float(releasePole * release);
        // Jumps up with the attack envelope and otherwise decays by its own pole, so the distance
        // taken below is zero while the band is rising.
        const float f = e > held ? e : held;
        release = f;

        // Lower the band by (1/a - 1) x the distance between the envelopes in dB.
        const float levelF = 4.3429446f * std::log(f * f + 1e-30f);
        // The small constant keeps the logarithm finite in silence, where both levels are equal
        // and the gain is 1.
        const float levelE = 4.3429446f * std::log(e * e + 1e-30f);
        // The envelopes follow energy, so the squares inside the logarithms double the distance
        // and the 0.5 undoes that. With the release envelope at four times the attack envelope and
        // a ratio of 0.5, g is about -6.02 dB and the gain 0.5.
        const float g = float(0.5 * double(levelF - levelE) * double(c));
        const float gain = std::exp(0.115129255f * g);

        attackEnvelope[k] = e;
        releaseEnvelope[k] = f;
        gains[k] = gain;
        // A band at or above full scale is never lowered.
        if (e < 1.0f)
            values[k] = float(values[k] * (1.0 + double(amount) * (double(gain) - 1.0)));
    }

    m_attackStates[i] = state;
    m_releaseStates[i] = release;
}
