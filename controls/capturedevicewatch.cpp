// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "capturedevicewatch.h"

#include "capturebackends.h"

CaptureDeviceWatch::CaptureDeviceWatch(QObject *parent)
    : QObject(parent)
{
    // The notifiers live on the thread that loaded their plugin: from any other thread their
    // signal arrives queued, so notified() always runs here.
    const QList<QObject *> notifiers = CaptureBackends::deviceNotifiers();
    for (QObject *notifier : notifiers)
        connect(notifier, SIGNAL(devicesChanged()), this, SLOT(notified()));
}

void CaptureDeviceWatch::notified()
{
    if (pending)
        return;
    pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pending = false;
            emit devicesChanged();
        },
        Qt::QueuedConnection);
}
