// The track chooser and the file inspector over the streams the engine finds
// in real files, made with the ffmpeg command at build time.
#include "audioprocessor.h"
#include "elidedlabel.h"
#include "infodlg.h"
#include "qstringprint.h"
#include "screenshots.h"
#include "selectaudiotrackdialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Streams = QList<FFMpegWrapper::FFMpegStreamInfo>;

// A generated media file (tests/shell/make_fixtures.sh).
QString media(const QString& name)
{
    return QStringLiteral(QUENDAL_SHELL_FIXTURES "/") + name;
}

// A file as the main window opens it: the engine reads its streams.
struct Opened
{
    // Makes Opened move-only: one holder owns the engine, and it ends with the test's local
    // variable.
    std::unique_ptr<AudioProcessor> engine = std::make_unique<AudioProcessor>();
    QString path;
    Streams streams;
};

// Opens the named media file and takes a copy of the stream list as it stands right after opening.
// A failure is only an EXPECT, since a fatal gtest assertion needs a function that returns void;
// callers therefore check the list themselves before they index it.
Opened open(const QString& name)
{
    Opened opened;
    opened.path = media(name);
    EXPECT_TRUE(opened.engine->setSourceFile(opened.path, true, false)) << opened.engine->getError().toStdString();
    opened.streams = opened.engine->getStreams();
    return opened;
}

// A stream with nothing but its type set. Tests fill in the fields they need, and the others keep
// the defaults of the struct.
FFMpegWrapper::FFMpegStreamInfo stream(StreamType type)
{
    FFMpegWrapper::FFMpegStreamInfo info;
    info.type = type;
    return info;
}

// ---------------------------------------------------------------------------
// The track chooser

QTableWidget* tableOf(SelectAudioTrackDialog& dialog)
{
    return dialog.findChild<QTableWidget*>(QStringLiteral("tableChannels"));
}

QStringList rowTexts(const QTableWidget& table, int row)
{
    QStringList texts;
    for (int column = 0; column < table.columnCount(); ++column)
        texts << (table.item(row, column) ? table.item(row, column)->text() : QStringLiteral("<none>"));
    return texts;
}

// The rectangle is in viewport coordinates, so the mouse events that use this point must go to
// table.viewport() and not to the table itself. The cell must have an item.
QPoint cellCentre(const QTableWidget& table, int row, int column)
{
    return table.visualItemRect(table.item(row, column)).center();
}

// Press, release, double click, release: what a real double click delivers.
void doubleClickCell(QTableWidget& table, int row, int column)
{
    // Taken once, so that both clicks land on the same spot even if the first one changes the
    // table.
    const QPoint at = cellCentre(table, row, column);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

QPushButton* chooserButton(SelectAudioTrackDialog& dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    return box ? box->button(which) : nullptr;
}

// One file and what the chooser must show for it. Row numbers count audio streams from 1, while
// positions count all streams from 0: in "mixed.mkv" the row numbered 2 stands for position 3.
struct ChooserCase
{
    const char* file;
    std::vector<QStringList> rows; // N., Track, Samplerate, Channels, Bit depth
    std::vector<int> positions;    // the list position each row stands for
};

class TrackChooserFiles : public ::testing::TestWithParam<ChooserCase>
{
};

// Checks the listing against the file's real streams and then the default choice. The position of
// a stream travels in the item type of the row's first cell, so the test compares that type as
// well as the visible texts.
TEST_P(TrackChooserFiles, ListsEveryAudioStreamOnceAndStartsOnTheFirst)
{
    const ChooserCase& c = GetParam();
    const Opened opened = open(QString::fromUtf8(c.file));
    ASSERT_FALSE(opened.streams.isEmpty());

    SelectAudioTrackDialog dialog;
    dialog.initWithStreams(opened.streams);
    QTableWidget* table = tableOf(dialog);
    ASSERT_NE(table, nullptr);
    // Fatal, because the loop below uses the table's row as an index into both expected lists.
    ASSERT_EQ(table->rowCount(), static_cast<int>(c.rows.size()));
    for (int row = 0; row < table->rowCount(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(rowTexts(*table, row), c.rows[static_cast<size_t>(row)]);
        EXPECT_EQ(table->item(row, 0)->type(), c.positions[static_cast<size_t>(row)]);
        // Guards the table of cases itself: each expected position must really be an audio stream
        // of the file.
        EXPECT_EQ(opened.streams[c.positions[static_cast<size_t>(row)]].type, StreamType::Audio);
    }

    // OK without touching the table: the first audio stream.
    dialog.show();
    // The click goes through the button, so the test also covers its connection to accept().
    QTest::mouseClick(chooserButton(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.getSelectedStream(), c.positions.front());
}

INSTANTIATE_TEST_SUITE_P(
    Files, TrackChooserFiles,
    ::testing::Values(
        // A video stream at position 0, then three audio streams; the
        // untagged commentary track has an empty Track cell.
        ChooserCase{"three audio.mkv",
                    {{"1", "eng", "48000", "2", "16"}, {"2", "", "44100", "1", "32"}, {"3", "deu", "22050", "6", "32"}},
                    {1, 2, 3}},
        // Subtitles and video between the audio streams leave no gap in the numbers.
        ChooserCase{"mixed.mkv", {{"1", "fra", "48000", "2", "32"}, {"2", "jpn", "44100", "1", "32"}}, {0, 3}},
        ChooserCase{"Ünïcode clip — 1.wav", {{"1", "", "11025", "1", "16"}}, {0}}));

// A shown chooser over four streams, video at position 0 and audio at 1 to 3, so row r stands for
// stream r + 1. A fatal failure in SetUp() skips the test body, which may therefore use the table
// without checking it.
class TrackChooser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        opened = open(QStringLiteral("three audio.mkv"));
        ASSERT_EQ(opened.streams.size(), 4);
        dialog = std::make_unique<SelectAudioTrackDialog>();
        dialog->initWithStreams(opened.streams);
        table = tableOf(*dialog);
        ASSERT_NE(table, nullptr);
        dialog->show();
        // The cells' rectangles are needed for the clicks, so the tests begin only after the
        // window is on screen and laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    void clickCell(int row, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, cellCentre(*table, row, column));
    }

    Opened opened;
    std::unique_ptr<SelectAudioTrackDialog> dialog;
    QTableWidget* table = nullptr;
};

// Row 1 is clicked in a column other than the first, so the whole row has to count as picked, not
// just the cell that carries the position.
TEST_F(TrackChooser, ThePickedRowIsReportedAfterOk)
{
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    clickCell(1, 3);
    EXPECT_TRUE(dialog->isVisible()) << "a single click only selects";
    QTest::mouseClick(chooserButton(*dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->getSelectedStream(), 2) << "row 2 stands behind the video stream at position 0";
}

TEST_F(TrackChooser, ExecReturnsAcceptedWithTheChosenStream)
{
    // As the main window runs it.
    dialog->hide();
    // exec() blocks until the dialog ends, so the input is queued beforehand and runs once the
    // dialog's own event loop turns. The dialog is the timer's context, which drops the call if
    // the dialog is destroyed first.
    QTimer::singleShot(0, dialog.get(), [this] {
        clickCell(2, 1);
        // The key is sent to the table, not to a button: Return has to end the dialog as OK would,
        // with the row just clicked. Row 2 is stream 3.
        QTest::keyClick(table, Qt::Key_Return);
    });
    EXPECT_EQ(dialog->exec(), QDialog::Accepted);
    EXPECT_EQ(dialog->getSelectedStream(), 3);
}

// The sequence begins with a single click, so a count of exactly one shows that the first click
// did not accept and that the double click did not accept twice.
TEST_F(TrackChooser, DoubleClickOnAnyCellAcceptsItsRow)
{
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    doubleClickCell(*table, 2, 4);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->getSelectedStream(), 3);
    // The standard item delegate edits text in a QLineEdit below the table, so finding none means
    // that no cell went into editing.
    EXPECT_EQ(table->findChildren<QLineEdit*>().size(), 0) << "no cell editor opened";
}

TEST_F(TrackChooser, CancelAndEscapeReject)
{
    QSignalSpy rejected(dialog.get(), &QDialog::rejected);
    QTest::mouseClick(chooserButton(*dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);

    // The same dialog is shown a second time, and the spy keeps counting, so Escape brings the
    // total to 2.
    dialog->show();
    QTest::keyClick(table, Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 2);
    EXPECT_FALSE(dialog->isVisible());
}

// A Ctrl click on a selected row would normally deselect it and could leave OK with no row. The
// selection must still cover the full row, one item for each column, and report stream 2.
TEST_F(TrackChooser, TheDeselectingClickKeepsItsRow)
{
    clickCell(1, 0);
    clickCell(1, 2, Qt::ControlModifier);
    EXPECT_EQ(table->selectedItems().size(), table->columnCount());
    QTest::mouseClick(chooserButton(*dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(dialog->getSelectedStream(), 2);
}

// Tries the usual ways into a cell editor, F2 and plain typing, then a header click, and compares
// the row with the texts read before.
TEST_F(TrackChooser, CellsStayAsListedWhateverTheUserTries)
{
    const QStringList second = rowTexts(*table, 1);
    clickCell(1, 1);
    QTest::keyClick(table, Qt::Key_F2);
    QTest::keyClicks(table, "xyz");
    EXPECT_EQ(table->findChildren<QLineEdit*>().size(), 0);
    EXPECT_EQ(rowTexts(*table, 1), second);

    // A header click neither sorts nor selects a column.
    QHeaderView* header = table->horizontalHeader();
    // The point lies 5 pixels inside the third section, clear of the section's left edge, where a
    // press could start a resize instead of a click.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    EXPECT_EQ(rowTexts(*table, 1), second);
    // Still one item per column, so the clicked row 1 has kept its selection and the header has
    // not added a column to it.
    EXPECT_EQ(table->selectedItems().size(), table->columnCount());
    EXPECT_EQ(dialog->getSelectedStream(), 2);

    EXPECT_EQ(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// Uses long values, such as 192000 Hz and 24 channels, in enough rows to need a vertical scroll
// bar. The list is built by hand and needs no media file.
TEST(TrackChooserEdges, ManyStreamsScrollOnlyVerticallyAndAllColumnsFit)
{
    Streams streams;
    for (int i = 0; i < 30; ++i) {
        FFMpegWrapper::FFMpegStreamInfo audio = stream(StreamType::Audio);
        audio.format.setSampleRate(192000);
        audio.format.setChannelCount(24);
        audio.format.setSampleSize(32);
        audio.language = QStringLiteral("eng");
        streams << audio;
    }
    SelectAudioTrackDialog dialog;
    dialog.initWithStreams(streams);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTableWidget* table = tableOf(dialog);
    EXPECT_EQ(table->rowCount(), 30);
    EXPECT_EQ(table->item(29, 0)->text(), QStringLiteral("30"));
    // With audio streams only, position and row agree: the last row is numbered 30 and stands for
    // position 29.
    EXPECT_EQ(table->item(29, 0)->type(), 29);
    // A maximum above 0 means that the rows don't fit in the height and the table can really
    // scroll.
    EXPECT_GT(table->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    const int last = table->columnCount() - 1;
    // The right edge of the last column is its left position plus its width. A scroll bar that
    // takes up room narrows the viewport, so the columns must fit in what it leaves.
    EXPECT_LE(table->columnViewportPosition(last) + table->columnWidth(last), table->viewport()->width())
        << "the last column is cut off";
}

// Covers both ways to have no audio: an empty list, and a list with only video and subtitles. The
// chooser then reports -1, not position 0, which in the second list would be the video stream.
TEST(TrackChooserEdges, AListWithoutAudioHasNoRowsAndNoStream)
{
    for (const Streams& streams : {Streams{}, Streams{stream(StreamType::Video), stream(StreamType::Subtitle)}}) {
        SelectAudioTrackDialog dialog;
        dialog.initWithStreams(streams);
        EXPECT_EQ(tableOf(dialog)->rowCount(), 0);
        EXPECT_EQ(dialog.getSelectedStream(), -1);
    }
}

// ---------------------------------------------------------------------------
// The file inspector

const char* const kValueLabels[] = {"labelSamplerate", "labelChannelCount", "labelBitdepth", "labelAudioCodec",
                                    "labelResolution", "labelAspectRatio", "labelVideoCodec", "labelFPS"};

// Reads the labels in the order of kValueLabels, which the expected lists must follow: four audio
// values, then four video values. A label that can't be found yields its own name in the result,
// so the comparison fails with a readable message instead of a crash.
QStringList shownValues(InfoDlg& dialog)
{
    QStringList values;
    for (const char* name : kValueLabels) {
        auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
        values << (label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name)));
    }
    return values;
}

// For single labels outside the eight values, such as the file size. The placeholder never equals
// an expected text, but it would pass a check for mere inequality.
QString labelText(InfoDlg& dialog, const char* name)
{
    auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

ElidedLabel* pathLabel(InfoDlg& dialog)
{
    return dialog.findChild<ElidedLabel*>(QStringLiteral("labelPath"));
}

const QString kNA = QStringLiteral("N/A");
const QString kH264 = QStringLiteral("H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10");
const QString kPcm16 = QStringLiteral("PCM signed 16-bit little-endian");

// The unit is chosen before rounding, so 1048575 bytes, just under 1024 KB, reads "1024.0 KB" and
// not "1.0 MB". Bytes get a decimal too, and TB is the last unit: 2048 TB stays in TB.
TEST(HumanReadableSize, StepsOf1024WithOneDecimal)
{
    // The ULL suffix makes the product 64 bits wide; in a 32-bit int it would overflow.
    const unsigned long long tb = 1024ULL * 1024 * 1024 * 1024;
    const struct
    {
        unsigned long long bytes;
        const char* text;
    } cases[] = {
        {0, "0.0 bytes"},           {1023, "1023.0 bytes"}, {1024, "1.0 KB"},
        {1536, "1.5 KB"},           {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},
        {1610612736, "1.5 GB"},     {5 * tb, "5.0 TB"},     {2048 * tb, "2048.0 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(humanReadableSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

// One file and the texts the inspector must show for it, with N/A for a value that the file
// doesn't have.
struct InspectorCase
{
    const char* file;
    QStringList values; // the eight audio and video rows, in form order
};

class InspectorFiles : public ::testing::TestWithParam<InspectorCase>
{
};

// No stream is chosen here, so the audio rows describe the one the engine has picked by itself on
// opening. The path is passed separately and must come back whole from the label.
TEST_P(InspectorFiles, ShowsTheDecodedAudioAndTheFirstVideoStream)
{
    const InspectorCase& c = GetParam();
    const Opened opened = open(QString::fromUtf8(c.file));
    ASSERT_FALSE(opened.streams.isEmpty());

    InfoDlg dialog;
    dialog.initWithStreams(opened.streams, opened.engine->getStreamToDecode(), opened.path);
    EXPECT_EQ(shownValues(dialog), c.values);
    ASSERT_NE(pathLabel(dialog), nullptr);
    EXPECT_EQ(pathLabel(dialog)->text(), opened.path);
}

// Sample rates drop needless zeros, as in 44100 Hz to "44.1 kHz" and 8000 Hz to "8 kHz", while
// frame rates keep two decimals, as in "25.00". A missing aspect ratio stays N/A and is not worked
// out from the resolution, though 160x120 would give 4:3.
INSTANTIATE_TEST_SUITE_P(
    Files, InspectorFiles,
    ::testing::Values(
        InspectorCase{"hd.mp4",
                      {"44.1 kHz", "2", "32-bit", "AAC (Advanced Audio Coding)", "1920x1080", "16:9", kH264, "29.97"}},
        // Audio only: the video rows keep N/A.
        InspectorCase{"Ünïcode clip — 1.wav", {"11.025 kHz", "1", "16-bit", kPcm16, kNA, kNA, kNA, kNA}},
        InspectorCase{"low rate.mp3", {"8 kHz", "1", "32-bit", "MP3 (MPEG audio layer 3)", kNA, kNA, kNA, kNA}},
        // The first of two video streams.
        InspectorCase{"two videos.mkv",
                      {"48 kHz", "1", "32-bit", "AAC (Advanced Audio Coding)", "320x240", "4:3", "MPEG-4 part 2", "25.00"}},
        InspectorCase{"no aspect.mkv", {"48 kHz", "1", "16-bit", kPcm16, "160x120", kNA, kH264, "25.00"}}));

// Joins the chooser, the engine and the inspector through the stream position. Table row 2 is
// position 3, the German track with 22050 Hz and 6 channels, and the inspector must show that
// track and not the first one.
TEST(Inspector, AudioRowsDescribeTheStreamChosenForDecoding)
{
    // The import road: the chooser's stream becomes the one the engine decodes.
    Opened opened = open(QStringLiteral("three audio.mkv"));
    SelectAudioTrackDialog chooser;
    chooser.initWithStreams(opened.streams);
    QTableWidget* table = tableOf(chooser);
    chooser.show();
    doubleClickCell(*table, 2, 0);
    // Without an accepted dialog the selected position would not be the row under test, so the
    // test stops here.
    ASSERT_EQ(chooser.result(), QDialog::Accepted);
    ASSERT_TRUE(opened.engine->setStreamToDecode(chooser.getSelectedStream())) << opened.engine->getError().toStdString();

    InfoDlg dialog;
    // The list is the one read before the choice; only the position passed beside it has changed.
    dialog.initWithStreams(opened.streams, opened.engine->getStreamToDecode(), opened.path);
    EXPECT_EQ(shownValues(dialog), (QStringList{"22.05 kHz", "6", "32-bit", "FLAC (Free Lossless Audio Codec)",
                                                "160x120", "4:3", kH264, "25.00"}));
}

// The position -1 stands for no audio stream, even though the list from "hd.mp4" has one. The
// video rows must match those of the ordinary case for that file, and the size still comes from
// the path.
TEST(Inspector, WithoutAnAudioStreamOnlyTheAudioRowsStayEmpty)
{
    const Opened opened = open(QStringLiteral("hd.mp4"));
    InfoDlg dialog;
    dialog.initWithStreams(opened.streams, -1, opened.path);
    EXPECT_EQ(shownValues(dialog), (QStringList{kNA, kNA, kNA, kNA, "1920x1080", "16:9", kH264, "29.97"}));
    EXPECT_NE(labelText(dialog, "labelFilesize"), kNA);
    EXPECT_EQ(pathLabel(dialog)->text(), opened.path);
}

// Streams built by hand, with fields left at their defaults. Those read N/A, while the filled ones
// are still formatted: 32:18 divided by the common factor 2 gives 16:9.
TEST(Inspector, UnknownFieldsKeepNA)
{
    // What no real file gave here: no codec names, no frame rate, an
    // unreduced aspect ratio.
    FFMpegWrapper::FFMpegStreamInfo audio = stream(StreamType::Audio);
    audio.format.setSampleRate(96000);
    audio.format.setChannelCount(8);
    audio.format.setSampleSize(24);
    FFMpegWrapper::FFMpegStreamInfo video = stream(StreamType::Video);
    video.width = 1440;
    video.height = 1080;
    video.aspectNum = 32;
    video.aspectDen = 18;
    InfoDlg dialog;
    // The video comes first, so the audio stream is at position 1; an inspector that always took
    // position 0 would fail here.
    dialog.initWithStreams(Streams{video, audio}, 1, QString());
    EXPECT_EQ(shownValues(dialog), (QStringList{"96 kHz", "8", "24-bit", kNA, "1440x1080", "16:9", kNA, kNA}));
}

// Size and path depend only on the file, not on its streams, so the files need no media content.
// The folder and all in it are removed when the test ends.
TEST(Inspector, FileSizeAndPathOfAnyFile)
{
    QTemporaryDir folder;
    const struct
    {
        const char* name;
        qint64 size;
        const char* text;
    } cases[] = {{"empty file", 0, "0.0 bytes"}, {"ünïcode ½ KB.bin", 1536, "1.5 KB"}, {"big one.bin", 1572864, "1.5 MB"}};
    for (const auto& c : cases) {
        const QString path = folder.filePath(QString::fromUtf8(c.name));
        {
            // The inner scope closes the file before the dialog asks for its size. Resizing sets
            // the length without writing data: 1536 / 1024 gives "1.5 KB".
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_TRUE(file.resize(c.size));
        }
        InfoDlg dialog;
        dialog.initWithStreams(Streams{}, -1, path);
        EXPECT_EQ(labelText(dialog, "labelFilesize"), QString::fromLatin1(c.text)) << c.name;
        EXPECT_EQ(pathLabel(dialog)->text(), path);
        // With an empty list and position -1 all eight values stay N/A, whatever the file's size.
        EXPECT_EQ(shownValues(dialog), (QStringList{kNA, kNA, kNA, kNA, kNA, kNA, kNA, kNA}));
    }

    // A file that went away since it was loaded reads as empty.
    InfoDlg dialog;
    dialog.initWithStreams(Streams{}, -1, folder.filePath(QStringLiteral("gone")));
    EXPECT_EQ(labelText(dialog, "labelFilesize"), QStringLiteral("0.0 bytes"));
}

// The label may shorten what it paints, but text() must keep returning the full path.
TEST(Inspector, ALongPathIsShortenedInItsFrame)
{
    const QString file = media(QStringLiteral("Ünïcode clip — 1.wav"));
    ASSERT_TRUE(QFileInfo::exists(file));
    QString longPath = QFileInfo(file).absolutePath();
    // Adds eight folders that don't exist, numbered 0 to 7. The dialog is given only the string,
    // and its label must cope with a path that isn't on the disk.
    for (int i = 0; i < 8; ++i)
        longPath += QStringLiteral("/a rather long folder name number %1 of the archive").arg(i);
    longPath += QStringLiteral("/Ünïcode clip — 1.wav");

    for (const QString& path : {file, longPath}) {
        InfoDlg dialog;
        dialog.initWithStreams(Streams{}, -1, path);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Renders the dialog with its label before the label is asked whether it had to shorten
        // the text.
        dialog.grab();
        // True is expected for the long path only. The short case relies on the fixture folder's
        // own path fitting in the label, so a very deep build folder would make it fail.
        EXPECT_EQ(pathLabel(dialog)->isElided(), path == longPath) << path.toStdString();
        EXPECT_EQ(pathLabel(dialog)->text(), path);
    }
}

// Ends one dialog in three ways, showing it again in between. Each way must emit finished()
// exactly once, which gives the total of 3 at the end.
TEST(Inspector, CloseEscapeAndTheWindowsCloseButtonEndIt)
{
    InfoDlg dialog;
    EXPECT_EQ(dialog.size(), QSize(640, 442));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    const Qt::WindowFlags hints = Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;
    // The mask leaves out flags that are not under test; comparing with the full mask requires all
    // three at once.
    EXPECT_EQ(dialog.windowFlags() & hints, hints);

    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("buttonClose")), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());

    dialog.show();
    // QDialog turns the closing of a visible window into a rejection, so this way emits finished()
    // as well.
    EXPECT_TRUE(dialog.close());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(finished.count(), 3);
}

// ---------------------------------------------------------------------------
// Pictures to look at

TEST(DialogScreenshots, BothDialogs)
{
    // Over the main window, whose style sheet its dialogs inherit.
    QWidget mainWindow;
    // The parent is never shown; it only passes its style sheet down. It is declared before the
    // dialogs, so they are destroyed first and it doesn't try to delete objects that live on the
    // stack.
    mainWindow.setStyleSheet(QStringLiteral(
        "QWidget { background: #323232; font-family: \"Montserrat\"; font-size: 12px; color: white; }"));
    Opened three = open(QStringLiteral("three audio.mkv"));
    SelectAudioTrackDialog chooser(&mainWindow);
    chooser.initWithStreams(three.streams);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    // save() returns false if the picture can't be written, so a missing output folder fails the
    // test.
    EXPECT_TRUE(chooser.grab().save(screenshotPath(QStringLiteral("select-audio-track.png"))));

    Opened hd = open(QStringLiteral("hd.mp4"));
    InfoDlg inspector(&mainWindow);
    inspector.initWithStreams(hd.streams, hd.engine->getStreamToDecode(), hd.path);
    inspector.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
    EXPECT_TRUE(inspector.grab().save(screenshotPath(QStringLiteral("inspector.png"))));

    // The picture shows a shortened path: the streams come from the real WAV file, while the
    // inspector gets this made-up path.
    QString longPath = QStringLiteral("/home/someone/Videos");
    for (int i = 0; i < 8; ++i)
        longPath += QStringLiteral("/a rather long folder name number %1 of the archive").arg(i);
    longPath += QStringLiteral("/Ünïcode clip — 1.wav");
    Opened wav = open(QStringLiteral("Ünïcode clip — 1.wav"));
    InfoDlg audioOnly(&mainWindow);
    audioOnly.initWithStreams(wav.streams, wav.engine->getStreamToDecode(), longPath);
    audioOnly.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&audioOnly));
    EXPECT_TRUE(audioOnly.grab().save(screenshotPath(QStringLiteral("inspector-audio-only.png"))));
}

} // namespace
