#pragma once

#include <QString>
#include <QValidator>

// The grammar of a numeric field and its two forms: the bare number while the
// field is edited (the edit form) and the number with unit and fixed width
// otherwise (the display form, produced by fixup). Every text that validate
// calls Acceptable stands for a number inside the range, whichever form it is
// in, so that QLineEdit's own repair (fixup, then validate) always succeeds
// and hands the owner a value it may use.
class BaseValidator : public QValidator
{
public:
    explicit BaseValidator(QObject* parent = nullptr);

    // The edit form of a text in either form.
    virtual void editValue(QString& text) const = 0;
    // One step up or down, held inside the range; the result is an edit form.
    virtual void increment(QString& text) const = 0;
    virtual void decrement(QString& text) const = 0;
    virtual void setRange(double minimum, double maximum);

protected:
    // max(minimum, value), then min(maximum, value); a value that is not a
    // number becomes the minimum, so that it never reaches an integer cast.
    double clamp(double value) const;

    // The grammar of the whole-number fields (strength and bands): at most
    // three digits and nothing else; an empty text reads 0.
    State validateDigits(const QString& digits) const;
    // "%1" of the clamped whole number one step away.
    QString stepDigits(const QString& digits, int step) const;

    double m_minimum = 0.0;
    double m_maximum = 0.0;
};
