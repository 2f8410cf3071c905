#pragma once

// Recordings damaged as a broken download, a full card or a failing disk
// leaves them: cut after a share of their bytes, or a stretch of them
// overwritten with zeros. The copies are made from the whole recordings of
// make_recordings.sh at test time.
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

// What the engine makes of a damaged recording.
enum class Reading
{
    Refused,   // it cannot be opened
    Whole,     // its audio reads to the length it declares
    EndsEarly, // its audio ends well before that length
    Fails,     // the reading stops on an error
};

struct DamagedRecording
{
    const char* name;
    const char* recording; // one of make_recordings.sh's files
    double keep;           // share of the bytes kept
    double zeroFrom;       // share of the bytes from which zeros overwrite them
    double zeroTo;         // and up to which; equal: nothing overwritten
    Reading reading;
    double readSeconds; // ending early: about how much of the audio can be read
};

inline std::ostream& operator<<(std::ostream& out, const DamagedRecording& damage)
{
    return out << damage.name;
}

inline QString suffixOf(const DamagedRecording& damage)
{
    return QFileInfo(QString::fromUtf8(damage.recording)).suffix();
}

// Writes the damaged copy of the recording into the folder as
// "source.<suffix>": its path, empty when a file fails.
inline QString writeDamagedCopy(const QString& recording, const DamagedRecording& damage, const QString& folder)
{
    QFile in(recording);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = in.readAll();
    const auto at = [&](double share) { return static_cast<int>(bytes.size() * share); };
    const int zeroFrom = at(damage.zeroFrom);
    std::fill(bytes.begin() + zeroFrom, bytes.begin() + std::max(zeroFrom, at(damage.zeroTo)), '\0');
    bytes.truncate(at(damage.keep));
    const QString path = folder + QStringLiteral("/source.") + suffixOf(damage);
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() ? path : QString();
}

// Where the test binary keeps the whole recordings; each defines it.
QString recordingPath(const char* name);

// One case of the table; its damaged copy is written before the test.
class DamagedRecordingTest : public ::testing::TestWithParam<DamagedRecording>
{
protected:
    void SetUp() override
    {
        source = writeDamagedCopy(recordingPath(GetParam().recording), GetParam(), folder.path());
        ASSERT_FALSE(source.isEmpty());
    }

    QTemporaryDir folder;
    QString source;
};

inline std::string caseName(const ::testing::TestParamInfo<DamagedRecording>& info)
{
    return info.param.name;
}

// Ten seconds each. A cut of the last 1 % loses less than the tolerance of
// half a second. An MP4 that keeps its index at the end loses it, or part
// of it, when cut and cannot be opened. Matroska finds its way back after zeros only at the next cluster. A
// transport stream declares no length of its own: it is estimated from the
// last time stamps there are, so a cut one reads whole; a long run of zeros
// is a read error to it.
inline const DamagedRecording kDamagedRecordings[] = {
    {"IndexFirstWhole", "recording-index-first.mp4", 1.0, 0.0, 0.0, Reading::Whole, 0.0},
    {"IndexFirstCutAt30", "recording-index-first.mp4", 0.3, 0.0, 0.0, Reading::EndsEarly, 3.0},
    {"IndexFirstCutAt70", "recording-index-first.mp4", 0.7, 0.0, 0.0, Reading::EndsEarly, 7.0},
    {"IndexFirstCutAt99", "recording-index-first.mp4", 0.99, 0.0, 0.0, Reading::Whole, 0.0},
    {"IndexFirstZeroedMiddle", "recording-index-first.mp4", 1.0, 0.3, 0.7, Reading::EndsEarly, 6.0},
    {"IndexLastWhole", "recording-index-last.mp4", 1.0, 0.0, 0.0, Reading::Whole, 0.0},
    {"IndexLastCutAt70", "recording-index-last.mp4", 0.7, 0.0, 0.0, Reading::Refused, 0.0},
    {"IndexLastCutAt99", "recording-index-last.mp4", 0.99, 0.0, 0.0, Reading::Refused, 0.0},
    {"IndexLastZeroedMiddle", "recording-index-last.mp4", 1.0, 0.3, 0.7, Reading::EndsEarly, 6.0},
    {"MatroskaWhole", "recording.mkv", 1.0, 0.0, 0.0, Reading::Whole, 0.0},
    {"MatroskaCutAt30", "recording.mkv", 0.3, 0.0, 0.0, Reading::EndsEarly, 3.0},
    {"MatroskaCutAt70", "recording.mkv", 0.7, 0.0, 0.0, Reading::EndsEarly, 7.0},
    {"MatroskaZeroedFrom30", "recording.mkv", 1.0, 0.3, 1.0, Reading::EndsEarly, 3.0},
    {"MatroskaZeroedMiddle", "recording.mkv", 1.0, 0.3, 0.7, Reading::EndsEarly, 5.5},
    {"TransportStreamWhole", "recording.ts", 1.0, 0.0, 0.0, Reading::Whole, 0.0},
    {"TransportStreamCutAt30", "recording.ts", 0.3, 0.0, 0.0, Reading::Whole, 0.0},
    {"TransportStreamZeroedFrom30", "recording.ts", 1.0, 0.3, 1.0, Reading::Fails, 0.0},
    {"TransportStreamZeroedMiddle", "recording.ts", 1.0, 0.3, 0.7, Reading::Fails, 0.0},
};
