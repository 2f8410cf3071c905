#include "Frisset.h"

#include "NeuralDefaults.h"

Frisset::Frisset()
    : m_remover(*this, QStringLiteral("frisset"), StrengthRule::SecondPass)
{
    m_effectName = QStringLiteral("Frisset");
    setNeuralDefaults(*this);
}

Frisset::~Frisset() = default;

int Frisset::Initialize(QAudioFormat format)
{
    return m_remover.Initialize(format);
}

int Frisset::GetPropertyInfo(AudioUnitPropertyID id, unsigned long scope, unsigned long element, unsigned int& size,
                             unsigned char& writable)
{
    if (m_remover.propertyInfo(id, scope, size, writable))
        return 0;
    return AUBase::GetPropertyInfo(id, scope, element, size, writable);
}

int Frisset::GetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, void* data)
{
    if (m_remover.getProperty(id, scope, data))
        return 0;
    return AUBase::GetProperty(id, scope, element, data);
}

int Frisset::SetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, const void* data,
                         unsigned int size)
{
    if (m_remover.setProperty(id, scope, data, size))
        return 0;
    return AUBase::SetProperty(id, scope, element, data, size);
}

int Frisset::Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out, const AudioTimeStamp&,
                    unsigned int frames)
{
    return m_remover.Render(in, out, frames);
}

double Frisset::GetLatency()
{
    return m_remover.GetLatency();
}

double Frisset::GetTailTime()
{
    return GetLatency();
}

void Frisset::resetData() {}

double Frisset::getLatency() const
{
    return m_remover.GetLatency();
}

std::uint64_t Frisset::getLatencyInFrames() const
{
    return m_remover.latencyFrames();
}
