// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// Tells ThreadSanitizer how Qt synchronises. The Qt libraries of the system are not built with
// the sanitizer, so it cannot see QMutex::lock()/unlock() (which QMutexLocker calls), the
// unlock and relock inside QWaitCondition::wait(), or that QThread::wait() has seen the thread
// finish: every variable guarded by a QMutex, or handed over by ending a thread, would be
// reported as a race. This library is preloaded into the ThreadSanitizer test run
// (scripts/sanitize.sh). It takes the place of those few Qt functions for every caller outside
// Qt itself, calls Qt's own, and marks each lock as an acquire and each unlock as a release of
// the mutex's address (the address the instrumented lock fast path inlined from Qt's headers
// synchronises on), and the end of a thread as a release that a successful wait() acquires.
//
// Built without the sanitizer and without linking its runtime: the preload is inherited by the
// tests' child processes (setpriv, sox, the tools), and in a process without ThreadSanitizer
// the annotations resolve to nothing and the functions only forward.

#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <dlfcn.h>

namespace {

using Annotation = void (*)(void *);

Annotation annotation(const char *name)
{
    return reinterpret_cast<Annotation>(dlsym(RTLD_DEFAULT, name));
}

void acquired(const void *mutex)
{
    static const Annotation acquire = annotation("__tsan_acquire");
    if (acquire)
        acquire(const_cast<void *>(mutex));
}

void releasing(const void *mutex)
{
    static const Annotation release = annotation("__tsan_release");
    if (release)
        release(const_cast<void *>(mutex));
}

// Qt's own definition of a member function, seen as a plain function of the object pointer and
// the arguments (the platform's C++ calling convention makes the two the same).
template<typename Function> Function qtFunction(const char *mangledName)
{
    void *function = dlsym(RTLD_NEXT, mangledName);
    if (!function)
        __builtin_trap();
    return reinterpret_cast<Function>(function);
}

} // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto qt = qtFunction<void (*)(QMutex *)>("_ZN6QMutex4lockEv");
    qt(this);
    acquired(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto qt = qtFunction<bool (*)(QMutex *, int)>("_ZN6QMutex7tryLockEi");
    const bool locked = qt(this, timeout);
    if (locked)
        acquired(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto qt = qtFunction<void (*)(QMutex *)>("_ZN6QMutex6unlockEv");
    releasing(this);
    qt(this);
}

// The slow paths of the inlined QBasicMutex::lock() and unlock(), taken under contention.
void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto qt = qtFunction<void (*)(QBasicMutex *)>("_ZN11QBasicMutex12lockInternalEv");
    qt(this);
    acquired(this);
}

bool QBasicMutex::lockInternal(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto qt
        = qtFunction<bool (*)(QBasicMutex *, int)>("_ZN11QBasicMutex12lockInternalEi");
    const bool locked = qt(this, timeout);
    if (locked)
        acquired(this);
    return locked;
}

void QBasicMutex::unlockInternal() noexcept
{
    static const auto qt
        = qtFunction<void (*)(QBasicMutex *)>("_ZN11QBasicMutex14unlockInternalEv");
    releasing(this);
    qt(this);
}

bool QWaitCondition::wait(QMutex *lockedMutex, QDeadlineTimer deadline)
{
    static const auto qt = qtFunction<bool (*)(QWaitCondition *, QMutex *, QDeadlineTimer)>(
        "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    releasing(lockedMutex);
    const bool woken = qt(this, lockedMutex, deadline);
    acquired(lockedMutex);
    return woken;
}

bool QWaitCondition::wait(QMutex *lockedMutex, unsigned long time)
{
    static const auto qt = qtFunction<bool (*)(QWaitCondition *, QMutex *, unsigned long)>(
        "_ZN14QWaitCondition4waitEP6QMutexm");
    releasing(lockedMutex);
    const bool woken = qt(this, lockedMutex, time);
    acquired(lockedMutex);
    return woken;
}

void QThread::start(Priority priority)
{
    static const auto qt
        = qtFunction<void (*)(QThread *, Priority)>("_ZN7QThread5startENS_8PriorityE");
    // finished() is emitted on the thread itself, before Qt marks it finished and wakes the
    // waiters. A thread object started again gets a second connection: releasing twice is
    // harmless, and it saves keeping a record of the threads seen.
    connect(
        this, &QThread::finished, this, [this] { releasing(this); }, Qt::DirectConnection);
    qt(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    static const auto qt
        = qtFunction<bool (*)(QThread *, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool finished = qt(this, deadline);
    if (finished)
        acquired(this);
    return finished;
}

bool QThread::wait(unsigned long time)
{
    static const auto qt = qtFunction<bool (*)(QThread *, unsigned long)>("_ZN7QThread4waitEm");
    const bool finished = qt(this, time);
    if (finished)
        acquired(this);
    return finished;
}
