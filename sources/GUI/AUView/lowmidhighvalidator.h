#pragma once

#include "basevalidator.h"

// Whole band levels: edit form "80", display form "080" (no unit).
class LowMidHighValidator : public BaseValidator
{
    Q_OBJECT

public:
    explicit LowMidHighValidator(QObject* parent = nullptr);

    State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;
    void editValue(QString& text) const override;
    void increment(QString& text) const override;
    void decrement(QString& text) const override;
};
