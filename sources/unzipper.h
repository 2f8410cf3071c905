#pragma once

#include <QObject>
#include <QString>

#include <memory>

// Extracts single entries of a ZIP archive into a folder. Every failure comes
// back as a short text in the error argument.
class Unzipper : public QObject
{
    Q_OBJECT

public:
    explicit Unzipper(QObject* parent = nullptr);
    ~Unzipper() override;

    // Closes the archive still open, then opens archivePath.
    bool open(const QString& archivePath, QString& error);
    void close();
    // Writes the entry to folder + "/" + entryName; the folder is created, its
    // subfolders are not. A failure leaves nothing new behind and the archive open.
    bool unzip(const QString& entryName, const QString& folder, QString& error);

private:
    struct ZipCloser
    {
        void operator()(void* zip) const;
    };
    std::unique_ptr<void, ZipCloser> m_zip;
};
