// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef RECORDERWINDOW_H
#define RECORDERWINDOW_H

#include <QAudioDeviceInfo>
#include <QAudioRecorder>
#include <QHash>
#include <QList>
#include <QMainWindow>

class LevelMeterWidget;
class QAction;
class QAudioProbe;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

// The recorder example's only window: choose an input, a format and a folder, then record,
// pause and stop, watching the levels, and find the takes of this session in a list. It uses
// nothing but Qt Multimedia's public API: a QAudioRecorder for the recording, a QAudioProbe
// for the meter and QAudioDeviceInfo for what the inputs can do. Everything runs on the GUI
// thread; the window owns the recorder, the probe and every widget.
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

private slots:
    void refreshInputs();
    void inputChosen();
    void updateBitRates();
    void updateNextFileName();
    void chooseFolder();

    void record();
    void pauseOrResume();
    void stop();
    void recordOrPause();

    void stateChanged(QMediaRecorder::State state);
    void statusChanged(QMediaRecorder::Status status);
    void durationChanged(qint64 milliseconds);
    void locationChanged(const QUrl &location);
    void recorderError();
    void openTakeFolder(QTreeWidgetItem *item);

private:
    void createRecorder();
    void buildWindow();
    void updateControls();
    void addTake();
    QAudioDeviceInfo chosenDevice() const;
    QString chosenContainer() const;
    bool pcmContainer() const;
    QString fileSuffix() const;

    QAudioRecorder *recorder = nullptr;
    QAudioProbe *probe = nullptr;
    QList<QAudioDeviceInfo> devices;
    QString takePath;
    qint64 takeMilliseconds = 0;
    bool focusToRecord = false;
    QHash<QString, QString> suffixes; // container -> file suffix of its last take

    QComboBox *inputBox = nullptr;
    QLabel *noInputLabel = nullptr;
    QAction *refreshAction = nullptr;
    QComboBox *containerBox = nullptr;
    QComboBox *rateBox = nullptr;
    QComboBox *channelBox = nullptr;
    QRadioButton *qualityMode = nullptr;
    QComboBox *qualityBox = nullptr;
    QRadioButton *bitRateMode = nullptr;
    QComboBox *bitRateBox = nullptr;
    QLineEdit *folderEdit = nullptr;
    QPushButton *folderButton = nullptr;
    QLabel *nextFileLabel = nullptr;
    QPushButton *recordButton = nullptr;
    QPushButton *pauseButton = nullptr;
    QPushButton *stopButton = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *elapsedLabel = nullptr;
    QLabel *locationLabel = nullptr;
    QLabel *formatLabel = nullptr;
    LevelMeterWidget *meter = nullptr;
    QTreeWidget *takesList = nullptr;
};

#endif // RECORDERWINDOW_H
