/*
 * Holds a unit's parameters and shared flags, and turns parameter changes into undo entries and
 * signals. SetParameter saves the replaced value as a 32-bit id followed by a float and hands
 * those bytes to the UndoManager. setState unpacks the same layout, pushes the current value for
 * the opposite direction and goes back through SetParameter, so undo and redo reach listeners by
 * the same path as a user's change. The layout must therefore stay the same in both methods.
 */
#include "AUBase.h"

#include "UndoManager.h"
#include "ViewFactory.h"

#include <cmath>
#include <cstdio>
#include <cstring>

QString levelToString(double dB)
{
    // printf's zero fill goes after the sign ("-03.0"), which QString::arg does not do.
    char text[32];
    // The width counts the sign and the point: 5 turns -3 into "-03.0", and 4 turns 7.5 into
    // "07.5".
    std::snprintf(text, sizeof text, "%0*.1fdB", dB < 0 ? 5 : 4, dB);
    return QString::fromLatin1(text);
}

AUBase::AUBase()
    : QObject(nullptr)
    , m_parameterNames{{kParameterId_OnOff, QStringLiteral("On/Off")},
                       {kParameterId_Strength, QStringLiteral("Strength")},
                       {kParameterId_OutGain, QStringLiteral("Output gain")},
                       {kParameterId_Low, QStringLiteral("Low")},
                       {kParameterId_Mid, QStringLiteral("Mid")},
                       {kParameterId_High, QStringLiteral("High")}}
{
    // propertyChanged reaches the user-interface thread queued, which needs the
    // typedef's name registered.
    static const int registered = qRegisterMetaType<AudioUnitPropertyID>("AudioUnitPropertyID");
    Q_UNUSED(registered);
}

AUBase::~AUBase() = default;

bool AUBase::ensureParameter(int id, float& current)
{
    if (id >= 0 && id < kFixedParameterCount) {
        FixedParameter& slot = m_fixedParameters[id];
        current = slot.value.load(std::memory_order_relaxed);
        // The exchange marks the slot and reports its earlier state in one atomic step, so if two
        // threads meet a new id together, just one of them is told it is new.
        return slot.exists.exchange(true, std::memory_order_relaxed);
    }
    std::lock_guard<std::mutex> lock(m_otherParametersMutex);
    // emplace leaves an existing entry alone, so the 0 reaches new ids only.
    const auto [it, inserted] = m_otherParameters.emplace(id, 0.0f);
    current = it->second;
    return !inserted;
}

void AUBase::storeParameter(int id, float value)
{
    if (id >= 0 && id < kFixedParameterCount) {
        m_fixedParameters[id].value.store(value, std::memory_order_relaxed);
        return;
    }
    std::lock_guard<std::mutex> lock(m_otherParametersMutex);
    m_otherParameters[id] = value;
}

float AUBase::GetParameter(int id)
{
    float value = 0.0f;
    // Reading an id also creates it. A unit that reads a parameter before setting it itself thus
    // loses the undo-free first set that SetParameter grants.
    ensureParameter(id, value);
    return value;
}

QString AUBase::undoLabel(int id) const
{
    const auto it = m_parameterNames.find(id);
    // Ids without a name, such as kParameterId_Sample, get a label ending in "value change".
    const QString name = it == m_parameterNames.end() ? QStringLiteral("value") : it->second;
    return m_effectName + QLatin1Char(' ') + name + QStringLiteral(" change");
}

void AUBase::SetParameter(int id, float value, void* sender)
{
    float old = 0.0f;
    // A new id starts at 0, so a first set to 0 ends at the comparison below: no signal is sent,
    // but the id exists from then on.
    const bool existed = ensureParameter(id, old);

    // An ordered comparison, so a NaN always counts as a change.
    if (value == old)
        return;

    // On the unit's own first set, `old` is merely the 0 just created, not a value worth returning
    // to. Its later sets are recorded like those of any other non-null sender; a null sender
    // records nothing.
    const bool createdByUnitItself = !existed && sender == this;
    if (sender != nullptr && !createdByUnitItself) {
        std::vector<char> state(sizeof(qint32) + sizeof(float));
        const qint32 id32 = id;
        std::memcpy(state.data(), &id32, sizeof id32);
        std::memcpy(state.data() + sizeof id32, &old, sizeof old);
        UndoManager::getInstance().addToStack(this, undoLabel(id), state, UndoManager::NewAction);
    }

    // Stored before the signal, so a directly connected slot that calls GetParameter sees the new
    // value.
    storeParameter(id, value);

    // A null sender still signals, which is how views learn of an undo.
    if (sender != this)
        Q_EMIT parameterChanged(id, value, sender);
}

void AUBase::setState(std::vector<char> state, bool isUndo)
{
    qint32 id = 0;
    float saved = 0.0f;
    // Checked before anything is pushed, so a state that is too short changes neither the
    // parameter nor the history.
    if (state.size() < sizeof id + sizeof saved)
        return;
    std::memcpy(&id, state.data(), sizeof id);
    std::memcpy(&saved, state.data() + sizeof id, sizeof saved);

    // Example: Strength goes from 80 to 60, so the entry holds 80. Undoing reads the current 60,
    // pushes it for redo in the same bytes, then sets 80.
    const float current = GetParameter(id);
    std::memcpy(state.data() + sizeof id, &current, sizeof current);
    UndoManager::getInstance().addToStack(this, undoLabel(id), state,
                                          isUndo ? UndoManager::PushRedo : UndoManager::PushUndo);
    // The null sender keeps this from adding a user entry on top of the one just pushed.
    SetParameter(id, saved, nullptr);
}

int AUBase::GetPropertyInfo(AudioUnitPropertyID id, unsigned long scope, unsigned long,
                            unsigned int& size, unsigned char& writable)
{
    // The result is 0 in every case, and another scope or an unknown id leaves `size` and
    // `writable` untouched, so callers must set both beforehand.
    if (scope != 0)
        return 0;
    switch (id) {
    case kPropertyId_CreateView:
        size = sizeof(void*);
        writable = 0;
        break;
    case kPropertyId_OnOffEnabled:
    case kPropertyId_ControlsEnabled:
    case kPropertyId_OfflineRender:
        size = 1;
        writable = 1;
        break;
    default:
        break;
    }
    return 0;
}

int AUBase::GetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long, void* data)
{
    if (scope != 0 || data == nullptr)
        return 0;
    switch (id) {
    case kPropertyId_CreateView: {
        QWidget* view = ViewFactory::create(this);
        // `data` must have room for a pointer here, but for a single byte with the flags below.
        // Copying the bytes puts no alignment demand on the caller's buffer.
        std::memcpy(data, &view, sizeof view);
        break;
    }
    case kPropertyId_OnOffEnabled:
        *static_cast<unsigned char*>(data) = m_onOffEnabled.load() ? 1 : 0;
        break;
    case kPropertyId_ControlsEnabled:
        *static_cast<unsigned char*>(data) = m_controlsEnabled.load() ? 1 : 0;
        break;
    case kPropertyId_OfflineRender:
        *static_cast<unsigned char*>(data) = m_offlineRender.load() ? 1 : 0;
        break;
    default:
        break;
    }
    return 0;
}

int AUBase::SetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long, const void* data,
                        unsigned int size)
{
    if (scope == 0 && data != nullptr && size >= 1) {
        // Only the first byte counts, and any nonzero value means true.
        const bool flag = *static_cast<const unsigned char*>(data) != 0;
        if (id == kPropertyId_OnOffEnabled)
            m_onOffEnabled.store(flag);
        else if (id == kPropertyId_ControlsEnabled)
            m_controlsEnabled.store(flag);
        else if (id == kPropertyId_OfflineRender)
            m_offlineRender.store(flag);
    }
    // Sent whatever happened above, even for a null `data` or an id that is not stored here.
    Q_EMIT propertyChanged(id);
    return 0;
}
