// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOCAPTUREINPUT_H
#define AUDIOCAPTUREINPUT_H

#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QtMultimedia/qaudiosystem.h>

#include <atomic>
#include <memory>

class CapturePullDevice;
class CaptureRing;
class QSocketNotifier;

// The capture stream every backend of ours gives the framework's QAudioInput: everything a
// capture stream does that does not depend on where the audio comes from. It keeps the state
// machine and emits its reports itself (the framework relays only what the backend emits):
// Active on a push-mode start, Idle on a pull-mode start until the first audio, Suspended,
// Active/Idle again on resume, Stopped on stop or on a fault, Idle when the source runs dry;
// stateChanged only on a change, and always consistent with state() and error() when it goes
// out, also to a handler that calls back into the input. It counts the audio delivered for
// notify() (once per notifyInterval of audio) and processedUSecs(), keeps the buffer and
// period sizes (default period 20 ms, buffer five periods), applies the volume in software,
// and serves pull mode from its ring.
//
// Owner and thread: created by a backend's plugin for the framework's QAudioInput, which owns
// and deletes it, possibly while active. It lives in the thread that created it (the input's
// thread); every public call and every report happens there. Audio may be handed over from
// any thread, see below.
//
// The contract a backend implements (all called on the input's thread):
//   openCapture(format)  make ready to capture `format`, or return false (OpenError reported;
//                        closeCapture() follows, to release what was made on the way).
//                        The base checks nothing about the format: the framework passes any.
//   startCapture()       begin delivering; called after the start was reported, unless a
//                        handler of that report already stopped the input.
//   pauseCapture()       suspend() and the end of the source; resumeCapture() undoes it.
//   closeCapture()       end the capture. Once it returns, no thread of the backend is inside
//                        or will enter writeDirect()/queueCaptured()/waitForRoom(): join the
//                        capture thread, or disconnect from the sound system under its lock.
//                        This is what makes the stop contract hold: nothing writes to the
//                        client's device once stop() has returned.
//   A subclass's destructor calls shutdown() first (the base cannot call its overrides).
//
// Handing audio over, the backend picks one path per stream:
//   queueCaptured()  from any thread, never blocks and never touches the client's device: the
//                    bytes are scaled by the volume and copied into the ring, and the input's
//                    thread is woken (eventfd + QSocketNotifier). There, push mode writes them
//                    to the client's device (clients expect writes on their own thread) and
//                    pull mode serves the client's reads from the ring. A chunk that does not
//                    fit the ring is dropped whole and counted as an overrun. For audio that
//                    arrives on a sound system's thread (libpulse's threaded mainloop) or a
//                    capture thread of our own (poll + snd_pcm_readi). Whole frames only.
//   writeDirect()    from the input's thread or from a thread the backend joins in
//                    closeCapture()/pauseCapture(): push mode writes the bytes to the client's
//                    device on the calling thread, pull mode puts them into the ring (all or
//                    nothing, an overrun otherwise). The bytes are final: scale them first with
//                    scaleSamples(). For backends that generate audio themselves.
// Either way the reports (readyRead, Idle->Active, notify) follow on the input's thread one
// event-loop turn later. endCapture() ends the stream from any thread.
class AudioCaptureInput : public QAbstractAudioInput
{
    Q_OBJECT

public:
    ~AudioCaptureInput() override;

    void start(QIODevice *device) final;
    QIODevice *start() final;
    void stop() final;
    void reset() final;
    void suspend() final;
    void resume() final;
    int bytesReady() const final;
    int periodSize() const final;
    void setBufferSize(int value) final;
    int bufferSize() const final;
    void setNotifyInterval(int milliSeconds) final;
    int notifyInterval() const final;
    qint64 processedUSecs() const final;
    qint64 elapsedUSecs() const final;
    QAudio::Error error() const final;
    QAudio::State state() const final;
    void setFormat(const QAudioFormat &format) final;
    QAudioFormat format() const final;
    void setVolume(qreal volume) final;
    qreal volume() const final;

    // Chunks dropped because the ring was full, and their bytes, since the stream started.
    // Reported in the category qtaudiocapture.stream (info) as they happen. Any thread.
    qint64 overruns() const;
    qint64 overrunBytes() const;

protected:
    // How a stream ends when the backend says so: the source ran dry (IdleState, nothing
    // more comes; the pull device stays readable), the device failed (IOError, StoppedState),
    // or it could not be opened after all (OpenError, StoppedState), such as a sound server
    // that refused the stream after openCapture() returned.
    enum class Ending { Drained, Failed, FailedToOpen };

    explicit AudioCaptureInput(QObject *parent = nullptr);

    virtual bool openCapture(const QAudioFormat &format) = 0;
    virtual void startCapture() { }
    virtual void pauseCapture() = 0;
    virtual void resumeCapture() = 0;
    virtual void closeCapture() = 0;
    // reset(): drop audio the backend holds but has not handed over yet. The ring is cleared
    // by the base.
    virtual void discardCapture() { }
    // The client has read enough for a waitForRoom() that returned true.
    virtual void roomAvailable() { }
    // Bytes of one period of `format`; the default is 20 ms of whole frames (at least one).
    virtual int periodBytes(const QAudioFormat &format) const;
    // How much audio the ring holds for the input's thread: the buffer size by default. A
    // backend whose producer cannot wait (a sound server's thread) asks for more, so that an
    // application thread that stalls for a moment loses nothing; never less than bufferSize().
    virtual qint64 ringBytes(const QAudioFormat &format) const;

    // Any thread (see the class comment). Both return the bytes taken: queueCaptured() the
    // length or 0 (overrun); writeDirect() what the client's device took (push, possibly
    // short: the caller keeps the rest) or the length or 0 (pull), and -1 when the client's
    // device failed: the caller then ends with endCapture(Ending::Failed).
    qint64 queueCaptured(const char *data, qint64 length);
    // What queueCaptured() takes now without an overrun. The producer's thread.
    qint64 captureRoom() const;
    qint64 writeDirect(const char *data, qint64 length);
    // Pull mode, for a backend that waits for the client rather than lose audio: true when
    // `length` bytes do not fit the ring now; roomAvailable() follows once they do.
    bool waitForRoom(qint64 length);
    void endCapture(Ending ending);
    // Scales whole samples of the stream's format by the current volume. Any thread.
    void scaleSamples(char *data, qint64 length) const;
    double currentVolume() const { return m_volume.load(std::memory_order_relaxed); }
    // Bytes handed over in this stream (push: taken by the client; pull: put into the ring).
    qint64 deliveredBytes() const { return m_delivered.load(); }

    // The input's thread.
    bool isPullMode() const { return m_pullMode; }
    // Stops the stream without any report; the first thing a subclass's destructor does.
    void shutdown();
    // stateChanged is posted through the event loop instead of emitted (state() still changes
    // at once); posts pending when the input is deleted are dropped with it. A test switch.
    void setQueuedStateReports(bool queued) { m_queuedStateReports = queued; }

private Q_SLOTS:
    void wakeUp();

private:
    friend class CapturePullDevice;

    bool open(QIODevice *sink);
    void teardown();
    void closeBackend();
    void post();
    bool drainToClient(qint64 limit);
    void retryLater();
    bool progressed();
    void clientRead();
    bool report(QAudio::Error error, QAudio::State state, bool always = false);
    qint64 notifyBytes() const;
    int defaultBufferSize() const;

    QAudioFormat m_format;
    QAudio::State m_state = QAudio::StoppedState;
    QAudio::Error m_error = QAudio::NoError;
    int m_notifyInterval = 1000;
    int m_requestedBufferSize = 0;
    int m_bufferSize = 0;
    bool m_pullMode = false;
    bool m_capturing = false; // openCapture() succeeded and closeCapture() is not yet called
    bool m_queuedStateReports = false;
    bool m_retryArmed = false;
    QElapsedTimer m_elapsed;
    QIODevice *m_sink = nullptr;
    QPointer<CapturePullDevice> m_pullDevice;
    std::unique_ptr<CaptureRing> m_ring;
    QByteArray m_outbox; // push via the ring: read from it, not yet taken by the client
    qint64 m_seen = 0; // bytes delivered when progressed() last looked
    qint64 m_notified = 0; // notify() signals emitted in this stream
    qint64 m_overrunsReported = 0;
    quint64 m_run = 0; // changes whenever the stream stops or restarts

    // Shared with producer threads.
    int m_sampleBytes = 1; // of the stream's format, set before openCapture()
    std::atomic<double> m_volume { 1.0 };
    std::atomic<qint64> m_delivered { 0 };
    std::atomic<qint64> m_overruns { 0 };
    std::atomic<qint64> m_overrunBytes { 0 };
    std::atomic<int> m_ending { -1 }; // an Ending posted by endCapture(), or -1
    std::atomic<qint64> m_roomWanted { -1 }; // armed by waitForRoom()
    std::atomic<bool> m_posted { false }; // a wake-up is on its way
    std::atomic<qint64> m_notifyEvery { 0 }; // notifyBytes(), for producers
    int m_wakeFd = -1;
    QSocketNotifier *m_wakeNotifier = nullptr;
};

#endif // AUDIOCAPTUREINPUT_H
