// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOAVAILABILITYCONTROL_H
#define AUDIOAVAILABILITYCONTROL_H

#include <QMediaAvailabilityControl>

class CaptureDeviceWatch;

// Whether the service can record at all: a resource error while the machine has no input
// device, available as soon as it has one. Follows the devices where our backends report
// changes (CaptureDeviceWatch), and says so with availabilityChanged(); otherwise the answer
// is the one of the moment the service was made.
//
// A child of the session, made and deleted by the service; lives on the service's thread.
class AudioAvailabilityControl : public QMediaAvailabilityControl
{
    Q_OBJECT
public:
    explicit AudioAvailabilityControl(QObject *parent);
    ~AudioAvailabilityControl() override;

    QMultimedia::AvailabilityStatus availability() const override;

private:
    static QMultimedia::AvailabilityStatus current();
    void devicesChanged();

    QMultimedia::AvailabilityStatus status;
};

#endif // AUDIOAVAILABILITYCONTROL_H
