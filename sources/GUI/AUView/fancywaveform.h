#pragma once

#include "bar.h"

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QWidget>

#include <vector>

class QPainter;

// A small strip of an effect's recent audio: the input before the effect and
// the output after it as mirrored bars around a centre band, the newest
// audio at the right end.
class FancyWaveform : public QWidget
{
    Q_OBJECT

public:
    // What one repaint draws, worked out afresh from the buffers and the
    // widget's current size.
    struct Layout
    {
        unsigned int slots = 0;        // bar places across the strip
        unsigned int framesPerBar = 0; // audio frames behind one bar
        bool showsAudio = false;       // false: the background alone, no centre band
        int firstBarX = 2;             // also where the centre band starts
        int barStep = 0;               // bar width plus gap
        int centreY = 0;
        float gain = 1.0f;             // brings the loudest bar to the edge, at most ten-fold
        std::vector<BAR> input;        // one per bar, oldest first
        std::vector<BAR> output;
    };

    explicit FancyWaveform(QWidget* parent = nullptr);

    // Samples are 32-bit floats in the machine's byte order, oldest first.
    void setBuffers(const QByteArray& input, const QByteArray& output);
    // The audio frames the full width stands for; 0 draws the background alone.
    void setFramesToDraw(unsigned int frames);
    // What the effect should collect per bar at the current width; 0 while
    // the strip is too narrow for a single bar.
    unsigned int framesPerBar() const;

    void setColors(const QColor& input, const QColor& output, const QColor& centre);
    void setBarsWidth(unsigned int barWidth, unsigned int gap);
    void setBackground(const QIcon& background);
    // Kept for the views that ask for it; the bars are drawn linearly either way.
    void setLogScale(bool logScale) { m_logScale = logScale; }
    bool logScale() const { return m_logScale; }

    Layout layout() const;

protected:
    void paintEvent(QPaintEvent* event) override;

    // Paints what both strips share, the background and the centre band, and
    // returns the bars to draw over them.
    Layout paintBase(QPainter& painter) const;
    const QColor& inputColor() const { return m_inputColor; }
    const QColor& outputColor() const { return m_outputColor; }
    unsigned int barWidth() const { return m_barWidth; }

private:
    unsigned int barSlots() const;

    QByteArray m_input;
    QByteArray m_output;
    unsigned int m_framesToDraw = 0;
    QIcon m_background;
    QColor m_inputColor;
    QColor m_outputColor;
    QColor m_centreColor;
    unsigned int m_barWidth = 3;
    unsigned int m_gap = 2;
    bool m_logScale = false;
};
