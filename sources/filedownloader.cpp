/*
 * Runs one network request at a time and delivers its body to a byte array or a file. Both public
 * entry points drop the previous request, set the target and then start the transfer, which
 * continues through the event loop. While data arrives, partialDataReady reports progress,
 * enforces the size limit and writes file data out; dataReady handles the end. Which of m_data and
 * m_file is set selects the path, and m_reply identifies the current request.
 */
#include "filedownloader.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

FileDownloader::FileDownloader(QObject* parent)
    : QObject(parent)
{
}

bool FileDownloader::download(QString url, QByteArray* target, QString& error)
{
    // Must precede storing the target, since clean resets m_data.
    clean();
    m_data = target;
    return download(url, error);
}

bool FileDownloader::download(QString url, QString folder, QString& filePath, QString& error)
{
    clean();
    if (!QDir().mkpath(folder)) {
        error = tr("The directory %1 is not accessible.").arg(folder);
        return false;
    }
    // A URL path ending in a slash has no file name; the path is then the folder itself and
    // opening it fails below.
    filePath = folder + QLatin1Char('/') + QUrl(url).fileName(QUrl::FullyDecoded);
    m_file = new QFile(filePath, this);
    // An existing file of that name is emptied here, before any byte has arrived.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = tr("Failed to create %1 (%2).").arg(filePath, m_file->errorString());
        clean();
        return false;
    }
    return download(url, error);
}

// True means only that the request was started; its outcome comes by signal. The target must be
// set beforehand.
bool FileDownloader::download(QString url, QString& error)
{
    Q_UNUSED(error)
    m_manager = new QNetworkAccessManager(this);
    connect(m_manager, &QNetworkAccessManager::finished, this, &FileDownloader::dataReady);
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    request.setTransferTimeout(m_transferTimeoutMs);
    m_total = 0;
    m_received = 0;
    m_tooLarge = false;
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &FileDownloader::partialDataReady);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &FileDownloader::on_download_progress);
    return true;
}

// Deletion is deferred because dataReady calls this while the manager is still emitting its
// signal. A partly written file stays on disk.
void FileDownloader::clean()
{
    // A request being dropped must not reach the slots of the next one.
    if (m_manager) {
        m_manager->disconnect(this);
        m_manager->deleteLater();
    }
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
    }
    if (m_file)
        m_file->deleteLater();
    m_data = nullptr;
    m_file = nullptr;
    m_manager = nullptr;
    m_reply = nullptr;
}

// A short write counts as a failure too. Needs m_file to be set.
bool FileDownloader::writeToFile(const QByteArray& bytes)
{
    return m_file->write(bytes) == bytes.size() && m_file->error() == QFileDevice::NoError;
}

void FileDownloader::on_download_progress(long long, long long total)
{
    m_total = total;
}

void FileDownloader::partialDataReady()
{
    if (!m_reply)
        return;
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    // Without a Content-Length header the value is 0, and the total from on_download_progress
    // stays.
    if (length != 0)
        m_total = length;
    QByteArray bytes;
    if (m_file) {
        bytes = m_reply->readAll();
        m_received += bytes.size();
    } else {
        // The body stays in the reply until it has finished.
        m_received = m_reply->bytesAvailable();
    }
    Q_EMIT downloadProgress(static_cast<unsigned long long>(m_received), static_cast<unsigned long long>(m_total));
    // The announced size is checked as well: with a maximum of 1000, a reply announcing 5000 is
    // stopped at its first data.
    if (m_maximumSize > 0 && (m_received > m_maximumSize || m_total > m_maximumSize)) {
        // Set before abort, which makes the reply finish; dataReady needs the flag to report the
        // size instead of a cancelled transfer.
        m_tooLarge = true;
        m_reply->abort();
        return;
    }
    if (m_file && !writeToFile(bytes)) {
        Q_EMIT errorOccurred(tr("I/O failure (%1)").arg(m_file->errorString()));
        m_reply->disconnect(this);
        m_reply->deleteLater();
        // With no current reply, both slots ignore what is left of the transfer, so an incomplete
        // file is never reported as finished.
        m_reply = nullptr;
    }
}

void FileDownloader::dataReady(QNetworkReply* reply)
{
    // Ignores the end of a request that is no longer the current one.
    if (reply != m_reply)
        return;
    if (m_tooLarge || reply->error() != QNetworkReply::NoError) {
        Q_EMIT errorOccurred(m_tooLarge ? tr("The reply is larger than %1 bytes.").arg(m_maximumSize)
                                        : reply->errorString());
        clean();
        return;
    }
    // The whole body for a byte array; for a file, just what partialDataReady has not yet taken.
    const QByteArray rest = reply->readAll();
    if (m_data) {
        *m_data = rest;
        Q_EMIT finished();
    } else if (m_file) {
        if (!writeToFile(rest)) {
            Q_EMIT errorOccurred(tr("I/O failure (%1)").arg(m_file->errorString()));
            return;
        }
        // Closing flushes buffered bytes, so receivers of finished can open the complete file. The
        // request's objects stay until the next clean or this object's destruction.
        m_file->close();
        Q_EMIT finished();
    }
}
