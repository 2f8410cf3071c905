/*
 * Checks, formats and steps the text of a percentage field; validate only judges it, while the
 * other overrides rewrite it in place.
 */
#pragma once

#include "basevalidator.h"

// Whole percentages: edit form "80", display form "080%".
class StrengthValidator : public BaseValidator
{
    Q_OBJECT

public:
    explicit StrengthValidator(QObject* parent = nullptr);

    State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;
    void editValue(QString& text) const override;
    void increment(QString& text) const override;
    void decrement(QString& text) const override;
};
