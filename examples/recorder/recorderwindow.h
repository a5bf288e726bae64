// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef RECORDERWINDOW_H
#define RECORDERWINDOW_H

#include "clipnames.h"
#include "inputmonitor.h"
#include "ui_recorderwindow.h"

#include <QAudioDeviceInfo>
#include <QAudioRecorder>
#include <QList>
#include <QMainWindow>

class QAudioBuffer;
class QAudioProbe;
class QTreeWidgetItem;

// The recorder example's only window (its widgets laid out in recorderwindow.ui): choose an
// input, a format, a folder and a title, then record, pause and stop, watching the levels, and
// find the takes of this session in a list. It uses nothing but Qt Multimedia's public API: a
// QAudioRecorder for the recording and its list of inputs, which follows the machine's
// devices; a QAudioProbe for the meter during a take and an InputMonitor between takes;
// QAudioDeviceInfo for what the inputs can do. Everything runs on the GUI thread; the window
// owns the recorder, the probe, the monitor and every widget.
class RecorderWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit RecorderWindow(QWidget *parent = nullptr);

    // Where new takes go: the folder chooser's folder.
    QString folder() const;
    void setFolder(const QString &folder);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void updateInputs();
    void inputChosen();
    void containerChosen();
    void updateSampleSizes();
    void updateNextFileName();
    void chooseFolder();

    void record();
    void pauseOrResume();
    void stop();
    void recordOrPause();

    void stateChanged(QMediaRecorder::State state);
    void statusChanged(QMediaRecorder::Status status);
    void durationChanged(qint64 milliseconds);
    void bufferProbed(const QAudioBuffer &buffer);
    void locationChanged(const QUrl &location);
    void recorderError();
    void openTakeFolder(QTreeWidgetItem *item);

private:
    void setUpWidgets();
    void createRecorder();
    void updateControls();
    void updateMonitor();
    void addTake();
    void showTakeLength(qint64 milliseconds);
    QAudioDeviceInfo chosenDevice() const;
    QString chosenContainer() const;
    QString chosenCodec() const;
    bool pcmContainer() const;

    Ui::RecorderWindow ui;
    QAudioRecorder *recorder = nullptr;
    QAudioProbe *probe = nullptr;
    InputMonitor *monitor = nullptr;
    QList<QAudioDeviceInfo> devices;
    QString takePath;
    qint64 takeMilliseconds = 0;
    qint64 probedMicroseconds = 0;
    QTreeWidgetItem *lastTake = nullptr; // the take just made, until the next one begins
    bool focusToRecord = false;
    QString monitoredInput; // what the monitor has open, empty when it is closed
    int monitoredChannels = 0;
    ClipNames clipNames;
};

#endif // RECORDERWINDOW_H
