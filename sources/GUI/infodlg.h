#pragma once

#include "ffmpegwrapper.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

namespace Ui {
class InfoDlg;
}

// The loaded file at a glance: the decoded audio stream, the first video
// stream, the file's size and its full path.
class InfoDlg : public QDialog
{
    Q_OBJECT

public:
    explicit InfoDlg(QWidget* parent = nullptr);
    ~InfoDlg() override;

    // audioIndex is the list position of the decoded audio stream, -1 for none.
    void initWithStreams(const QList<FFMpegWrapper::FFMpegStreamInfo>& streams, int audioIndex, QString path);

private Q_SLOTS:
    void on_buttonClose_clicked();

private:
    void setupTitle();

    std::unique_ptr<Ui::InfoDlg> m_ui;
};

// "1.5 KB": steps of 1024 up to TB, one decimal.
QString humanReadableSize(unsigned long long bytes);
