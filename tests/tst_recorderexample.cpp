// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "faultsupport.h"
#include "levelmeterwidget.h"
#include "recorderwindow.h"
#include "testsupport.h"

#include <QAudioRecorder>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

// The recorder example driven through its widgets, as a user would: a take of a second with a
// pause in it from the virtual backend's sine, checked in the file, the meter and the takes
// list; a folder it may not write to; a machine whose only input appears later.
class tst_RecorderExample : public QObject
{
    Q_OBJECT

private slots:
    void recordPauseResumeStop();
    void clipIndicator();
    void unwritableFolder();
    void inputAppearsOnRefresh();
};

namespace {

// One mono or stereo 16-bit sine device at half of full scale (-6.02 dBFS peak, -9.03 RMS).
const QByteArray sineDevices = R"([{"name": "Sine", "source": "sine", "sampleRates": [16000, 48000],
           "channelCounts": [1, 2], "sampleSizes": [16], "sampleTypes": ["signed"]}])";

template<typename T> T *child(QWidget *window, const char *name)
{
    T *widget = window->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("the window has no %s", name);
    return widget;
}

void choose(QComboBox *box, const QVariant &value)
{
    const int index = box->findData(value);
    QVERIFY2(index >= 0, qPrintable(value.toString()));
    box->setFocus();
    // Through the keyboard, as a user without a mouse would: Home, then Down to the entry.
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentIndex(), index);
}

// A key as the keyboard sends it: to the widget that has the focus.
void press(QWidget *window, Qt::Key key)
{
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : window, key);
}

void showWindow(RecorderWindow *window)
{
    window->show();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

} // namespace

void tst_RecorderExample::recordPauseResumeStop()
{
    TestSupport::ScopedHome home;
    TestSupport::setVirtualDevices(sineDevices);
    RecorderWindow window;
    window.setFolder(home.path());
    showWindow(&window);
    auto *recorder = window.findChild<QAudioRecorder *>();
    QVERIFY(recorder);
    auto *record = child<QPushButton>(&window, "record");
    auto *pause = child<QPushButton>(&window, "pause");
    auto *stop = child<QPushButton>(&window, "stop");
    auto *meter = child<LevelMeterWidget>(&window, "meter");
    auto *takes = child<QTreeWidget>(&window, "takes");
    QCOMPARE(child<QLabel>(&window, "nextFile")->text(), QStringLiteral("clip_0001.wav"));

    choose(child<QComboBox>(&window, "sampleRate"), 16000);
    choose(child<QComboBox>(&window, "channels"), 1);
    QCOMPARE(child<QComboBox>(&window, "bitRate")->currentData().toInt(), 16000 * 16);
    QVERIFY(record->isEnabled());
    QVERIFY(!pause->isEnabled());
    QVERIFY(!stop->isEnabled());

    QTest::mouseClick(record, Qt::LeftButton);
    QTRY_COMPARE(recorder->status(), QMediaRecorder::RecordingStatus);
    QVERIFY(!record->isEnabled());
    QVERIFY(pause->isEnabled());
    QVERIFY(stop->isEnabled());
    QCOMPARE(QApplication::focusWidget(), pause); // so that space pauses next
    // The sine's levels, on one channel.
    QTRY_VERIFY(meter->channelCount() == 1 && std::fabs(meter->peakDb(0) + 6.02) < 0.5);
    QTRY_VERIFY(std::fabs(meter->rmsDb(0) + 9.03) < 0.5);
    QVERIFY(!meter->clipped(0));
    QTRY_VERIFY(recorder->duration() >= 500);

    press(&window, Qt::Key_Space);
    QTRY_COMPARE(recorder->status(), QMediaRecorder::PausedStatus);
    QCOMPARE(pause->text(), QStringLiteral("Res&ume"));
    QVERIFY(!record->isEnabled());
    const qint64 paused = recorder->duration();
    QTest::qWait(300);
    QVERIFY(recorder->duration() - paused < 100); // paused time is not recorded

    QTest::mouseClick(pause, Qt::LeftButton);
    QTRY_COMPARE(recorder->status(), QMediaRecorder::RecordingStatus);
    QTRY_VERIFY(recorder->duration() >= 1000);
    const qint64 recorded = recorder->duration();
    press(&window, Qt::Key_Escape);
    QTRY_COMPARE(recorder->state(), QMediaRecorder::StoppedState);
    QVERIFY(record->isEnabled());
    QVERIFY(!stop->isEnabled());
    QTRY_COMPARE(QApplication::focusWidget(), record);

    // The file: 16 kHz mono 16-bit WAV, as long as the recorder said.
    const QString path = home.filePath(QStringLiteral("clip_0001.wav"));
    const QByteArray wav = TestSupport::readFile(path);
    QVERIFY(wav.size() > 44);
    QCOMPARE(wav.left(4), QByteArray("RIFF"));
    QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 22), quint16(1));
    QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), quint32(16000));
    QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 34), quint16(16));
    const quint32 dataBytes = qFromLittleEndian<quint32>(wav.constData() + 40);
    QCOMPARE(qint64(dataBytes), qint64(wav.size() - 44));
    const qint64 fileMs = qint64(dataBytes) / 2 * 1000 / 16000;
    // Stop writes out what the device had delivered: at most a few blocks past the last report.
    QVERIFY2(
        fileMs >= recorded && fileMs - recorded <= 100,
        qPrintable(QStringLiteral("%1 ms in the file, %2 ms recorded").arg(fileMs).arg(recorded)));

    // The take in the list, and the next name.
    QCOMPARE(takes->topLevelItemCount(), 1);
    const QTreeWidgetItem *take = takes->topLevelItem(0);
    QCOMPARE(take->text(0), QStringLiteral("clip_0001.wav"));
    QCOMPARE(take->text(2), QLocale().formattedDataSize(wav.size()));
    QVERIFY2(take->text(1).startsWith(QStringLiteral("00:01.")), qPrintable(take->text(1)));
    QCOMPARE(child<QLabel>(&window, "nextFile")->text(), QStringLiteral("clip_0002.wav"));
    QCOMPARE(child<QLabel>(&window, "location")->text(),
             QStringLiteral("Saved ~/clip_0001.wav")); // the home directory as "~"
    QCOMPARE(take->data(0, Qt::UserRole).toString(), path);
}

void tst_RecorderExample::clipIndicator()
{
    // An unsigned 8-bit ramp reaches both ends of the range (0x00 and 0xff) every 256 samples.
    TestSupport::ScopedHome home;
    TestSupport::setVirtualDevices(R"([{"name": "Ramp", "source": "ramp", "pacing": "fast",
        "channelCounts": [1], "sampleSizes": [8], "sampleTypes": ["unsigned"],
        "preferred": {"sampleSize": 8, "sampleType": "unsigned", "channelCount": 1}}])");
    RecorderWindow window;
    window.setFolder(home.path());
    showWindow(&window);
    auto *recorder = window.findChild<QAudioRecorder *>();
    auto *meter = child<LevelMeterWidget>(&window, "meter");
    QCOMPARE(child<QComboBox>(&window, "bitRate")->currentText(),
             QStringLiteral("384 kbit/s (8-bit)"));
    QTest::mouseClick(child<QPushButton>(&window, "record"), Qt::LeftButton);
    QTRY_VERIFY(meter->channelCount() == 1 && meter->clipped(0));
    QCOMPARE(meter->peakDb(0), 0.0);
    press(&window, Qt::Key_Escape);
    QTRY_COMPARE(recorder->state(), QMediaRecorder::StoppedState);
    // Lit until the next take, or until the meter is clicked.
    QVERIFY(meter->clipped(0));
    QTest::mouseClick(meter, Qt::LeftButton);
    QVERIFY(!meter->clipped(0));
}

void tst_RecorderExample::unwritableFolder()
{
    // Root writes anywhere: this case runs as an unprivileged user.
    FAULTS_RUN_UNPRIVILEGED();
    TestSupport::ScopedHome home;
    TestSupport::setVirtualDevices(sineDevices);
    const QString locked = home.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(locked));
    QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0555), 0);

    RecorderWindow window;
    window.setFolder(locked);
    showWindow(&window);
    auto *recorder = window.findChild<QAudioRecorder *>();
    auto *record = child<QPushButton>(&window, "record");
    QTest::mouseClick(record, Qt::LeftButton);
    QTRY_VERIFY(recorder->error() != QMediaRecorder::NoError);
    QTRY_COMPARE(recorder->state(), QMediaRecorder::StoppedState);
    QVERIFY(!recorder->errorString().isEmpty());
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("Error: ") + recorder->errorString());
    QVERIFY(record->isEnabled());
    QVERIFY(!child<QPushButton>(&window, "stop")->isEnabled());
    QCOMPARE(child<QTreeWidget>(&window, "takes")->topLevelItemCount(), 0);

    // And one can record again, into a folder that works.
    window.setFolder(home.path());
    press(&window, Qt::Key_Space);
    QTRY_COMPARE(recorder->status(), QMediaRecorder::RecordingStatus);
    QVERIFY(window.statusBar()->currentMessage().isEmpty());
    press(&window, Qt::Key_Escape);
    QTRY_COMPARE(recorder->state(), QMediaRecorder::StoppedState);
    QCOMPARE(child<QTreeWidget>(&window, "takes")->topLevelItemCount(), 1);
}

void tst_RecorderExample::inputAppearsOnRefresh()
{
    TestSupport::ScopedHome home;
    TestSupport::setVirtualDevices("[]");
    RecorderWindow window;
    showWindow(&window);
    auto *input = child<QComboBox>(&window, "input");
    auto *record = child<QPushButton>(&window, "record");
    QVERIFY(child<QLabel>(&window, "noInput")->isVisible());
    QVERIFY(!input->isVisible());
    QVERIFY(!record->isEnabled());
    press(&window, Qt::Key_Space); // nothing to record from: nothing happens
    QCOMPARE(window.findChild<QAudioRecorder *>()->state(), QMediaRecorder::StoppedState);

    TestSupport::setVirtualDevices(R"([{"name": "Line"}, {"name": "Mic", "default": true}])");
    QTest::mouseClick(child<QToolButton>(&window, "refresh"), Qt::LeftButton);
    QVERIFY(!child<QLabel>(&window, "noInput")->isVisible());
    QVERIFY(input->isVisible());
    QCOMPARE(input->count(), 2);
    QCOMPARE(input->currentData().toString(), QStringLiteral("Mic")); // the default, preselected
    QCOMPARE(input->currentText(), QStringLiteral("Mic (default)"));
    QVERIFY(record->isEnabled());
    // The new recorder behind the window knows the new inputs, and every container is offered.
    auto *recorder = window.findChild<QAudioRecorder *>();
    QCOMPARE(recorder->audioInputs(),
             (QStringList { QStringLiteral("Line"), QStringLiteral("Mic") }));
    auto *containers = child<QComboBox>(&window, "container");
    QStringList offered;
    for (int i = 0; i < containers->count(); ++i)
        offered << containers->itemData(i).toString();
    QCOMPARE(offered, recorder->supportedContainers());
    QCOMPARE(containers->currentData().toString(), QStringLiteral("audio/x-wav"));

    // A device chosen stays chosen across a refresh, even when the default moves elsewhere.
    TestSupport::setVirtualDevices(
        R"([{"name": "Line", "default": true}, {"name": "Mic"}, {"name": "USB"}])");
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(input->count(), 3);
    QCOMPARE(input->currentData().toString(), QStringLiteral("Mic"));
    QCOMPARE(input->itemText(0), QStringLiteral("Line (default)"));

    // Space on a control that has a use for it is that control's: no take starts.
    auto *qualityMode = child<QRadioButton>(&window, "qualityMode");
    qualityMode->setFocus();
    press(&window, Qt::Key_Space);
    QVERIFY(qualityMode->isChecked());
    QVERIFY(child<QComboBox>(&window, "quality")->isEnabled());
    QVERIFY(!child<QComboBox>(&window, "bitRate")->isEnabled());
    QCOMPARE(window.findChild<QAudioRecorder *>()->state(), QMediaRecorder::StoppedState);
}

QTEST_MAIN(tst_RecorderExample)
#include "tst_recorderexample.moc"
