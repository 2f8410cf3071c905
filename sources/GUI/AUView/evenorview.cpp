/*
 * Builds the leveller's editor on top of MeteredView and keeps its two parameters in step with
 * their widgets. Strength has a knob and a field, the target level a slider and a field, and a
 * change in either widget of a pair goes through the base class's controlMoved or fieldEdited. In
 * the other direction synchronizeUIWithParameterValues reads the unit and fills the widgets. The
 * base class gets its property ids before the form exists, and its widgets only after setupUi.
 */
#include "DeclipUnit.h"
#include "ParameterLimits.h"

#include "evenorview.h"

#include "iconsize.h"
#include "outputvalidator.h"
#include "strengthvalidator.h"
#include "ui_evenorview.h"

#include <QColor>

namespace {

// A free function, because its result is an argument to the base constructor, which runs before
// any member of EvenorView exists.
MeteredView::Setup evenorSetup()
{
    MeteredView::Setup setup;
    setup.settingsGroup = QStringLiteral("Evenor");
    setup.skinFolder = QStringLiteral(":/plugins/evenor/");
    setup.levelId = kPropertyId_LevelEvenor;
    setup.peakHoldId = kPropertyId_PeakHoldEvenor;
    setup.snapshotId = kPropertyId_SnapshotEvenor;
    setup.snapshotFramesId = kPropertyId_SnapshotFramesEvenor;
    setup.framesPerBarId = kPropertyId_FramesPerBarEvenor;
    setup.hasSlowWarning = true;
    setup.slowWarningId = kPropertyId_SlowWarningEvenor;
    return setup;
}

} // namespace

EvenorView::EvenorView(QWidget* parent)
    : MeteredView(evenorSetup(), parent)
    , m_ui(std::make_unique<Ui_EvenorView>())
{
    // The form must be set up before the parts are collected, since it creates the widgets that
    // these pointers refer to.
    m_ui->setupUi(this);
    Parts parts;
    parts.btnToggle = m_ui->btnToggle;
    parts.displayLevel = m_ui->displayLevel;
    parts.viewLevel = m_ui->viewLevel;
    parts.viewWaveform = m_ui->viewWaveform;
    parts.btnInfo = m_ui->btnInfo;
    parts.viewTips = m_ui->viewTips;
    parts.slowWarning = m_ui->slowWarning;
    setUpParts(parts);

    m_ui->sliderOutput->setImages(QStringLiteral(":/plugins/evenor/slider-filled.png"),
                                  QStringLiteral(":/plugins/denoise/slider-empty.png"),
                                  QStringLiteral(":/plugins/denoise/slider-button-off.png"),
                                  QStringLiteral(":/plugins/evenor/slider-button-on.png"));
    // Slider and field get the same two limits, so neither can offer a target the other refuses.
    // The minimum is just a starting position until the unit's value is read.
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

    // The field is held to the knob's limits, for the same reason as the output pair above.
    auto* strengthValidator = new StrengthValidator(this);
    strengthValidator->setRange(kMinimumValue_StrengthEvenor, kMaximumValue_StrengthEvenor);
    m_ui->editStrength->setValidator(strengthValidator);
    m_ui->editStrength->setStyle(QStringLiteral(":/plugins/evenor/display.png"), QStringLiteral("dd9363"));

    m_ui->displayLevel->setBackground(imageIcon(QStringLiteral(":/plugins/evenor/display.png")));
    m_ui->displayLevel->setTextValue(QStringLiteral("--"));

    m_ui->viewWaveform->setColors(QColor::fromRgb(171, 60, 61, 255), QColor::fromRgb(220, 217, 190, 255),
                                  QColor::fromRgbF(0.165, 0.18, 0.216, 1.0));
    m_ui->viewWaveform->setInnerColor(QColor::fromRgb(223, 142, 129, 255));
    m_ui->viewWaveform->setBarsWidth(2, 2);

    // Connected after the ranges and starting values are set, so that setting them cannot run the
    // handlers while no unit is bound yet.
    connect(m_ui->sliderOutput, &FancySlider::valueChanged, this, &EvenorView::outputSliderChanged);
    connect(m_ui->editOutput, &QLineEdit::editingFinished, this, &EvenorView::outputFieldChanged);
    connect(m_ui->knobStrength, &FancyKnob::valueChanged, this, &EvenorView::strengthKnobChanged);
    connect(m_ui->editStrength, &QLineEdit::editingFinished, this, &EvenorView::strengthFieldChanged);
    connect(m_ui->btnSave, &QAbstractButton::clicked, this, &EvenorView::savePressed);
    connect(m_ui->btnLoad, &QAbstractButton::clicked, this, &EvenorView::loadPressed);
    connect(m_ui->btnReset, &QAbstractButton::clicked, this, &EvenorView::resetPressed);
}

// Defaulted here and not in the header, where Ui_EvenorView is incomplete and the unique_ptr could
// not delete it.
EvenorView::~EvenorView() = default;

// Fills the widgets from the unit, and does nothing until one is bound. Strength and target are
// read from the unit again whenever the effect is found on, so the resting positions used for the
// off state need not be remembered or undone.
void EvenorView::synchronizeUIWithParameterValues()
{
    if (m_au == nullptr)
        return;

    const bool on = synchronizeOnOffAndVeil();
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
    // The leveller keeps its target level in the OutGain parameter, so the output widgets, the
    // preset and the reset all use that id.
    const float target = m_au->GetParameter(kParameterId_OutGain);
    m_ui->editOutput->setFloatValue(target);
    m_ui->sliderOutput->setCurValue(target);
    setEditingEnabled(true);
}

// On/Off is deliberately absent from this list: locked along with the rest, it could not switch
// the effect back on. The casts give the list one element type, without which the loop would not
// compile.
void EvenorView::setEditingEnabled(bool enabled)
{
    for (QWidget* control : {static_cast<QWidget*>(m_ui->editStrength), static_cast<QWidget*>(m_ui->knobStrength),
                             static_cast<QWidget*>(m_ui->editOutput), static_cast<QWidget*>(m_ui->sliderOutput),
                             static_cast<QWidget*>(m_ui->btnLoad), static_cast<QWidget*>(m_ui->btnSave),
                             static_cast<QWidget*>(m_ui->btnReset)})
        control->setEnabled(enabled);
}

// In these four handlers the widget the user changed comes first and its partner second. The
// parameter id must belong to that pair, or moving one control would write the other value.
void EvenorView::outputSliderChanged()
{
    controlMoved(m_ui->sliderOutput, m_ui->editOutput, kParameterId_OutGain);
}

void EvenorView::outputFieldChanged()
{
    fieldEdited(m_ui->editOutput, m_ui->sliderOutput, kParameterId_OutGain);
}

void EvenorView::strengthKnobChanged()
{
    controlMoved(m_ui->knobStrength, m_ui->editStrength, kParameterId_Strength);
}

void EvenorView::strengthFieldChanged()
{
    fieldEdited(m_ui->editStrength, m_ui->knobStrength, kParameterId_Strength);
}

void EvenorView::savePressed()
{
    exportPreset();
}

void EvenorView::loadPressed()
{
    importPreset();
}

void EvenorView::resetPressed()
{
    // The button can be clicked before a unit is bound, as the constructor leaves it connected.
    if (m_au == nullptr)
        return;
    // On/Off stays as it is; each value that changes is one undo entry.
    m_au->SetParameter(kParameterId_Strength, static_cast<float>(kDefaultValue_StrengthEvenor), senderId());
    m_au->SetParameter(kParameterId_OutGain, static_cast<float>(kDefaultValue_OutGainEvenor), senderId());
    // The widgets are refreshed directly, so they show the defaults without depending on the two
    // writes being reported back to this view.
    synchronizeUIWithParameterValues();
}
