/*
 * Raises the stop flag before joining, and does nothing without a running worker.
 */
#include "WorkerThread.h"

WorkerThread::~WorkerThread()
{
    stop();
}

void WorkerThread::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop.store(true);
    m_thread.join();
}
