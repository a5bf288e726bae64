// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "recordingfile.h"
#include "testsupport.h"

#include <QFileInfo>
#include <QMediaRecorder>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The file object's own staging: whatever the block sizes, the file gets every byte in order,
// only whole 64 KiB spans reach the disk while recording, and the tail arrives at the end.
class tst_RecordingFile : public QObject
{
    Q_OBJECT

private slots:
    void staging_data();
    void staging();
    void shortWrite_data();
    void shortWrite();
    void partialWriteKeepsWholeFrames_data();
    void partialWriteKeepsWholeFrames();
    void interruptedWriteGoesOn();
    void stagedBeforeOpen();
    void spanBoundedByTime_data();
    void spanBoundedByTime();

private:
    QTemporaryDir dir;
};

namespace {

constexpr qint64 span = 64 * 1024;

void interrupt(int) { }

bool put(RecordingFile &file, const QByteArray &bytes)
{
    return file.write(bytes.constData(), bytes.size());
}

} // namespace

void tst_RecordingFile::staging_data()
{
    QTest::addColumn<QList<int>>("blocks");

    QTest::newRow("small blocks") << QList<int> { 44, 3840, 3840, 3840, 1, 7 };
    QTest::newRow("blocks filling spans exactly")
        << QList<int> { 4096, 4096, 8192, 16384, 32768, 4096 };
    QTest::newRow("one span") << QList<int> { int(span) };
    QTest::newRow("spans after a header") << QList<int> { 44, int(span), int(span), int(span) };
    QTest::newRow("a block of several spans")
        << QList<int> { 44, int(3 * span + 5), 100, int(span - 149) };
    QTest::newRow("a span less one, then one") << QList<int> { int(span - 1), 1, 1 };
}

void tst_RecordingFile::staging()
{
    QFETCH(QList<int>, blocks);

    RecordingFile file;
    file.setFileName(dir.filePath(QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(file.open(false));

    qint64 total = 0;
    for (int block : qAsConst(blocks)) {
        const QByteArray bytes = TestSupport::rampBytes(0, total, block);
        QVERIFY(put(file, bytes));
        total += block;
        // Nothing but whole spans is on disk yet.
        QCOMPARE(QFileInfo(file.fileName()).size(), total - total % span);
    }
    file.finish();

    QCOMPARE(file.writeFailure(), 0);
    const QByteArray written = TestSupport::readFile(file.fileName());
    QCOMPARE(written.size(), int(total));
    QVERIFY(written == TestSupport::rampBytes(0, 0, total));
}

void tst_RecordingFile::shortWrite_data()
{
    QTest::addColumn<qint64>("limit");

    // A block that completes spans goes out with the staged start of the first in one write;
    // a file size limit cuts that write short and fails the next one.
    QTest::newRow("cut in the staged start") << qint64(600);
    QTest::newRow("cut in the block") << qint64(span + 5000);
}

void tst_RecordingFile::shortWrite()
{
    QFETCH(qint64, limit);

    rlimit saved;
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    RecordingFile file;
    file.setFileName(dir.filePath(QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(file.open(false));
    QObject context;
    file.watchWriteFailures(&context, nullptr);
    QVERIFY(put(file, TestSupport::rampBytes(0, 0, 1000)));
    rlimit cut = saved;
    cut.rlim_cur = rlim_t(limit);
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &cut) == 0);
    const bool written = put(file, TestSupport::rampBytes(0, 1000, int(2 * span)));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!written);
    QCOMPARE(file.writeFailure(), int(QMediaRecorder::ResourceError));
    file.finish();
    // Everything the system took is in place, and nothing after it.
    QVERIFY(TestSupport::readFile(file.fileName()) == TestSupport::rampBytes(0, 0, int(limit)));
}

void tst_RecordingFile::partialWriteKeepsWholeFrames_data()
{
    QTest::addColumn<qint64>("limit"); // the file size the system lets it reach
    QTest::addColumn<qint64>("kept");

    // 44 bytes of header, then 6-byte frames (stereo 24-bit): a disk that fills in a frame
    // leaves the data chunk at the last whole one, and nothing is written after.
    QTest::newRow("in the first span") << qint64(44 + 6 * 1000 + 4) << qint64(44 + 6 * 1000);
    QTest::newRow("one byte into a frame") << qint64(44 + 6 * 5000 + 1) << qint64(44 + 6 * 5000);
    QTest::newRow("on a frame boundary") << qint64(44 + 6 * 7000) << qint64(44 + 6 * 7000);
}

void tst_RecordingFile::partialWriteKeepsWholeFrames()
{
    QFETCH(qint64, limit);
    QFETCH(qint64, kept);

    rlimit saved;
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    RecordingFile file;
    file.setFileName(dir.filePath(QString::fromLatin1(QTest::currentDataTag())));
    QObject context;
    file.watchWriteFailures(&context, nullptr);
    QVERIFY(put(file, TestSupport::rampBytes(0, 0, 44)));
    QVERIFY(file.open(false));
    file.beginAudio(TestSupport::pcmFormat(48000, 2, 24));
    rlimit cut = saved;
    cut.rlim_cur = rlim_t(limit);
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &cut) == 0);
    qint64 total = 44;
    bool failed = false;
    for (int i = 0; i < 40 && !failed; ++i) {
        failed = !put(file, TestSupport::rampBytes(0, total, 6000));
        total += 6000;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Nothing more goes out once a write failed, the stage neither.
    QVERIFY(!put(file, TestSupport::rampBytes(0, total, 6000)));
    file.finish();
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(failed);
    QCOMPARE(file.writeFailure(), int(QMediaRecorder::ResourceError));
    QVERIFY(TestSupport::readFile(file.fileName()) == TestSupport::rampBytes(0, 0, int(kept)));
}

void tst_RecordingFile::interruptedWriteGoesOn()
{
    // A FIFO whose reader waits until the pipe is full, interrupts the writer there (a signal
    // without SA_RESTART: the write returns what went out so far), then reads everything. The
    // write that was cut short goes on from where it stopped.
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("interrupted")));
    QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
    QVERIFY(capacity > 0 && capacity < 2 * span);
    struct sigaction handler = {};
    handler.sa_handler = interrupt;
    struct sigaction saved;
    QCOMPARE(::sigaction(SIGUSR1, &handler, &saved), 0);

    RecordingFile file;
    file.setFileName(dir.filePath(QStringLiteral("interrupted")));
    QVERIFY(file.open(false));
    QVERIFY(put(file, TestSupport::rampBytes(0, 0, 1000)));
    const pthread_t writer = ::pthread_self();
    QByteArray received;
    std::thread drain([&] {
        int queued = 0;
        while (::ioctl(reader, FIONREAD, &queued) == 0 && queued < capacity)
            ::usleep(1000);
        ::pthread_kill(writer, SIGUSR1);
        ::fcntl(reader, F_SETFL, 0);
        char buffer[16384];
        ssize_t n;
        while ((n = ::read(reader, buffer, sizeof buffer)) > 0)
            received.append(buffer, int(n));
    });
    const bool written = put(file, TestSupport::rampBytes(0, 1000, int(2 * span)));
    file.finish();
    drain.join();
    ::sigaction(SIGUSR1, &saved, nullptr);
    ::close(reader);

    QVERIFY(written);
    QCOMPARE(file.writeFailure(), 0);
    QCOMPARE(received.size(), int(1000 + 2 * span));
    QVERIFY(received == TestSupport::rampBytes(0, 0, int(1000 + 2 * span)));
}

void tst_RecordingFile::stagedBeforeOpen()
{
    // The chain is built before the file is opened: what it writes then (a header) waits in
    // memory, the target is not touched until open(), and beginAudio() writes it out.
    RecordingFile file;
    file.setFileName(dir.filePath(QStringLiteral("staged")));
    const QByteArray header = TestSupport::rampBytes(0, 0, 44);
    QVERIFY(put(file, header));
    QCOMPARE(file.position(), qint64(44));
    QVERIFY(!QFileInfo::exists(file.fileName()));
    QVERIFY(file.open(false));
    QCOMPARE(QFileInfo(file.fileName()).size(), qint64(0));
    file.beginAudio(TestSupport::pcmFormat(48000, 2, 16));
    QCOMPARE(QFileInfo(file.fileName()).size(), qint64(44));
    file.finish();
    QVERIFY(TestSupport::readFile(file.fileName()) == header);
}

void tst_RecordingFile::spanBoundedByTime_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<int>("span");

    // The largest power of two up to 64 KiB that holds at most a quarter of a second.
    QTest::newRow("48 kHz stereo 16-bit") << TestSupport::pcmFormat(48000, 2, 16) << 32768;
    QTest::newRow("96 kHz stereo 16-bit") << TestSupport::pcmFormat(96000, 2, 16) << 65536;
    QTest::newRow("8 kHz mono 8-bit")
        << TestSupport::pcmFormat(8000, 1, 8, QAudioFormat::UnSignedInt) << 1024;
    QTest::newRow("invalid format") << QAudioFormat() << 65536;
}

void tst_RecordingFile::spanBoundedByTime()
{
    // The header reaches the disk as soon as the audio begins; after that, less than one span
    // of the audio is ever held back.
    QFETCH(QAudioFormat, format);
    QFETCH(int, span);
    QCOMPARE(RecordingFile::spanBytesFor(format), span);

    RecordingFile file;
    file.setFileName(dir.filePath(QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(file.open(false));
    QVERIFY(put(file, TestSupport::rampBytes(0, 0, 44)));
    QCOMPARE(QFileInfo(file.fileName()).size(), qint64(0));
    file.beginAudio(format);
    QCOMPARE(QFileInfo(file.fileName()).size(), qint64(44));

    qint64 total = 44;
    for (int block : { 1000, 3, 5000, 40000, 70000, 1 }) {
        QVERIFY(put(file, TestSupport::rampBytes(0, total, block)));
        total += block;
        QCOMPARE(QFileInfo(file.fileName()).size(), qMax<qint64>(44, total - total % span));
    }
    file.finish();
    QCOMPARE(file.writeFailure(), 0);
    QVERIFY(!file.isOpen());
    QVERIFY(TestSupport::readFile(file.fileName()) == TestSupport::rampBytes(0, 0, total));
}

QTEST_GUILESS_MAIN(tst_RecordingFile)
#include "tst_recordingfile.moc"
