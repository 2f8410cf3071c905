#include "unzipper.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <type_traits>
#include <vector>

static_assert(std::is_same_v<unzFile, void*>, "the archive handle is held as void*");

namespace {

constexpr quint64 kChunkSize = 262144;

// Only plain relative paths below the folder: no way up, no root, no drive and
// no other separator than '/'.
bool isSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    return std::none_of(parts.cbegin(), parts.cend(), [](const QString& part) {
        return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
    });
}

// The first symbolic link met on the way from folder to its entry, or an empty
// text. A link could carry the write out of the folder.
QString symLinkOnPath(const QString& folder, const QString& entryName)
{
    QString path = folder;
    for (const QString& part : entryName.split(QLatin1Char('/'))) {
        path += QLatin1Char('/') + part;
        if (QFileInfo(path).isSymLink())
            return path;
    }
    return {};
}

} // namespace

void Unzipper::ZipCloser::operator()(void* zip) const
{
    unzClose(zip);
}

Unzipper::Unzipper(QObject* parent)
    : QObject(parent)
{
}

Unzipper::~Unzipper() = default;

bool Unzipper::open(const QString& archivePath, QString& error)
{
    close();
    m_zip.reset(unzOpen64(archivePath.toUtf8().constData()));
    if (!m_zip) {
        error = QStringLiteral("Error code 1.");
        return false;
    }
    return true;
}

void Unzipper::close()
{
    m_zip.reset();
}

bool Unzipper::unzip(const QString& entryName, const QString& folder, QString& error)
{
    unzFile zip = m_zip.get();
    if (!zip) {
        error = QStringLiteral("Error code 2.");
        return false;
    }
    if (!isSafeEntryName(entryName)) {
        error = QStringLiteral("Refused the unsafe entry name \"%1\".").arg(entryName);
        return false;
    }

    int status = unzLocateFile(zip, entryName.toUtf8().constData(), 0);
    if (status != UNZ_OK) {
        error = QStringLiteral("Error code 3 (%1).").arg(status);
        return false;
    }
    unz_file_info64 info{};
    status = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (status != UNZ_OK) {
        error = QStringLiteral("Cannot read the information of the entry %1 (%2).")
                    .arg(entryName)
                    .arg(status);
        return false;
    }
    status = unzOpenCurrentFile(zip);
    if (status != UNZ_OK) {
        error = QStringLiteral("Error code 4 (%1).").arg(status);
        return false;
    }

    const auto fail = [&](const QString& reason) {
        error = reason;
        unzCloseCurrentFile(zip);
        return false;
    };

    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("The directory %1 is not accessible.").arg(folder));
    const QString link = symLinkOnPath(folder, entryName);
    if (!link.isEmpty())
        return fail(QStringLiteral("Refused to write through the symbolic link %1.").arg(link));

    // Written beside the target and renamed over it only when whole; dropped
    // unless committed.
    const QString path = folder + QLatin1Char('/') + entryName;
    QSaveFile file(path);
    // Unbuffered: a failing write shows at the write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("Failed to create %1 (%2).").arg(path, file.errorString()));

    std::vector<char> buffer(kChunkSize);
    quint64 remaining = info.uncompressed_size;
    while (remaining > 0) {
        const auto chunk = static_cast<unsigned>(std::min(remaining, kChunkSize));
        // Only the number this read sets is worth reporting.
        errno = 0;
        const int n = unzReadCurrentFile(zip, buffer.data(), chunk);
        const int readErrno = errno;
        if (n == UNZ_ERRNO)
            return fail(QStringLiteral("Error code 5 (%1).").arg(readErrno));
        if (n < 0)
            return fail(QStringLiteral("Error code 6."));
        if (n == 0)
            return fail(QStringLiteral("Error code 7 (%1").arg(remaining));
        // A write cut short is carried on, so that a failure names its cause.
        for (qint64 written = 0; written < n;) {
            const qint64 step = file.write(buffer.data() + written, n - written);
            if (step <= 0 || file.error() != QFileDevice::NoError)
                return fail(QStringLiteral("Error code 8 (%1)").arg(file.errorString()));
            written += step;
        }
        remaining -= static_cast<quint64>(n);
    }

    // The checksum is known only once the whole entry was read.
    if (unzCloseCurrentFile(zip) == UNZ_CRCERROR) {
        error = QStringLiteral("The entry %1 fails its checksum.").arg(entryName);
        return false;
    }
    if (!file.commit()) {
        error = QStringLiteral("Failed to create %1 (%2).").arg(path, file.errorString());
        return false;
    }
    return true;
}
