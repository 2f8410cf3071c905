/*
 * Carries tags, dispositions and chapters from an opened input to an output. The constructor
 * copies them into strings and plain values, so nothing kept here points into the input context,
 * which may be gone by the time writeInto runs. writeInto puts the entries into the output's
 * FFmpeg dictionaries, with a filter function chosen per stream to drop keys, and ends with the
 * chapters. The first failed allocation ends it with false, and what was added before that stays
 * in the output.
 */
#include "mediatags.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

#include <cstring>

namespace {

bool hasName(const std::string& key, const char* name)
{
    // Matroska readers add the tag's language: "BPS-eng".
    const size_t length = std::strlen(name);
    // The comparison ignores case and covers just the name's length, so the next character
    // decides: for BPS, "bps" and "BPS-eng" match, "BPSX" does not.
    return av_strncasecmp(key.c_str(), name, length) == 0 && (key.size() == length || key[length] == '-');
}

// Names the program that wrote the file; the muxer names itself where its
// container has a place for it.
bool isWriterTag(const std::string& key)
{
    return hasName(key, "encoder");
}

// Describes the stream's encoded data (its encoder, and the statistics that
// Matroska writers keep), which a stream encoded anew no longer matches.
bool isEncodingTag(const std::string& key)
{
    static const char* const names[] = {"encoder", "BPS", "DURATION", "NUMBER_OF_FRAMES", "NUMBER_OF_BYTES"};
    for (const char* name : names)
        if (hasName(key, name))
            return true;
    return av_strncasecmp(key.c_str(), "_STATISTICS_", 12) == 0;
}

bool neverLeftOut(const std::string&)
{
    return false;
}

} // namespace

MediaTags::MediaTags(const AVFormatContext* input)
    : m_container(entriesOf(input->metadata))
{
    m_streams.reserve(input->nb_streams);
    for (unsigned i = 0; i < input->nb_streams; ++i)
        m_streams.push_back(Stream{entriesOf(input->streams[i]->metadata), input->streams[i]->disposition});
    m_chapters.reserve(input->nb_chapters);
    for (unsigned i = 0; i < input->nb_chapters; ++i) {
        const AVChapter* chapter = input->chapters[i];
        m_chapters.push_back(
            Chapter{chapter->id, chapter->time_base, chapter->start, chapter->end, entriesOf(chapter->metadata)});
    }
}

MediaTags::Entries MediaTags::entriesOf(const AVDictionary* dictionary)
{
    Entries entries;
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
    // moves on to the one after it; the loop ends on null.
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)))
        entries.emplace_back(entry->key, entry->value);
    return entries;
}

bool MediaTags::copyEntries(const Entries& entries, AVDictionary** dictionary, bool (*isLeftOut)(const std::string&))
{
    // Flags of 0 make av_dict_set copy both strings and replace a value the output already has
    // under that key.
    for (const auto& [key, value] : entries)
        if (!isLeftOut(key) && av_dict_set(dictionary, key.c_str(), value.c_str(), 0) < 0)
            return false;
    return true;
}

bool MediaTags::writeInto(AVFormatContext* output, const std::vector<int>& sourceStreams, int reencoded) const
{
    if (!copyEntries(m_container, &output->metadata, isWriterTag))
        return false;
    for (unsigned n = 0; n < output->nb_streams && n < sourceStreams.size(); ++n) {
        const int source = sourceStreams[n];
        // An index of -1, or one past the source's streams, leaves this output stream with the
        // tags and disposition it has.
        if (source < 0 || static_cast<size_t>(source) >= m_streams.size())
            continue;
        AVStream* stream = output->streams[n];
        const Stream& tags = m_streams[static_cast<size_t>(source)];
        if (!copyEntries(tags.metadata, &stream->metadata,
                         static_cast<int>(n) == reencoded ? isEncodingTag : neverLeftOut))
            return false;
        stream->disposition = tags.disposition;
    }
    return writeChapters(output);
}

bool MediaTags::writeChapters(AVFormatContext* output) const
{
    if (m_chapters.empty())
        return true;
    // The context frees its chapters with av_free, so they are allocated with av_malloc.
    auto** list = static_cast<AVChapter**>(
        av_realloc_array(output->chapters, output->nb_chapters + m_chapters.size(), sizeof(AVChapter*)));
    if (!list)
        return false;
    output->chapters = list;
    for (const Chapter& chapter : m_chapters) {
        auto* out = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!out)
            return false;
        // The chapter is counted before it is filled, so if copying its tags fails the output
        // context already owns it and frees it.
        output->chapters[output->nb_chapters++] = out;
        out->id = chapter.id;
        out->time_base = chapter.timeBase;
        out->start = chapter.start;
        out->end = chapter.end;
        if (!copyEntries(chapter.metadata, &out->metadata, neverLeftOut))
            return false;
    }
    return true;
}
