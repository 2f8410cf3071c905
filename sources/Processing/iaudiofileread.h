#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QString>

// A readable audio file: its stream format, its length in frames and
// frame-accurate reading.
class IAudioFileRead : public QObject
{
    Q_OBJECT

public:
    explicit IAudioFileRead(QObject* parent = nullptr);

    virtual bool open(const QString& path) = 0;
    virtual void close() = 0;
    virtual unsigned long long duration() { return m_length; }
    virtual unsigned long long position() const = 0;
    virtual QAudioFormat audioFormat() { return m_format; }
    virtual bool setPostition(unsigned long long frame) = 0;
    // Reads up to `frames` frames into `out` (grown, never shrunk); returns the frames delivered.
    virtual unsigned readData(QByteArray& out, unsigned frames) = 0;

protected:
    QAudioFormat m_format;
    unsigned long long m_length = 0;
};
