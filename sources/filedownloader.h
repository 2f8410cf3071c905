#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// An HTTPS GET whose body lands in a byte array or a file; the end or the
// error arrives by signal. Each request gets a network manager of its own.
class FileDownloader : public QObject
{
    Q_OBJECT

public:
    // A transfer that moves no byte for this long ends as an error.
    static constexpr int kDefaultTransferTimeoutMs = 15000;

    explicit FileDownloader(QObject* parent);

    // Into *target, which must outlive the request; `error` stays untouched,
    // failures arrive through errorOccurred.
    bool download(QString url, QByteArray* target, QString& error);
    // Into folder/<the URL's file name>, made with missing parents.
    bool download(QString url, QString folder, QString& filePath, QString& error);
    // The request itself, shared by both.
    bool download(QString url, QString& error);
    // Drops the current request and its target.
    void clean();

    // Both apply from the next request on. A body larger than the maximum
    // (0: no limit) is abandoned as an error.
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }
    void setMaximumSize(qint64 bytes) { m_maximumSize = bytes; }

Q_SIGNALS:
    void finished();
    void errorOccurred(QString text);
    void downloadProgress(unsigned long long received, unsigned long long total);

public Q_SLOTS:
    void dataReady(QNetworkReply* reply);
    void partialDataReady();
    void on_download_progress(long long received, long long total);

private:
    bool writeToFile(const QByteArray& bytes);

    QByteArray* m_data = nullptr;
    QFile* m_file = nullptr;
    QNetworkAccessManager* m_manager = nullptr;
    QNetworkReply* m_reply = nullptr;
    qint64 m_total = 0;
    qint64 m_received = 0;
    int m_transferTimeoutMs = kDefaultTransferTimeoutMs;
    qint64 m_maximumSize = 0;
    bool m_tooLarge = false;
};
