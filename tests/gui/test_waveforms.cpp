// The effect views' waveform strips: layout, bar levels, painting.
#include "fancywaveform.h"
#include "fancywaveformevenor.h"
#include "widgetevents.h"
#include "widgetsheet.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

QByteArray floats(const std::vector<float>& samples)
{
    return QByteArray(reinterpret_cast<const char*>(samples.data()),
                      static_cast<int>(samples.size() * sizeof(float)));
}

QByteArray silence(unsigned int frames)
{
    return floats(std::vector<float>(frames, 0.0f));
}

const QColor kInput(255, 0, 0);
const QColor kOutput(0, 0, 255);
const QColor kCentre(0, 255, 0);
const QColor kInner(255, 255, 0);

// Pixel colour as a letter: . nothing, I input, O output, C centre band,
// N inner, ? a blend.
char colourAt(const QImage& image, int x, int y)
{
    const QRgb pixel = image.pixel(x, y);
    if (qAlpha(pixel) == 0)
        return '.';
    const struct
    {
        char letter;
        QColor colour;
    } known[] = {{'I', kInput}, {'O', kOutput}, {'C', kCentre}, {'N', kInner}};
    for (const auto& k : known)
        if (pixel == k.colour.rgba())
            return k.letter;
    return '?';
}

// ------------------------------------------------------------------- layout

TEST(FancyWaveform, LayoutOfBarSlotsAndTheStartOfTheAudio)
{
    // frames: what both buffers hold. The audio fills the strip from the
    // right, so a short snapshot starts further right.
    const struct
    {
        int width;
        unsigned int barWidth;
        unsigned int gap;
        unsigned int framesToDraw;
        unsigned int frames;
        unsigned int slots;
        unsigned int framesPerBar;
        bool showsAudio;
        int firstBarX;
        size_t bars;
    } cases[] = {
        {182, 3, 2, 176400, 176400, 36, 4900, true, 2, 36},  // 4 s at 44.1 kHz
        {182, 3, 2, 176400, 200000, 36, 4900, true, 2, 36},  // more than the strip spans
        {182, 3, 2, 176400, 88200, 36, 4900, true, 92, 18},  // half: the right half
        {182, 3, 2, 176400, 4900, 36, 4900, true, 177, 1},   // one bar, at the right edge
        {182, 3, 2, 176400, 4899, 36, 4900, false, 2, 0},    // less than one bar
        {182, 3, 2, 176400, 0, 36, 4900, false, 2, 0},
        {182, 3, 2, 0, 1000, 36, 0, false, 2, 0},            // nothing to span
        {182, 3, 2, 35, 35, 36, 0, false, 2, 0},             // fewer frames than slots
        {182, 3, 2, 36, 36, 36, 1, true, 2, 36},
        {182, 2, 2, 441000, 441000, 45, 9800, true, 2, 45},  // the leveller: 10 s, 2 + 2 px
        {182, 2, 2, 441000, 98000, 45, 9800, true, 142, 10},
        {186, 3, 2, 176400, 176400, 36, 4900, true, 2, 36},  // the rest of a slot is unused
        {187, 3, 2, 176400, 176400, 37, 4767, true, 2, 37},
        {4, 3, 2, 176400, 176400, 0, 0, false, 2, 0},        // too narrow for a bar
        {1, 3, 2, 176400, 176400, 0, 0, false, 2, 0},        // narrower than the gap
        {182, 0, 0, 176400, 176400, 0, 0, false, 2, 0},      // no bar width at all
    };
    for (const auto& c : cases) {
        FancyWaveform strip;
        strip.resize(c.width, 76);
        strip.setBarsWidth(c.barWidth, c.gap);
        strip.setFramesToDraw(c.framesToDraw);
        strip.setBuffers(silence(c.frames), silence(c.frames));
        const FancyWaveform::Layout layout = strip.layout();
        const std::string name = std::to_string(c.width) + " px, " + std::to_string(c.framesToDraw) + " to draw, " +
                                 std::to_string(c.frames) + " frames";
        EXPECT_EQ(layout.slots, c.slots) << name;
        EXPECT_EQ(strip.framesPerBar(), c.framesPerBar) << name;
        EXPECT_EQ(layout.showsAudio, c.showsAudio) << name;
        EXPECT_EQ(layout.input.size(), c.bars) << name;
        EXPECT_EQ(layout.output.size(), c.bars) << name;
        if (c.showsAudio) {
            EXPECT_EQ(layout.framesPerBar, c.framesPerBar) << name;
            EXPECT_EQ(layout.firstBarX, c.firstBarX) << name;
            EXPECT_EQ(layout.centreY, 38) << name;
        }
    }
}

TEST(FancyWaveform, BuffersOfDifferentLengthsAreReadOnlyAsFarAsTheShorter)
{
    // 200 frames over 36 slots: 5 frames a bar. The first 100 frames are
    // loud, anything past them would show as a louder bar.
    std::vector<float> shortBuffer(100, 0.25f);
    std::vector<float> longBuffer(100, 0.25f);
    longBuffer.resize(200, 1.0f);
    const struct
    {
        QByteArray input;
        QByteArray output;
    } cases[] = {
        {floats(shortBuffer), floats(longBuffer)},
        {floats(longBuffer), floats(shortBuffer)},
        {floats(shortBuffer) + "xyz", floats(longBuffer)}, // a torn last sample is not a frame
    };
    for (const auto& c : cases) {
        FancyWaveform strip;
        strip.resize(182, 76);
        strip.setFramesToDraw(200);
        strip.setBuffers(c.input, c.output);
        const FancyWaveform::Layout layout = strip.layout();
        ASSERT_TRUE(layout.showsAudio);
        ASSERT_EQ(layout.input.size(), 20u);
        EXPECT_EQ(layout.firstBarX, 100 * 5 / 5 + 2);
        for (size_t i = 0; i < layout.input.size(); ++i) {
            EXPECT_FLOAT_EQ(layout.input[i].positive, 0.25f) << i;
            EXPECT_FLOAT_EQ(layout.output[i].positive, 0.25f) << i;
        }
        EXPECT_FLOAT_EQ(layout.gain, 4.0f);
        rendered(strip); // paints without reading further either
    }
}

TEST(FancyWaveform, BarsAverageEachSideAndTheLoudestReachesTheEdge)
{
    // 144 frames over 36 slots: 4 frames a bar. The first bar's samples are
    // given, the other bars are silent.
    const struct
    {
        std::vector<float> input;
        std::vector<float> output;
        BAR expectedInput;
        BAR expectedOutput;
        float gain;
    } cases[] = {
        {{0.5f, -0.25f, 0.0f, 0.3f}, {0.1f, 0.1f, 0.1f, 0.1f}, {0.4f, 0.25f}, {0.1f, 0.0f}, 2.5f},
        {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, 1.0f}, // silence
        {{0.05f, -0.01f, 0.0f, 0.0f}, {0.02f, 0.0f, 0.0f, 0.0f}, {0.05f, 0.01f}, {0.02f, 0.0f}, 10.0f},
        {{0.2f, 0.0f, 0.0f, 0.0f}, {-0.8f, -0.4f, 0.2f, 0.0f}, {0.2f, 0.0f}, {0.2f, 0.6f}, 1.0f / 0.6f},
        {{1.0f, -1.0f, 1.0f, -1.0f}, {2.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 0.0f}, 0.5f}, // clipped audio
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const auto& c = cases[n];
        std::vector<float> input(144, 0.0f);
        std::vector<float> output(144, 0.0f);
        std::copy(c.input.begin(), c.input.end(), input.begin());
        std::copy(c.output.begin(), c.output.end(), output.begin());
        FancyWaveform strip;
        strip.resize(182, 76);
        strip.setFramesToDraw(144);
        strip.setBuffers(floats(input), floats(output));
        const FancyWaveform::Layout layout = strip.layout();
        ASSERT_EQ(layout.input.size(), 36u) << "case " << n;
        EXPECT_FLOAT_EQ(layout.input[0].positive, c.expectedInput.positive) << "case " << n;
        EXPECT_FLOAT_EQ(layout.input[0].negative, c.expectedInput.negative) << "case " << n;
        EXPECT_FLOAT_EQ(layout.output[0].positive, c.expectedOutput.positive) << "case " << n;
        EXPECT_FLOAT_EQ(layout.output[0].negative, c.expectedOutput.negative) << "case " << n;
        EXPECT_FLOAT_EQ(layout.gain, c.gain) << "case " << n;
        for (size_t i = 1; i < layout.input.size(); ++i) {
            EXPECT_EQ(layout.input[i].positive + layout.input[i].negative, 0.0f) << "case " << n << " bar " << i;
            EXPECT_EQ(layout.output[i].positive + layout.output[i].negative, 0.0f) << "case " << n << " bar " << i;
        }
    }
}

// ----------------------------------------------------------------- painting

TEST(FancyWaveform, NothingButTheBackgroundWithoutAWholeBar)
{
    // Fewer frames than slots, nothing to span, a snapshot shorter than one
    // bar, a strip too narrow for a bar: the background alone, no centre band.
    const struct
    {
        int width;
        unsigned int framesToDraw;
        unsigned int frames;
    } cases[] = {{182, 35, 35}, {182, 1, 1000}, {182, 0, 1000}, {182, 176400, 4899}, {182, 176400, 0}, {4, 100, 100}};
    for (const auto& c : cases) {
        FancyWaveform strip;
        strip.resize(c.width, 76);
        strip.setColors(kInput, kOutput, kCentre);
        strip.setBackground(QIcon(QStringLiteral(":/plugins/zephrin/waveform.png")));
        strip.setFramesToDraw(c.framesToDraw);
        strip.setBuffers(floats(std::vector<float>(c.frames, 0.5f)), floats(std::vector<float>(c.frames, 0.5f)));
        FancyWaveform backgroundOnly;
        backgroundOnly.resize(c.width, 76);
        backgroundOnly.setBackground(QIcon(QStringLiteral(":/plugins/zephrin/waveform.png")));
        EXPECT_EQ(rendered(strip), rendered(backgroundOnly))
            << c.width << " px, " << c.framesToDraw << " to draw, " << c.frames << " frames";
    }
}

TEST(FancyWaveform, ASilentHalfSnapshotShowsTheCentreBandFromItsStart)
{
    FancyWaveform strip;
    strip.resize(182, 76);
    strip.setColors(kInput, kOutput, kCentre);
    strip.setFramesToDraw(176400);
    strip.setBuffers(silence(88200), silence(88200));
    const QImage image = rendered(strip);
    int painted = 0;
    for (int y = 0; y < 76; ++y)
        for (int x = 0; x < 182; ++x) {
            const bool inBand = x >= 92 && y >= 35 && y <= 40;
            EXPECT_EQ(colourAt(image, x, y), inBand ? 'C' : '.') << x << "," << y;
            painted += colourAt(image, x, y) != '.';
        }
    EXPECT_EQ(painted, 90 * 6);

    // The flag is kept but changes nothing on screen.
    strip.setLogScale(true);
    EXPECT_TRUE(strip.logScale());
    EXPECT_EQ(rendered(strip), image);
}

TEST(FancyWaveform, TheOutputBarStandsOverTheInputBar)
{
    // 72 frames over 36 slots: 2 frames a bar; bar i at x = 2 + 5 i, 3 px
    // wide; centre y 38, gain 1 (the loudest mean is 1).
    std::vector<float> input(72, 0.0f);
    std::vector<float> output(72, 0.0f);
    input[20] = 1.0f; // bar 10: +1.0 and -0.5
    input[21] = -0.5f;
    output[20] = 0.5f; // +0.5 and -0.25
    output[21] = -0.25f;
    FancyWaveform strip;
    strip.resize(182, 76);
    strip.setColors(kInput, kOutput, kCentre);
    strip.setFramesToDraw(72);
    strip.setBuffers(floats(input), floats(output));
    const QImage image = rendered(strip);

    // Column through bar 10 (x 52 to 54): input from y 0 to 57, output from
    // 19 to 47.5, positive half above the centre.
    const struct
    {
        int x;
        int y;
        char colour;
    } probes[] = {
        {53, 2, 'I'},  {53, 17, 'I'}, {53, 21, 'O'}, {53, 38, 'O'}, {53, 46, 'O'}, {53, 49, 'I'},
        {53, 56, 'I'}, {53, 59, '.'}, {53, 70, '.'},
        {56, 20, '.'}, {56, 37, 'C'},                // the gap: the centre band only
        {58, 30, '.'}, {58, 35, 'C'}, {58, 40, 'C'}, {58, 41, '.'}, // a silent bar
        {1, 37, '.'},  {2, 37, 'C'},  {181, 37, 'C'},
    };
    for (const auto& p : probes)
        EXPECT_EQ(colourAt(image, p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST(FancyWaveformEvenor, SharedPartInTheInnerColourAndOnlyTheExcessInTheLouderColour)
{
    // The leveller's strip: 2 px bars, 2 px gaps, 45 slots; 90 frames give
    // 2 frames a bar, bar i at x = 2 + 4 i. The last bar at full scale keeps
    // the gain at 1, so a level of 1 spans the 38 px half height.
    const struct
    {
        const char* what;
        BAR input;  // each bar's frames: +positive, -negative
        BAR output;
        const char* column; // every 4th row from y = 2 down: see colourAt
    } cases[] = {
        // Equal: one inner part from 38 - 19 to 38 + 19.
        {"equal", {0.5f, 0.5f}, {0.5f, 0.5f}, ".....NNNNNNNNN....."},
        // Output louder on the positive side, which hangs below: its excess
        // from 57 to 76.
        {"output louder", {0.5f, 0.25f}, {1.0f, 0.25f}, ".......NNNNNNNNOOOO"},
        // Input louder on the negative side, which rises above.
        {"input louder", {0.25f, 1.0f}, {0.25f, 0.5f}, "IIIINNNNNNNN......."},
        // Output quieter below.
        {"output quieter", {1.0f, 0.0f}, {0.25f, 0.0f}, ".........NNNIIIIIII"},
        // Less than a pixel apart: no excess drawn.
        {"within a pixel", {0.5f, 0.0f}, {0.52f, 0.0f}, ".........NNNNN....."},
        {"silent", {0.0f, 0.0f}, {0.0f, 0.0f}, ".........C........."},
    };
    for (const auto& c : cases) {
        std::vector<float> input(90, 0.0f);
        std::vector<float> output(90, 0.0f);
        input[10] = c.input.positive; // bar 5, x 22 and 23
        input[11] = -c.input.negative;
        output[10] = c.output.positive;
        output[11] = -c.output.negative;
        input[88] = output[88] = 1.0f;
        input[89] = output[89] = -1.0f;
        FancyWaveformEvenor strip;
        strip.resize(182, 76);
        strip.setBarsWidth(2, 2);
        strip.setColors(kInput, kOutput, kCentre);
        strip.setInnerColor(kInner);
        strip.setFramesToDraw(90);
        strip.setBuffers(floats(input), floats(output));
        ASSERT_FLOAT_EQ(strip.layout().gain, 1.0f);
        const QImage image = rendered(strip);
        std::string column;
        for (int y = 2; y < 76; y += 4)
            column += colourAt(image, 22, y);
        EXPECT_EQ(column, c.column) << c.what;
        for (int y = 0; y < 76; ++y)
            EXPECT_EQ(colourAt(image, 23, y), colourAt(image, 22, y)) << c.what << " y " << y;
        for (int y = 0; y < 76; ++y)
            EXPECT_EQ(colourAt(image, 24, y), y >= 35 && y <= 40 ? 'C' : '.') << c.what << ", the gap, y " << y;
    }
}

// ---------------------------------------------------------------- screenshots

// Speech-like bursts: a tone under a slow envelope, with a steady hiss.
std::vector<float> bursts(unsigned int frames, float level, float hiss)
{
    std::vector<float> samples(frames);
    for (unsigned int i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        const double envelope = std::max(0.0, std::sin(t * 2.2 * M_PI)) * (0.6 + 0.4 * std::sin(t * 7.0));
        const double noise = std::sin(i * 12.9898) * 43758.5453;
        samples[i] = static_cast<float>(level * envelope * std::sin(t * 2 * M_PI * 180.0) +
                                        hiss * (noise - std::floor(noise) - 0.5));
    }
    return samples;
}

TEST(WaveformsScreenshots, Sheet)
{
    WidgetSheet& sheet = WidgetSheet::kit();
    const auto add = [&sheet](QWidget& widget, const QString& label) {
        EXPECT_TRUE(WidgetSheet::showsWidget(sheet.add(widget, label), widget.size())) << label.toStdString();
    };
    const unsigned int frames = 176400;
    const std::vector<float> noisy = bursts(frames, 0.5f, 0.2f);
    const std::vector<float> clean = bursts(frames, 0.45f, 0.01f);

    const struct
    {
        const char* label;
        unsigned int framesToDraw;
        unsigned int frames;
    } zephrinStates[] = {{"full snapshot", frames, frames},
                         {"half snapshot", frames, frames / 2},
                         {"fewer frames than slots", 20, frames},
                         {"silent", frames, 0}};
    sheet.heading(QStringLiteral("FancyWaveform"));
    for (const auto& state : zephrinStates) {
        FancyWaveform strip;
        strip.resize(182, 76);
        strip.setBackground(QIcon(QStringLiteral(":/plugins/zephrin/waveform.png")));
        strip.setColors(QColor::fromRgbF(0.067, 0.337, 0.878), QColor::fromRgbF(0.718, 0.929, 1.0),
                        QColor::fromRgbF(0.165, 0.18, 0.216));
        strip.setFramesToDraw(state.framesToDraw);
        if (state.frames == 0)
            strip.setBuffers(silence(frames), silence(frames));
        else
            strip.setBuffers(floats(std::vector<float>(noisy.begin(), noisy.begin() + state.frames)),
                             floats(std::vector<float>(clean.begin(), clean.begin() + state.frames)));
        add(strip, QString::fromLatin1(state.label));
    }
    sheet.endRow();

    // The leveller lifts the quiet parts and lowers the loud ones.
    std::vector<float> levelledInput = bursts(441000, 0.8f, 0.02f);
    std::vector<float> levelledOutput(levelledInput.size());
    for (size_t i = 0; i < levelledInput.size(); ++i)
        levelledOutput[i] = levelledInput[i] * (i < levelledInput.size() / 2 ? 0.6f : 1.0f) +
                            (i % 44100 < 22050 ? 0.1f * std::sin(i * 0.05f) : 0.0f);
    sheet.heading(QStringLiteral("FancyWaveformEvenor"));
    FancyWaveformEvenor levelled;
    levelled.resize(182, 76);
    levelled.setBackground(QIcon(QStringLiteral(":/plugins/evenor/waveform.png")));
    levelled.setBarsWidth(2, 2);
    levelled.setColors(QColor(171, 60, 61), QColor(220, 217, 190), QColor::fromRgbF(0.165, 0.18, 0.216));
    levelled.setInnerColor(QColor(223, 142, 129));
    levelled.setFramesToDraw(441000);
    levelled.setBuffers(floats(levelledInput), floats(levelledOutput));
    add(levelled, QStringLiteral("leveller"));
    sheet.endRow();
}

} // namespace
