// What a track costs in memory: a track the chain cannot afford is refused
// when the file is opened.
#include "enginefixtures.h"

#include <gtest/gtest.h>

namespace {

struct TrackCase
{
    const char* file;
    int channels;
    int rate;
    bool admitted;
};

TEST(MemoryBudget, TracksBeyondTheBudgetAreRefusedWhenOpened)
{
    const TrackCase cases[] = {
        {"tracks_2x768000.wav", 2, 768000, true},     {"tracks_8x384000.wav", 8, 384000, true},
        {"tracks_8x768000.wav", 8, 768000, false},    {"tracks_32x192000.wav", 32, 192000, true},
        {"tracks_32x384000.wav", 32, 384000, false},  {"tracks_64x96000.wav", 64, 96000, true},
        {"tracks_64x192000.wav", 64, 192000, false},
    };
    for (const TrackCase& track : cases) {
        SCOPED_TRACE(track.file);
        AudioProcessor engine;
        const bool opened = engine.setSourceFile(fixture(track.file), true, false);
        EXPECT_EQ(opened, track.admitted) << engine.getError().toStdString();
        if (track.admitted) {
            EXPECT_EQ(engine.audioFormat().channelCount(), track.channels);
            EXPECT_LE(AudioProcessor::memoryNeed(engine.audioFormat()), AudioProcessor::kMemoryBudget);
            continue;
        }
        const QString error = engine.getError();
        EXPECT_TRUE(error.startsWith(QStringLiteral("The audio track has %1 channels at %2 Hz: processing it would "
                                                    "take ")
                                         .arg(track.channels)
                                         .arg(track.rate)))
            << error.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral(" GB of memory, more than the 3.0 GB allowed.")))
            << error.toStdString();
        // Nothing was built to save from.
        EXPECT_FALSE(engine.initNodes(false, false, false, true));
    }
}

} // namespace
