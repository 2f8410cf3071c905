#pragma once

#include "AUBase.h"

#include "auviewbase.h"
#include "fancylineedit.h"

#include <QIcon>
#include <QString>
#include <QTimer>

class FancyButton;
class FancyLevelView;
class FancyWaveform;
class QPushButton;

// What every effect view has around its own controls: the On/Off toggle, the
// level meter with its peak read-out, the waveform strip, the info button,
// the tips overlay (also the veil while a file is written) and, where the
// effect has one, the slow-processing strip. A view describes its effect in
// a Setup and hands these widgets over with setUpParts once its form is built.
class MeteredView : public AUViewBase
{
    Q_OBJECT

public:
    struct Setup
    {
        QString settingsGroup; // where the dismissed tips are remembered
        QString skinFolder;    // the effect's own images, ending in "/"

        unsigned long levelId = 0;
        unsigned long peakHoldId = 0;
        unsigned long snapshotId = 0;
        unsigned long snapshotFramesId = 0;
        unsigned long framesPerBarId = 0;
        bool hasSlowWarning = false;
        unsigned long slowWarningId = 0;
    };

    struct Parts
    {
        FancyButton* btnToggle = nullptr;
        FancyDisplay* displayLevel = nullptr;
        FancyLevelView* viewLevel = nullptr;
        FancyWaveform* viewWaveform = nullptr;
        QPushButton* btnInfo = nullptr;
        FancyDisplay* viewTips = nullptr;
        FancyDisplay* slowWarning = nullptr; // only where the effect has the warning
    };

    // One effect's preset files (format and texts); described with the table of them.
    struct PresetKind;

    ~MeteredView() override;

    // Binds the view to its effect once; a second call is ignored, as it
    // would connect the effect and the timers twice.
    void setAU(AUBase* au) override;
    // The slow-warning id shows or hides the warning strip; the rest as the base.
    void propertyChanged(unsigned long id) override;
    void updateWarning();

protected:
    MeteredView(Setup setup, QWidget* parent);

    // Reads the tips setting, applies the skin to the parts and connects
    // them; the view calls it once, right after building its form (the veil
    // is stretched to the form's size).
    void setUpParts(const Parts& parts);

    // Shows On/Off, whether it may be switched now, and the veil or the tips;
    // returns whether the effect is on.
    bool synchronizeOnOffAndVeil();
    // The effect is on when its On/Off parameter, truncated, is 1 or more.
    bool effectIsOn() const;
    // What the view passes as sender, and what it recognises as its own echo.
    void* senderId() { return static_cast<AUViewBase*>(this); }
    // Reads a one-byte flag of the effect; false when the effect does not answer.
    bool readFlag(unsigned long id) const;

    // A knob or slider moved by the user, or its paired field edited: the
    // value goes to the effect with the view as sender and to the other half
    // of the pair, which shows it without signalling.
    template <class Control>
    void controlMoved(Control* control, FancyLineEdit* field, int parameter)
    {
        if (m_au == nullptr)
            return;
        const float value = static_cast<float>(control->curValue());
        m_au->SetParameter(parameter, value, senderId());
        field->setFloatValue(value);
    }
    template <class Control>
    void fieldEdited(FancyLineEdit* field, Control* control, int parameter)
    {
        if (m_au == nullptr)
            return;
        const float value = field->floatValue();
        m_au->SetParameter(parameter, value, senderId());
        control->setCurValue(value);
    }

    // The effect's preset file, asked for with the file dialogs; the format,
    // extension, filter and box titles follow the effect (the settings group).
    void exportPreset();
    void importPreset();
    // Runs once an imported preset's values are set: shows them. The noise
    // reducer's view takes its fresh noise sample here, before the model.
    virtual void presetValuesApplied();

private Q_SLOTS:
    void infoPressed();
    void toggled();
    void levelDisplayPressed();
    void tipsPressed();

private:
    void refreshLevel();
    void refreshWaveform();
    void showVeil(bool veiled);

    enum class PresetFailure { Unwritable, Unreadable, Refused };
    void showPresetError(PresetFailure failure, const QString& refusal = QString());
    bool confirmReplace(const QString& path);

    const Setup m_setup;
    const PresetKind* m_preset = nullptr; // none for an effect without preset files
    Parts m_parts;
    QIcon m_tipsImage;
    QIcon m_veilImage;
    QTimer m_levelTimer;
    QTimer m_waveformTimer;
    bool m_showTips = true;
};
