#include "Zephrin.h"

#include "NeuralDefaults.h"

Zephrin::Zephrin()
    : m_remover(*this, QStringLiteral("zephrin"), StrengthRule::Direct)
{
    m_effectName = QStringLiteral("Zephrin");
    setNeuralDefaults(*this);
}

Zephrin::~Zephrin() = default;

int Zephrin::Initialize(QAudioFormat format)
{
    return m_remover.Initialize(format);
}

int Zephrin::GetPropertyInfo(AudioUnitPropertyID id, unsigned long scope, unsigned long element, unsigned int& size,
                             unsigned char& writable)
{
    if (m_remover.propertyInfo(id, scope, size, writable))
        return 0;
    return AUBase::GetPropertyInfo(id, scope, element, size, writable);
}

int Zephrin::GetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, void* data)
{
    if (m_remover.getProperty(id, scope, data))
        return 0;
    return AUBase::GetProperty(id, scope, element, data);
}

int Zephrin::SetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, const void* data,
                         unsigned int size)
{
    if (m_remover.setProperty(id, scope, data, size))
        return 0;
    return AUBase::SetProperty(id, scope, element, data, size);
}

int Zephrin::Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out, const AudioTimeStamp&,
                    unsigned int frames)
{
    return m_remover.Render(in, out, frames);
}

double Zephrin::GetLatency()
{
    return m_remover.GetLatency();
}

double Zephrin::GetTailTime()
{
    return GetLatency();
}

void Zephrin::resetData() {}

double Zephrin::getLatency() const
{
    return m_remover.GetLatency();
}

std::uint64_t Zephrin::getLatencyInFrames() const
{
    return m_remover.latencyFrames();
}
