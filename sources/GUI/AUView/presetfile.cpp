#include "presetfile.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void PresetFile::appendUInt32(QByteArray& bytes, std::uint32_t value)
{
    char field[4];
    qToLittleEndian<quint32>(value, field);
    bytes.append(field, sizeof field);
}

void PresetFile::appendInt32(QByteArray& bytes, std::int32_t value)
{
    // The cast wraps modulo 2^32, so -1 is stored as four FF bytes and readInt32 gives -1 back.
    appendUInt32(bytes, std::uint32_t(value));
}

void PresetFile::appendFloat(QByteArray& bytes, float value)
{
    std::uint32_t bits;
    // Copies the bit pattern, not the number: 1.0f has the bits 3F800000 and is stored as 00 00 80
    // 3F.
    std::memcpy(&bits, &value, sizeof bits);
    appendUInt32(bytes, bits);
}

std::uint32_t PresetFile::readUInt32(const QByteArray& bytes, int offset)
{
    // Widened to 64 bits because offset + 4 could overflow an int. With NDEBUG defined the check
    // is gone.
    assert(offset >= 0 && std::int64_t(offset) + 4 <= bytes.size());
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

std::int32_t PresetFile::readInt32(const QByteArray& bytes, int offset)
{
    return std::int32_t(readUInt32(bytes, offset));
}

float PresetFile::readFloat(const QByteArray& bytes, int offset)
{
    const std::uint32_t bits = readUInt32(bytes, offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QString PresetFile::versionError()
{
    return QStringLiteral("Could not load preset.\n\nUnsupported preset version.");
}

QString PresetFile::rangeError()
{
    return QStringLiteral("Could not load preset.\n\nThe preset holds a value out of range.");
}

QString PresetFile::notAFileError()
{
    return QStringLiteral("Could not load preset.\n\nThe chosen path is not a regular file.");
}

QString PresetFile::modelError()
{
    return QStringLiteral("Could not apply noise model.\n\nThe preset data is corrupted.");
}

QString PresetFile::withExtension(const QString& name, const QString& extension)
{
    return name.endsWith(extension, Qt::CaseSensitive) ? name : name + extension;
}

bool PresetFile::write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Unbuffered: a short write (full disk) then shows in write's count,
    // whereas the flush of a buffered write inside commit() lets it pass.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(bytes) != bytes.size() || file.size() != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool PresetFile::read(const QString& path, QByteArray& bytes, QString& refusal)
{
    // Opened without waiting (a pipe would wait for a writer) and judged by
    // what was opened, so nothing can be swapped in between.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENXIO) // a socket, or a device without a driver
            refusal = notAFileError();
        return false;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        refusal = notAFileError();
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // One byte past the bound tells an oversized file apart.
    QByteArray data = file.read(kMaximumFileSize + 1);
    if (file.error() != QFileDevice::NoError || data.size() > kMaximumFileSize)
        return false;
    bytes = std::move(data);
    return true;
}
