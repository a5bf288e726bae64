// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOINPUTSELECTOR_H
#define AUDIOINPUTSELECTOR_H

#include <QAudioInputSelectorControl>
#include <QStringList>

class AudioCaptureSession;

// Lists the machine's audio input devices by name and passes the client's choice to the
// session, which opens that device at the next recording. Names users type in their sound
// system's own words (a PulseAudio source's name, "@DEFAULT_SOURCE@") select the device the
// framework shows for them.
//
// Where our backends report device changes (CaptureDeviceWatch), the lists follow the
// machine: availableInputsChanged() once per change of the list or of the default. Until the
// client chooses, the selection follows the default; a chosen device that goes away gives way
// to the default, announced with activeInputChanged(). A recording already running keeps its
// stream. Where nothing notifies, the lists are the ones taken when the service was made.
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
    static QStringList listInputs();
    void devicesChanged();

    QString activeInputName;
    QStringList inputNames;
    QStringList inputDescriptions;
    AudioCaptureSession *session;
    // The default when the lists were last taken, and whether the selection follows it (no
    // choice of the client's stands).
    QString knownDefault;
    bool followsDefault = true;
};

#endif // AUDIOINPUTSELECTOR_H
