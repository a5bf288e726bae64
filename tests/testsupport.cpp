#include "testsupport.h"

#include <QDir>
#include <QFile>

namespace TestSupport {

void setVirtualDevices(const QByteArray &json)
{
    qputenv("VIRTUAL_AUDIO_DEVICES", json);
}

QByteArray rampDevice(const QString &name, int rampStart, const QByteArray &extra)
{
    QByteArray json = "{\"name\":\"" + name.toUtf8()
        + "\",\"source\":\"ramp\",\"rampStart\":" + QByteArray::number(rampStart);
    if (!extra.isEmpty())
        json += ',' + extra;
    return json + '}';
}

QByteArray rampBytes(int rampStart, qint64 offset, qint64 length)
{
    QByteArray bytes(int(length), Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i)
        bytes[int(i)] = char((rampStart + offset + i) & 0xff);
    return bytes;
}

qint64 rampOffset(const QByteArray &data, int rampStart)
{
    if (data.isEmpty())
        return 0;
    const int first = (quint8(data.at(0)) - rampStart) & 0xff;
    for (int i = 0; i < data.size(); ++i) {
        if (quint8(data.at(i)) != ((rampStart + first + i) & 0xff))
            return -1;
    }
    return first;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

ScopedHome::ScopedHome()
    : oldHome(qgetenv("HOME"))
    , hadHome(qEnvironmentVariableIsSet("HOME"))
    , oldCwd(QDir::currentPath())
{
    qputenv("HOME", QFile::encodeName(dir.path()));
    QDir::setCurrent(dir.path());
}

ScopedHome::~ScopedHome()
{
    QDir::setCurrent(oldCwd);
    if (hadHome)
        qputenv("HOME", oldHome);
    else
        qunsetenv("HOME");
}

} // namespace TestSupport

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer only sees the synchronisation of instrumented code and of the C library, and
// Qt's own build is neither: QMutex takes and releases its lock inside libQt5Core, so every
// access guarded by one looks unguarded and every test of the writer thread would report
// races that are not there. These definitions take the place of Qt's for all calls from
// outside libQt5Core (the executable comes first in symbol lookup, also for the plugins it
// loads), forward to Qt's own, and tell the sanitizer where the happens-before edges are. Qt
// keeps its own internal calls, so races inside Qt itself are no business of these lines.

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

#include <dlfcn.h>

extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);

namespace {

template<typename Function> Function qtDefinition(const char *symbol)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

} // namespace

void QMutex::lock()
{
    static const auto qtLock = qtDefinition<void (*)(QMutex *)>("_ZN6QMutex4lockEv");
    qtLock(this);
    __tsan_acquire(this);
}

void QMutex::unlock() noexcept
{
    static const auto qtUnlock = qtDefinition<void (*)(QMutex *)>("_ZN6QMutex6unlockEv");
    __tsan_release(this);
    qtUnlock(this);
}

bool QWaitCondition::wait(QMutex *lockedMutex, QDeadlineTimer deadline)
{
    static const auto qtWait = qtDefinition<bool (*)(QWaitCondition *, QMutex *, QDeadlineTimer)>(
        "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    __tsan_release(lockedMutex);
    const bool woken = qtWait(this, lockedMutex, deadline);
    __tsan_acquire(lockedMutex);
    return woken;
}

bool QWaitCondition::wait(QMutex *lockedMutex, unsigned long time)
{
    static const auto qtWait = qtDefinition<bool (*)(QWaitCondition *, QMutex *, unsigned long)>(
        "_ZN14QWaitCondition4waitEP6QMutexm");
    __tsan_release(lockedMutex);
    const bool woken = qtWait(this, lockedMutex, time);
    __tsan_acquire(lockedMutex);
    return woken;
}
#endif
