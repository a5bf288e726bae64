#ifndef VIRTUALCAPTUREWORKER_H
#define VIRTUALCAPTUREWORKER_H

#include "virtualcapturepump.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <functional>

// The thread a "worker" device writes from, as the framework's real backends do when their
// audio arrives on a thread of the sound system. It drives the pump until it is told to stop
// or the stream ends; in between it sleeps until the next block is due (real time), loops
// block after block (fast), or waits for the client to read (full pull buffer).
//
// Owned by the audio input, one per run: created at start and resume, joined at stop,
// suspend and deletion, so no write happens once those return. The two callbacks run on the
// worker thread and must only post to the input's thread.
class VirtualCaptureWorker : public QThread
{
    Q_OBJECT

public:
    VirtualCaptureWorker(VirtualCapturePump *pump, std::function<void()> progressed,
                         std::function<void(VirtualCapturePump::Event)> ended);
    ~VirtualCaptureWorker() override;

    // Both thread-safe; requestStop() does not wait (QThread::wait() does).
    void requestStop();
    void wake();

protected:
    void run() override;

private:
    VirtualCapturePump *m_pump;
    std::function<void()> m_progressed;
    std::function<void(VirtualCapturePump::Event)> m_ended;
    QMutex m_mutex;
    QWaitCondition m_condition;
    bool m_stop = false;
    bool m_woken = false;
};

#endif // VIRTUALCAPTUREWORKER_H
