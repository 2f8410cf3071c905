#include "DeclipUnit.h"
#include "ParameterLimits.h"

#include "evenorview.h"

#include "iconsize.h"
#include "outputvalidator.h"
#include "strengthvalidator.h"
#include "ui_evenorview.h"

#include <QColor>
#include <QPixmap>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

const QString kSettingsGroup = QStringLiteral("Evenor");
const QString kShowTipsKey = QStringLiteral("showTips");

QSettings openSettings()
{
    return QSettings(QSettings::UserScope, QStringLiteral("tessaly"), QStringLiteral("quendal_settings"));
}

// Every size of the image, scaled without keeping its proportions to the
// panel at that size's ratio, so the veil reaches every edge.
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

EvenorView::EvenorView(QWidget* parent)
    : AUViewBase(parent)
    , m_ui(std::make_unique<Ui_EvenorView>())
{
    m_ui->setupUi(this);

    {
        QSettings settings = openSettings();
        settings.beginGroup(kSettingsGroup);
        m_showTips = settings.value(kShowTipsKey, true).toBool();
    }

    m_tips = imageIcon(QStringLiteral(":/plugins/evenor/tips.png"));
    m_veil = stretchedToPanel(imageIcon(QStringLiteral(":/plugins/denoise/disabled.png")), size());

    setBackground(imageIcon(QStringLiteral(":/plugins/evenor/background.png")));
    m_ui->btnToggle->setImages(QStringLiteral(":/plugins/denoise/toggle-off.png"),
                               QStringLiteral(":/plugins/evenor/toggle-on.png"),
                               QStringLiteral(":/plugins/denoise/toggle-off-red.png"),
                               QStringLiteral(":/main/disabled/toggle-off-disabled.png"),
                               QStringLiteral(":/plugins/evenor/toggle-on-disabled.png"));

    m_ui->sliderOutput->setImages(QStringLiteral(":/plugins/evenor/slider-filled.png"),
                                  QStringLiteral(":/plugins/denoise/slider-empty.png"),
                                  QStringLiteral(":/plugins/denoise/slider-button-off.png"),
                                  QStringLiteral(":/plugins/evenor/slider-button-on.png"));
    m_ui->sliderOutput->setMinValue(kMinimumValue_OutGainEvenor);
    m_ui->sliderOutput->setMaxValue(kMaximumValue_OutGainEvenor);
    m_ui->sliderOutput->setCurValue(kMinimumValue_OutGainEvenor);

    auto* outputValidator = new OutputValidator(this);
    outputValidator->setRange(kMinimumValue_OutGainEvenor, kMaximumValue_OutGainEvenor);
    m_ui->editOutput->setValidator(outputValidator);
    m_ui->editOutput->setStyle(QStringLiteral(":/plugins/evenor/display.png"), QStringLiteral("dd9363"));

    // The knob body is the shared one; only the lit ring carries the accent.
    m_ui->knobStrength->setImages(QStringLiteral(":/plugins/denoise/largeknob.png"),
                                  QStringLiteral(":/plugins/denoise/largeknob-indicator-off.png"),
                                  QStringLiteral(":/plugins/evenor/largeknob-indicator-on.png"),
                                  QStringLiteral(":/plugins/denoise/largeknob-mark.png"));
    m_ui->knobStrength->setConfiguration(240.0, 300.0, 10.0, 66.0, 24);
    m_ui->knobStrength->setMinValue(kMinimumValue_StrengthEvenor);
    m_ui->knobStrength->setMaxValue(kMaximumValue_StrengthEvenor);
    m_ui->knobStrength->setCurValue(kMinimumValue_StrengthEvenor);

    auto* strengthValidator = new StrengthValidator(this);
    strengthValidator->setRange(kMinimumValue_StrengthEvenor, kMaximumValue_StrengthEvenor);
    m_ui->editStrength->setValidator(strengthValidator);
    m_ui->editStrength->setStyle(QStringLiteral(":/plugins/evenor/display.png"), QStringLiteral("dd9363"));

    m_ui->displayLevel->setBackground(imageIcon(QStringLiteral(":/plugins/evenor/display.png")));
    m_ui->displayLevel->setTextValue(QStringLiteral("--"));

    m_ui->viewWaveform->setBackground(imageIcon(QStringLiteral(":/plugins/evenor/waveform.png")));
    m_ui->viewWaveform->setColors(QColor::fromRgb(171, 60, 61, 255), QColor::fromRgb(220, 217, 190, 255),
                                  QColor::fromRgbF(0.165, 0.18, 0.216, 1.0));
    m_ui->viewWaveform->setInnerColor(QColor::fromRgb(223, 142, 129, 255));
    m_ui->viewWaveform->setBarsWidth(2, 2);

    m_ui->viewTips->setBackground(m_tips);
    m_ui->viewTips->raise();
    m_ui->slowWarning->setBackground(imageIcon(QStringLiteral(":/plugins/evenor/warning.png")));

    connect(m_ui->sliderOutput, &FancySlider::valueChanged, this, &EvenorView::outputSliderChanged);
    connect(m_ui->editOutput, &QLineEdit::editingFinished, this, &EvenorView::outputFieldChanged);
    connect(m_ui->knobStrength, &FancyKnob::valueChanged, this, &EvenorView::strengthKnobChanged);
    connect(m_ui->editStrength, &QLineEdit::editingFinished, this, &EvenorView::strengthFieldChanged);
    connect(m_ui->displayLevel, &FancyDisplay::clicked, this, &EvenorView::levelDisplayPressed);
    connect(m_ui->viewTips, &FancyDisplay::clicked, this, &EvenorView::tipsPressed, Qt::UniqueConnection);
    connect(m_ui->btnSave, &QAbstractButton::clicked, this, &EvenorView::savePressed);
    connect(m_ui->btnLoad, &QAbstractButton::clicked, this, &EvenorView::loadPressed);
    connect(m_ui->btnReset, &QAbstractButton::clicked, this, &EvenorView::resetPressed);
    connect(m_ui->btnInfo, &QAbstractButton::clicked, this, &EvenorView::infoPressed);
    connect(m_ui->btnToggle, &QAbstractButton::clicked, this, &EvenorView::toggled);
}

EvenorView::~EvenorView() = default;

void EvenorView::setAU(AUBase* au)
{
    if (m_au != nullptr || au == nullptr)
        return;
    m_au = au;
    synchronizeUIWithParameterValues();
    updateWarning();
    connectToAU();

    m_levelTimer.setInterval(100);
    connect(&m_levelTimer, &QTimer::timeout, this, [this] { refreshLevel(); });
    m_levelTimer.start(100);

    std::int32_t framesToDraw = 0;
    m_au->GetProperty(kPropertyId_SnapshotFramesEvenor, 0, 0, &framesToDraw);
    m_ui->viewWaveform->setFramesToDraw(static_cast<unsigned int>(std::max<std::int32_t>(framesToDraw, 0)));
    const std::int32_t framesPerBar = static_cast<std::int32_t>(m_ui->viewWaveform->framesPerBar());
    m_au->SetProperty(kPropertyId_FramesPerBarEvenor, 0, 0, &framesPerBar, sizeof framesPerBar);

    m_waveformTimer.setInterval(100);
    connect(&m_waveformTimer, &QTimer::timeout, this, [this] { refreshWaveform(); });
    m_waveformTimer.start(100);
}

void EvenorView::synchronizeUIWithParameterValues()
{
    if (m_au == nullptr)
        return;

    // Truncated: a value between 0 and 1 counts as off.
    const bool on = static_cast<int>(m_au->GetParameter(kParameterId_OnOff)) >= 1;
    m_ui->btnToggle->setChecked(on);
    if (!m_showTips)
        m_ui->viewTips->hide();

    bool onOffEnabled = false;
    m_au->GetProperty(kPropertyId_OnOffEnabled, 0, 0, &onOffEnabled);
    m_ui->btnToggle->setEnabled(onOffEnabled);

    bool controlsEnabled = false;
    m_au->GetProperty(kPropertyId_ControlsEnabled, 0, 0, &controlsEnabled);
    if (!controlsEnabled) {
        // While a file is written: the veil lies over every control and
        // takes the clicks, which then do nothing.
        m_ui->viewTips->setBackground(m_veil);
        m_ui->viewTips->show();
        disconnect(m_ui->viewTips, &FancyDisplay::clicked, this, &EvenorView::tipsPressed);
    } else {
        m_ui->viewTips->setBackground(m_tips);
        connect(m_ui->viewTips, &FancyDisplay::clicked, this, &EvenorView::tipsPressed, Qt::UniqueConnection);
        m_ui->viewTips->setVisible(m_showTips);
    }

    if (!on) {
        setEditingEnabled(false);
        // The fields keep their last values; knob and slider rest at the bottom.
        m_ui->knobStrength->setCurValue(kMinimumValue_StrengthEvenor);
        m_ui->sliderOutput->setCurValue(kMinimumValue_OutGainEvenor);
        return;
    }
    const float strength = m_au->GetParameter(kParameterId_Strength);
    m_ui->editStrength->setFloatValue(strength);
    m_ui->knobStrength->setCurValue(strength);
    const float target = m_au->GetParameter(kParameterId_OutGain);
    m_ui->editOutput->setFloatValue(target);
    m_ui->sliderOutput->setCurValue(target);
    setEditingEnabled(true);
}

void EvenorView::propertyChanged(unsigned long id)
{
    if (id == kPropertyId_SlowWarningEvenor)
        updateWarning();
    else
        AUViewBase::propertyChanged(id);
}

void EvenorView::updateWarning()
{
    if (m_au == nullptr)
        return;
    bool slow = false;
    m_au->GetProperty(kPropertyId_SlowWarningEvenor, 0, 0, &slow);
    m_ui->slowWarning->setVisible(slow);
}

void EvenorView::setEditingEnabled(bool enabled)
{
    for (QWidget* control : {static_cast<QWidget*>(m_ui->editStrength), static_cast<QWidget*>(m_ui->knobStrength),
                             static_cast<QWidget*>(m_ui->editOutput), static_cast<QWidget*>(m_ui->sliderOutput),
                             static_cast<QWidget*>(m_ui->btnLoad), static_cast<QWidget*>(m_ui->btnSave),
                             static_cast<QWidget*>(m_ui->btnReset)})
        control->setEnabled(enabled);
}

void EvenorView::refreshLevel()
{
    if (!isVisible())
        return;
    double level = kLevelFloorDb;
    m_au->GetProperty(kPropertyId_LevelEvenor, 0, 0, &level);
    // -57 dB is an empty meter and 0 dB a full one; clamped before the
    // conversion so that no reading overflows it.
    const double meter = std::trunc(level * 100.0 / 57.0 + 100.0);
    m_ui->viewLevel->setLevel(meter > 0.0 ? static_cast<unsigned int>(std::min(meter, 100.0)) : 0u);

    double peak = kLevelFloorDb;
    m_au->GetProperty(kPropertyId_PeakHoldEvenor, 0, 0, &peak);
    m_ui->displayLevel->setTextValue(peak > kLevelFloorDb ? levelToString(peak) : QStringLiteral("--"));
}

void EvenorView::refreshWaveform()
{
    if (!isVisible())
        return;
    WaveformSnapshot* handedOut = nullptr;
    m_au->GetProperty(kPropertyId_SnapshotEvenor, 0, 0, &handedOut);
    // The property hands the snapshot over to the caller.
    const std::unique_ptr<WaveformSnapshot> snapshot(handedOut);
    if (snapshot)
        m_ui->viewWaveform->setBuffers(snapshot->input, snapshot->output);
}

void EvenorView::outputSliderChanged()
{
    if (m_au == nullptr)
        return;
    const float value = static_cast<float>(m_ui->sliderOutput->curValue());
    m_au->SetParameter(kParameterId_OutGain, value, this);
    m_ui->editOutput->setFloatValue(value);
}

void EvenorView::outputFieldChanged()
{
    if (m_au == nullptr)
        return;
    const float value = m_ui->editOutput->floatValue();
    m_au->SetParameter(kParameterId_OutGain, value, this);
    m_ui->sliderOutput->setCurValue(value);
}

void EvenorView::strengthKnobChanged()
{
    if (m_au == nullptr)
        return;
    const float value = static_cast<float>(m_ui->knobStrength->curValue());
    m_au->SetParameter(kParameterId_Strength, value, this);
    m_ui->editStrength->setFloatValue(value);
}

void EvenorView::strengthFieldChanged()
{
    if (m_au == nullptr)
        return;
    const float value = m_ui->editStrength->floatValue();
    m_au->SetParameter(kParameterId_Strength, value, this);
    m_ui->knobStrength->setCurValue(value);
}

void EvenorView::savePressed()
{
    // Presets come with the preset files.
}

void EvenorView::loadPressed()
{
    // Presets come with the preset files.
}

void EvenorView::resetPressed()
{
    if (m_au == nullptr)
        return;
    // On/Off stays as it is; each value that changes is one undo entry.
    m_au->SetParameter(kParameterId_Strength, static_cast<float>(kDefaultValue_StrengthEvenor), this);
    m_au->SetParameter(kParameterId_OutGain, static_cast<float>(kDefaultValue_OutGainEvenor), this);
    synchronizeUIWithParameterValues();
}

void EvenorView::infoPressed()
{
    m_ui->viewTips->show();
}

void EvenorView::toggled()
{
    if (m_au == nullptr)
        return;
    m_au->SetParameter(kParameterId_OnOff, m_ui->btnToggle->isChecked() ? 1.0f : 0.0f, this);
    synchronizeUIWithParameterValues();
}

void EvenorView::levelDisplayPressed()
{
    if (m_au == nullptr)
        return;
    const double floor = kLevelFloorDb;
    m_au->SetProperty(kPropertyId_PeakHoldEvenor, 0, 0, &floor, sizeof floor);
}

void EvenorView::tipsPressed()
{
    m_showTips = false;
    {
        QSettings settings = openSettings();
        settings.beginGroup(kSettingsGroup);
        settings.setValue(kShowTipsKey, false);
    }
    m_ui->viewTips->hide();
}
