// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef VIRTUALDEVICEDESCRIPTION_H
#define VIRTUALDEVICEDESCRIPTION_H

#include <QAudioFormat>
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// What one virtual input device is: its name, the formats it offers, the signal it produces,
// how it paces and threads its writes, and the faults it fakes. Values are parsed from the
// JSON in QTAUDIOCAPTURE_VIRTUAL_DEVICES (format documented in docs/backends.md) with every
// default filled in, so the rest of the backend never looks at JSON again.
//
// A description also serves as the framework's device handle: handle() is the complete
// description as compact JSON and fromHandle() reads it back. A QAudioDeviceInfo or
// QAudioInput made from a handle therefore keeps describing the device it was listed as, even
// after the environment has changed. Plain value type, usable from any thread.
struct VirtualDeviceDescription
{
    enum class Source { Sine, Silence, Ramp, File };
    enum class Pacing { Realtime, Fast };
    enum class Thread { Input, Worker };

    QString name;
    bool isDefault = false;
    QList<int> sampleRates;
    QList<int> channelCounts;
    QList<int> sampleSizes;
    QList<QAudioFormat::SampleType> sampleTypes;
    QList<QAudioFormat::Endian> byteOrders;
    QAudioFormat preferred;

    Source source = Source::Sine;
    int rampStart = 0;
    double frequency = 440.0;
    QString file;

    Pacing pacing = Pacing::Realtime;
    Thread thread = Thread::Input;
    int periodMs = 20;
    int blockBytes = 0; // 0: one period of the negotiated format

    bool failStart = false;
    qint64 stopAfterBytes = -1; // -1: never
    qint64 idleAfterBytes = -1; // -1: never
    bool lateStateReports = false;

    // Strict check against the lists; float samples exist only as 32-bit.
    bool supports(const QAudioFormat &format) const;

    QByteArray handle() const;
    static bool fromHandle(const QByteArray &handle, VirtualDeviceDescription *out);

    // The devices QTAUDIOCAPTURE_VIRTUAL_DEVICES (or its older name VIRTUAL_AUDIO_DEVICES)
    // describes right now (one sine device when unset or
    // empty). A malformed description gives no devices and one warning, until the variable
    // (or the file it names) changes.
    static QList<VirtualDeviceDescription> fromEnvironment();
    // Whether that variable describes devices (is set and not empty).
    static bool described();

    // Parses a complete description (an array of devices or {"devices": [...]}). On failure
    // returns false and sets *error to a message naming the offending device and key.
    static bool parseList(const QByteArray &json, QList<VirtualDeviceDescription> *devices,
                          QString *error);

private:
    static bool parseDevice(const QJsonObject &object, VirtualDeviceDescription *out,
                            QString *error);
    QJsonObject toJson() const;
};

#endif // VIRTUALDEVICEDESCRIPTION_H
