// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef CAPTUREDEVICEWATCH_H
#define CAPTUREDEVICEWATCH_H

#include <QObject>

// Tells a control that the machine's input devices may have changed: our backends' device
// notifiers (CaptureBackends) are followed, and every burst of their reports, from however
// many backends, becomes one devicesChanged() one event-loop turn later, on this object's own
// thread. Where no backend notifies (a backend not ours, or the virtual one) it never fires,
// and the control's lists stay as they were built.
//
// A child of the control that follows it; lives on that control's thread.
class CaptureDeviceWatch : public QObject
{
    Q_OBJECT
public:
    explicit CaptureDeviceWatch(QObject *parent);

signals:
    void devicesChanged();

private slots:
    void notified();

private:
    bool pending = false;
};

#endif // CAPTUREDEVICEWATCH_H
