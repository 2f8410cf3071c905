/*
 * Writes a ZIP archive into memory in one pass over the entries. Each entry's local header, name
 * and bytes go straight to the archive, while its central record collects in a second buffer that
 * is appended after the last entry, ahead of the end record. One set of recorded values feeds both
 * headers, so a value overridden in an entry appears in both alike. Offsets are read from the
 * archive's size, so they must be taken before the append they point at.
 */
#include "zipbuilder.h"

#include <QtEndian>

#include <zlib.h>

#include <stdexcept>

namespace {

void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// Raw deflate, as ZIP stores it: no zlib header or trailer.
QByteArray deflateRaw(const QByteArray& content)
{
    z_stream stream{};
    // The negative window size is what makes zlib leave out its header and trailer.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Room for the worst case, so that one Z_FINISH call can take all input and end the stream.
    QByteArray out(static_cast<int>(deflateBound(&stream, static_cast<uLong>(content.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.constData()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    // Released before the status check, so the throw below leaks nothing.
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.truncate(static_cast<int>(stream.total_out));
    return out;
}

// What the headers claim, which need not match the bytes written.
struct Recorded
{
    quint16 method;
    quint32 crc;
    quint32 compressedSize;
    quint32 uncompressedSize;
};

// The fields the local and the central header share, from the version needed on.
void putCommon(QByteArray& out, const ZipEntry& entry, const Recorded& recorded)
{
    put16(out, 20);     // version needed
    put16(out, 0x0800); // names in UTF-8
    put16(out, recorded.method);
    put16(out, 0);      // time
    put16(out, 0x21);   // date: 1980-01-01
    put32(out, recorded.crc);
    put32(out, recorded.compressedSize);
    put32(out, recorded.uncompressedSize);
    put16(out, static_cast<quint16>(entry.name.size()));
    put16(out, 0);      // extra field
}

} // namespace

QByteArray buildZip(const std::vector<ZipEntry>& entries)
{
    QByteArray archive;
    QByteArray directory;
    for (const ZipEntry& entry : entries) {
        // A replaced payload also changes the default compressed size, but the CRC and the
        // uncompressed size still come from the content.
        const QByteArray payload = entry.payload
            ? *entry.payload
            : (entry.method == 8 ? deflateRaw(entry.content) : entry.content);
        const auto realCrc = static_cast<quint32>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.content.constData()),
                  static_cast<uInt>(entry.content.size())));
        const Recorded recorded{entry.method, entry.crc.value_or(realCrc),
                                entry.compressedSize.value_or(static_cast<quint32>(payload.size())),
                                entry.uncompressedSize.value_or(static_cast<quint32>(entry.content.size()))};
        // A local header takes 30 bytes, so after a first entry named "a" with 5 payload bytes the
        // second starts at 36.
        const auto offset = static_cast<quint32>(archive.size());

        put32(archive, 0x04034b50);
        putCommon(archive, entry, recorded);
        archive.append(entry.name);
        archive.append(payload);

        put32(directory, 0x02014b50);
        put16(directory, 0x031e); // made by: Unix, 3.0
        putCommon(directory, entry, recorded);
        put16(directory, 0);      // comment
        put16(directory, 0);      // disk
        put16(directory, 0);      // internal attributes
        // The Unix mode, a regular file with rw-r--r--, sits in the upper 16 bits.
        put32(directory, 0100644u << 16);
        put32(directory, offset);
        directory.append(entry.name);
    }
    const auto directoryOffset = static_cast<quint32>(archive.size());
    archive.append(directory);
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<quint16>(entries.size()));
    put16(archive, static_cast<quint16>(entries.size()));
    put32(archive, static_cast<quint32>(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, 0);
    return archive;
}
