#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

// One entry of a hand-built archive. Every field left unset is written true to
// the content; a set one is written in place of it, to damage the archive.
struct ZipEntry
{
    ZipEntry(QByteArray name, QByteArray content, quint16 method = 8)
        : name(std::move(name)), content(std::move(content)), method(method)
    {
    }

    QByteArray name; // UTF-8
    QByteArray content;
    quint16 method; // 0 stored, 8 deflated; any other is written as stored bytes
    std::optional<quint32> crc;
    std::optional<quint32> uncompressedSize;
    std::optional<quint32> compressedSize;
    std::optional<QByteArray> payload; // the bytes that follow the local header
};

// A whole ZIP archive of the entries, in their order.
QByteArray buildZip(const std::vector<ZipEntry>& entries);
