#pragma once

#include <opencv2/core.hpp>
#include <opencv2/core/hal/hal.hpp>

#include <cstddef>
#include <mutex>
#include <vector>

// Spectral noise reduction on frames of `frameSize` samples at a hop of an
// eighth of a frame: learns the noise power from the first frames it sees,
// then keeps following it in frames that look like noise, and applies a
// log-spectral-amplitude gain from a decision-directed a priori SNR. One
// engine serves every channel of its unit, in the order the unit calls it.
//
// All work matrices and both transforms are set up by the constructor, so
// processing a frame allocates nothing.
class Denoise
{
public:
    Denoise(int sampleRate, int frameSize);
    ~Denoise();
    Denoise(const Denoise&) = delete;
    Denoise& operator=(const Denoise&) = delete;

    void resetState();

    // Processes one frame (exactly frameSize samples, oldest first) and
    // returns the windowed result for the caller's overlap-add.
    std::vector<float> denoise(std::vector<float> frame, float strength);
    // The same into `out`, which must hold frameSize samples (overwritten).
    // With `learn` false the frame leaves the noise model alone.
    void denoise(const std::vector<float>& frame, float strength, std::vector<float>& out, bool learn = true);

    // Analysis, model update and gains: leaves the 1 x frameSize complex
    // spectrum and the 1 x frameSize/2 gains in the two matrices.
    void updateModel(const std::vector<float>& frame, cv::Mat* spectrum, cv::Mat* gains);
    // Applies the gains, mapped through strength, and writes the windowed
    // inverse transform into `out` (frameSize samples).
    void applyFilter(cv::Mat* spectrum, const cv::Mat& gains, float strength, std::vector<float>* out);

    // The learnt model as a little-endian blob (modelSize bytes).
    void getModel(std::vector<char>& blob) const;
    // Installs a blob written by getModel. An empty blob changes nothing and
    // is accepted; anything malformed or holding values the engine could not
    // have produced is refused and leaves the model as it was.
    bool setModel(const std::vector<char>& blob);

    bool isActual(int sampleRate, int frameSize) const;
    int frameSize() const { return m_frameSize; }
    // Frames the noise sample averages (at least 1).
    int learningFrames() const { return m_learningFrames; }
    std::size_t modelSize() const { return modelSize(m_frameSize); }
    static std::size_t modelSize(int frameSize);

    // A stored frame count above this is not something any engine wrote.
    static constexpr int kMaxStoredFrameCount = 1 << 16;

private:
    void updateModelLocked(const std::vector<float>& frame, cv::Mat& spectrum, cv::Mat& gains, bool learn = true);
    void applyFilterLocked(cv::Mat& spectrum, const cv::Mat& gains, float strength, float* out);

    const float m_priorTimeConstant = 0.396f;
    const float m_maxPostSnr = 1000.0f;
    const float m_postSnrOffset = 1.0f;
    const float m_minPostSnr = 0.001f;
    const float m_minPriorSnr = 0.0f;
    const float m_priorWeight = 1.0f;
    const float m_noiseTimeConstant = 0.5f;
    const float m_speechThreshold = 0.15f;
    const float m_learnSeconds = 0.06f;
    float m_sampleRate;
    float m_hop;
    int m_frameSize;
    float m_hopSeconds;
    float m_priorSmoothing;
    float m_noiseTracking;
    int m_learningFrames;
    std::vector<float> m_window;

    int m_learnedFrames = 0;
    cv::Mat m_noisePower;  // frameSize/2 x 1
    cv::Mat m_prevGainSnr; // frameSize/2 x 1

    // Work storage, reused by every frame.
    cv::Ptr<cv::hal::DFT2D> m_forward;
    cv::Ptr<cv::hal::DFT2D> m_inverse;
    cv::Mat m_windowed;    // 1 x frameSize
    cv::Mat m_spectrum;    // 1 x frameSize, two channels
    cv::Mat m_gains;       // 1 x frameSize/2
    cv::Mat m_postSnr;     // 1 x frameSize/2
    cv::Mat m_power;       // 1 x frameSize/2
    cv::Mat m_resynthesis; // 1 x frameSize
    std::vector<float> m_out;

    // Guards the model against a concurrent getModel/setModel.
    mutable std::mutex m_mutex;
};
