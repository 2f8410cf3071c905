/*
 * Writes a WAV file by putting down a provisional header, appending samples and rewriting the
 * header once the final size is known. The order is open, setAudioFormat, any number of appenData
 * calls, then close. The format chunk built by setAudioFormat also supplies the frame size for
 * appending and for the position, and the running byte count feeds both the header sizes and the
 * size limit.
 */
#include "audiofilewriteWAV.h"

#include <QtEndian>

#include <cassert>
#include <limits>

namespace {
// 12 bytes for RIFF, its size and WAVE, 8 + 40 for the format chunk, and 8 for the data chunk's id
// and size.
constexpr int kHeaderSize = 68;
}

AudioFileWriteWAV::AudioFileWriteWAV(QObject* parent)
    : IAudioFileWrite(parent)
{
}

AudioFileWriteWAV::~AudioFileWriteWAV()
{
    if (m_file.isOpen())
        close();
}

bool AudioFileWriteWAV::open(const QString& path)
{
    m_file.setFileName(path);
    m_bytesWritten = 0;
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

// Read back from the prepared format chunk, so it is 0 until setAudioFormat has succeeded;
// position guards its division against that.
unsigned AudioFileWriteWAV::blockAlign() const
{
    return qFromLittleEndian<quint16>(m_formatChunk.data() + 12);
}

unsigned long long AudioFileWriteWAV::position() const
{
    const unsigned align = blockAlign();
    return align == 0 ? 0 : m_bytesWritten / align;
}

// Needs an open file, because it ends by writing the header. That also leaves the file position at
// byte 68, where the first samples belong, so it has to precede the first appenData.
bool AudioFileWriteWAV::setAudioFormat(const QAudioFormat& format)
{
    // A format without channels or whole-byte samples cannot be described.
    if (format.channelCount() <= 0 || format.sampleSize() <= 0 || format.sampleSize() % 8 != 0
        || format.sampleRate() <= 0)
        return false;
    m_format = format;
    const auto bits = static_cast<quint16>(format.sampleSize());
    const auto channels = static_cast<quint16>(format.channelCount());
    const auto align = static_cast<quint16>(bits * channels / 8);
    // Only float samples are IEEE float; 32-bit integers are plain PCM.
    const quint16 tag = format.sampleType() == QAudioFormat::Float ? 3 : 1;
    m_formatChunk.fill(0);
    qToLittleEndian<quint16>(tag, m_formatChunk.data());
    qToLittleEndian<quint16>(channels, m_formatChunk.data() + 2);
    qToLittleEndian<quint32>(static_cast<quint32>(format.sampleRate()), m_formatChunk.data() + 4);
    // Bytes per second: 16-bit stereo at 48000 Hz has a block of 4 bytes and gives 192000.
    qToLittleEndian<quint32>(static_cast<quint32>(align) * static_cast<quint32>(format.sampleRate()),
                             m_formatChunk.data() + 8);
    qToLittleEndian<quint16>(align, m_formatChunk.data() + 12);
    qToLittleEndian<quint16>(bits, m_formatChunk.data() + 14);
    return writeHeader();
}

bool AudioFileWriteWAV::appenData(QByteArray data, unsigned frames)
{
    // The frame count decides how much is written; bytes in data beyond it are ignored.
    const qint64 bytes = static_cast<qint64>(frames) * blockAlign();
    assert(data.size() >= bytes);
    // The sizes in the header are 32-bit: refuse what they could not count.
    if (bytes > static_cast<qint64>(std::numeric_limits<uint32_t>::max()) - kHeaderSize - 1 - m_bytesWritten)
        return false;
    const qint64 written = m_file.write(data.constData(), bytes);
    if (written <= 0)
        return bytes == 0;
    // A partial write is counted before failure is reported, so the header written on close
    // matches the bytes that reached the file.
    m_bytesWritten += static_cast<uint32_t>(written);
    return written == bytes;
}

bool AudioFileWriteWAV::writeHeader()
{
    if (!m_file.isOpen())
        return false;
    // RIFF pads an odd-sized chunk with one byte, counted in the RIFF size.
    const uint32_t pad = m_bytesWritten & 1;
    uchar header[kHeaderSize] = {};
    memcpy(header, "RIFF", 4);
    // 60 is the header without the 8 bytes of the RIFF id and size. With 5 data bytes the size is
    // 5 + 1 + 60 = 66, and the padded file is 74 bytes long.
    qToLittleEndian<quint32>(m_bytesWritten + pad + 60, header + 4);
    memcpy(header + 8, "WAVE", 4);
    memcpy(header + 12, "fmt ", 4);
    qToLittleEndian<quint32>(40, header + 16);
    memcpy(header + 20, m_formatChunk.data(), m_formatChunk.size());
    memcpy(header + 60, "data", 4);
    qToLittleEndian<quint32>(m_bytesWritten, header + 64);
    if (!m_file.seek(0))
        return false;
    return m_file.write(reinterpret_cast<const char*>(header), kHeaderSize) == kHeaderSize;
}

void AudioFileWriteWAV::close()
{
    if (!m_file.isOpen())
        return;
    // The pad byte goes in ahead of the header rewrite and is not added to the byte count;
    // writeHeader works it out again from the odd size.
    if (m_bytesWritten & 1) {
        m_file.seek(kHeaderSize + static_cast<qint64>(m_bytesWritten));
        m_file.write("\0", 1);
    }
    writeHeader();
    m_file.close();
}
