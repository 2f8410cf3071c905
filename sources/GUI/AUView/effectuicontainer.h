#pragma once

#include "pipelinestate.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class AUViewWrapper;
class FilterAudioUnit;

namespace Ui {
class EffectUIContainer;
}

// One effect's strip in the main window: title, on/off, effect window,
// strength slider and field, and Sample for the noise reducer. It mirrors
// the bound effect's strength and locks controls by the pipeline state.
class EffectUIContainer : public QWidget
{
    Q_OBJECT

public:
    explicit EffectUIContainer(QWidget* parent = nullptr);
    ~EffectUIContainer() override;

    void init(QString skin, QString title, int min, int max, int value, bool sampleButton);
    // Null unbinds; closes the effect window of the previous effect.
    void setAudioUnit(FilterAudioUnit* unit);
    // Shows a strength value without writing any effect.
    void resetToDefault(int value);
    void setState(PipelineState state);
    void calcVisibility();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private Q_SLOTS:
    void on_btnOnOff_clicked();
    void on_btnEffectUI_clicked();
    void on_btnSample_clicked();
    void on_sliderStrength_actionTriggered(int action);
    void on_editStrength_editingFinished();
    void onEffectParamChanged(int paramIndex, float value, void* sender);

private:
    void dropEffectWindow();

    std::unique_ptr<Ui::EffectUIContainer> m_ui;
    FilterAudioUnit* m_unit = nullptr;
    // Guarded: the window is a child of the panel's parent, which may go first.
    QPointer<AUViewWrapper> m_effectWindow;
    PipelineState m_state = PipelineState::Idle;
};
