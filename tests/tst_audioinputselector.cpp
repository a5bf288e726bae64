// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// Input selection: the device list and its descriptions, the default asked afresh, and which
// device a recording really opens after a selection, proved by the data each virtual device
// produces (every device's ramp starts at a byte of its own).

#include "audiocaptureprobecontrol.h"
#include "audiocapturesession.h"
#include "audioinputselector.h"
#include "testsupport.h"

#include <QAudioBuffer>
#include <QAudioProbe>
#include <QAudioRecorder>
#include <QFileInfo>
#include <QMediaAudioProbeControl>
#include <QSignalSpy>
#include <QtTest>

using namespace TestSupport;

namespace {

const QString first = QStringLiteral("first");
const QString second = QStringLiteral("second");
constexpr int firstRamp = 0;
constexpr int secondRamp = 100;
constexpr int streamBytes = 8000;

QByteArray finiteRamp(const QString &name, int rampStart, bool isDefault = false)
{
    return rampDevice(name, rampStart,
                      QByteArray(isDefault ? "\"default\":true," : "")
                          + "\"pacing\":\"fast\",\"idleAfterBytes\":"
                          + QByteArray::number(streamBytes));
}

void useTwoDevices(const QString &defaultDevice = first)
{
    setVirtualDevices("[" + finiteRamp(first, firstRamp, defaultDevice == first) + ","
                      + finiteRamp(second, secondRamp, defaultDevice == second) + "]");
}

// The ramp start of the device a WAV recording came from, or -1 if its data is not one whole
// ramp from the start.
int rampStartOf(const QString &path)
{
    const QByteArray data = readFile(path).mid(44);
    if (data.size() != streamBytes)
        return -1;
    for (int start : { firstRamp, secondRamp }) {
        if (rampOffset(data, start) == 0)
            return start;
    }
    return -1;
}

// Records the whole finite stream of whatever device the recorder opens; a probe tells when
// it is all written (the file's buffer reaches the disk only at the close).
bool recordStream(QAudioRecorder &recorder, const QString &path)
{
    if (!recorder.setOutputLocation(QUrl::fromLocalFile(path)))
        return false;
    QAudioProbe probe;
    qint64 seen = 0;
    QObject::connect(&probe, &QAudioProbe::audioBufferProbed,
                     [&seen](const QAudioBuffer &buffer) { seen += buffer.byteCount(); });
    if (!probe.setSource(&recorder))
        return false;
    recorder.record();
    if (!QTest::qWaitFor([&seen] { return seen >= streamBytes; }))
        return false;
    recorder.stop();
    return recorder.status() == QMediaRecorder::UnloadedStatus;
}

} // namespace

class tst_AudioInputSelector : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void lists();
    void descriptions_data();
    void descriptions();
    void defaultAskedAfresh();
    void select_data();
    void select();
    void sameNameLeavesSessionAlone();
    void changeDuringRecording();
    void noInputDevice();
};

void tst_AudioInputSelector::init()
{
    useTwoDevices();
}

void tst_AudioInputSelector::lists()
{
    useTwoDevices(second);
    QAudioRecorder recorder;
    QCOMPARE(recorder.audioInputs(), QStringList({ first, second }));
    QCOMPARE(recorder.defaultAudioInput(), second);
    QCOMPARE(recorder.audioInput(), second);
    QCOMPARE(recorder.availability(), QMultimedia::Available);
    QVERIFY(recorder.isAvailable());
}

void tst_AudioInputSelector::descriptions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    QTest::newRow("first") << first << first;
    QTest::newRow("second") << second << second;
    QTest::newRow("upper case") << QStringLiteral("FIRST") << QString();
    QTest::newRow("unknown") << QStringLiteral("nosuch") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void tst_AudioInputSelector::descriptions()
{
    QFETCH(QString, name);
    QFETCH(QString, description);

    QAudioRecorder recorder;
    QCOMPARE(recorder.audioInputDescription(name), description);
}

void tst_AudioInputSelector::defaultAskedAfresh()
{
    QAudioRecorder recorder;
    QCOMPARE(recorder.defaultAudioInput(), first);
    QSignalSpy inputs(&recorder, &QAudioRecorder::availableAudioInputsChanged);
    QVERIFY(inputs.isValid());

    // The virtual backend tells of no change: the list and the selection stay as they were
    // when the service was made, even over event-loop turns; the default is the framework's
    // answer of the moment.
    setVirtualDevices("[" + finiteRamp(first, firstRamp) + "," + finiteRamp(second, secondRamp)
                      + "," + finiteRamp(QStringLiteral("third"), 7, true) + "]");
    QCOMPARE(recorder.defaultAudioInput(), QStringLiteral("third"));
    QTest::qWait(50);
    QCOMPARE(recorder.audioInputs(), QStringList({ first, second }));
    QCOMPARE(recorder.audioInput(), first);
    QCOMPARE(inputs.count(), 0);
}

void tst_AudioInputSelector::select_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("signalled");
    QTest::addColumn<int>("rampStart");

    QTest::newRow("second device") << second << true << secondRamp;
    QTest::newRow("current device") << first << false << firstRamp;
    QTest::newRow("unknown name") << QStringLiteral("nosuch") << true << firstRamp;
    QTest::newRow("upper case name") << QStringLiteral("SECOND") << true << firstRamp;
    QTest::newRow("empty name") << QString() << true << firstRamp;
}

void tst_AudioInputSelector::select()
{
    QFETCH(QString, name);
    QFETCH(bool, signalled);
    QFETCH(int, rampStart);

    ScopedHome home;
    QAudioRecorder recorder;
    QSignalSpy spy(&recorder, &QAudioRecorder::audioInputChanged);
    QVERIFY(spy.isValid());

    recorder.setAudioInput(name);
    QCOMPARE(recorder.audioInput(), name); // stored even when no device has that name
    QCOMPARE(spy.count(), signalled ? 1 : 0);
    if (signalled)
        QCOMPARE(spy.at(0).at(0).toString(), name);

    QVERIFY(recordStream(recorder, home.filePath(QStringLiteral("a.wav"))));
    QCOMPARE(rampStartOf(home.filePath(QStringLiteral("a.wav"))), rampStart);
}

void tst_AudioInputSelector::sameNameLeavesSessionAlone()
{
    // The session is pointed at the second device behind the selector's back; selecting the
    // name the selector already holds must not send it back to the first.
    ScopedHome home;
    AudioCaptureSession session;
    auto *selector = new AudioInputSelector(&session);
    AudioCaptureProbeControl probe;
    session.addProbe(&probe);
    QSignalSpy changed(selector, &QAudioInputSelectorControl::activeInputChanged);
    QSignalSpy probed(&probe, &QMediaAudioProbeControl::audioBufferProbed);
    QVERIFY(changed.isValid());
    QVERIFY(probed.isValid());
    QCOMPARE(selector->activeInput(), first);

    session.setCaptureDevice(second);
    selector->setActiveInput(first);
    QCOMPARE(changed.count(), 0);

    const QString path = home.filePath(QStringLiteral("a.wav"));
    session.setOutputLocation(QUrl::fromLocalFile(path));
    session.setState(QMediaRecorder::RecordingState);
    QTRY_VERIFY([&] {
        qint64 seen = 0;
        for (const QList<QVariant> &arguments : qAsConst(probed))
            seen += arguments.at(0).value<QAudioBuffer>().byteCount();
        return seen >= streamBytes;
    }());
    session.setState(QMediaRecorder::StoppedState);
    QCOMPARE(rampStartOf(path), secondRamp);
}

void tst_AudioInputSelector::changeDuringRecording()
{
    ScopedHome home;
    QAudioRecorder recorder;
    const QString before = home.filePath(QStringLiteral("before.wav"));
    QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(before)));
    QAudioProbe probe;
    qint64 seen = 0;
    QObject::connect(&probe, &QAudioProbe::audioBufferProbed,
                     [&seen](const QAudioBuffer &buffer) { seen += buffer.byteCount(); });
    QVERIFY(probe.setSource(&recorder));
    recorder.record();
    QTRY_COMPARE(recorder.status(), QMediaRecorder::RecordingStatus);
    recorder.setAudioInput(second);
    QTRY_COMPARE(seen, qint64(streamBytes));
    recorder.stop();
    QCOMPARE(rampStartOf(before), firstRamp);

    QVERIFY(recordStream(recorder, home.filePath(QStringLiteral("after.wav"))));
    QCOMPARE(rampStartOf(home.filePath(QStringLiteral("after.wav"))), secondRamp);
}

void tst_AudioInputSelector::noInputDevice()
{
    ScopedHome home;
    setVirtualDevices("[]");
    QAudioRecorder recorder;
    QCOMPARE(recorder.audioInputs(), QStringList());
    QCOMPARE(recorder.defaultAudioInput(), QString());
    QCOMPARE(recorder.audioInput(), QString());
    QCOMPARE(recorder.availability(), QMultimedia::ResourceError);
    QVERIFY(!recorder.isAvailable());

    QSignalSpy errors(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));
    QSignalSpy states(&recorder, &QMediaRecorder::stateChanged);
    QVERIFY(errors.isValid());
    QVERIFY(states.isValid());
    QVERIFY(
        recorder.setOutputLocation(QUrl::fromLocalFile(home.filePath(QStringLiteral("a.wav")))));
    recorder.record();

    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<QMediaRecorder::Error>(), QMediaRecorder::ResourceError);
    QCOMPARE(recorder.errorString(), QStringLiteral("No input device available."));
    QCOMPARE(recorder.state(), QMediaRecorder::StoppedState);
    QCOMPARE(recorder.status(), QMediaRecorder::UnavailableStatus);
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("a.wav"))));
}

QTEST_MAIN(tst_AudioInputSelector)

#include "tst_audioinputselector.moc"
