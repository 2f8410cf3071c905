#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class OutputLevelWidget;
}

// The main output level column: an LED meter of the latest reading and the
// held peak in dB below it, which a click resets.
class OutputLevelWidget : public QWidget
{
    Q_OBJECT

public:
    explicit OutputLevelWidget(QWidget* parent = nullptr);
    ~OutputLevelWidget() override;

    // One reading in dB; -57 and below is silence.
    void setLevel(float dB);
    void enable(bool enabled);
    // Forgets the held peak, as a click on the peak field does.
    void resetPeakHold();

protected:
    void paintEvent(QPaintEvent* event) override;

private Q_SLOTS:
    void on_labelLevel_clicked();

private:
    std::unique_ptr<Ui::OutputLevelWidget> m_ui;
    // dB; never above 0, since readings are clamped to full scale.
    double m_peakHold;
};
