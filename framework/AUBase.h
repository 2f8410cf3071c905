#pragma once

#include "BaseUndo.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

using AudioUnitPropertyID = unsigned long;

// One channel of a Render call: non-interleaved 32-bit float samples owned by the host.
struct AudioBuffer
{
    float* data = nullptr;
};

// Stream position of a block's first frame, counted from the last seek.
struct AudioTimeStamp
{
    double framePosition = 0.0;
};

// Input and output mono mixes (32-bit floats, time-aligned, oldest first)
// handed out by a unit's snapshot property; the caller deletes it.
struct WaveformSnapshot
{
    QByteArray input;
    QByteArray output;
};

enum ParameterId : int
{
    kParameterId_OnOff = 0,
    kParameterId_Strength = 1,
    kParameterId_Sample = 2,
    kParameterId_OutGain = 3,
    kParameterId_Low = 4,
    kParameterId_Mid = 5,
    kParameterId_High = 6,
};

enum SharedPropertyId : AudioUnitPropertyID
{
    kPropertyId_CreateView = 65000,
    kPropertyId_NewNoiseSample = 65001,
    kPropertyId_OnOffEnabled = 65002,
    kPropertyId_ControlsEnabled = 65003,
    kPropertyId_EnableHighs = 65004,
    kPropertyId_HighMixType2 = 65005,
    // Set while the host renders a file rather than plays: every block must
    // then be the unit's own full work, however long it takes, so that the
    // same input always gives the same output. Real-time fallbacks (late
    // worker output replaced by delayed input) apply only while it is clear.
    kPropertyId_OfflineRender = 65006,
};

// Levels are decibels with this floor throughout the system.
constexpr double kLevelFloorDb = -57.0;

// "%1dB" with one decimal, zero-filled after the sign to at least two integer digits.
QString levelToString(double dB);

// The contract every effect unit implements: numbered float parameters whose
// user changes are undoable, numbered properties, and the audio operations.
//
// Render and worker threads read parameters 0-6 while the user-interface
// thread writes them, so those live in fixed atomic slots whose layout never
// changes after construction; any other id goes to a locked map.
class AUBase : public QObject, public BaseUndo
{
    Q_OBJECT

public:
    AUBase();
    ~AUBase() override;

    virtual int Initialize(QAudioFormat format) = 0;
    virtual int GetPropertyInfo(AudioUnitPropertyID id, unsigned long scope, unsigned long element,
                                unsigned int& size, unsigned char& writable);
    virtual int GetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, void* data);
    virtual int SetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element,
                            const void* data, unsigned int size);
    virtual int Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out,
                       const AudioTimeStamp& time, unsigned int frames) = 0;
    virtual double GetLatency() = 0;
    virtual double GetTailTime() = 0;
    virtual void resetData() = 0;
    void setState(std::vector<char> state, bool isUndo) override;

    void SetParameter(int id, float value, void* sender);
    float GetParameter(int id);
    static constexpr unsigned int kMaxFramesPerSlice = 4096;
    unsigned int GetMaxFramesPerSlice() const { return kMaxFramesPerSlice; }

    QString effectName() const { return m_effectName; }
    bool onOffEnabled() const { return m_onOffEnabled.load(std::memory_order_relaxed); }
    bool controlsEnabled() const { return m_controlsEnabled.load(std::memory_order_relaxed); }
    bool offlineRender() const { return m_offlineRender.load(std::memory_order_relaxed); }

Q_SIGNALS:
    void parameterChanged(int paramIndex, float value, void* sender);
    void propertyChanged(AudioUnitPropertyID propertyID);

protected:
    // Set once by each unit's constructor; first word of every undo label.
    QString m_effectName;

private:
    static constexpr int kFixedParameterCount = kParameterId_High + 1;

    struct FixedParameter
    {
        std::atomic<float> value{0.0f};
        std::atomic<bool> exists{false};
    };

    // Returns whether the id already had an entry, creating it with 0 if not.
    bool ensureParameter(int id, float& current);
    void storeParameter(int id, float value);
    QString undoLabel(int id) const;

    std::array<FixedParameter, kFixedParameterCount> m_fixedParameters;
    std::map<int, float> m_otherParameters;
    mutable std::mutex m_otherParametersMutex;

    std::atomic<bool> m_onOffEnabled{true};
    std::atomic<bool> m_controlsEnabled{true};
    std::atomic<bool> m_offlineRender{false};
    const std::map<int, QString> m_parameterNames;
};
