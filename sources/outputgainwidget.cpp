#include "outputgainwidget.h"

#include "ui_outputgainwidget.h"

#include "UndoManager.h"
#include "fancylineedit.h"
#include "outputvalidator.h"

#include <QPainter>

#include <cmath>
#include <cstring>

namespace {

const char* const kUndoLabel = "Main output gain change";

// Tenths of a dB, as the slider holds them; single precision, as the field's
// values come, so every one-decimal value lands on its own tenth.
int toTenths(float dB)
{
    return static_cast<int>(dB * 10.0f);
}

std::vector<char> toState(float dB)
{
    std::vector<char> state(sizeof(float));
    std::memcpy(state.data(), &dB, sizeof(float));
    return state;
}

} // namespace

OutputGainWidget::OutputGainWidget(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::OutputGainWidget>())
{
    m_ui->setupUi(this);

    auto* validator = new OutputValidator(m_ui->editGain);
    validator->setRange(-24, 24);
    m_ui->editGain->setValidator(validator);
    connect(m_ui->editGain, &QLineEdit::editingFinished, this, &OutputGainWidget::outputFieldChanged);

    const QString scale = QStringLiteral(":/main/slider+scale.png");
    m_ui->sliderGain->setImages(scale, scale, QStringLiteral(":/main/knob-enabled.png"),
                                QStringLiteral(":/main/knob-hovered.png"), QStringLiteral(":/main/knob-disabled.png"));
    m_ui->sliderGain->setRange(-240, 240);
    m_ui->sliderGain->setValue(0);
    m_ui->sliderGain->setKnobOffsetX(6);
    m_ui->editGain->setFloatValue(0.0f);
}

// Out of line: the form's type is complete only here.
OutputGainWidget::~OutputGainWidget()
{
    FancyLineEdit::disconnectFields(this);
}

void OutputGainWidget::setValue(float dB)
{
    m_ui->sliderGain->setValue(toTenths(dB));
    m_ui->editGain->setFloatValue(dB);
}

float OutputGainWidget::value() const
{
    return static_cast<float>(m_ui->sliderGain->value()) / 10.0f;
}

void OutputGainWidget::enable(bool enabled)
{
    m_ui->label->setEnabled(enabled);
    m_ui->label_2->setEnabled(enabled);
    m_ui->gridLayout->setEnabled(enabled);
    m_ui->label_3->setEnabled(enabled);
    m_ui->label_4->setEnabled(enabled);
    m_ui->label_5->setEnabled(enabled);
    m_ui->label_6->setEnabled(enabled);
    m_ui->label_7->setEnabled(enabled);
    m_ui->sliderGain->setEnabled(enabled);
    m_ui->editGain->setEnabled(enabled);
}

void OutputGainWidget::record(float dB, int op)
{
    UndoManager::getInstance().addToStack(this, QString::fromLatin1(kUndoLabel), toState(dB),
                                          static_cast<UndoManager::UndoOp>(op));
}

void OutputGainWidget::setState(std::vector<char> state, bool isUndo)
{
    float restore = 0.0f;
    if (state.size() >= sizeof(float))
        std::memcpy(&restore, state.data(), sizeof(float));
    // The gain replaced now becomes the entry that takes this step back.
    record(static_cast<float>(m_ui->sliderGain->sliderPosition()) / 10.0f,
           isUndo ? UndoManager::PushRedo : UndoManager::PushUndo);
    m_ui->sliderGain->setValue(toTenths(restore));
    m_ui->editGain->setFloatValue(restore);
    Q_EMIT valueChanged(restore);
}

void OutputGainWidget::on_sliderGain_actionTriggered(int /*action*/)
{
    // Reported before the action applies: the position is already the new
    // gain, the value still the old one.
    const float gain = static_cast<float>(m_ui->sliderGain->sliderPosition()) / 10.0f;
    m_ui->editGain->setFloatValue(gain);
    record(static_cast<float>(m_ui->sliderGain->value()) / 10.0f, UndoManager::NewAction);
    Q_EMIT valueChanged(gain);
}

void OutputGainWidget::outputFieldChanged()
{
    const float old = static_cast<float>(m_ui->sliderGain->value()) / 10.0f;
    const float gain = m_ui->editGain->floatValue();
    // Leaving the field without changing it is no action of its own.
    if (gain != old || std::isnan(gain) || std::isnan(old))
        record(old, UndoManager::NewAction);
    m_ui->sliderGain->setValue(toTenths(gain));
    Q_EMIT valueChanged(gain);
}

void OutputGainWidget::paintEvent(QPaintEvent* /*event*/)
{
    // The separator between the columns at the window's right.
    QPainter painter(this);
    QPen pen = painter.pen();
    pen.setColor(QColor(0, 0, 0, 255));
    painter.setPen(pen);
    painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
}
