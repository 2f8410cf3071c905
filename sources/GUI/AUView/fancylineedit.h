#pragma once

#include <QLineEdit>

class BaseValidator;

// A frameless numeric field over a background image. While it has the focus
// it holds the bare number (the edit form); otherwise the validator's display
// form with unit and fixed width. Up and Down step the value in its range.
// Owners read floatValue() on editingFinished and show values with
// setFloatValue().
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

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    const BaseValidator* baseValidator() const;
};
