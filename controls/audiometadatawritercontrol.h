// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOMETADATAWRITERCONTROL_H
#define AUDIOMETADATAWRITERCONTROL_H

#include <QMetaDataWriterControl>

class AudioCaptureSession;

// The recorder's tags: what QMediaRecorder::setMetaData() sets, kept by the session until
// changed. Each take gets the tags set when it starts; a change during a take (paused or not)
// goes into the next one, in every format alike (see RecordingTags for where each key lands).
// Always writable and available; availableMetaData() lists the keys that are set.
//
// A child of the session, made and deleted by the service; lives on the service's thread.
class AudioMetaDataWriterControl : public QMetaDataWriterControl
{
    Q_OBJECT
public:
    explicit AudioMetaDataWriterControl(QObject *parent);
    ~AudioMetaDataWriterControl() override;

    bool isWritable() const override { return true; }
    bool isMetaDataAvailable() const override { return true; }

    QVariant metaData(const QString &key) const override;
    // A value with no text (null, empty) removes the key. A change is announced per key, with
    // the value now held (invalid once removed), then once in all.
    void setMetaData(const QString &key, const QVariant &value) override;
    QStringList availableMetaData() const override;

private:
    AudioCaptureSession *session;
};

#endif // AUDIOMETADATAWRITERCONTROL_H
