#pragma once

#include "ffmpegwrapper.h"

#include <QDialog>
#include <QList>

#include <memory>

class QTableWidgetItem;

namespace Ui {
class SelectAudioTrackDialog;
}

// Asks which of a file's audio streams to work on: one row per audio stream,
// reported back as its position in the engine's stream list.
class SelectAudioTrackDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SelectAudioTrackDialog(QWidget* parent = nullptr);
    ~SelectAudioTrackDialog() override;

    void initWithStreams(const QList<FFMpegWrapper::FFMpegStreamInfo>& streams);
    // The list position of the chosen stream; -1 only for a list without audio.
    int getSelectedStream() const;

private Q_SLOTS:
    void on_tableChannels_itemDoubleClicked(QTableWidgetItem* item);

private:
    std::unique_ptr<Ui::SelectAudioTrackDialog> m_ui;
};
