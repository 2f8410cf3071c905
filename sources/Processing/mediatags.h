#pragma once

#include "ffmpegptr.h"

#include <string>
#include <utility>
#include <vector>

// What a file says about itself besides its streams' data: its own tags and
// chapters, each stream's tags and disposition. Taken from a source when it
// is opened and handed on to the copy written from it.
class MediaTags
{
public:
    MediaTags() = default;
    explicit MediaTags(const AVFormatContext* input);

    // Gives the output, before its header is written, the container's tags
    // and chapters, and output stream n those of source stream
    // sourceStreams[n] (-1: none). The stream `reencoded` (-1: none) is
    // encoded anew, so tags describing the source's encoding stay behind.
    // A muxer leaves out whatever its container cannot hold. False only when
    // memory runs out.
    bool writeInto(AVFormatContext* output, const std::vector<int>& sourceStreams, int reencoded) const;

private:
    using Entries = std::vector<std::pair<std::string, std::string>>;
    struct Stream
    {
        Entries metadata;
        int disposition = 0;
    };
    struct Chapter
    {
        int64_t id = 0;
        AVRational timeBase{0, 1};
        int64_t start = 0;
        int64_t end = 0;
        Entries metadata;
    };

    static Entries entriesOf(const AVDictionary* dictionary);
    // Into `dictionary`, without the keys `isLeftOut` names.
    static bool copyEntries(const Entries& entries, AVDictionary** dictionary, bool (*isLeftOut)(const std::string&));
    bool writeChapters(AVFormatContext* output) const;

    Entries m_container;
    std::vector<Stream> m_streams; // by index in the source
    std::vector<Chapter> m_chapters;
};
