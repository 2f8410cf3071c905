/*
 * Writes a bounded binary trace of denoised frames and reads its records back. storeDenoise()
 * works out a record's size first, drops the record whole if it would pass the bound, and
 * otherwise writes the fields in the order in which loadDenoise() reads them, so these two and
 * recordSize() must change together. A mutex in each logger guards its stream and byte count.
 * getInstance() publishes the process-wide logger in g_logger, through which flushInstance()
 * reaches it without creating it.
 */
#include "DebugLogger.h"

#include <QStandardPaths>
#include <QString>

#include <atomic>
#include <cstring>
#include <iostream>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the trace records are written in the machine's byte order, which must be little-endian"
#endif

namespace {

// Null until getInstance() has built the logger, and null again once its destructor has run.
std::atomic<DebugLogger*> g_logger{nullptr};

constexpr std::size_t kBufferBytes = std::size_t(1) << 20;

std::string tracePath()
{
    const QByteArray home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toUtf8();
    return std::string(home.constData()) + "/Hushara.log";
}

template <typename T>
void writeValue(std::ostream& out, T value)
{
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// Writes the element count first, as readFloats() expects. The elements must be single-channel
// floats, since the type is not checked here. A matrix with gaps between its rows goes out row by
// row, which keeps the padding out of the file.
void writeMatrix(std::ostream& out, const cv::Mat& matrix)
{
    writeValue<std::uint64_t>(out, std::uint64_t(matrix.total()));
    if (matrix.isContinuous()) {
        out.write(reinterpret_cast<const char*>(matrix.ptr<float>()), std::streamsize(matrix.total() * sizeof(float)));
        return;
    }
    for (int row = 0; row < matrix.rows; ++row)
        out.write(reinterpret_cast<const char*>(matrix.ptr<float>(row)), std::streamsize(matrix.cols * sizeof(float)));
}

template <typename T>
bool readValue(std::istream& in, T* value)
{
    in.read(reinterpret_cast<char*>(value), sizeof *value);
    return bool(in);
}

// A count followed by that many floats; the count is announced on standard output.
void readFloats(std::istream& in, std::vector<float>* values)
{
    std::uint64_t count = 0;
    readValue(in, &count);
    std::cout << count << std::endl;
    if (!in)
        return;
    // The count comes from a file: grow with what can actually be read.
    values->clear();
    // A count of 10000 is read in steps of 4096, 4096 and 1808 floats. If the data ends early, the
    // loop stops after the failing step, and the floats it could not fill stay zero.
    constexpr std::uint64_t kChunk = 4096;
    for (std::uint64_t done = 0; done < count && in;) {
        const std::uint64_t take = std::min(kChunk, count - done);
        values->resize(std::size_t(done + take));
        in.read(reinterpret_cast<char*>(values->data() + done), std::streamsize(take * sizeof(float)));
        done += take;
    }
}

} // namespace

DebugLogger* DebugLogger::getInstance()
{
    // Destroyed at exit, which closes the stream and so writes the tail of the trace.
    static DebugLogger instance(tracePath().c_str());
    // Runs once and only after the constructor has finished, so flushInstance() on another thread
    // cannot meet a half-built logger.
    static const bool registered = [] {
        g_logger.store(&instance);
        return true;
    }();
    (void)registered;
    return &instance;
}

void DebugLogger::flushInstance()
{
    if (DebugLogger* logger = g_logger.load())
        logger->flush();
}

DebugLogger::DebugLogger(const char* path, std::uint64_t maxBytes)
    : m_buffer(std::make_unique<char[]>(kBufferBytes))
    , m_maxBytes(maxBytes)
{
    m_stream.rdbuf()->pubsetbuf(m_buffer.get(), std::streamsize(kBufferBytes));
    m_stream.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
}

DebugLogger& DebugLogger::operator=(DebugLogger&& other)
{
    if (this == &other)
        return *this;
    // Takes both mutexes without deadlock, even when two threads assign in opposite directions.
    std::scoped_lock lock(m_mutex, other.m_mutex);
    // Closing writes out the old trace's tail, which may still sit in the old buffer, so this must
    // come before m_buffer is replaced. Moving the new buffer's pointer leaves its storage at the
    // same address, where the moved stream expects it.
    m_stream.close();
    m_stream = std::move(other.m_stream);
    m_buffer = std::move(other.m_buffer);
    m_maxBytes = other.m_maxBytes;
    m_written = other.m_written;
    other.m_written = 0;
    return *this;
}

DebugLogger::~DebugLogger()
{
    DebugLogger* self = this;
    // Clears g_logger only if it points to this object, so destroying another logger leaves the
    // process-wide one reachable.
    g_logger.compare_exchange_strong(self, nullptr);
    flush();
}

std::uint64_t DebugLogger::recordSize(std::uint64_t frameLength, std::uint64_t noiseValues,
                                      std::uint64_t smoothingValues)
{
    // The terms follow the order of the fields in the file: 52 fixed bytes plus 4 for each float.
    // A frame of 1024 samples with 512 noise and 512 smoothing values takes 52 + 4096 + 2048 +
    // 2048 = 8244 bytes.
    return 4 + 4 + 8 + 8 + 8 + 4 * frameLength + 4 + 8 + 4 * noiseValues + 8 + 4 * smoothingValues;
}

bool DebugLogger::storeDenoise(unsigned long startClock, unsigned long endClock, const std::vector<float>& frame,
                               int learnedFrames, const cv::Mat& noisePower, const cv::Mat& smoothingState)
{
    const std::uint64_t bytes = recordSize(frame.size(), noisePower.total(), smoothingState.total());
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tested before the first byte goes out, so the bound never cuts a record in half. A record
    // that ends exactly on the bound still fits.
    if (!m_stream || m_written + bytes > m_maxBytes)
        return false;

    writeValue<std::uint32_t>(m_stream, kMagic);
    writeValue<std::uint32_t>(m_stream, kTag);
    // unsigned long has 4 or 8 bytes depending on the platform; the fixed 64-bit width keeps the
    // file format the same.
    writeValue<std::uint64_t>(m_stream, startClock);
    writeValue<std::uint64_t>(m_stream, endClock);
    writeValue<std::uint64_t>(m_stream, frame.size());
    m_stream.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size() * sizeof(float)));
    writeValue<std::int32_t>(m_stream, learnedFrames);
    writeMatrix(m_stream, noisePower);
    writeMatrix(m_stream, smoothingState);
    if (!m_stream)
        return false;
    // Counts bytes handed to the stream, some of which may still wait in its buffer.
    m_written += bytes;
    return true;
}

void DebugLogger::flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stream.is_open())
        m_stream.flush();
}

std::uint64_t DebugLogger::bytesWritten() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

bool DebugLogger::loadDenoise(std::istream& in, unsigned long* startClock, unsigned long* endClock,
                              std::vector<float>* frame, int* learnedFrames, std::vector<float>* noisePower,
                              std::vector<float>* smoothingState)
{
    // A wrong magic or tag returns before any of the caller's outputs has been changed.
    std::uint32_t magic = 0;
    if (!readValue(in, &magic))
        return false;
    std::cout << magic << std::endl;
    if (magic != kMagic)
        return false;
    std::uint32_t tag = 0;
    if (!readValue(in, &tag) || tag != kTag)
        return false;

    std::uint64_t start = 0;
    std::uint64_t end = 0;
    readValue(in, &start);
    readValue(in, &end);
    *startClock = static_cast<unsigned long>(start);
    *endClock = static_cast<unsigned long>(end);
    readFloats(in, frame);
    std::int32_t learned = 0;
    readValue(in, &learned);
    *learnedFrames = learned;
    readFloats(in, noisePower);
    readFloats(in, smoothingState);
    return true;
}
