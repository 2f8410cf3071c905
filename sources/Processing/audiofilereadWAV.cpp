/*
 * Parses a RIFF/WAVE file by walking its chunks, then serves its samples as whole interleaved
 * frames. A successful open fills in the format, the frame count and the data offset, which
 * setPostition and readData rely on; any refusal clears format and length and closes the file.
 * Positions are counted in frames, and the size of a frame in the file can differ from its size as
 * delivered, because 24-bit samples are widened. The read position and the file's own offset move
 * together.
 */
#include "audiofilereadWAV.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {
void logMessage(const QString& text)
{
    qDebug().noquote() << text;
}
} // namespace

AudioFileReadWAV::AudioFileReadWAV(QObject* parent)
    : IAudioFileRead(parent)
{
}

// The shared exit for a header that open rejects. It returns false so that open can end with
// "return refuse()", and it drops a half-built format, leaving length 0 so that readData has
// nothing to deliver.
bool AudioFileReadWAV::refuse()
{
    m_format = QAudioFormat();
    m_length = 0;
    m_file.close();
    return false;
}

// Measures a frame as stored, not as delivered. For 24-bit stereo m_format says 32 bits, or 8
// bytes a frame, while the file holds 6; seeking and reading must use the 6.
unsigned AudioFileReadWAV::fileBytesPerFrame() const
{
    const unsigned bits = m_widened24 ? 24u : static_cast<unsigned>(m_format.sampleSize());
    return bits * static_cast<unsigned>(m_format.channelCount()) / 8;
}

bool AudioFileReadWAV::open(const QString& path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    const qint64 fileSize = m_file.size();

    bool riffSeen = false;
    bool waveSeen = false;
    bool dataSeen = false;
    bool dataCut = false;
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    m_widened24 = false;

    // Each pass reads one four-character id and handles what it names. The loop ends normally when
    // no full id is left, so chunks after the samples are visited too and "fmt " may stand on
    // either side of "data".
    for (;;) {
        char id[4];
        if (m_file.read(id, 4) != 4)
            break;
        const QByteArray chunk(id, 4);
        if (chunk != "RIFF" && !riffSeen) {
            logMessage(QStringLiteral("Missed RIFF header"));
            return refuse();
        }
        if (riffSeen && !waveSeen && chunk != "WAVE") {
            logMessage(QStringLiteral("Missed WAVE header"));
            return refuse();
        }
        // WAVE is a bare form type without a size field. Reading a size after it would swallow the
        // id of the next chunk.
        if (chunk == "WAVE") {
            waveSeen = true;
            continue;
        }
        uchar sizeBytes[4];
        if (m_file.read(reinterpret_cast<char*>(sizeBytes), 4) != 4) {
            logMessage(QStringLiteral("Unexpected EOF"));
            return refuse();
        }
        const uint32_t size = qFromLittleEndian<quint32>(sizeBytes);
        // The offsets are 64-bit, so adding a chunk size near the 32-bit limit cannot wrap. A
        // 5-byte chunk moves the walk on by 6.
        const qint64 start = m_file.pos();
        // RIFF pads every odd-sized chunk with one byte.
        const qint64 next = start + size + (size & 1);

        if (chunk == "RIFF") {
            // The RIFF size counts what follows its own id and size field, hence the 8: a file of
            // 1068 bytes must state 1060.
            if (static_cast<qint64>(size) != fileSize - 8) {
                logMessage(QStringLiteral("Infalid RIFF header size"));
                return refuse();
            }
            riffSeen = true;
            // No seek here: the RIFF chunk encloses all the others, so the walk carries on inside
            // it.
            continue;
        }
        if (chunk == "fmt ") {
            // Zero-filled, so a short 16-byte format chunk leaves the extension fields at 0. Bytes
            // past 40 are ignored and skipped by the seek below.
            uchar body[40] = {};
            const qint64 wanted = std::min<qint64>(size, 40);
            if (m_file.read(reinterpret_cast<char*>(body), wanted) != wanted) {
                logMessage(QStringLiteral("Unexpected EOF"));
                return refuse();
            }
            tag = qFromLittleEndian<quint16>(body);
            channels = qFromLittleEndian<quint16>(body + 2);
            rate = qFromLittleEndian<quint32>(body + 4);
            bits = qFromLittleEndian<quint16>(body + 14);
            // The extensible tag only announces that the real format stands further on, so it is
            // replaced before the check for PCM or float.
            if (tag == 0xFFFE)
                tag = qFromLittleEndian<quint16>(body + 24); // first word of the sub-format
        } else if (chunk == "data") {
            dataSeen = true;
            m_dataOffset = start;
            // A header that promises more than the file holds (an interrupted
            // recording, a streamed header) is cut to what is there.
            dataCut = static_cast<qint64>(size) > fileSize - start;
            m_dataSize = dataCut ? static_cast<uint32_t>(fileSize - start) : size;
        } else {
            logMessage(QStringLiteral("Unrecognized header ") + QString::fromLatin1(chunk));
        }
        // The target is limited to the file's end. After a data chunk that was cut, the next id
        // read then finds nothing and the loop finishes.
        if (!m_file.seek(std::min(next, fileSize)))
            break;
    }

    if (!dataSeen) {
        logMessage(QStringLiteral("DATA chunk not found"));
        return refuse();
    }
    // 1 is integer PCM and 3 is IEEE float. The tag is still 0 when no "fmt " chunk was found, so
    // that case is refused here as well.
    if (tag != 1 && tag != 3) {
        logMessage(QStringLiteral("Unrecognized format %1").arg(tag));
        return refuse();
    }
    m_format = QAudioFormat();
    m_format.setCodec(QStringLiteral("audio/pcm"));
    m_format.setSampleRate(static_cast<int>(rate));
    m_format.setByteOrder(QAudioFormat::LittleEndian);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        logMessage(QStringLiteral("Unsupported bit depth %1").arg(bits));
        return refuse();
    }
    if (channels == 0) {
        logMessage(QStringLiteral("Unsupported channel count %1").arg(channels));
        return refuse();
    }
    m_widened24 = bits == 24;
    m_format.setSampleSize(bits == 24 ? 32 : bits);
    if (bits == 8)
        m_format.setSampleType(QAudioFormat::UnSignedInt);
    else if (bits == 32 && tag == 3)
        m_format.setSampleType(QAudioFormat::Float);
    else
        m_format.setSampleType(QAudioFormat::SignedInt);
    m_format.setChannelCount(channels);

    const uint64_t frameBytes = static_cast<uint64_t>(bits) * channels / 8;
    // 1000 data bytes of 16-bit stereo give 8000 / 32 = 250 frames. If a cut leaves 1003 bytes,
    // the length is still 250 and the data size is trimmed to 1000.
    m_length = static_cast<uint64_t>(m_dataSize) * 8 / (static_cast<uint64_t>(bits) * channels);
    if (m_length * frameBytes != m_dataSize) {
        if (!dataCut) {
            logMessage(QStringLiteral("Inconsistent data chunk size"));
            return refuse();
        }
        m_dataSize = static_cast<uint32_t>(m_length * frameBytes); // the cut ends inside a frame
    }
    m_position = 0;
    if (!m_file.seek(m_dataOffset))
        return refuse();
    return true;
}

void AudioFileReadWAV::close()
{
    m_file.close();
}

bool AudioFileReadWAV::setPostition(unsigned long long frame)
{
    // The position just past the last frame is accepted; a read from there returns 0.
    if (frame > m_length)
        return false;
    m_position = frame;
    m_file.seek(m_dataOffset + static_cast<qint64>(frame * fileBytesPerFrame()));
    return true;
}

// Returns the number of frames delivered, which may be less than requested. The buffer only grows
// and is never shrunk to fit, so the caller must go by the return value and not by out.size().
unsigned AudioFileReadWAV::readData(QByteArray& out, unsigned frames)
{
    if (m_position >= m_length || !m_file.isOpen())
        return 0;
    // The minimum is taken in 64 bits, before narrowing; it cannot exceed the requested count.
    const auto count = static_cast<unsigned>(std::min<unsigned long long>(frames, m_length - m_position));
    const unsigned fileFrame = fileBytesPerFrame();
    const qint64 fileBytes = static_cast<qint64>(count) * fileFrame;
    if (m_scratch.size() < fileBytes)
        m_scratch.resize(static_cast<int>(fileBytes));
    const qint64 got = m_file.read(m_scratch.data(), fileBytes);
    if (got <= 0)
        return 0;
    // A file that ends early delivers the whole frames it still has.
    const unsigned delivered = static_cast<unsigned>(got / fileFrame);
    if (delivered == 0)
        return 0;

    const int outBytes = static_cast<int>(delivered * static_cast<unsigned>(m_format.sampleSize())
                                          * static_cast<unsigned>(m_format.channelCount()) / 8);
    if (out.size() < outBytes)
        out.resize(outBytes);
    if (!m_widened24) {
        std::memcpy(out.data(), m_scratch.constData(), static_cast<size_t>(outBytes));
    } else {
        const auto* in = reinterpret_cast<const uchar*>(m_scratch.constData());
        auto* dst = reinterpret_cast<uchar*>(out.data());
        const unsigned samples = delivered * static_cast<unsigned>(m_format.channelCount());
        for (unsigned i = 0; i < samples; ++i) {
            // The three stored bytes become the upper three of a little-endian 32-bit sample,
            // which keeps the sign and scales the value by 256. Stored bytes 56 34 12 turn into 00
            // 56 34 12, that is 0x12345600.
            dst[4 * i] = 0;
            dst[4 * i + 1] = in[3 * i];
            dst[4 * i + 2] = in[3 * i + 1];
            dst[4 * i + 3] = in[3 * i + 2];
        }
    }
    m_position += delivered;
    return delivered;
}
