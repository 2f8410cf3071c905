#include "AUBase.h"

#include "meteredview.h"

#include "fancybutton.h"
#include "fancylevelview.h"
#include "fancywaveform.h"
#include "iconsize.h"

#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace {

const QString kSharedFolder = QStringLiteral(":/plugins/denoise/");
const QString kShowTipsKey = QStringLiteral("showTips");

std::unique_ptr<QSettings> userSettings(const QString& group)
{
    auto settings = std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("tessaly"),
                                                QStringLiteral("quendal_settings"));
    settings->beginGroup(group);
    return settings;
}

// Every size of the image, scaled without keeping its proportions to the
// panel at that size's ratio, so the veil reaches every edge of a panel
// shorter than the one it was drawn for.
QIcon stretchedToPanel(const QIcon& image, const QSize& panel)
{
    QIcon stretched;
    const QSize layoutSize = iconSize(image, 1);
    if (layoutSize.isEmpty())
        return stretched;
    for (const QSize& size : image.availableSizes(QIcon::Normal, QIcon::Off)) {
        const qreal ratio = qreal(size.width()) / layoutSize.width();
        const QSize target(qRound(panel.width() * ratio), qRound(panel.height() * ratio));
        stretched.addPixmap(devicePixmap(image, size).scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                            QIcon::Normal, QIcon::Off);
    }
    return stretched;
}

} // namespace

MeteredView::MeteredView(Setup setup, QWidget* parent)
    : AUViewBase(parent)
    , m_setup(std::move(setup))
{
}

void MeteredView::setUpParts(const Parts& parts)
{
    m_parts = parts;
    const Parts& p = m_parts;
    const QString& skin = m_setup.skinFolder;

    m_showTips = userSettings(m_setup.settingsGroup)->value(kShowTipsKey, true).toBool();

    setBackground(imageIcon(skin + QStringLiteral("background.png")));
    p.btnToggle->setImages(kSharedFolder + QStringLiteral("toggle-off.png"), skin + QStringLiteral("toggle-on.png"),
                           kSharedFolder + QStringLiteral("toggle-off-red.png"),
                           QStringLiteral(":/main/disabled/toggle-off-disabled.png"),
                           skin + QStringLiteral("toggle-on-disabled.png"));
    p.viewWaveform->setBackground(imageIcon(skin + QStringLiteral("waveform.png")));

    m_tipsImage = imageIcon(skin + QStringLiteral("tips.png"));
    m_veilImage = stretchedToPanel(imageIcon(kSharedFolder + QStringLiteral("disabled.png")), size());
    p.viewTips->setBackground(m_tipsImage);
    p.viewTips->raise();

    if (p.slowWarning)
        p.slowWarning->setBackground(imageIcon(skin + QStringLiteral("warning.png")));

    connect(p.displayLevel, &FancyDisplay::clicked, this, &MeteredView::levelDisplayPressed);
    connect(p.viewTips, &FancyDisplay::clicked, this, &MeteredView::tipsPressed, Qt::UniqueConnection);
    connect(p.btnInfo, &QAbstractButton::clicked, this, &MeteredView::infoPressed);
    connect(p.btnToggle, &QAbstractButton::clicked, this, &MeteredView::toggled);
}

void MeteredView::setAU(AUBase* au)
{
    if (m_au != nullptr || au == nullptr)
        return;
    m_au = au;

    synchronizeUIWithParameterValues();
    updateWarning();
    connectToAU();

    m_levelTimer.setInterval(100);
    connect(&m_levelTimer, &QTimer::timeout, this, &MeteredView::refreshLevel);
    m_levelTimer.start(100);

    std::int32_t framesToDraw = 0;
    m_au->GetProperty(m_setup.snapshotFramesId, 0, 0, &framesToDraw);
    m_parts.viewWaveform->setFramesToDraw(framesToDraw > 0 ? static_cast<unsigned int>(framesToDraw) : 0u);
    const std::int32_t framesPerBar = static_cast<std::int32_t>(m_parts.viewWaveform->framesPerBar());
    m_au->SetProperty(m_setup.framesPerBarId, 0, 0, &framesPerBar, sizeof framesPerBar);

    m_waveformTimer.setInterval(100);
    connect(&m_waveformTimer, &QTimer::timeout, this, &MeteredView::refreshWaveform);
    m_waveformTimer.start(100);
}

bool MeteredView::effectIsOn() const
{
    return static_cast<int>(m_au->GetParameter(kParameterId_OnOff)) >= 1;
}

bool MeteredView::readFlag(unsigned long id) const
{
    unsigned char flag = 0;
    m_au->GetProperty(id, 0, 0, &flag);
    return flag != 0;
}

bool MeteredView::synchronizeOnOffAndVeil()
{
    const bool on = effectIsOn();
    m_parts.btnToggle->setChecked(on);
    m_parts.btnToggle->setEnabled(readFlag(kPropertyId_OnOffEnabled));
    showVeil(!readFlag(kPropertyId_ControlsEnabled));
    return on;
}

void MeteredView::showVeil(bool veiled)
{
    FancyDisplay* overlay = m_parts.viewTips;
    if (veiled) {
        // The overlay lies above every control, so while the effect's file is
        // being written nothing under it takes a click.
        overlay->setBackground(m_veilImage);
        overlay->show();
        disconnect(overlay, &FancyDisplay::clicked, this, &MeteredView::tipsPressed);
        return;
    }
    overlay->setBackground(m_tipsImage);
    connect(overlay, &FancyDisplay::clicked, this, &MeteredView::tipsPressed, Qt::UniqueConnection);
    overlay->setVisible(m_showTips);
}

void MeteredView::propertyChanged(unsigned long id)
{
    if (m_setup.hasSlowWarning && id == m_setup.slowWarningId) {
        updateWarning();
        return;
    }
    AUViewBase::propertyChanged(id);
}

void MeteredView::updateWarning()
{
    if (m_au == nullptr || !m_setup.hasSlowWarning || m_parts.slowWarning == nullptr)
        return;
    m_parts.slowWarning->setVisible(readFlag(m_setup.slowWarningId));
}

void MeteredView::refreshLevel()
{
    if (!isVisible() || m_au == nullptr)
        return;
    double level = kLevelFloorDb;
    m_au->GetProperty(m_setup.levelId, 0, 0, &level);
    // -57 dB is an empty meter and 0 dB a full one; clamped before the
    // conversion so that no reading overflows it.
    const double meter = std::trunc(level * 100.0 / 57.0 + 100.0);
    m_parts.viewLevel->setLevel(meter > 0.0 ? static_cast<unsigned int>(std::min(meter, 100.0)) : 0u);

    double peak = kLevelFloorDb;
    m_au->GetProperty(m_setup.peakHoldId, 0, 0, &peak);
    m_parts.displayLevel->setTextValue(peak > kLevelFloorDb ? levelToString(peak) : QStringLiteral("--"));
}

void MeteredView::refreshWaveform()
{
    if (!isVisible() || m_au == nullptr)
        return;
    WaveformSnapshot* handedOut = nullptr;
    m_au->GetProperty(m_setup.snapshotId, 0, 0, &handedOut);
    // The property hands out a new snapshot that the view owns.
    const std::unique_ptr<WaveformSnapshot> snapshot(handedOut);
    if (snapshot)
        m_parts.viewWaveform->setBuffers(snapshot->input, snapshot->output);
}

void MeteredView::infoPressed()
{
    // For the moment only: the next synchronisation hides the tips again
    // when the user has dismissed them for good.
    m_parts.viewTips->show();
}

void MeteredView::toggled()
{
    if (m_au == nullptr)
        return;
    m_au->SetParameter(kParameterId_OnOff, m_parts.btnToggle->isChecked() ? 1.0f : 0.0f, senderId());
    synchronizeUIWithParameterValues();
}

void MeteredView::levelDisplayPressed()
{
    if (m_au == nullptr)
        return;
    const double floor = kLevelFloorDb;
    m_au->SetProperty(m_setup.peakHoldId, 0, 0, &floor, sizeof floor);
}

void MeteredView::tipsPressed()
{
    m_showTips = false;
    userSettings(m_setup.settingsGroup)->setValue(kShowTipsKey, false);
    m_parts.viewTips->hide();
}
