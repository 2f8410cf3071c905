#pragma once

#include "BaseUndo.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace Ui {
class OutputGainWidget;
}

// The main output gain column: a slider with its scale and a dB field. Every
// change the user makes is one undoable entry; the owner passes valueChanged
// on to the engine.
class OutputGainWidget : public QWidget, public BaseUndo
{
    Q_OBJECT

public:
    explicit OutputGainWidget(QWidget* parent = nullptr);
    ~OutputGainWidget() override;

    // Shows a gain without an undo entry and without a signal.
    void setValue(float dB);
    float value() const;
    // The child controls only: the column itself stays enabled so its
    // separator keeps being drawn the same.
    void enable(bool enabled);

    void setState(std::vector<char> state, bool isUndo) override;

Q_SIGNALS:
    void valueChanged(float dB);

protected:
    void paintEvent(QPaintEvent* event) override;

private Q_SLOTS:
    void on_sliderGain_actionTriggered(int action);
    void outputFieldChanged();

private:
    void record(float dB, int op);

    std::unique_ptr<Ui::OutputGainWidget> m_ui;
};
