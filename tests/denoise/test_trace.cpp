/*
 * Tests the binary trace that DebugLogger writes: its format, its size limit, and when its bytes
 * reach the disk. Some tests use a logger of their own on a temporary file; others go through the
 * process-wide one that the engine and the unit write to, whose file in the home folder can
 * already hold records from earlier tests. Those that share it look at its last records or at the
 * growth in bytesWritten. parseTrace turns the bytes back into records with the logger's own
 * reader.
 */
#include "DebugLogger.h"
#include "DenoiseUnit.h"
#include "denoise.h"
#include "signals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// 2048 + 1024 + 1024 floats take 16384 bytes; the other 52 hold the remaining fields.
constexpr std::uint64_t kRecord = 16436;

QString tracePath()
{
    // main points HOME at a temporary folder before the tests run, so the user's own home stays
    // untouched.
    return QDir::homePath() + "/Hushara.log";
}

QByteArray readTrace()
{
    // Without the flush the newest records could still be missing from the file.
    DebugLogger::flushInstance();
    QFile file(tracePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Record
{
    unsigned long start = 0;
    unsigned long end = 0;
    std::vector<float> frame;
    int learned = 0;
    std::vector<float> noise;
    std::vector<float> smoothing;
};

// Reads records until the reader refuses or the stream fails. The stream is tested as well, so a
// record cut off by the end of the data is dropped whatever the reader returned.
std::vector<Record> parseTrace(const QByteArray& bytes)
{
    std::istringstream in(std::string(bytes.constData(), std::size_t(bytes.size())));
    std::vector<Record> records;
    testing::internal::CaptureStdout(); // the reader announces every count
    for (;;) {
        Record record;
        if (!DebugLogger::loadDenoise(in, &record.start, &record.end, &record.frame, &record.learned, &record.noise,
                                      &record.smoothing)
            || !in)
            break;
        records.push_back(std::move(record));
    }
    testing::internal::GetCapturedStdout();
    return records;
}

// Row r holds first + r, so a value read back reveals its row: column(1024, 0.5f) ends in 1023.5,
// and column(1024, 2.0f) has 12 in row 10.
cv::Mat column(int rows, float first)
{
    cv::Mat matrix(rows, 1, CV_32F);
    for (int r = 0; r < rows; ++r)
        matrix.at<float>(r) = first + float(r);
    return matrix;
}

TEST(DenoiseTrace, RecordRoundTrip)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("trace.bin").toStdString();
    std::vector<float> frame = testsignals::whiteNoise(2048, 0.3f, 4);
    {
        // The inner block destroys the logger, so the file is complete before its size is read.
        DebugLogger logger(path.c_str());
        EXPECT_TRUE(logger.storeDenoise(123, 456, frame, 7, column(1024, 0.5f), column(1024, 2.0f)));
        EXPECT_EQ(logger.bytesWritten(), kRecord);
    }
    EXPECT_EQ(QFileInfo(QString::fromStdString(path)).size(), qint64(kRecord));

    std::ifstream in(path, std::ios::binary);
    Record record;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(DebugLogger::loadDenoise(in, &record.start, &record.end, &record.frame, &record.learned,
                                         &record.noise, &record.smoothing));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2864434397\n2048\n1024\n1024\n");
    EXPECT_EQ(record.start, 123u);
    EXPECT_EQ(record.end, 456u);
    EXPECT_EQ(record.frame, frame);
    EXPECT_EQ(record.learned, 7);
    ASSERT_EQ(record.noise.size(), 1024u);
    EXPECT_EQ(record.noise[1023], 1023.5f);
    EXPECT_EQ(record.smoothing[10], 12.0f);
}

TEST(DenoiseTrace, ReaderRefusesAForeignFile)
{
    std::istringstream in(std::string(64, 'x'));
    Record record;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(DebugLogger::loadDenoise(in, &record.start, &record.end, &record.frame, &record.learned,
                                          &record.noise, &record.smoothing));
    testing::internal::GetCapturedStdout();
}

TEST(DenoiseTrace, RecordsPastTheBoundAreDropped)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("bounded.bin").toStdString();
    const std::vector<float> frame(2048, 0.25f);
    {
        // The limit is 41090 bytes: two records take 32872, and a third would reach 49308. It is
        // refused whole, and so is the fourth.
        DebugLogger logger(path.c_str(), kRecord * 5 / 2);
        EXPECT_TRUE(logger.storeDenoise(1, 2, frame, 1, column(1024, 0), column(1024, 0)));
        EXPECT_TRUE(logger.storeDenoise(1, 2, frame, 2, column(1024, 0), column(1024, 0)));
        EXPECT_FALSE(logger.storeDenoise(1, 2, frame, 3, column(1024, 0), column(1024, 0)));
        EXPECT_FALSE(logger.storeDenoise(1, 2, frame, 4, column(1024, 0), column(1024, 0)));
        EXPECT_EQ(logger.bytesWritten(), 2 * kRecord);
    }
    EXPECT_EQ(QFileInfo(QString::fromStdString(path)).size(), qint64(2 * kRecord)) << "only whole records";
    EXPECT_EQ(DebugLogger::kDefaultMaxBytes, std::uint64_t(256) << 20);
}

TEST(DenoiseTrace, UnwritableFileDropsRecordsQuietly)
{
    DebugLogger logger("/nonexistent-folder/trace.bin");
    EXPECT_FALSE(logger.storeDenoise(1, 2, std::vector<float>(16, 0.0f), 1, column(8, 0), column(8, 0)));
    EXPECT_EQ(logger.bytesWritten(), 0u);
}

TEST(DenoiseTrace, EngineTraceReplacesTheOldFileAndReachesItWhenTheEngineGoes)
{
    const std::vector<float> frame = testsignals::whiteNoise(2048, 0.1f, 30);
    {
        Denoise engine(44100, 2048);
        engine.denoise(frame, 1.0f);
        engine.denoise(frame, 1.0f);
    }
    // Read directly, without flushInstance, so the records must have got here when the engine was
    // destroyed.
    QFile file(tracePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the trace lives in the home folder";
    const QByteArray bytes = file.readAll();
    // Earlier tests may have traced too, hence at least two records. Had the 100 bytes left by
    // main survived, the size would not divide evenly.
    ASSERT_GE(bytes.size(), qint64(2 * kRecord));
    EXPECT_EQ(std::uint64_t(bytes.size()) % kRecord, 0u) << "the leftover file was emptied";
    const std::vector<Record> records = parseTrace(bytes);
    ASSERT_EQ(records.size(), std::size_t(bytes.size()) / kRecord);
    EXPECT_EQ(records.back().frame, frame) << "the last record reached the file";
    EXPECT_EQ(records.back().learned, 2);
    EXPECT_LE(records.back().start, records.back().end);
}

TEST(DenoiseTrace, ExitWritesTheTraceTail)
{
    QTemporaryDir home;
    // Runs this executable again. With the option, main stores one record and returns without a
    // flush, so it falls to the exit to write it out.
    const int status = QProcess::execute(QCoreApplication::applicationFilePath(),
                                         {"--write-one-trace-record", home.path()});
    ASSERT_EQ(status, 0);
    EXPECT_EQ(QFileInfo(home.filePath("Hushara.log")).size(), qint64(kRecord));
}

// The result points into channels, which must outlive it and not be resized meanwhile.
std::vector<AudioBuffer> buffers(std::vector<std::vector<float>>& channels, std::size_t offset)
{
    std::vector<AudioBuffer> result;
    for (auto& channel : channels)
        result.push_back(AudioBuffer{channel.data() + offset});
    return result;
}

TEST(DenoiseTrace, UnitTracesOnlyWhileActiveAndAlternatesChannels)
{
    DenoiseUnit unit;
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(2);
    ASSERT_EQ(unit.Initialize(format), 0);
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);

    constexpr std::size_t kLength = 256 * 40;
    std::vector<std::vector<float>> in{std::vector<float>(kLength, 0.25f), std::vector<float>(kLength, -0.25f)};
    std::vector<std::vector<float>> out(2, std::vector<float>(kLength));
    const AudioTimeStamp time;

    // The tally belongs to the whole process, so both halves are measured as differences.
    const std::uint64_t before = DebugLogger::getInstance()->bytesWritten();
    for (std::size_t offset = 0; offset < kLength / 2; offset += 256)
        unit.Render(buffers(in, offset), buffers(out, offset), time, 256);
    EXPECT_EQ(DebugLogger::getInstance()->bytesWritten(), before) << "no record in bypass";

    unit.SetParameter(kParameterId_Sample, 1.0f, nullptr);
    for (std::size_t offset = kLength / 2; offset < kLength; offset += 256)
        unit.Render(buffers(in, offset), buffers(out, offset), time, 256);
    const std::uint64_t written = DebugLogger::getInstance()->bytesWritten() - before;
    // Once the ring holds a frame, one record per hop and channel.
    ASSERT_EQ(written % (2 * kRecord), 0u);
    // The 5120 active frames make 20 blocks. An empty 2048-frame ring is full with the eighth,
    // which leaves 13 hops for each of the two channels; this is a lower bound, since a ring that
    // already held audio would give more.
    ASSERT_GE(written, 2 * 13 * kRecord);

    const QByteArray bytes = readTrace();
    const std::vector<Record> records = parseTrace(bytes.right(int(written)));
    ASSERT_EQ(records.size(), written / kRecord);
    for (std::size_t r = 0; r < records.size(); ++r) {
        // The channels carry opposite constants, so the sign alone tells which one a record came
        // from.
        const float expected = r % 2 == 0 ? 0.25f : -0.25f;
        ASSERT_EQ(records[r].frame, std::vector<float>(2048, expected)) << r;
        // Both channels feed one model: the count grows with every record.
        EXPECT_EQ(records[r].learned, std::min<int>(int(r) + 1, 10)) << r;
    }
}

} // namespace
