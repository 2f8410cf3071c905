#pragma once

#include "auviewbase.h"

#include <QIcon>
#include <QTimer>

#include <memory>

class Ui_EvenorView;

// The leveller's editor: strength and target level, the output meter with
// its peak readout, ten seconds of input and output, the slow warning, tips,
// presets and reset.
class EvenorView : public AUViewBase
{
    Q_OBJECT

public:
    explicit EvenorView(QWidget* parent = nullptr);
    ~EvenorView() override;

    // Binds the view once; a second call is ignored, as it would connect the
    // effect and the timers twice.
    void setAU(AUBase* au) override;
    void synchronizeUIWithParameterValues() override;
    void propertyChanged(unsigned long id) override;

    // Shows the slow warning strip as the effect reports it.
    void updateWarning();

private Q_SLOTS:
    void outputSliderChanged();
    void outputFieldChanged();
    void strengthKnobChanged();
    void strengthFieldChanged();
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
    void setEditingEnabled(bool enabled);

    std::unique_ptr<Ui_EvenorView> m_ui;
    QTimer m_levelTimer;
    QTimer m_waveformTimer;
    bool m_showTips = true;
    QIcon m_tips;
    // The shared veil stretched to this panel, which is shorter than the
    // panel the image was drawn for.
    QIcon m_veil;
};
