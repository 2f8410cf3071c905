/*
 * Adapts a NeuralRemover to the AUBase interface. Property calls are offered to the remover first
 * and reach AUBase when it declines them, while initialising, rendering and latency go to the
 * remover alone.
 */
#include "NeuralRemoverUnit.h"

#include "NeuralDefaults.h"

// The remover receives a reference to this unit before the constructor body runs, so during its
// own construction the effect name and the neural defaults are not yet set.
NeuralRemoverUnit::NeuralRemoverUnit(const QString& effectName, const QString& network, StrengthRule rule)
    : m_remover(*this, network, rule)
{
    m_effectName = effectName;
    setNeuralDefaults(*this);
}

NeuralRemoverUnit::~NeuralRemoverUnit() = default;

int NeuralRemoverUnit::Initialize(QAudioFormat format)
{
    return m_remover.Initialize(format);
}

int NeuralRemoverUnit::GetPropertyInfo(AudioUnitPropertyID id, unsigned long scope, unsigned long element,
                                       unsigned int& size, unsigned char& writable)
{
    // The element is not passed on, so the remover cannot tell elements apart; true means it has
    // handled the id, and 0 reports success.
    if (m_remover.propertyInfo(id, scope, size, writable))
        return 0;
    return AUBase::GetPropertyInfo(id, scope, element, size, writable);
}

int NeuralRemoverUnit::GetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, void* data)
{
    if (m_remover.getProperty(id, scope, data))
        return 0;
    return AUBase::GetProperty(id, scope, element, data);
}

int NeuralRemoverUnit::SetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element,
                                   const void* data, unsigned int size)
{
    if (m_remover.setProperty(id, scope, data, size))
        return 0;
    return AUBase::SetProperty(id, scope, element, data, size);
}

int NeuralRemoverUnit::Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out,
                              const AudioTimeStamp&, unsigned int frames)
{
    return m_remover.Render(in, out, frames);
}

double NeuralRemoverUnit::GetLatency()
{
    return m_remover.GetLatency();
}

// Goes through the virtual GetLatency, so an override of that would change the tail too.
double NeuralRemoverUnit::GetTailTime()
{
    return GetLatency();
}

void NeuralRemoverUnit::resetData() {}

// The same value as GetLatency, but callable on a const unit.
double NeuralRemoverUnit::getLatency() const
{
    return m_remover.GetLatency();
}

std::uint64_t NeuralRemoverUnit::getLatencyInFrames() const
{
    return m_remover.latencyFrames();
}
