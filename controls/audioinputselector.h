// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOINPUTSELECTOR_H
#define AUDIOINPUTSELECTOR_H

#include <QAudioInputSelectorControl>
#include <QStringList>

class AudioCaptureSession;

// Lists the machine's audio input devices by name and passes the client's choice to the
// session, which opens that device at the next recording. The lists are taken once, when the
// service is made.
//
// A child of the session, made and deleted by the service; lives on the service's thread.
class AudioInputSelector : public QAudioInputSelectorControl
{
    Q_OBJECT
public:
    explicit AudioInputSelector(QObject *parent);
    ~AudioInputSelector() override;

    QList<QString> availableInputs() const override;
    QString inputDescription(const QString &name) const override;
    QString defaultInput() const override;
    QString activeInput() const override;

public slots:
    void setActiveInput(const QString &name) override;

private:
    QString activeInputName;
    QStringList inputNames;
    QStringList inputDescriptions;
    AudioCaptureSession *session;
};

#endif // AUDIOINPUTSELECTOR_H
