#pragma once

#include "basevalidator.h"

// Decibels with one decimal: edit form "-12.0" or "3.5", display form
// "-12.0dB" or "+03.5dB". A decimal comma reads as the point.
class OutputValidator : public BaseValidator
{
    Q_OBJECT

public:
    explicit OutputValidator(QObject* parent = nullptr);

    State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;
    void editValue(QString& text) const override;
    void increment(QString& text) const override;
    void decrement(QString& text) const override;
};
