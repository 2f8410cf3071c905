#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// What the three preset formats share: their little-endian fields, their
// error texts, and reading and writing the files themselves.
class PresetFile
{
public:
    // A file larger than this is not read at all: no preset comes near it,
    // and reading it whole could exhaust memory.
    static constexpr std::int64_t kMaximumFileSize = 64 * 1024 * 1024;

    static void appendInt32(QByteArray& bytes, std::int32_t value);
    static void appendUInt32(QByteArray& bytes, std::uint32_t value);
    static void appendFloat(QByteArray& bytes, float value);
    // Each reads 4 bytes at `offset`, which the caller has checked lie inside `bytes`.
    static std::int32_t readInt32(const QByteArray& bytes, int offset);
    static std::uint32_t readUInt32(const QByteArray& bytes, int offset);
    static float readFloat(const QByteArray& bytes, int offset);

    // "Could not load preset.\n\nUnsupported preset version."
    static QString versionError();
    // A value that is not finite or lies outside the parameter's limits.
    static QString rangeError();
    // "Could not apply noise model.\n\nThe preset data is corrupted."
    static QString modelError();

    // `name` with `extension` appended unless it already ends with it (case-sensitive).
    static QString withExtension(const QString& name, const QString& extension);
    // Writes through a temporary file that replaces `path` only when every
    // byte has been written; on any failure the old file stays as it was.
    static bool write(const QString& path, const QByteArray& bytes);
    // The whole file; false when it cannot be opened or read, or is larger
    // than kMaximumFileSize. Only a regular file is read: for anything else
    // (a pipe, a socket, a device) `refusal` is set to notAFileError().
    static bool read(const QString& path, QByteArray& bytes, QString& refusal);
    // "Could not load preset.\n\nThe chosen path is not a regular file."
    static QString notAFileError();
};
