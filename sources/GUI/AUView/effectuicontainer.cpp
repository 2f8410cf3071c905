#include "filteraudiounit.h"

#include "effectuicontainer.h"

#include "auviewwrapper.h"
#include "noisesample.h"
#include "strengthvalidator.h"
#include "ui_effectuicontainer.h"

#include <QMouseEvent>

EffectUIContainer::EffectUIContainer(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::EffectUIContainer>())
{
    // This also connects the on_ slots by widget name. Renaming a widget in the form or a slot in
    // the class breaks that link without a compile error.
    m_ui->setupUi(this);
    // Moves over the title must reach the panel for the hover buttons.
    m_ui->labelEffectTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without tracking, moves arrive only while a mouse button is held, and the two hidden buttons
    // would not appear on a plain hover.
    setAttribute(Qt::WA_MouseTracking);
    m_ui->btnOnOff->hide();
    m_ui->btnEffectUI->hide();
}

// Defined here because the unique_ptr needs the complete Ui class. The window pointer is already
// null if the window's parent has deleted it first.
EffectUIContainer::~EffectUIContainer()
{
    if (m_effectWindow)
        m_effectWindow->deleteLater();
}

void EffectUIContainer::init(QString skin, QString title, int min, int max, int value, bool sampleButton)
{
    auto* validator = new StrengthValidator(this);
    validator->setRange(min, max);

    m_ui->sliderStrength->setImages(QStringLiteral(":/main/%1/slider+scale-filled.png").arg(skin),
                                    QStringLiteral(":/main/disabled/slider+scale-empty.png"),
                                    QStringLiteral(":/main/%1/knob-enabled.png").arg(skin),
                                    QStringLiteral(":/main/%1/knob-hovered.png").arg(skin),
                                    QStringLiteral(":/main/disabled/knob-disabled.png"));
    // The range goes in before the value, which would otherwise be clamped to the old range.
    m_ui->sliderStrength->setMinimum(min);
    m_ui->sliderStrength->setMaximum(max);
    m_ui->sliderStrength->setValue(value);

    m_ui->editStrength->setValidator(validator);
    m_ui->editStrength->setStyle(QString(), QStringLiteral("7f7f7f"));
    m_ui->editStrength->setFloatValue(value);

    m_ui->btnSample->setVisible(sampleButton);
    m_ui->horizontalLayout_2->setContentsMargins(12, 0, sampleButton ? 20 : 0, 0);
    m_ui->labelEffectTitle->setText(title);
}

// The old connection is cut first, so a previous effect no longer moves this strip and binding the
// same unit twice does not deliver each change twice. Neither the shown strength nor the locks are
// refreshed here; resetToDefault and setState or calcVisibility do that.
void EffectUIContainer::setAudioUnit(FilterAudioUnit* unit)
{
    if (m_unit && m_unit->getAudioUnit())
        disconnect(m_unit->getAudioUnit(), &AUBase::parameterChanged, this,
                   &EffectUIContainer::onEffectParamChanged);
    dropEffectWindow();
    m_unit = unit;
    if (!m_unit || !m_unit->getAudioUnit())
        return;
    connect(m_unit->getAudioUnit(), &AUBase::parameterChanged, this, &EffectUIContainer::onEffectParamChanged);
}

void EffectUIContainer::resetToDefault(int value)
{
    m_ui->sliderStrength->setValue(value);
    m_ui->editStrength->setFloatValue(value);
}

void EffectUIContainer::setState(PipelineState state)
{
    m_state = state;
    calcVisibility();
}

// Without an effect everything is locked. Writing leaves just the title and the effect window
// button enabled; Playing locks On/Off and Sample but leaves the strength controls as they were.
void EffectUIContainer::calcVisibility()
{
    AUBase* effect = m_unit ? m_unit->getAudioUnit() : nullptr;
    const bool bound = effect != nullptr;
    m_ui->btnEffectUI->setEnabled(bound);
    m_ui->labelEffectTitle->setEnabled(bound);

    const bool idle = bound && m_state != PipelineState::Writing && m_state != PipelineState::Playing;
    m_ui->btnOnOff->setEnabled(idle);
    m_ui->btnSample->setEnabled(idle);

    // While playing the strength controls keep the state computed outside
    // playback, so a switched-on effect stays adjustable.
    if (bound && m_state == PipelineState::Playing)
        return;
    const bool strength = idle && static_cast<int>(effect->GetParameter(kParameterId_OnOff)) != 0;
    m_ui->sliderStrength->setEnabled(strength);
    m_ui->editStrength->setEnabled(strength);
}

void EffectUIContainer::mouseMoveEvent(QMouseEvent* event)
{
    if (m_unit) {
        m_ui->btnOnOff->show();
        m_ui->btnEffectUI->show();
    }
    QWidget::mouseMoveEvent(event);
}

void EffectUIContainer::leaveEvent(QEvent* event)
{
    m_ui->btnOnOff->hide();
    m_ui->btnEffectUI->hide();
    QWidget::leaveEvent(event);
}

void EffectUIContainer::on_btnOnOff_clicked()
{
    AUBase* effect = m_unit ? m_unit->getAudioUnit() : nullptr;
    if (!effect)
        return;
    const bool on = static_cast<int>(effect->GetParameter(kParameterId_OnOff)) == 1;
    effect->SetParameter(kParameterId_OnOff, on ? 0.0f : 1.0f, this);
}

void EffectUIContainer::on_btnEffectUI_clicked()
{
    if (!m_unit)
        return;
    // A window that still exists is brought forward instead of asking the effect for a second
    // view. Once it has been deleted the guarded pointer is null and a new one is built.
    if (m_effectWindow) {
        m_effectWindow->show();
        m_effectWindow->activateWindow();
        m_effectWindow->raise();
        return;
    }
    AUBase* effect = m_unit->getAudioUnit();
    if (!effect)
        return;
    QWidget* view = nullptr;
    effect->GetProperty(kPropertyId_CreateView, 0, 0, &view);
    if (!view)
        return;
    // Owned by the main window (Qt parent), deleted early by this panel.
    m_effectWindow = new AUViewWrapper(parentWidget());
    m_effectWindow->setEmbeddedWidget(view);
    m_effectWindow->show();
    m_effectWindow->activateWindow();
    m_effectWindow->raise();
}

void EffectUIContainer::on_btnSample_clicked()
{
    if (AUBase* effect = m_unit ? m_unit->getAudioUnit() : nullptr)
        takeNoiseSample(*effect, this);
}

void EffectUIContainer::on_sliderStrength_actionTriggered(int)
{
    // The slider reports an action before its value is updated, so value() would still be the old
    // one here; sliderPosition() is already the new one.
    const int value = m_ui->sliderStrength->sliderPosition();
    m_ui->editStrength->setFloatValue(value);
    if (AUBase* effect = m_unit ? m_unit->getAudioUnit() : nullptr)
        effect->SetParameter(kParameterId_Strength, static_cast<float>(value), this);
}

void EffectUIContainer::on_editStrength_editingFinished()
{
    // The slider holds whole numbers: a field value of 12.7 puts it at 12, while the effect still
    // receives 12.7.
    const float value = m_ui->editStrength->floatValue();
    // Not a user action on the slider, so no second write follows.
    m_ui->sliderStrength->setValue(static_cast<int>(value));
    if (AUBase* effect = m_unit ? m_unit->getAudioUnit() : nullptr)
        effect->SetParameter(kParameterId_Strength, value, this);
}

void EffectUIContainer::onEffectParamChanged(int paramIndex, float value, void* sender)
{
    // Strength changes sent by this panel are skipped, because its handlers have already updated
    // both widgets. The locks are recomputed for every parameter and sender, since this is how an
    // On/Off change reaches the strength controls.
    if (m_unit && paramIndex == kParameterId_Strength && sender != this) {
        m_ui->sliderStrength->setValue(static_cast<int>(value));
        m_ui->editStrength->setFloatValue(value);
    }
    calcVisibility();
}

void EffectUIContainer::dropEffectWindow()
{
    if (!m_effectWindow)
        return;
    // The effect's view goes with its window.
    m_effectWindow->close();
    m_effectWindow->deleteLater();
    m_effectWindow = nullptr;
}
