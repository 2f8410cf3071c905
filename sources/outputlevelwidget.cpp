#include "outputlevelwidget.h"

#include "ui_outputlevelwidget.h"

#include "AUBase.h"

#include <QPainter>

#include <cmath>

OutputLevelWidget::OutputLevelWidget(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::OutputLevelWidget>())
    , m_peakHold(kLevelFloorDb)
{
    m_ui->setupUi(this);
    m_ui->verticalLayout_2->setAlignment(m_ui->labelLevel, Qt::AlignHCenter);
    setLevel(static_cast<float>(kLevelFloorDb));
}

// Out of line: the form's type is complete only here.
OutputLevelWidget::~OutputLevelWidget() = default;

void OutputLevelWidget::setLevel(float dB)
{
    // The engine clips at full scale; anything above would be a fault, shown
    // as full scale rather than past the top LED and the held invariant.
    if (dB > 0.0f)
        dB = 0.0f;
    const float bar = dB * 100.0f / 57.0f + 100.0f;
    // Truncated towards zero; below the floor, or not a number, lights
    // nothing (and never reaches an out-of-range integer cast).
    const int whole = (std::isnan(bar) || bar <= 0.0f) ? 0 : static_cast<int>(bar);
    m_ui->viewLevel->setLevel(static_cast<float>(whole));
    if (static_cast<double>(dB) > m_peakHold)
        m_peakHold = static_cast<double>(dB);
    m_ui->labelLevel->setTextValue(m_peakHold > kLevelFloorDb ? levelToString(m_peakHold) : QStringLiteral("--"));
}

void OutputLevelWidget::enable(bool enabled)
{
    m_ui->label->setEnabled(enabled);
    m_ui->label_2->setEnabled(enabled);
    m_ui->label_3->setEnabled(enabled);
    m_ui->label_4->setEnabled(enabled);
    m_ui->label_5->setEnabled(enabled);
    m_ui->label_6->setEnabled(enabled);
    m_ui->label_7->setEnabled(enabled);
    m_ui->label_8->setEnabled(enabled);
    m_ui->viewLevel->setEnabled(enabled);
    m_ui->labelLevel->setEnabled(enabled);
}

void OutputLevelWidget::resetPeakHold()
{
    m_peakHold = kLevelFloorDb;
    setLevel(static_cast<float>(kLevelFloorDb));
}

void OutputLevelWidget::on_labelLevel_clicked()
{
    resetPeakHold();
}

void OutputLevelWidget::paintEvent(QPaintEvent* /*event*/)
{
    // The separator between the columns at the window's right.
    QPainter painter(this);
    QPen pen = painter.pen();
    pen.setColor(QColor(0, 0, 0, 255));
    painter.setPen(pen);
    painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
}
