#pragma once

#include "iaudiofileread.h"

#include <QFile>

#include <cstdint>

// RIFF/WAVE reader for integer PCM of 8, 16, 24 and 32 bits and 32-bit float.
// 24-bit samples are delivered widened to 32 bits.
class AudioFileReadWAV : public IAudioFileRead
{
    Q_OBJECT

public:
    explicit AudioFileReadWAV(QObject* parent = nullptr);

    bool open(const QString& path) override;
    void close() override;
    unsigned long long position() const override { return m_position; }
    bool setPostition(unsigned long long frame) override;
    unsigned readData(QByteArray& out, unsigned frames) override;

private:
    bool refuse();
    unsigned fileBytesPerFrame() const;

    uint32_t m_dataSize = 0;
    int64_t m_dataOffset = 0;
    QFile m_file;
    unsigned long long m_position = 0;
    QByteArray m_scratch;
    bool m_widened24 = false;
};
