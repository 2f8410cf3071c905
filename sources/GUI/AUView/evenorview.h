#pragma once

#include "meteredview.h"

#include <memory>

class Ui_EvenorView;

// The leveller's editor: strength and target level, the output meter with
// its peak readout, ten seconds of input and output, the slow warning, tips,
// presets and reset. Toggle, meter, strip, warning and tips are MeteredView's.
class EvenorView : public MeteredView
{
    Q_OBJECT

public:
    explicit EvenorView(QWidget* parent = nullptr);
    ~EvenorView() override;

    void synchronizeUIWithParameterValues() override;

private Q_SLOTS:
    void outputSliderChanged();
    void outputFieldChanged();
    void strengthKnobChanged();
    void strengthFieldChanged();
    void savePressed();
    void loadPressed();
    void resetPressed();

private:
    void setEditingEnabled(bool enabled);

    std::unique_ptr<Ui_EvenorView> m_ui;
};
