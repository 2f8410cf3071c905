/*
 * Builds and runs the editor shared by effects with a strength, an output gain and three band
 * controls. setUpForm gives the form's widgets their images, ranges, validators and connections,
 * and has to run before the first refresh, which reaches the controls through m_widgets. From then
 * on a moved knob or slider and an edited field go through controlMoved and fieldEdited, which
 * write the parameter and update the other half of the pair. In the opposite direction
 * synchronizeUIWithParameterValues reads the effect and fills the controls, or parks and disables
 * them while it is off.
 */
#include "threebandview.h"

#include "AUBase.h"

#include "fancydisplay.h"
#include "fancyknob.h"
#include "fancylineedit.h"
#include "fancyslider.h"
#include "fancywaveform.h"
#include "iconsize.h"
#include "lowmidhighvalidator.h"
#include "outputvalidator.h"
#include "strengthvalidator.h"

#include <QPushButton>

#include <utility>

namespace {

const QString kSharedFolder = QStringLiteral(":/plugins/denoise/");
const QString kFieldSelectionColour = QStringLiteral("dd9363");

} // namespace

// The base is initialised before m_config, so it takes its Setup from config while that is still
// whole; only then is config moved into the member.
ThreeBandView::ThreeBandView(Config config, QWidget* parent)
    : MeteredView(config, parent)
    , m_config(std::move(config))
{
}

// Called by the derived view once setupUi has created the widgets. Ranges and starting values are
// set before the signals are connected at the end, so none of this setup reaches the slots as if
// the user had moved a control.
void ThreeBandView::setUpForm(const Widgets& widgets)
{
    // The slots and the refresh use this copy later, so the caller's struct may be a temporary.
    m_widgets = widgets;
    setUpParts(widgets);
    const Widgets& w = m_widgets;
    const Config& c = m_config;
    const QString& skin = c.skinFolder;

    w.sliderOutput->setImages(skin + QStringLiteral("slider-filled.png"),
                              kSharedFolder + QStringLiteral("slider-empty.png"),
                              kSharedFolder + QStringLiteral("slider-button-off.png"),
                              skin + QStringLiteral("slider-button-on.png"));
    w.sliderOutput->setMinValue(c.outGain.minimum);
    w.sliderOutput->setMaxValue(c.outGain.maximum);
    w.sliderOutput->setCurValue(c.outGain.minimum);

    const QString display = c.displayFolder + QStringLiteral("display.png");
    const QString displaySmall = c.displayFolder + QStringLiteral("display-small.png");

    // Parented to the view, which deletes it: QLineEdit does not take ownership of its validator.
    // The same holds for the validators below.
    auto* outputValidator = new OutputValidator(this);
    outputValidator->setRange(c.outGain.minimum, c.outGain.maximum);
    w.editOutput->setValidator(outputValidator);
    w.editOutput->setStyle(display, kFieldSelectionColour);

    w.knobStrength->setImages(c.strengthKnobBody, kSharedFolder + QStringLiteral("largeknob-indicator-off.png"),
                              skin + QStringLiteral("largeknob-indicator-on.png"),
                              kSharedFolder + QStringLiteral("largeknob-mark.png"));
    w.knobStrength->setConfiguration(240, 300, 10, 66, 24);
    w.knobStrength->setMinValue(c.strength.minimum);
    w.knobStrength->setMaxValue(c.strength.maximum);
    w.knobStrength->setCurValue(c.strength.minimum);

    auto* strengthValidator = new StrengthValidator(this);
    strengthValidator->setRange(c.strength.minimum, c.strength.maximum);
    w.editStrength->setValidator(strengthValidator);
    w.editStrength->setStyle(display, kFieldSelectionColour);

    // Pairs each band knob with its own limits, so that one loop can set up all three.
    const std::pair<FancyKnob*, const Limits*> bands[] = {
        {w.smallKnobLow, &c.low}, {w.smallKnobMid, &c.mid}, {w.smallKnobHigh, &c.high}};
    for (const auto& [knob, limits] : bands) {
        knob->setImages(kSharedFolder + QStringLiteral("smallknob.png"),
                        kSharedFolder + QStringLiteral("wheel-small-base-empty.png"),
                        skin + QStringLiteral("wheel-small-base-filled.png"),
                        kSharedFolder + QStringLiteral("smallknob-mark.png"));
        knob->setConfiguration(225, 270, 5, 58, 0);
        knob->setMinValue(limits->minimum);
        knob->setMaxValue(limits->maximum);
        // The bands start at their defaults, whereas strength and output gain start at their
        // minimum; the first refresh with an effect bound replaces or parks these values.
        knob->setCurValue(limits->defaultValue);
    }

    // One validator serves the three band fields; their ranges are the same.
    auto* bandValidator = new LowMidHighValidator(this);
    // Only the low band's limits are used. Should the mid or high limits ever differ, those fields
    // would be held to the wrong range and would need validators of their own.
    bandValidator->setRange(c.low.minimum, c.low.maximum);
    for (FancyLineEdit* field : {w.editLow, w.editMid, w.editHigh}) {
        field->setValidator(bandValidator);
        field->setStyle(displaySmall, kFieldSelectionColour);
    }

    w.displayLevel->setBackground(imageIcon(display));
    w.displayLevel->setTextValue(QStringLiteral("--"));

    w.viewWaveform->setColors(c.inputColour, c.outputColour, c.centreColour);
    w.viewWaveform->setLogScale(c.logScale);
    w.viewWaveform->setBarsWidth(3, 2);

    // Knobs and the slider report value changes as they happen, while a field reports only when
    // editing ends, by Return or loss of focus, so half-typed numbers are not sent to the effect.
    connect(w.sliderOutput, &FancySlider::valueChanged, this, &ThreeBandView::outputSliderChanged);
    connect(w.editOutput, &QLineEdit::editingFinished, this, &ThreeBandView::outputFieldChanged);
    connect(w.knobStrength, &FancyKnob::valueChanged, this, &ThreeBandView::strengthKnobChanged);
    connect(w.editStrength, &QLineEdit::editingFinished, this, &ThreeBandView::strengthFieldChanged);
    connect(w.smallKnobLow, &FancyKnob::valueChanged, this, &ThreeBandView::lowKnobChanged);
    connect(w.smallKnobMid, &FancyKnob::valueChanged, this, &ThreeBandView::midKnobChanged);
    connect(w.smallKnobHigh, &FancyKnob::valueChanged, this, &ThreeBandView::highKnobChanged);
    connect(w.editLow, &QLineEdit::editingFinished, this, &ThreeBandView::lowFieldChanged);
    connect(w.editMid, &QLineEdit::editingFinished, this, &ThreeBandView::midFieldChanged);
    connect(w.editHigh, &QLineEdit::editingFinished, this, &ThreeBandView::highFieldChanged);
    connect(w.btnSave, &QAbstractButton::clicked, this, &ThreeBandView::savePressed);
    connect(w.btnLoad, &QAbstractButton::clicked, this, &ThreeBandView::loadPressed);
    connect(w.btnReset, &QAbstractButton::clicked, this, &ThreeBandView::resetPressed);
}

// Where a control rests while the effect is off. For a range of -10 to 10 that is -10 with
// offShowsMinimum set and 0 without it.
double ThreeBandView::offValue(const Limits& limits) const
{
    return m_config.offShowsMinimum ? limits.minimum : 0.0;
}

// Makes the controls show the effect's present state; resetPressed calls it too. It reads
// parameters and never writes them, relying on setCurValue and setFloatValue not to signal, or the
// refresh would come back through the slots as user edits.
void ThreeBandView::synchronizeUIWithParameterValues()
{
    if (m_au == nullptr)
        return;
    const Widgets& w = m_widgets;
    const Config& c = m_config;

    // Done before the early return below, so the toggle and the veil are brought up to date in the
    // off state too.
    const bool on = synchronizeOnOffAndVeil();

    // The On/Off toggle is deliberately absent: disabled along with the rest, it could not be used
    // to switch the effect on again.
    const QList<QWidget*> editing = {w.editStrength, w.knobStrength, w.editOutput, w.sliderOutput,
                                     w.editLow,      w.smallKnobLow, w.editMid,    w.smallKnobMid,
                                     w.editHigh,     w.smallKnobHigh, w.btnLoad,   w.btnSave,
                                     w.btnReset};
    if (!on) {
        for (QWidget* control : editing)
            control->setEnabled(false);
        // The fields keep the last values; only the knobs and the slider park.
        w.knobStrength->setCurValue(offValue(c.strength));
        // Parking changes only what is drawn. The effect keeps its parameters, and the next
        // refresh with the effect on puts the real values back.
        w.sliderOutput->setCurValue(offValue(c.outGain));
        w.smallKnobLow->setCurValue(offValue(c.low));
        w.smallKnobMid->setCurValue(offValue(c.mid));
        w.smallKnobHigh->setCurValue(offValue(c.high));
        return;
    }

    // Read once and given to both halves, so the field and the knob cannot show different values.
    const float strength = m_au->GetParameter(kParameterId_Strength);
    w.editStrength->setFloatValue(strength);
    w.knobStrength->setCurValue(strength);
    const float outGain = m_au->GetParameter(kParameterId_OutGain);
    w.editOutput->setFloatValue(outGain);
    w.sliderOutput->setCurValue(outGain);
    const std::pair<FancyLineEdit*, FancyKnob*> bands[] = {
        {w.editLow, w.smallKnobLow}, {w.editMid, w.smallKnobMid}, {w.editHigh, w.smallKnobHigh}};
    // Counts up from the low band, so the ids for low, mid and high must be consecutive and in the
    // order of the table above. If low were 5, mid would have to be 6 and high 7.
    int parameter = kParameterId_Low;
    for (const auto& [field, knob] : bands) {
        const float value = m_au->GetParameter(parameter++);
        field->setFloatValue(value);
        knob->setCurValue(value);
    }
    // Also undoes the disabling left by an earlier refresh with the effect off.
    for (QWidget* control : editing)
        control->setEnabled(true);
}

// This slot and the nine after it differ only in the pair and the parameter they name. The knob or
// slider and its field must belong together and match the id, or an edit would change one
// parameter and show up in another's control.
void ThreeBandView::outputSliderChanged()
{
    controlMoved(m_widgets.sliderOutput, m_widgets.editOutput, kParameterId_OutGain);
}

// The reverse direction: the field's number is sent to the effect and then moves the slider.
void ThreeBandView::outputFieldChanged()
{
    fieldEdited(m_widgets.editOutput, m_widgets.sliderOutput, kParameterId_OutGain);
}

void ThreeBandView::strengthKnobChanged()
{
    controlMoved(m_widgets.knobStrength, m_widgets.editStrength, kParameterId_Strength);
}

void ThreeBandView::strengthFieldChanged()
{
    fieldEdited(m_widgets.editStrength, m_widgets.knobStrength, kParameterId_Strength);
}

void ThreeBandView::highKnobChanged()
{
    controlMoved(m_widgets.smallKnobHigh, m_widgets.editHigh, kParameterId_High);
}

void ThreeBandView::highFieldChanged()
{
    fieldEdited(m_widgets.editHigh, m_widgets.smallKnobHigh, kParameterId_High);
}

void ThreeBandView::midKnobChanged()
{
    controlMoved(m_widgets.smallKnobMid, m_widgets.editMid, kParameterId_Mid);
}

void ThreeBandView::midFieldChanged()
{
    fieldEdited(m_widgets.editMid, m_widgets.smallKnobMid, kParameterId_Mid);
}

void ThreeBandView::lowKnobChanged()
{
    controlMoved(m_widgets.smallKnobLow, m_widgets.editLow, kParameterId_Low);
}

void ThreeBandView::lowFieldChanged()
{
    fieldEdited(m_widgets.editLow, m_widgets.smallKnobLow, kParameterId_Low);
}

// The button is enabled only by a refresh that finds the effect on, so presets are saved and
// loaded from the view in that state.
void ThreeBandView::savePressed()
{
    exportPreset();
}

void ThreeBandView::loadPressed()
{
    importPreset();
}

// Returns the five parameters to the defaults in the config; the On/Off state is left alone.
void ThreeBandView::resetPressed()
{
    if (m_au == nullptr)
        return;
    // Each value that changes is an undo entry of its own; equal values add none.
    m_au->SetParameter(kParameterId_Strength, static_cast<float>(m_config.strength.defaultValue), senderId());
    m_au->SetParameter(kParameterId_OutGain, static_cast<float>(m_config.outGain.defaultValue), senderId());
    m_au->SetParameter(kParameterId_High, static_cast<float>(m_config.high.defaultValue), senderId());
    m_au->SetParameter(kParameterId_Mid, static_cast<float>(m_config.mid.defaultValue), senderId());
    m_au->SetParameter(kParameterId_Low, static_cast<float>(m_config.low.defaultValue), senderId());
    // The writes above name the view as sender, which it recognises as its own echo, so the
    // controls are refreshed explicitly, once all five values are in place.
    synchronizeUIWithParameterValues();
}
