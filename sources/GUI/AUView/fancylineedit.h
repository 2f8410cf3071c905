#pragma once

#include <QLineEdit>

class BaseValidator;

// A frameless numeric field over a background image. While it has the focus
// it holds the bare number (the edit form); otherwise the validator's display
// form with unit and fixed width. Up and Down step the value in its range.
// Owners read floatValue() on editingFinished, which the field raises only
// when the user edited its text, and show values with setFloatValue().
class FancyLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit FancyLineEdit(QWidget* parent = nullptr);

    using QLineEdit::setStyle;
    // The background image and the colour of selected text (six hexadecimal
    // digits without "#").
    void setStyle(const QString& image, const QString& selectionColour);

    // Shows the value in the display form; no signal.
    void setFloatValue(float value);
    // The number the text stands for, in either form; a text that is no
    // number reads 0.
    float floatValue() const;

    // Cuts every connection from the fields inside `owner` to `owner` itself.
    // Owners call it in their destructors: a window that goes while one of
    // its fields has the focus makes the field report once more, when the
    // owner's own parts are already gone.
    static void disconnectFields(QWidget* owner);

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    const BaseValidator* baseValidator() const;
    // Up or Down without a modifier other than the keypad's: a step.
    bool isStep(const QKeyEvent* event) const;
    // Ctrl+Z and Ctrl+Shift+Z undo and redo the history, not the text.
    static bool isHistoryKey(const QKeyEvent* event);
    // Runs the base handling of an event that may report the value; a text
    // the user has not edited since the focus came reports nothing, as the
    // display precision would round the owner's value.
    template <class Handler>
    void reportOnlyIfEdited(Handler handler);
};
