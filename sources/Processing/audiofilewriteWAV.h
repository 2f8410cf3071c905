#pragma once

#include "iaudiofilewrite.h"

#include <QFile>

#include <array>
#include <cstdint>

// RIFF/WAVE writer: a 68-byte header, then the samples as handed in. The
// header's sizes are rewritten on close (and on destruction).
class AudioFileWriteWAV : public IAudioFileWrite
{
    Q_OBJECT

public:
    explicit AudioFileWriteWAV(QObject* parent = nullptr);
    ~AudioFileWriteWAV() override;

    bool open(const QString& path) override;
    void close() override;
    unsigned long long position() const override;
    bool setAudioFormat(const QAudioFormat& format) override;
    bool appenData(QByteArray data, unsigned frames) override;

private:
    bool writeHeader();
    unsigned blockAlign() const;

    uint32_t m_bytesWritten = 0;
    QFile m_file;
    std::array<uchar, 40> m_formatChunk{};
};
