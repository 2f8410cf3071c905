#pragma once

#include "BandSplitterFft.h"
#include "BandSplitterLr.h"
#include "Bessel.h"
#include "IBandSplitter.h"

#include <array>
#include <memory>
#include <vector>

// Multiband envelope dereverberator for one channel. Each band's energy is
// followed by a fast attack and a slow release envelope; where the band falls
// below its release envelope (a decaying reverberant tail) it is lowered by a
// downward expansion whose depth is the band's ratio. process() returns the
// block handed in two calls earlier.
class deverberator
{
public:
    enum Splitter
    {
        SplitterFft = 0,
        SplitterLr = 1,
    };

    struct Settings
    {
        float attack = 0.0f;        // ms
        float release = 0.0f;       // ms
        float ratioAmount = 0.0f;   // 0 deepest, 0.4 the ratios themselves, 1 none
        float bassReduction = 0.0f; // lowers the two lowest bands' volumes
        float lowAmount = 0.0f;     // blend of the effect in bands 0 .. 3
        float midAmount = 0.0f;     // bands 4 .. 6
        float highAmount = 0.0f;    // bands 7 .. 9
        std::vector<float> effectiveRatios;
        std::vector<float> ratios; // one per band, each in (0, 1]
        std::vector<float> effectiveVolumes;
        std::vector<float> volumes; // one per band, each 0 .. 1
        std::vector<float> bandAmounts;
    };

    // Above 48000 Hz with `halve` set, the work runs on every second sample of
    // the content below 16000 Hz; `divisor` sets the spectral splitter's hop.
    deverberator(int blockSize, int sampleRate, Splitter splitter, bool halve, int divisor,
                 const Settings& settings);
    // What the constructor allocates for these arguments.
    static MemoryNeed need(int blockSize, int sampleRate, Splitter splitter, bool halve, int divisor);
    deverberator(const deverberator&) = delete;
    deverberator& operator=(const deverberator&) = delete;
    ~deverberator();

    // `block` (blockSize samples) is replaced by the processed block of two
    // calls earlier; false for the first two calls, whose output belongs to
    // the time before the stream. Null lists keep the stored ones.
    bool process(std::vector<float>& block, float attack, float release, float ratioAmount, float lowAmount,
                 float midAmount, float highAmount, float bassReduction, const std::vector<float>* ratios,
                 const std::vector<float>* volumes);

    const Settings& settings() const { return m_settings; }
    int workingBlockSize() const { return m_workingBlockSize; }
    int workingRate() const { return m_workingRate; }
    int bandCount() const { return m_bandCount; }
    bool halfRate() const { return m_halfRate; }
    int attackDelay() const { return m_attackDelay; }

    // The mappings from the settings' scalars to the derived lists.
    static float effectiveRatio(float ratio, float ratioAmount);
    static void applyBassReduction(const std::vector<float>& volumes, float bassReduction,
                                   std::vector<float>& effective);

private:
    struct AttackState
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    void buildAttackSmoothers();
    void buildReleaseSmoother();
    void deriveRatios();
    void deriveVolumes();
    void deriveBandAmounts();
    void processBand(int band, std::vector<float>& values);

    Settings m_settings;
    int m_blockSize;
    int m_workingBlockSize;
    int m_workingRate;
    int m_bandCount;
    std::unique_ptr<IBandSplitter> m_mainSplitter;
    BandSplitterFft* m_fftSplitter = nullptr; // the main splitter when it is spectral
    std::unique_ptr<BandSplitterLr> m_rateSplitter;
    std::vector<AttackState> m_attackStates;
    std::vector<float> m_releaseStates;
    Dsp::Bessel::LowPass m_attackSmoother;
    Dsp::Bessel::LowPass m_attackFloorSmoother;
    Dsp::Bessel::LowPass m_releaseSmoother;
    int m_attackDelay = 0;
    std::vector<std::vector<float>> m_attackEnvelopes;
    std::vector<std::vector<float>> m_releaseEnvelopes;
    std::vector<std::vector<float>> m_gains;
    bool m_halfRate;
    int m_warmUp = 2;

    std::size_t m_lookAhead = 0;
    std::vector<float> m_working; // the working block
    std::vector<float> m_mixed;   // the main splitter's mix
    // Half-rate mode: the high band of the last two calls, so it is added back
    // to the low part of the same input block, two calls later.
    std::array<std::vector<float>, 2> m_highHistory;
    int m_highSlot = 0;
};
