#pragma once

#include "fancywaveform.h"

// The leveller's strip: per bar, the part both signals share in an inner
// colour and only the louder signal's excess in that signal's colour.
class FancyWaveformEvenor : public FancyWaveform
{
public:
    using FancyWaveform::FancyWaveform;

    void setInnerColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_innerColor;
};
