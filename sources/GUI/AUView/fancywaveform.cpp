/*
 * Condenses two sample buffers into bars and paints them over a background. The setters only store
 * their data; each repaint calls paintBase, which has layout() compute the bars, gain and
 * positions anew, so no derived state can go stale. paintEvent then draws the returned bars, and a
 * subclass can reuse paintBase and draw them differently.
 */
#include "fancywaveform.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

// Samples first..first+count-1 of a buffer of 32-bit floats; the buffer may
// sit at any address, so the bytes are copied rather than cast.
std::vector<float> samplesOf(const QByteArray& buffer, unsigned int count)
{
    // The buffer must hold at least count floats. layout() sees to that by limiting its count to
    // the shorter buffer.
    std::vector<float> samples(count);
    std::memcpy(samples.data(), buffer.constData(), count * sizeof(float));
    return samples;
}

} // namespace

FancyWaveform::FancyWaveform(QWidget* parent)
    : QWidget(parent)
{
}

void FancyWaveform::setBuffers(const QByteArray& input, const QByteArray& output)
{
    // QByteArray shares its data until one side writes, so this does not copy the samples.
    m_input = input;
    m_output = output;
    update();
}

void FancyWaveform::setFramesToDraw(unsigned int frames)
{
    // Asks for no repaint; the new length takes effect with the next one, such as the one
    // setBuffers requests.
    m_framesToDraw = frames;
}

unsigned int FancyWaveform::barSlots() const
{
    const unsigned long long width = static_cast<unsigned long long>(std::max(this->width(), 0));
    const unsigned long long step = static_cast<unsigned long long>(m_barWidth) + m_gap;
    // Guards both the division and the unsigned subtraction below, which would wrap for a strip
    // narrower than the gap. With 3-pixel bars and a gap of 2, a width of 202 gives 200 / 5 = 40
    // slots.
    if (step == 0 || width <= m_gap)
        return 0;
    return static_cast<unsigned int>((width - m_gap) / step);
}

unsigned int FancyWaveform::framesPerBar() const
{
    const unsigned int slots = barSlots();
    // The same rounded-down quotient as in layout(), so both agree on the bar length: 4410 frames
    // over 40 slots give 110.
    return slots == 0 ? 0 : m_framesToDraw / slots;
}

void FancyWaveform::setColors(const QColor& input, const QColor& output, const QColor& centre)
{
    m_inputColor = input;
    m_outputColor = output;
    m_centreColor = centre;
    update();
}

void FancyWaveform::setBarsWidth(unsigned int barWidth, unsigned int gap)
{
    m_barWidth = barWidth;
    m_gap = gap;
    update();
}

void FancyWaveform::setBackground(const QIcon& background)
{
    m_background = background;
    update();
}

FancyWaveform::Layout FancyWaveform::layout() const
{
    Layout strip;
    strip.slots = barSlots();
    strip.barStep = static_cast<int>(m_barWidth + m_gap);
    strip.centreY = std::max(height(), 0) / 2;
    const unsigned int framesToDraw = m_framesToDraw;
    if (framesToDraw == 0 || strip.slots == 0)
        return strip;
    // Fewer frames than slots leaves no whole frame for a bar.
    const unsigned int perBar = framesToDraw / strip.slots;
    strip.framesPerBar = perBar;
    // From here on, every early return leaves showsAudio false, which limits the painting to the
    // background.
    if (perBar == 0)
        return strip;

    // Both buffers should be equally long; never read past the shorter one.
    const unsigned int available = static_cast<unsigned int>(std::min(m_input.size(), m_output.size())) / 4;
    unsigned int used = framesToDraw;
    if (available < framesToDraw) {
        if (perBar > available)
            return strip; // less than one bar of audio yet
        // A short snapshot is the newest audio: it ends at the right edge.
        strip.firstBarX = static_cast<int>(static_cast<unsigned long long>(framesToDraw - available) *
                                               static_cast<unsigned int>(strip.barStep) / perBar +
                                           2);
        used = available;
    }

    // Frames beyond the last whole bar are dropped.
    const unsigned int count = used / perBar;
    const unsigned int frames = count * perBar;
    const std::vector<float> input = samplesOf(m_input, frames);
    const std::vector<float> output = samplesOf(m_output, frames);
    strip.input.reserve(count);
    strip.output.reserve(count);
    float peak = 0.0f;
    for (unsigned int i = 0; i < count; ++i) {
        BAR in;
        BAR out;
        calculateBarAverage(input.data() + static_cast<size_t>(i) * perBar, perBar, in);
        calculateBarAverage(output.data() + static_cast<size_t>(i) * perBar, perBar, out);
        peak = std::max({peak, in.positive, in.negative, out.positive, out.negative});
        strip.input.push_back(in);
        strip.output.push_back(out);
    }
    // One gain serves both signals, so their bars stay comparable. A peak of 0.25 gives 4; a peak
    // of 0.05 would need 20 but gets 10 and reaches half way. Silence keeps 1, avoiding a division
    // by zero.
    strip.gain = peak > 0.0f ? std::min(10.0f, 1.0f / peak) : 1.0f;
    strip.showsAudio = true;
    return strip;
}

FancyWaveform::Layout FancyWaveform::paintBase(QPainter& painter) const
{
    m_background.paint(&painter, rect(), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    Layout strip = layout();
    if (strip.showsAudio)
        painter.fillRect(QRect(strip.firstBarX, strip.centreY - 3, width() - strip.firstBarX, 6), m_centreColor);
    return strip;
}

void FancyWaveform::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Layout strip = paintBase(painter);
    if (!strip.showsAudio)
        return;

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const float centre = static_cast<float>(strip.centreY);
    // The output over the input: where the effect took energy away, the
    // input's colour shows around the output bar.
    const auto drawBar = [&](qreal x, const BAR& bar, const QColor& colour) {
        // Both halves are added as magnitudes, positive upwards and negative downwards; a half at
        // the peak spans the whole distance from centre to edge, unless the gain is capped.
        const float top = centre - bar.positive * centre * strip.gain;
        const float bottom = centre + bar.negative * centre * strip.gain;
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(x, top, m_barWidth, bottom - top), 1, 1, Qt::AbsoluteSize);
    };
    for (size_t i = 0; i < strip.input.size(); ++i) {
        const qreal x = strip.firstBarX + static_cast<qreal>(i) * strip.barStep;
        drawBar(x, strip.input[i], m_inputColor);
        drawBar(x, strip.output[i], m_outputColor);
    }
}
