// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// Faults of the place a recording goes: a disk that refuses writes or fills up mid-recording,
// locations that cannot be opened (missing, too long, forbidden, a dangling symlink), names a
// shell would trip over, special files, URLs that are no local file, and a home directory
// that is missing or unusable. Each recording reads from the virtual ramp device, so whatever
// reached the file can be checked byte for byte; each failure must be reported once, with the
// recording ended, and must never cost what was already written or any other file.

#include "audiocapturesession.h"
#include "faultsupport.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestSupport;
using namespace FaultSupport;

namespace {

const char cannotOpenText[] = "Can't open output location";
const char cannotWriteText[] = "Can't write to output location";

// Realtime ramp, 48 kHz stereo 16-bit: a WAV file holds the ramp as delivered.
QByteArray realtimeDevice()
{
    return '[' + rampDevice() + ']';
}

// As fast as the disk takes it, from a worker thread, so the write fails off the session's
// thread.
QByteArray fastWorkerDevice()
{
    return '[' + rampDevice(QStringLiteral("ramp"), 0, "\"pacing\":\"fast\",\"thread\":\"worker\"")
        + ']';
}

// Records into `location` until the input has reported Active and `ms` of audio have come
// (of audio, not of the wall clock: a process kept off the processor gets less meanwhile).
bool recordBriefly(AudioCaptureSession &session, int ms = 150)
{
    session.setState(QMediaRecorder::RecordingState);
    if (!QTest::qWaitFor([&] { return session.status() == QMediaRecorder::RecordingStatus; }, 5000))
        return false;
    if (!QTest::qWaitFor([&] { return session.position() >= ms; }, 20000))
        return false;
    session.setState(QMediaRecorder::StoppedState);
    return session.status() == QMediaRecorder::UnloadedStatus;
}

// A finalised WAV file of the ramp from 0: exact sizes, and data that continues the ramp.
bool isCompleteRampWav(const QByteArray &file, qint64 minimumData = 1)
{
    const WavSizes sizes = wavSizes(file);
    return file.startsWith("RIFF") && sizes.riff == file.size() - 8
        && sizes.data == file.size() - 44 && file.size() - 44 >= minimumData
        && rampOffset(file.mid(44), 0) == 0;
}

// Mode bits that keep even the owner from writing.
bool makeReadOnly(const QString &path)
{
    return ::chmod(QFile::encodeName(path).constData(), 0555) == 0;
}

// Makes what a case made read-only writable again, so its temporary directory can go.
class WritableAgain
{
public:
    ~WritableAgain()
    {
        for (const QString &path : qAsConst(paths))
            ::chmod(QFile::encodeName(path).constData(), 0755);
    }
    QStringList paths;
};

// A directory chain deeper than PATH_MAX, made one level at a time relative to the last, as
// no absolute path can reach its bottom. Removed the same way (rm walks it with *at calls).
class DeepDirectory
{
public:
    DeepDirectory(const QString &top, int levels)
        : top(top)
    {
        const QByteArray name(250, 'd');
        int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY);
        path = top;
        for (int i = 0; i < levels && fd >= 0; ++i) {
            const int next = ::mkdirat(fd, name.constData(), 0700) == 0
                ? ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY)
                : -1;
            ::close(fd);
            fd = next;
            path += QLatin1Char('/') + QString::fromLatin1(name);
        }
        made = fd >= 0;
        if (fd >= 0)
            ::close(fd);
    }
    ~DeepDirectory()
    {
        QProcess::execute(
            QStringLiteral("rm"),
            { QStringLiteral("-rf"), top + QStringLiteral("/") + QString(250, QLatin1Char('d')) });
    }
    QString top;
    QString path;
    bool made = false;
};

// A small tmpfs on `dir` for the lifetime of the object, where the machine permits mounting.
class SmallFileSystem
{
public:
    SmallFileSystem(const QString &dir, const QByteArray &size)
        : dir(dir)
    {
        QProcess mount;
        mount.setProcessChannelMode(QProcess::MergedChannels);
        mount.start(QStringLiteral("mount"),
                    { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                      QStringLiteral("size=") + QString::fromLatin1(size), QStringLiteral("tmpfs"),
                      dir });
        mounted = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit
            && mount.exitCode() == 0;
        if (!mounted)
            why = QString::fromLocal8Bit(mount.readAll()).trimmed() + mount.errorString();
    }
    ~SmallFileSystem()
    {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), { dir });
    }
    QString dir;
    QString why;
    bool mounted = false;
};

// Restores the variables and the current directory a case changes.
class EnvironmentGuard
{
public:
    EnvironmentGuard()
        : cwd(QDir::currentPath())
    {
        for (const char *name : { "HOME", "TMPDIR" })
            saved.append({ name, qEnvironmentVariableIsSet(name), qgetenv(name) });
    }
    ~EnvironmentGuard()
    {
        QDir::setCurrent(cwd);
        for (const Saved &s : qAsConst(saved)) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    struct Saved
    {
        const char *name;
        bool set;
        QByteArray value;
    };
    QList<Saved> saved;
    QString cwd;
};

// Reads a FIFO to its end on a thread of its own, as a consumer process would. The FIFO is
// open for reading from the constructor on, so a writer that opens it without blocking finds a
// reader there.
class FifoReader
{
public:
    explicit FifoReader(const QString &path)
        : fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK))
        , thread([this] {
            if (fd < 0)
                return;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            char chunk[65536];
            for (;;) {
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                if (n > 0) {
                    bytes.append(chunk, int(n));
                } else if (n == 0 && bytes.isEmpty() && !stopping) {
                    // No writer yet: a FIFO without writers reads as its end.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                } else if (n == 0 || errno != EINTR) {
                    break;
                }
            }
        })
    {
    }
    ~FifoReader()
    {
        // A reader still waiting for a writer (the case failed before recording) stops.
        stopping = true;
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            ::close(fd);
    }
    QByteArray finish()
    {
        stopping = true;
        thread.join();
        return bytes;
    }

private:
    const int fd;
    std::atomic<bool> stopping { false };
    QByteArray bytes;
    std::thread thread;
};

} // namespace

class tst_FaultsLocations : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writeFails_data();
    void writeFails();
    void fileSystemFillsUp();
    void cannotOpen_data();
    void cannotOpen();
    void danglingSymlinkNamed();
    void generatedNameCollides_data();
    void generatedNameCollides();
    void unusualNames_data();
    void unusualNames();
    void deferredWriteFailure_data();
    void deferredWriteFailure();
    void fifoWithReader();
    void fifoWithReaderCompressed_data();
    void fifoWithReaderCompressed();
    void fifoWithoutReader();
    void movedWhileRecording_data();
    void movedWhileRecording();
    void devNull();
    void refusedUrl_data();
    void refusedUrl();
    void defaultDirectory_data();
    void defaultDirectory();
};

void tst_FaultsLocations::init()
{
    setVirtualDevices(realtimeDevice());
}

void tst_FaultsLocations::writeFails_data()
{
    QTest::addColumn<QByteArray>("devices");
    QTest::addColumn<int>("recordMs");

    // /dev/full opens, and every write to it fails with ENOSPC, from the header on, which goes
    // to disk as the recording starts: the failure ends the recording, or, when the client
    // stops at once, before the failure is handled, the stop reports it.
    QTest::newRow("dev full, mid-recording") << realtimeDevice() << -1;
    QTest::newRow("dev full, writer thread") << fastWorkerDevice() << -1;
    QTest::newRow("dev full, stopped at once") << realtimeDevice() << 0;
}

void tst_FaultsLocations::writeFails()
{
    QFETCH(QByteArray, devices);
    QFETCH(int, recordMs);

    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        QSKIP("this system has no /dev/full");
    setVirtualDevices(devices);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("full.wav"));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), link));

    AudioCaptureSession session;
    SessionLog log(&session);
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(link)));
    session.setState(QMediaRecorder::RecordingState);
    if (recordMs > 0) {
        QTRY_COMPARE(session.status(), QMediaRecorder::RecordingStatus);
        QTest::qWait(recordMs);
    }
    if (recordMs >= 0)
        session.setState(QMediaRecorder::StoppedState);
    QTRY_COMPARE(session.state(), QMediaRecorder::StoppedState);
    QCOMPARE(session.status(), QMediaRecorder::UnloadedStatus);

    const QString error = errorEvent(QMediaRecorder::OutOfSpaceError, cannotWriteText);
    QCOMPARE(log.errors(), QStringList { error });
    // Reported once the recording has ended, as after a stop.
    QCOMPARE(log.events.last(), error);
    const QStringList end = log.from(stateEvent(QMediaRecorder::StoppedState));
    QVERIFY2(end.contains(statusEvent(QMediaRecorder::UnloadedStatus)),
             qPrintable(end.join(QLatin1Char(','))));
    QVERIFY2(log.count(statusEvent(QMediaRecorder::FinalizingStatus)) == 1,
             qPrintable(log.events.join(QLatin1Char(','))));
    QCOMPARE(session.position(), qint64(0));

    // Nothing stays behind: a later recording elsewhere is clean.
    QTest::qWait(50);
    QCOMPARE(log.errors().size(), 1);
    setVirtualDevices(realtimeDevice());
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(dir.filePath(QStringLiteral("ok.wav")))));
    QVERIFY(recordBriefly(session));
    QCOMPARE(log.errors().size(), 1);
    QVERIFY(isCompleteRampWav(readFile(dir.filePath(QStringLiteral("ok.wav")))));
}

void tst_FaultsLocations::fileSystemFillsUp()
{
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkdir(mountPoint));
    SmallFileSystem small(mountPoint, "256k");
    if (!small.mounted)
        QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here: ") + small.why));
    QCOMPARE(QStorageInfo(mountPoint).bytesTotal(), qint64(256 * 1024));

    setVirtualDevices(fastWorkerDevice());
    const QString path = mountPoint + QStringLiteral("/take.wav");
    AudioCaptureSession session;
    SessionLog log(&session);
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(path)));
    session.setState(QMediaRecorder::RecordingState);
    QTRY_COMPARE(session.state(), QMediaRecorder::StoppedState);
    QCOMPARE(session.status(), QMediaRecorder::UnloadedStatus);
    QCOMPARE(log.errors(),
             QStringList { errorEvent(QMediaRecorder::OutOfSpaceError, cannotWriteText) });
    QCOMPARE(log.events.last(), log.errors().last());

    // Everything that fit is kept, unbroken from the start, under a header that says so.
    const QByteArray file = readFile(path);
    QVERIFY2(isCompleteRampWav(file, 128 * 1024), qPrintable(QString::number(file.size())));
}

void tst_FaultsLocations::cannotOpen_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("unprivileged");

    QTest::newRow("missing directory") << "missing directory" << false;
    QTest::newRow("name longer than NAME_MAX") << "long name" << false;
    QTest::newRow("path longer than PATH_MAX") << "long path" << false;
    QTest::newRow("dangling symlink into a missing directory") << "dangling symlink" << false;
    // A host in a file URL stays in the local path as //host/..., which names nothing here.
    QTest::newRow("file URL with a host") << "host" << false;
    QTest::newRow("unwritable directory, named file") << "unwritable named" << true;
    QTest::newRow("unwritable directory, generated name") << "unwritable generated" << true;
    QTest::newRow("read-only existing file") << "read-only file" << true;
}

void tst_FaultsLocations::cannotOpen()
{
    QFETCH(QString, fault);
    QFETCH(bool, unprivileged);
    if (unprivileged)
        FAULTS_RUN_UNPRIVILEGED();

    QTemporaryDir dir;
    WritableAgain writable;
    writable.paths << dir.path();
    QString path; // what the session is asked for
    QString expected; // the path it must announce and try
    QByteArray kept; // what an existing file there holds, and must go on holding
    std::unique_ptr<DeepDirectory> deep;

    if (fault == QLatin1String("missing directory")) {
        path = expected = dir.filePath(QStringLiteral("missing/take.wav"));
    } else if (fault == QLatin1String("long name")) {
        path = expected
            = dir.filePath(QString(NAME_MAX + 1, QLatin1Char('n')) + QStringLiteral(".wav"));
    } else if (fault == QLatin1String("long path")) {
        deep = std::make_unique<DeepDirectory>(dir.path(), PATH_MAX / 250 + 1);
        QVERIFY(deep->made);
        path = expected = deep->path + QStringLiteral("/take.wav");
        QVERIFY(QFile::encodeName(path).size() > PATH_MAX);
    } else if (fault == QLatin1String("dangling symlink")) {
        path = expected = dir.filePath(QStringLiteral("link.wav"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("missing/target.wav")), path));
    } else if (fault == QLatin1String("host")) {
        path = expected = QStringLiteral("//nosuchhost.invalid/take.wav");
        QVERIFY(!QFileInfo::exists(QStringLiteral("/nosuchhost.invalid")));
    } else if (fault == QLatin1String("unwritable named")) {
        path = expected = dir.filePath(QStringLiteral("take.wav"));
        QVERIFY(makeReadOnly(dir.path()));
    } else if (fault == QLatin1String("unwritable generated")) {
        path = dir.path();
        expected = dir.filePath(QStringLiteral("clip_0001.wav"));
        QVERIFY(makeReadOnly(dir.path()));
    } else if (fault == QLatin1String("read-only file")) {
        path = expected = dir.filePath(QStringLiteral("take.wav"));
        kept = "an earlier take";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kept) == kept.size());
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner));
    }

    AudioCaptureSession session;
    SessionLog log(&session);
    const QUrl url = QUrl::fromLocalFile(path);
    QVERIFY(session.setOutputLocation(url));
    log.events.clear();
    session.setState(QMediaRecorder::RecordingState);

    // The path tried is announced, and then the failure.
    QStringList expectedEvents { stateEvent(QMediaRecorder::RecordingState),
                                 statusEvent(QMediaRecorder::LoadingStatus) };
    expectedEvents << QStringLiteral("location ") + QUrl::fromLocalFile(expected).toString();
    expectedEvents << statusEvent(QMediaRecorder::LoadedStatus)
                   << statusEvent(QMediaRecorder::StartingStatus)
                   << errorEvent(QMediaRecorder::ResourceError, cannotOpenText)
                   << stateEvent(QMediaRecorder::StoppedState)
                   << statusEvent(QMediaRecorder::UnloadedStatus);
    QCOMPARE(log.events, expectedEvents);
    QCOMPARE(session.actualLocation(), QUrl::fromLocalFile(expected));
    QCOMPARE(session.state(), QMediaRecorder::StoppedState);

    if (kept.isEmpty())
        QVERIFY(!QFileInfo::exists(expected));
    else
        QCOMPARE(readFile(expected), kept);
    QTest::qWait(50); // nothing arrives later
    QCOMPARE(log.events.size(), expectedEvents.size());
}

void tst_FaultsLocations::danglingSymlinkNamed()
{
    // A location the client names is theirs, symlink and all: the recording goes where the
    // link points, and the link stays a link.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("link.wav"));
    const QString target = dir.filePath(QStringLiteral("target.wav"));
    QVERIFY(QFile::link(target, link));

    AudioCaptureSession session;
    SessionLog log(&session);
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(link)));
    QVERIFY(recordBriefly(session));
    QCOMPARE(log.errors(), QStringList());
    QCOMPARE(session.actualLocation(), QUrl::fromLocalFile(link));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(isCompleteRampWav(readFile(target)));
}

void tst_FaultsLocations::generatedNameCollides_data()
{
    QTest::addColumn<QString>("occupant");

    // A dangling symlink is invisible to the directory listing, so its name is proposed; the
    // open must neither follow it nor give up.
    QTest::newRow("dangling symlink at the clip name") << "dangling symlink";
    // Another recorder creates the file after the listing, before the open.
    QTest::newRow("file appearing before the open") << "late file";
}

void tst_FaultsLocations::generatedNameCollides()
{
    QFETCH(QString, occupant);

    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("clip_0001.wav"));
    const QString second = dir.filePath(QStringLiteral("clip_0002.wav"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.wav"));
    const QByteArray other = "the other recorder's take";

    AudioCaptureSession session;
    SessionLog log(&session);
    if (occupant == QLatin1String("dangling symlink")) {
        QVERIFY(QFile::link(elsewhere, first));
    } else {
        connect(&session, &AudioCaptureSession::actualLocationChanged, this, [&](const QUrl &url) {
            QFile file(url.toLocalFile());
            if (url.toLocalFile() == first && file.open(QIODevice::NewOnly))
                file.write(other);
        });
    }

    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(dir.path())));
    log.events.clear();
    QVERIFY(recordBriefly(session));
    QCOMPARE(log.errors(), QStringList());
    QCOMPARE(log.events.filter(QStringLiteral("location ")),
             QStringList({ QStringLiteral("location ") + QUrl::fromLocalFile(first).toString(),
                           QStringLiteral("location ") + QUrl::fromLocalFile(second).toString() }));
    QCOMPARE(session.actualLocation(), QUrl::fromLocalFile(second));
    QVERIFY(isCompleteRampWav(readFile(second)));

    if (occupant == QLatin1String("dangling symlink")) {
        QVERIFY(QFileInfo(first).isSymLink());
        QVERIFY(!QFileInfo::exists(elsewhere));
    } else {
        QCOMPARE(readFile(first), other);
    }
}

void tst_FaultsLocations::unusualNames_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("spaces") << QStringLiteral(" take  two .wav");
    QTest::newRow("newline") << QStringLiteral("take\nsecond line.wav");
    QTest::newRow("non-ASCII letters")
        << QStringLiteral("Aufnahme-\u00e4\u00f6\u00fc-\u65e5\u672c.wav");
    QTest::newRow("leading dash") << QStringLiteral("-take.wav");
    QTest::newRow("percent and hash") << QStringLiteral("50% #1?.wav");
    QTest::newRow("only the extension") << QStringLiteral(".wav");
}

void tst_FaultsLocations::unusualNames()
{
    QFETCH(QString, name);

    QTemporaryDir dir;
    AudioCaptureSession session;
    SessionLog log(&session);
    const QString path = dir.filePath(name);
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(path)));
    QVERIFY(recordBriefly(session));
    QCOMPARE(log.errors(), QStringList());
    QCOMPARE(session.actualLocation().toLocalFile(), path);

    // The name on disk is the name asked for, byte for byte in UTF-8, whatever the locale.
    const QStringList entries = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(entries, QStringList { name });
    const QByteArray utf8Path = QFile::encodeName(dir.path()) + '/' + name.toUtf8();
    QCOMPARE(::access(utf8Path.constData(), F_OK), 0);
    QVERIFY(isCompleteRampWav(readFile(path)));
}

void tst_FaultsLocations::deferredWriteFailure_data()
{
    QTest::addColumn<QString>("failIn");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("container");

    // Network and FUSE file systems take every write and report the failure later: at close(),
    // or when the data is made durable.
    const QString wav = QStringLiteral("audio/x-wav");
    QTest::newRow("close() fails, EIO") << "close"
                                        << "EIO" << int(QMediaRecorder::ResourceError) << wav;
    QTest::newRow("close() fails, over quota")
        << "close"
        << "EDQUOT" << int(QMediaRecorder::OutOfSpaceError) << wav;
    QTest::newRow("fdatasync() fails, EIO") << "fsync"
                                            << "EIO" << int(QMediaRecorder::ResourceError) << wav;
    // A compressed file is finalised through the same steps.
    QTest::newRow("FLAC, close() fails, EIO")
        << "close"
        << "EIO" << int(QMediaRecorder::ResourceError) << QStringLiteral("audio/x-flac");
    QTest::newRow("Ogg Opus, fdatasync() fails, EIO")
        << "fsync"
        << "EIO" << int(QMediaRecorder::ResourceError) << QStringLiteral("audio/ogg");
}

void tst_FaultsLocations::deferredWriteFailure()
{
    QFETCH(QString, failIn);
    QFETCH(QString, reason);
    QFETCH(int, code);
    QFETCH(QString, container);

#ifndef AUDIOCAPTURE_FAULTYFS
    QSKIP("built without libfuse3 (scripts/install-deps.sh installs it)");
#else
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
        QSKIP("this system has no /dev/fuse");
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath(QStringLiteral("faulty"));
    QVERIFY(QDir().mkdir(mountPoint));
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(mountPoint).constData(), &before), 0);
    const dev_t outside = before.st_dev;
    QProcess fs;
    fs.setProcessChannelMode(QProcess::MergedChannels);
    fs.start(QStringLiteral(AUDIOCAPTURE_FAULTYFS),
             { QStringLiteral("--fail=") + failIn, QStringLiteral("--errno=") + reason,
               QStringLiteral("-f"), QStringLiteral("-s"), mountPoint });
    QVERIFY(fs.waitForStarted());
    const auto mounted = [&] {
        struct stat info;
        return ::stat(QFile::encodeName(mountPoint).constData(), &info) == 0
            && info.st_dev != outside;
    };
    if (!QTest::qWaitFor([&] { return mounted() || fs.state() == QProcess::NotRunning; }, 10000)
        || !mounted()) {
        fs.kill();
        fs.waitForFinished();
        QSKIP(qPrintable(QStringLiteral("cannot mount a FUSE file system here: ")
                         + QString::fromLocal8Bit(fs.readAll()).trimmed()));
    }
    const auto unmount = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("umount"), { mountPoint });
        if (!fs.waitForFinished(10000))
            fs.kill();
    });

    AudioCaptureSession session;
    SessionLog log(&session);
    session.setContainerFormat(container);
    const QString path = mountPoint + QStringLiteral("/take.") + session.layout().extension;
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(path)));
    QVERIFY(recordBriefly(session));

    // Reported once, after the recording ended, as any failed write.
    const QString error = errorEvent(code, cannotWriteText);
    QCOMPARE(log.errors(), QStringList { error });
    QCOMPARE(log.events.last(), error);
    QCOMPARE(session.state(), QMediaRecorder::StoppedState);
    QCOMPARE(session.status(), QMediaRecorder::UnloadedStatus);
    // Every write was taken: the audio is there, up to the moment of the failure.
    const QByteArray file = readFile(path);
    if (container == QLatin1String("audio/x-flac")) {
        QVERIFY(file.startsWith("fLaC"));
        return;
    }
    if (container == QLatin1String("audio/ogg")) {
        QVERIFY(file.startsWith("OggS"));
        return;
    }
    QVERIFY(file.startsWith("RIFF"));
    QCOMPARE(rampOffset(file.mid(44), 0), qint64(0));
#endif
}

void tst_FaultsLocations::fifoWithReader()
{
    // A FIFO cannot be sought, so its header keeps the "length unknown" sizes, and finalising
    // it must not wait for data that will never come.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fifo.wav"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    FifoReader reader(path);

    AudioCaptureSession session;
    SessionLog log(&session);
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(path)));
    QVERIFY(recordBriefly(session));
    const QByteArray stream = reader.finish();
    QCOMPARE(log.errors(), QStringList());

    const WavSizes sizes = wavSizes(stream);
    QCOMPARE(sizes.riff, qint64(0xFFFFFFFF));
    QCOMPARE(sizes.data, qint64(0xFFFFFFFF));
    QVERIFY(stream.size() > 44);
    QCOMPARE(rampOffset(stream.mid(44), 0), qint64(0));
    QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
}

void tst_FaultsLocations::fifoWithReaderCompressed_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QByteArray>("magic");

    QTest::newRow("FLAC") << QStringLiteral("audio/x-flac") << QByteArray("fLaC");
    QTest::newRow("Ogg Opus") << QStringLiteral("audio/ogg") << QByteArray("OggS");
    QTest::newRow("MP3") << QStringLiteral("audio/mpeg") << QByteArray("\xff");
}

void tst_FaultsLocations::fifoWithReaderCompressed()
{
    QFETCH(QString, container);
    QFETCH(QByteArray, magic);

    // The encoders cannot go back to their headers in a FIFO (FLAC's length and checksum, the
    // MP3 tag): the stream keeps the headers it began with, and nothing fails.
    QTemporaryDir dir;
    AudioCaptureSession session;
    SessionLog log(&session);
    session.setContainerFormat(container);
    const QString path = dir.filePath(QStringLiteral("fifo.") + session.layout().extension);
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    FifoReader reader(path);
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(path)));
    QVERIFY(recordBriefly(session));
    const QByteArray stream = reader.finish();
    QCOMPARE(log.errors(), QStringList());
    QVERIFY(stream.size() > 100);
    QVERIFY(stream.startsWith(magic));
    QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
}

void tst_FaultsLocations::fifoWithoutReader()
{
    // Nobody reads the FIFO: the recording fails at once instead of waiting for a reader in
    // record(), on the application's thread. Should the open wait, a reader turns up after
    // 10 s, so the case fails instead of hanging.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fifo.wav"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    int rescueReader = -1;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(lock);
        if (!done.wait_for(guard, std::chrono::seconds(10), [&] { return finished; }))
            rescueReader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    });

    AudioCaptureSession session;
    SessionLog log(&session);
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(path)));
    session.setState(QMediaRecorder::RecordingState);
    {
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
    }
    done.notify_all();
    watchdog.join();
    const bool waited = rescueReader >= 0;
    session.setState(QMediaRecorder::StoppedState);
    if (rescueReader >= 0)
        ::close(rescueReader);

    QVERIFY2(!waited, "record() waited for a reader");
    QCOMPARE(log.errors(),
             QStringList { errorEvent(QMediaRecorder::ResourceError, cannotOpenText) });
    QCOMPARE(session.state(), QMediaRecorder::StoppedState);
    QCOMPARE(session.status(), QMediaRecorder::UnloadedStatus);
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
}

void tst_FaultsLocations::movedWhileRecording_data()
{
    QTest::addColumn<bool>("deleted");

    // A user tidying up while the recording runs: the file moved away, or deleted, and another
    // file made under its name.
    QTest::newRow("moved, another file at its name") << false;
    QTest::newRow("deleted, another file at its name") << true;
}

void tst_FaultsLocations::movedWhileRecording()
{
    QFETCH(bool, deleted);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    const QString moved = dir.filePath(QStringLiteral("moved.wav"));
    AudioCaptureSession session;
    SessionLog log(&session);
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(path)));
    session.setState(QMediaRecorder::RecordingState);
    QTRY_COMPARE(session.status(), QMediaRecorder::RecordingStatus);
    QTRY_VERIFY(session.position() >= 100);
    if (deleted)
        QVERIFY(QFile::remove(path));
    else
        QVERIFY(QFile::rename(path, moved));
    QByteArray text;
    for (int i = 0; i < 10; ++i)
        text += "A text file that has nothing to do with the recording.\n";
    {
        QFile other(path);
        QVERIFY(other.open(QIODevice::WriteOnly));
        QCOMPARE(other.write(text), qint64(text.size()));
    }
    QTest::qWait(100);
    session.setState(QMediaRecorder::StoppedState);
    QCOMPARE(session.status(), QMediaRecorder::UnloadedStatus);

    // The recording is finalised where it now is, and the other file is never touched.
    QCOMPARE(log.errors(), QStringList());
    QCOMPARE(readFile(path), text);
    if (!deleted)
        QVERIFY(isCompleteRampWav(readFile(moved), 4));
}

void tst_FaultsLocations::devNull()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("null.wav"));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));

    AudioCaptureSession session;
    SessionLog log(&session);
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(link)));
    QVERIFY(recordBriefly(session));
    QCOMPARE(log.errors(), QStringList());
    struct stat info;
    QCOMPARE(::stat("/dev/null", &info), 0);
    QVERIFY(S_ISCHR(info.st_mode));
}

void tst_FaultsLocations::refusedUrl_data()
{
    QTest::addColumn<QUrl>("url");

    QTest::newRow("http") << QUrl(QStringLiteral("http://example.com/take.wav"));
    QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://example.com/take.wav"));
    QTest::newRow("data") << QUrl(QStringLiteral("data:audio/wav;base64,UklGRg=="));
    QTest::newRow("invalid") << QUrl(QStringLiteral("http://[::1"));
}

void tst_FaultsLocations::refusedUrl()
{
    QFETCH(QUrl, url);

    ScopedHome home;
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    AudioCaptureSession session;
    SessionLog log(&session);
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(home.filePath(QStringLiteral("a.wav")))));
    log.events.clear();

    // Refused, and the earlier location is forgotten with it: the next recording goes to the
    // default place rather than anywhere the URL might be taken to mean.
    QVERIFY(!session.setOutputLocation(url));
    QCOMPARE(log.events, QStringList());
    QCOMPARE(session.actualLocation(), QUrl());
    QVERIFY(recordBriefly(session));
    const QString clip = home.filePath(QStringLiteral("Documents/clip_0001.wav"));
    QCOMPARE(session.actualLocation(), QUrl::fromLocalFile(clip));
    QCOMPARE(log.errors(), QStringList());
    QVERIFY(isCompleteRampWav(readFile(clip)));
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("a.wav"))));
}

void tst_FaultsLocations::defaultDirectory_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("expectedDir"); // "cwd", "tmp", or "" for none at all

    QTest::newRow("HOME unset") << "unset"
                                << "cwd";
    QTest::newRow("HOME pointing nowhere") << "nowhere"
                                           << "cwd";
    QTest::newRow("home and current directory unwritable") << "unwritable"
                                                           << "tmp";
    QTest::newRow("no writable candidate at all") << "none"
                                                  << "";
}

void tst_FaultsLocations::defaultDirectory()
{
    QFETCH(QString, setting);
    QFETCH(QString, expectedDir);
    // Root may write anywhere, so for root HOME unset means "/" (Qt's home then): these cases
    // only mean something for an ordinary user.
    FAULTS_RUN_UNPRIVILEGED();

    QTemporaryDir dir;
    const QString cwd = dir.filePath(QStringLiteral("cwd"));
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    const QString lockedHome = dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(cwd) && QDir().mkpath(tmp)
            && QDir().mkpath(lockedHome + QStringLiteral("/Documents")));
    const QString nowhere = dir.filePath(QStringLiteral("nowhere"));
    WritableAgain writable;
    writable.paths << cwd << lockedHome << lockedHome + QStringLiteral("/Documents");

    EnvironmentGuard guard;
    QVERIFY(QDir::setCurrent(cwd));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    if (setting == QLatin1String("unset")) {
        qunsetenv("HOME");
    } else if (setting == QLatin1String("nowhere")) {
        qputenv("HOME", QFile::encodeName(nowhere));
    } else {
        qputenv("HOME", QFile::encodeName(lockedHome));
        QVERIFY(makeReadOnly(lockedHome + QStringLiteral("/Documents"))
                && makeReadOnly(lockedHome));
        QVERIFY(makeReadOnly(cwd));
        if (setting == QLatin1String("none"))
            qputenv("TMPDIR", QFile::encodeName(nowhere));
    }

    AudioCaptureSession session;
    SessionLog log(&session);
    if (!expectedDir.isEmpty()) {
        QVERIFY(recordBriefly(session));
        const QString clip
            = (expectedDir == QLatin1String("cwd") ? cwd : tmp) + QStringLiteral("/clip_0001.wav");
        QCOMPARE(session.actualLocation(), QUrl::fromLocalFile(clip));
        QCOMPARE(log.errors(), QStringList());
        QVERIFY(isCompleteRampWav(readFile(clip)));
        return;
    }

    // The relative current directory is the last resort, and opening there fails loudly.
    session.setState(QMediaRecorder::RecordingState);
    QCOMPARE(session.state(), QMediaRecorder::StoppedState);
    QCOMPARE(session.status(), QMediaRecorder::UnloadedStatus);
    QCOMPARE(log.errors(),
             QStringList { errorEvent(QMediaRecorder::ResourceError, cannotOpenText) });
    QCOMPARE(session.actualLocation(), QUrl::fromLocalFile(cwd + QStringLiteral("/clip_0001.wav")));
}

QTEST_GUILESS_MAIN(tst_FaultsLocations)
#include "tst_faultslocations.moc"
