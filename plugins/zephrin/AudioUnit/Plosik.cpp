#include "Plosik.h"

#include "NeuralDefaults.h"

Plosik::Plosik()
    : m_remover(*this, QStringLiteral("plosik"), StrengthRule::SecondPassScaled)
{
    m_effectName = QStringLiteral("Plosik");
    setNeuralDefaults(*this);
}

Plosik::~Plosik() = default;

int Plosik::Initialize(QAudioFormat format)
{
    return m_remover.Initialize(format);
}

int Plosik::GetPropertyInfo(AudioUnitPropertyID id, unsigned long scope, unsigned long element, unsigned int& size,
                             unsigned char& writable)
{
    if (m_remover.propertyInfo(id, scope, size, writable))
        return 0;
    return AUBase::GetPropertyInfo(id, scope, element, size, writable);
}

int Plosik::GetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, void* data)
{
    if (m_remover.getProperty(id, scope, data))
        return 0;
    return AUBase::GetProperty(id, scope, element, data);
}

int Plosik::SetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, const void* data,
                         unsigned int size)
{
    if (m_remover.setProperty(id, scope, data, size))
        return 0;
    return AUBase::SetProperty(id, scope, element, data, size);
}

int Plosik::Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out, const AudioTimeStamp&,
                    unsigned int frames)
{
    return m_remover.Render(in, out, frames);
}

double Plosik::GetLatency()
{
    return m_remover.GetLatency();
}

double Plosik::GetTailTime()
{
    return GetLatency();
}

void Plosik::resetData() {}

double Plosik::getLatency() const
{
    return m_remover.GetLatency();
}

std::uint64_t Plosik::getLatencyInFrames() const
{
    return m_remover.latencyFrames();
}
