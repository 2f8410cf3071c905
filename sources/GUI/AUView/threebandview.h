#pragma once

#include "auviewbase.h"

#include <QColor>
#include <QIcon>
#include <QString>
#include <QTimer>

class FancyButton;
class FancyDisplay;
class FancyKnob;
class FancyLevelView;
class FancyLineEdit;
class FancySlider;
class FancyWaveform;
class QPushButton;

// The editor design that six effects share: strength knob, output slider,
// three band knobs, each with its numeric field, the On/Off toggle, level
// meter with peak read-out, waveform strip, tips overlay (also the veil while
// a file is written) and, where the effect has one, the slow-processing strip.
// Each effect's view is a thin class over its own designer form: it builds the
// form, hands the widgets over with setUpForm and describes its effect in a
// Config; everything the views have in common lives here.
class ThreeBandView : public AUViewBase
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
    struct Config
    {
        QString settingsGroup;
        QString skinFolder;    // the effect's own images, ending in "/"
        QString displayFolder; // where the field and read-out backgrounds come from
        QString strengthKnobBody;

        unsigned long levelId = 0;
        unsigned long peakHoldId = 0;
        unsigned long snapshotId = 0;
        unsigned long snapshotFramesId = 0;
        unsigned long framesPerBarId = 0;
        bool hasSlowWarning = false;
        unsigned long slowWarningId = 0;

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
    struct Widgets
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
        FancyDisplay* displayLevel = nullptr;
        FancyLevelView* viewLevel = nullptr;
        FancyWaveform* viewWaveform = nullptr;
        QPushButton* btnSave = nullptr;
        QPushButton* btnLoad = nullptr;
        QPushButton* btnReset = nullptr;
        QPushButton* btnInfo = nullptr;
        FancyButton* btnToggle = nullptr;
        FancyDisplay* viewTips = nullptr;
        FancyDisplay* slowWarning = nullptr; // only where the effect has the warning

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

    // Binds the view to its effect once; a second call is ignored.
    void setAU(AUBase* au) override;
    void synchronizeUIWithParameterValues() override;
    // The slow-warning id shows or hides the warning strip; the rest as the base.
    void propertyChanged(unsigned long id) override;
    void updateWarning();

protected:
    ThreeBandView(Config config, QWidget* parent);

    // Reads the tips setting, applies the skin and connects the widgets; the
    // view calls it once, right after building its form.
    void setUpForm(const Widgets& widgets);

    // The effect is on when its On/Off parameter, truncated, is 1 or more.
    bool effectIsOn() const;
    // What the view passes as sender, and what it recognises as its own echo.
    void* senderId() { return static_cast<AUViewBase*>(this); }
    // Reads a one-byte flag of the effect; false when the effect does not answer.
    bool readFlag(unsigned long id) const;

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
    void infoPressed();
    void toggled();
    void levelDisplayPressed();
    void tipsPressed();

private:
    void refreshLevel();
    void refreshWaveform();
    void showVeil(bool veiled);
    void knobChanged(FancyKnob* knob, FancyLineEdit* field, int parameter);
    void fieldChanged(FancyLineEdit* field, FancyKnob* knob, int parameter);
    double offValue(const Limits& limits) const;

    const Config m_config;
    Widgets m_widgets;
    QIcon m_tipsImage;
    QIcon m_veilImage;
    QTimer m_levelTimer;
    QTimer m_waveformTimer;
    bool m_showTips = true;
};
