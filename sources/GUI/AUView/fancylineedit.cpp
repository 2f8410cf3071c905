#include "fancylineedit.h"

#include "basevalidator.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QTimer>

FancyLineEdit::FancyLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setMouseTracking(true);
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setStyle(QStringLiteral(":/plugins/denoise/display.png"), QStringLiteral("dd9363"));
}

void FancyLineEdit::setStyle(const QString& image, const QString& selectionColour)
{
    setStyleSheet(QStringLiteral("QLineEdit {background-color: #FF000000;background-image: url(%1);"
                                 "font: 10px 'PT Mono';selection-color: #%2;"
                                 "selection-background-color: #00000000;color: #C7E0DE;}"
                                 "QLineEdit:disabled {color: #7F7F7F;}")
                      .arg(image, selectionColour));
}

void FancyLineEdit::setFloatValue(float value)
{
    QString text = QStringLiteral("%1").arg(static_cast<double>(value), 0, 'g', -1);
    if (const QValidator* v = validator())
        v->fixup(text);
    setText(text);
}

float FancyLineEdit::floatValue() const
{
    // Through the edit form: after QLineEdit repairs an out-of-range text the
    // field holds the display form ("100%") when it reports editingFinished.
    QString text = this->text();
    if (const BaseValidator* v = baseValidator())
        v->editValue(text);
    return text.toFloat();
}

void FancyLineEdit::disconnectFields(QWidget* owner)
{
    for (FancyLineEdit* field : owner->findChildren<FancyLineEdit*>())
        field->disconnect(owner);
}

template <class Handler>
void FancyLineEdit::reportOnlyIfEdited(Handler handler)
{
    const QSignalBlocker quiet(isModified() ? nullptr : this);
    handler();
}

bool FancyLineEdit::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // A step goes before the application's Up; the history keys go to
        // the application's undo and redo instead of the text's.
        if (isStep(key)) {
            event->accept();
            return true;
        }
        if (isHistoryKey(key)) {
            event->ignore();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void FancyLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // Back from a popup such as the context menu: the edit goes on as it was.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    if (const BaseValidator* v = baseValidator()) {
        QString text = this->text();
        v->editValue(text);
        setText(text);
    }
    // After the click that gave the focus has placed the cursor.
    QTimer::singleShot(0, this, &QLineEdit::selectAll);
}

void FancyLineEdit::focusOutEvent(QFocusEvent* event)
{
    // The base emits editingFinished while the edit form is still in the field.
    reportOnlyIfEdited([&] { QLineEdit::focusOutEvent(event); });
    // A popup such as the context menu keeps the edit form, so that its
    // actions (paste, undo) work on the number being edited.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    if (const QValidator* v = validator()) {
        QString text = this->text();
        v->fixup(text);
        setText(text);
    }
}

void FancyLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (isHistoryKey(event)) {
        // With nothing to undo or redo the application lets the key through.
        event->ignore();
        return;
    }
    const BaseValidator* v = baseValidator();
    if (isStep(event)) {
        // No editingFinished: the owner learns the value on Return or when
        // the field loses the focus.
        QString text = this->text();
        if (event->key() == Qt::Key_Up)
            v->increment(text);
        else
            v->decrement(text);
        setText(text);
        setModified(true);
        event->accept();
        return;
    }

    const bool finishes = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!finishes) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString before = text();
    const bool edited = isModified();
    reportOnlyIfEdited([&] { QLineEdit::keyPressEvent(event); });
    // Return repairs an out-of-range text into the display form and reports
    // it; while the field keeps the focus it goes on showing the edit form,
    // still edited.
    if (v && hasFocus() && text() != before) {
        QString text = this->text();
        v->editValue(text);
        setText(text);
        setModified(edited);
    }
}

const BaseValidator* FancyLineEdit::baseValidator() const
{
    return dynamic_cast<const BaseValidator*>(validator());
}

bool FancyLineEdit::isStep(const QKeyEvent* event) const
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return baseValidator() && modifiers == Qt::NoModifier
        && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down);
}

bool FancyLineEdit::isHistoryKey(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    return event->key() == Qt::Key_Z
        && (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier));
}
