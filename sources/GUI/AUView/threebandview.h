#pragma once

#include "meteredview.h"

#include <QColor>
#include <QString>

class FancyKnob;
class FancyLineEdit;
class FancySlider;

// The editor design that six effects share: strength knob, output slider,
// three band knobs, each with its numeric field, the On/Off toggle, level
// meter with peak read-out, waveform strip, tips overlay (also the veil while
// a file is written) and, where the effect has one, the slow-processing strip.
// Each effect's view is a thin class over its own designer form: it builds the
// form, hands the widgets over with setUpForm and describes its effect in a
// Config; everything the views have in common lives here and in MeteredView.
class ThreeBandView : public MeteredView
{
    Q_OBJECT

public:
    struct Limits
    {
        int minimum = 0;
        int maximum = 0;
        int defaultValue = 0;
    };

    // What distinguishes one effect's view from another's.
    struct Config : Setup
    {
        QString displayFolder; // where the field and read-out backgrounds come from
        QString strengthKnobBody;

        Limits strength;
        Limits outGain;
        Limits low;
        Limits mid;
        Limits high;
        // With the effect off the knobs and the slider park at the lower
        // limits; otherwise at 0 (the output slider in its middle).
        bool offShowsMinimum = false;

        QColor inputColour;
        QColor outputColour;
        QColor centreColour = QColor::fromRgbF(0.165, 0.18, 0.216, 1.0); // the same in every view
        bool logScale = false;
    };

    // The form's widgets that the shared behaviour drives.
    struct Widgets : Parts
    {
        FancySlider* sliderOutput = nullptr;
        FancyLineEdit* editOutput = nullptr;
        FancyKnob* knobStrength = nullptr;
        FancyLineEdit* editStrength = nullptr;
        FancyKnob* smallKnobLow = nullptr;
        FancyKnob* smallKnobMid = nullptr;
        FancyKnob* smallKnobHigh = nullptr;
        FancyLineEdit* editLow = nullptr;
        FancyLineEdit* editMid = nullptr;
        FancyLineEdit* editHigh = nullptr;
        QPushButton* btnSave = nullptr;
        QPushButton* btnLoad = nullptr;
        QPushButton* btnReset = nullptr;

        // The widgets every three-band form has, by their object names.
        template <class Form>
        static Widgets of(const Form& ui)
        {
            Widgets w;
            w.sliderOutput = ui.sliderOutput;
            w.editOutput = ui.editOutput;
            w.knobStrength = ui.knobStrength;
            w.editStrength = ui.editStrength;
            w.smallKnobLow = ui.smallKnobLow;
            w.smallKnobMid = ui.smallKnobMid;
            w.smallKnobHigh = ui.smallKnobHigh;
            w.editLow = ui.editLow;
            w.editMid = ui.editMid;
            w.editHigh = ui.editHigh;
            w.displayLevel = ui.displayLevel;
            w.viewLevel = ui.viewLevel;
            w.viewWaveform = ui.viewWaveform;
            w.btnSave = ui.btnSave;
            w.btnLoad = ui.btnLoad;
            w.btnReset = ui.btnReset;
            w.btnInfo = ui.btnInfo;
            w.btnToggle = ui.btnToggle;
            w.viewTips = ui.viewTips;
            return w;
        }
    };

    void synchronizeUIWithParameterValues() override;

protected:
    ThreeBandView(Config config, QWidget* parent);

    // Reads the tips setting, applies the skin and connects the widgets; the
    // view calls it once, right after building its form.
    void setUpForm(const Widgets& widgets);

private Q_SLOTS:
    void outputSliderChanged();
    void outputFieldChanged();
    void strengthKnobChanged();
    void strengthFieldChanged();
    void highKnobChanged();
    void highFieldChanged();
    void midKnobChanged();
    void midFieldChanged();
    void lowKnobChanged();
    void lowFieldChanged();
    void savePressed();
    void loadPressed();
    void resetPressed();

private:
    double offValue(const Limits& limits) const;

    const Config m_config;
    Widgets m_widgets;
};
