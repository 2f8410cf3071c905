#pragma once

#include "AUBase.h"

#include <QByteArray>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QWidget;

// What a unit was asked through its property calls, and answers that replace
// the unit's own for chosen ids.
struct PropertyLog
{
    std::vector<unsigned long> reads;
    std::vector<std::pair<unsigned long, QByteArray>> writes;
    std::map<unsigned long, std::function<void(void*)>> answers;
};

// A unit of the effect whose property calls are logged and answered from the
// log first; every other call is the unit's own.
template <class Unit>
class ScriptedUnit : public Unit
{
public:
    explicit ScriptedUnit(PropertyLog& log)
        : m_log(log)
    {
    }

    int GetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, void* data) override
    {
        if (id != kPropertyId_CreateView)
            m_log.reads.push_back(id);
        const auto answer = m_log.answers.find(id);
        if (answer != m_log.answers.end()) {
            answer->second(data);
            return 0;
        }
        return Unit::GetProperty(id, scope, element, data);
    }

    int SetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, const void* data,
                    unsigned int size) override
    {
        m_log.writes.emplace_back(id, QByteArray(static_cast<const char*>(data), int(size)));
        return Unit::SetProperty(id, scope, element, data, size);
    }

private:
    PropertyLog& m_log;
};

// One effect with a three-band view: what its view must read and write.
struct ViewCase
{
    QString effect; // effect name and settings group
    QString viewClass;
    QString title;
    unsigned long level;
    unsigned long peakHold;
    unsigned long snapshot;
    unsigned long snapshotFrames;
    unsigned long framesPerBar;
    unsigned long slowWarning; // 0: the view has no warning strip
    double offOutput;          // where the output slider parks while the effect is off
    double offKnobs;           // where the knobs park
    std::vector<unsigned long> extraReads; // properties beyond the generic ones
    // A unit of the effect; with a log, one whose property calls are logged
    // and answered from the log first.
    std::function<std::unique_ptr<AUBase>(PropertyLog*)> makeUnit;
    // A unit that renders quickly: the neural ones with a transparent network.
    std::function<std::unique_ptr<AUBase>()> makeRunningUnit;
};

const std::vector<ViewCase>& viewCases();

// Plays a spoken-like sound through a unit as the host does: initialized for
// 44.1 kHz stereo float, rendered in blocks, the event loop running between
// them (so the views' refreshes see the effect at work).
class SoundFeeder
{
public:
    explicit SoundFeeder(AUBase& unit);

    void feed(double seconds);
    // Feeds on until `done` or the time is up; returns done().
    bool feedUntil(const std::function<bool()>& done, int timeoutMs = 3000);

private:
    void renderBlock();

    AUBase& m_unit;
    std::size_t m_position = 0;
};

// Bytes of the noise reducer's learnt model; 0 once it is dropped.
std::uint32_t noiseModelSize(AUBase& unit);

// Runs the event loop until `done` or the time is up; returns done().
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 3000);

// Points the user settings at a folder of the test run's own (once per run).
void isolateSettings();
// The "showTips" key of an effect's group; invalid when not written.
void setShowTips(const QString& group, bool show);
void forgetShowTips(const QString& group);
QVariant showTipsSetting(const QString& group);

// Parameters set as the effect panel's undo does it: no undo entry.
void setQuietly(AUBase& unit, std::initializer_list<std::pair<int, float>> values);

// User input as the widgets receive it; a turn without a point is at the centre.
void turnWheel(QWidget* widget, QPointF at, int notches);
void turnWheel(QWidget* widget, int notches);
void clickAt(QWidget* widget, QPoint at);
void click(QWidget* widget);

// The view the unit hands out for kPropertyId_CreateView (the caller owns it).
std::unique_ptr<QWidget> createView(AUBase& unit);
