#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Binary trace of the noise reduction engine: one record per processed frame
// with two processor-clock readings, the input frame and the noise model after
// the frame, written to "Hushara.log" in the user's home folder.
//
// The file is bounded: a record that would take it past the bound is dropped,
// so a long session cannot fill the disk. The process-wide instance is
// destroyed at exit, which flushes the tail of the trace to the file.
class DebugLogger
{
public:
    static constexpr std::uint32_t kMagic = 0xaabbccdd;
    static constexpr std::uint32_t kTag = 0x2000c;
    static constexpr std::uint64_t kDefaultMaxBytes = std::uint64_t(256) << 20;

    // The process-wide trace in the home folder, created (and the file
    // emptied) by the first call.
    static DebugLogger* getInstance();
    // Flushes the process-wide trace if it exists; creates nothing.
    static void flushInstance();

    // Opens `path` for writing and empties it; when that fails the logger
    // drops every record.
    explicit DebugLogger(const char* path, std::uint64_t maxBytes = kDefaultMaxBytes);
    DebugLogger(const DebugLogger&) = delete;
    DebugLogger& operator=(const DebugLogger&) = delete;
    DebugLogger& operator=(DebugLogger&& other);
    ~DebugLogger();

    // Appends one record. False when it was dropped (bound reached, file not
    // open or a failed write).
    bool storeDenoise(unsigned long startClock, unsigned long endClock, const std::vector<float>& frame,
                      int learnedFrames, const cv::Mat& noisePower, const cv::Mat& smoothingState);
    void flush();

    // Bytes of records written so far.
    std::uint64_t bytesWritten() const;

    // Reads one record written by storeDenoise; prints the magic and the three
    // counts to standard output. False on a wrong magic or tag.
    static bool loadDenoise(std::istream& in, unsigned long* startClock, unsigned long* endClock,
                            std::vector<float>* frame, int* learnedFrames, std::vector<float>* noisePower,
                            std::vector<float>* smoothingState);

    static std::uint64_t recordSize(std::uint64_t frameLength, std::uint64_t noiseValues,
                                    std::uint64_t smoothingValues);

private:
    mutable std::mutex m_mutex; // records from several engines never interleave
    // A large buffer keeps the frame rate of system calls low; it is handed to
    // the stream before the file opens and lives as long as the stream.
    std::unique_ptr<char[]> m_buffer;
    std::ofstream m_stream;
    std::uint64_t m_maxBytes;
    std::uint64_t m_written = 0;
};
