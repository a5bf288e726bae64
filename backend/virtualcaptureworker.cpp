/*
 * Runs the capture pump in a loop on the worker's own thread, calling back on that thread after
 * progress and at the stream's end. Between pumps it sleeps on a condition that requestStop() and
 * wake() cut short.
 */
#include "virtualcaptureworker.h"

#include <QMutexLocker>

VirtualCaptureWorker::VirtualCaptureWorker(VirtualCapturePump *pump,
                                           std::function<void()> progressed,
                                           std::function<void(VirtualCapturePump::Event)> ended)
    : m_pump(pump)
    , m_progressed(std::move(progressed))
    , m_ended(std::move(ended))
{
    setObjectName(QStringLiteral("virtualaudio worker"));
}

VirtualCaptureWorker::~VirtualCaptureWorker()
{
    // run() uses the mutex, condition and callbacks, so it must have returned before they are
    // destroyed.
    requestStop();
    wait();
}

void VirtualCaptureWorker::requestStop()
{
    QMutexLocker lock(&m_mutex);
    m_stop = true;
    m_condition.wakeAll();
}

void VirtualCaptureWorker::wake()
{
    QMutexLocker lock(&m_mutex);
    m_woken = true;
    m_condition.wakeAll();
}

void VirtualCaptureWorker::run()
{
    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            if (m_stop)
                return;
        }
        const VirtualCapturePump::Result result = m_pump->pump();
        if (result.delivered > 0)
            m_progressed();
        if (result.event != VirtualCapturePump::Event::None) {
            m_ended(result.event);
            return;
        }
        if (result.waitMs == 0)
            continue;
        QMutexLocker lock(&m_mutex);
        // A wake() during pump() leaves m_woken set, so the sleep is skipped, not the wake-up
        // lost. A negative waitMs sleeps without a timeout.
        if (!m_stop && !m_woken) {
            if (result.waitMs < 0)
                m_condition.wait(&m_mutex);
            else
                m_condition.wait(&m_mutex, ulong(result.waitMs));
        }
        m_woken = false;
    }
}
