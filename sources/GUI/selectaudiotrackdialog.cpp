#include "selectaudiotrackdialog.h"

#include "ui_selectaudiotrackdialog.h"

#include <QHeaderView>
#include <QItemSelectionModel>

SelectAudioTrackDialog::SelectAudioTrackDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::SelectAudioTrackDialog>())
{
    m_ui->setupUi(this);
    QTableWidget* table = m_ui->tableChannels;
    const int widths[] = {30, 90, 80, 80, 80};
    // The style's own minimum (the font's widest glyph) would widen the first
    // column and push the last one under the vertical scroll bar.
    table->horizontalHeader()->setMinimumSectionSize(widths[0]);
    for (int column = 0; column < 5; ++column)
        table->setColumnWidth(column, widths[column]);

    // A Ctrl+click on the selected row would leave OK without a stream to
    // report: such a click keeps its row selected instead.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [table](const QItemSelection&, const QItemSelection& deselected) {
                if (!table->selectionModel()->hasSelection() && !deselected.isEmpty())
                    table->selectRow(deselected.indexes().first().row());
            });
}

SelectAudioTrackDialog::~SelectAudioTrackDialog() = default;

void SelectAudioTrackDialog::initWithStreams(const QList<FFMpegWrapper::FFMpegStreamInfo>& streams)
{
    QTableWidget* table = m_ui->tableChannels;
    int audioCount = 0;
    for (const FFMpegWrapper::FFMpegStreamInfo& stream : streams)
        if (stream.type == StreamType::Audio)
            ++audioCount;
    table->setRowCount(audioCount);

    int row = 0;
    for (int position = 0; position < streams.size(); ++position) {
        const FFMpegWrapper::FFMpegStreamInfo& stream = streams[position];
        if (stream.type != StreamType::Audio)
            continue;
        // The first cell's item type carries the stream's list position.
        table->setItem(row, 0, new QTableWidgetItem(QStringLiteral("%1").arg(row + 1), position));
        table->setItem(row, 1, new QTableWidgetItem(QStringLiteral("%1").arg(stream.language)));
        table->setItem(row, 2, new QTableWidgetItem(QStringLiteral("%1").arg(stream.format.sampleRate())));
        table->setItem(row, 3, new QTableWidgetItem(QStringLiteral("%1").arg(stream.format.channelCount())));
        table->setItem(row, 4, new QTableWidgetItem(QStringLiteral("%1").arg(stream.format.sampleSize())));
        ++row;
    }
    table->selectRow(0);
}

int SelectAudioTrackDialog::getSelectedStream() const
{
    const QTableWidget* table = m_ui->tableChannels;
    const QList<QTableWidgetItem*> selected = table->selectedItems();
    if (selected.size() != table->columnCount())
        return -1;
    return table->item(selected.first()->row(), 0)->type();
}

void SelectAudioTrackDialog::on_tableChannels_itemDoubleClicked(QTableWidgetItem*)
{
    accept();
}
