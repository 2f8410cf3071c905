/*
 * Declares the interface that audio file writers implement: every file operation is pure virtual,
 * and the base contributes just the QObject parentage and a format field for subclasses to share.
 */
#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QString>

// A writable audio file: set the format, then append frames.
class IAudioFileWrite : public QObject
{
    Q_OBJECT

public:
    explicit IAudioFileWrite(QObject* parent = nullptr);

    virtual bool open(const QString& path) = 0;
    virtual void close() = 0;
    virtual unsigned long long position() const = 0;
    virtual bool setAudioFormat(const QAudioFormat& format) = 0;
    virtual bool appenData(QByteArray data, unsigned frames) = 0;

protected:
    QAudioFormat m_format;
};
