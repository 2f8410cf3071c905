/*
 * Runs one thread per graph node that repeats workerLoop() from the first play() or pause() until
 * stop(), while a flush or a failure suspends that loop without ending the thread. The state
 * atomic is the loop's only exit condition, so stopping means writing it and then joining. Ending
 * a flush also clears an earlier failure, which is how a failed node gets back to work.
 */
#include "basenode.h"

#include <chrono>
#include <exception>
#include <new>
#include <thread>

namespace {
constexpr auto kIdleSleep = std::chrono::milliseconds(10);
}

BaseNode::BaseNode(QObject* parent)
    : QThread(parent)
{
}

BaseNode::~BaseNode()
{
    stopThread();
}

bool BaseNode::setup(const QAudioFormat& format)
{
    if (!format.isValid()) {
        setError(QStringLiteral("Unsupported audio format."));
        return false;
    }
    m_format = format;
    return true;
}

QAudioFormat BaseNode::getAudioFormat() const
{
    return m_format;
}

bool BaseNode::startIfStopped(PlaybackState newState)
{
    // Swapping and reading the old state in one step lets a single caller see Stopped and start
    // the thread; between playing and paused only the state changes.
    const int previous = m_state.exchange(static_cast<int>(newState));
    if (previous == static_cast<int>(PlaybackState::Stopped)) {
        // stop() joined any earlier run, so the thread is free to start again.
        start(QThread::InheritPriority);
    }
    return true;
}

bool BaseNode::play()
{
    return startIfStopped(PlaybackState::Playing);
}

bool BaseNode::pause()
{
    return startIfStopped(PlaybackState::Paused);
}

void BaseNode::stop()
{
    stopThread();
}

void BaseNode::stopThread()
{
    if (m_state.exchange(static_cast<int>(PlaybackState::Stopped)) != static_cast<int>(PlaybackState::Stopped)
        || isRunning())
        wait();
}

std::unique_lock<std::mutex> BaseNode::lockStep(std::mutex& mutex) const
{
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    // Looked at again with the mutex held, because a flush may have begun just before the lock was
    // taken.
    if (lock.owns_lock() && m_flushing)
        lock.unlock();
    return lock;
}

void BaseNode::beginFlush()
{
    m_flushing = true;
}

void BaseNode::endFlush(long long startFrame)
{
    m_failed = false;
    m_eosReached = false;
    m_startFrame = startFrame;
    // Cleared last, so that the resumed loop already finds the new start frame and no failure.
    m_flushing = false;
}

QString BaseNode::getError() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_error;
}

void BaseNode::setError(const QString& error)
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_error = error;
}

void BaseNode::run()
{
    while (m_state != static_cast<int>(PlaybackState::Stopped)) {
        if (m_flushing || m_failed) {
            std::this_thread::sleep_for(kIdleSleep);
            continue;
        }
        // An exception leaving this thread would end the program; the engine
        // ends the run instead, with the reason.
        try {
            if (!workerLoop())
                std::this_thread::sleep_for(kIdleSleep);
        } catch (const std::bad_alloc&) {
            fail(kOutOfMemory);
        } catch (const std::exception& e) {
            fail(QString::fromLocal8Bit(e.what()));
        }
    }
}

void BaseNode::fail(const QString& error)
{
    // The text comes before the flag, so whoever sees failed() can read the reason.
    setError(error);
    m_failed = true;
    releaseWaits();
}
