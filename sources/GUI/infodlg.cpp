/*
 * Turns a list of stream descriptions and a path into label texts. The caller constructs the
 * dialog, then calls initWithStreams, which takes the audio stream by index and searches for the
 * video stream itself; a label whose value is absent keeps the text the form gave it.
 */
#include "infodlg.h"

#include "ui_infodlg.h"

#include <QFileInfo>

#include <numeric>

InfoDlg::InfoDlg(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::InfoDlg>())
{
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    setupTitle();
}

// Placed where ui_infodlg.h is included, since the unique_ptr must see the complete form class to
// delete it.
InfoDlg::~InfoDlg() = default;

void InfoDlg::setupTitle()
{
    // Here the window manager draws the title bar and Qt offers no way to
    // colour it; the form's own dark background is the whole look.
}

void InfoDlg::initWithStreams(const QList<FFMpegWrapper::FFMpegStreamInfo>& streams, int audioIndex, QString path)
{
    m_ui->labelPath->setText(path);
    // QFileInfo reports size 0 for a file that does not exist, so such a path shows "0.0 bytes".
    m_ui->labelFilesize->setText(humanReadableSize(static_cast<unsigned long long>(QFileInfo(path).size())));

    if (audioIndex >= 0 && audioIndex < streams.size()) {
        const FFMpegWrapper::FFMpegStreamInfo& audio = streams[audioIndex];
        // 44100 Hz becomes 44.1 kHz and 48000 Hz becomes 48 kHz, because the 'g' format drops
        // trailing zeros.
        const float kHz = static_cast<float>(audio.format.sampleRate()) / 1000.0f;
        m_ui->labelSamplerate->setText(QStringLiteral("%1 kHz").arg(static_cast<double>(kHz), 0, 'g', -1));
        m_ui->labelChannelCount->setText(QStringLiteral("%1").arg(audio.format.channelCount()));
        m_ui->labelBitdepth->setText(QStringLiteral("%1-bit").arg(audio.format.sampleSize()));
        if (!audio.codecName.isEmpty())
            m_ui->labelAudioCodec->setText(audio.codecName);
    }

    for (const FFMpegWrapper::FFMpegStreamInfo& video : streams) {
        if (video.type != StreamType::Video)
            continue;
        m_ui->labelResolution->setText(QStringLiteral("%1x%2").arg(video.width).arg(video.height));
        if (video.aspectNum != 0) {
            // Reduces the ratio to lowest terms: 64:36 has the divisor 4 and is shown as 16:9. The
            // test for a nonzero numerator also keeps the divisor from being zero.
            const int divisor = std::gcd(video.aspectNum, video.aspectDen);
            m_ui->labelAspectRatio->setText(
                QStringLiteral("%1:%2").arg(video.aspectNum / divisor).arg(video.aspectDen / divisor));
        }
        if (!video.codecName.isEmpty())
            m_ui->labelVideoCodec->setText(video.codecName);
        if (video.fps > 0.0)
            m_ui->labelFPS->setText(QString::number(video.fps, 'f', 2));
        // Only the first video stream is described; later ones would overwrite its labels.
        break;
    }
}

void InfoDlg::on_buttonClose_clicked()
{
    accept();
}

QString humanReadableSize(unsigned long long bytes)
{
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    QString unit = QStringLiteral("bytes");
    // Traced for 1536: the exact count is at least 1024, so the unit becomes KB and the value 1.5,
    // which ends the loop with "1.5 KB". A count of 1023 never enters the loop and gives "1023.0
    // bytes".
    float num = static_cast<float>(bytes);
    // The first step is decided on the exact count, the later ones on the
    // scaled value; above TB the number simply grows.
    for (int step = 0; step < 4 && (step == 0 ? bytes >= 1024 : num >= 1024.0f); ++step) {
        unit = QString::fromLatin1(units[step]);
        num *= 1.0f / 1024.0f;
    }
    QString text;
    text.setNum(num, 'f', 1);
    return text + QLatin1Char(' ') + unit;
}
