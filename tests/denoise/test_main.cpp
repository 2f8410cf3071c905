#include "DebugLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// Writes one trace record through the process-wide logger and exits without
// flushing: what reaches the file shows that exit writes the trace's tail.
static int writeOneTraceRecord()
{
    const std::vector<float> frame(2048, 0.5f);
    const cv::Mat noise = cv::Mat::ones(1024, 1, CV_32F);
    const cv::Mat smoothing = cv::Mat::zeros(1024, 1, CV_32F);
    return DebugLogger::getInstance()->storeDenoise(1, 2, frame, 3, noise, smoothing) ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-one-trace-record") == 0) {
        setenv("HOME", argv[2], 1);
        return writeOneTraceRecord();
    }

    // The noise reducer writes its trace to the home folder: keep it out of the real one.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    setenv("HOME", QDir::toNativeSeparators(home.path()).toUtf8().constData(), 1);
    // A leftover trace from an earlier run, which the first record must replace.
    QFile old(home.filePath("Hushara.log"));
    if (old.open(QIODevice::WriteOnly))
        old.write(QByteArray(100, 'x'));
    old.close();

    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
