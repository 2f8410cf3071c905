#pragma once

#include "filteraudioplayer.h"

#include <gtest/gtest.h>

// Skips a test that plays through the default audio output where the machine
// has none (no sound server), instead of letting it fail on the missing device.
#define SKIP_WITHOUT_AUDIO_OUTPUT()                                                             \
    do {                                                                                        \
        if (FilterAudioPlayer::defDevice().isNull())                                            \
            GTEST_SKIP() << "no audio output device (test.sh starts a PulseAudio null sink)";   \
    } while (false)
