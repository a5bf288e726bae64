// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "faultsupport.h"
#include "inputmonitor.h"
#include "levelmeterwidget.h"
#include "recorderwindow.h"
#include "testsupport.h"
#include "translationloader.h"

#include <QAudioInput>
#include <QAudioRecorder>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTranslator>
#include <QTreeWidget>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

#if AUDIOCAPTURE_TEST_PULSE
#include "pulseserver.h"
#endif

// The recorder example driven through its widgets, as a user would: a take of a second with a
// pause in it from the virtual backend's sine, checked in the file, the meter and the takes
// list; the meter between takes; the name of the next file and of the one being written in
// every format; the sample size; the title; a folder it may not write to; a machine without
// input; inputs that come and go on a real sound server.
class tst_RecorderExample : public QObject
{
    Q_OBJECT

private slots:
    void recordPauseResumeStop();
    void clipIndicator();
    void idleMeter_data();
    void idleMeter();
    void fileNames_data();
    void fileNames();
    void sampleSize_data();
    void sampleSize();
    void title();
    void unwritableFolder();
    void noInputThenChoices();
#ifdef AUDIOCAPTURE_LRELEASE
    void translated();
#endif
#if AUDIOCAPTURE_TEST_PULSE
    void inputsFollowTheServer();
#endif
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

// A window on the given virtual devices, its folder a private home.
struct Fixture
{
    explicit Fixture(const QByteArray &devices)
        : devicesSet((TestSupport::setVirtualDevices(devices), true))
    {
        window.setFolder(home.path());
    }

    TestSupport::ScopedHome home;
    bool devicesSet;
    RecorderWindow window;
    QAudioRecorder *recorder = window.findChild<QAudioRecorder *>();
};

// A take of at least 200 ms, from Record to the take in the list; its file in `path`.
void recordTake(Fixture &f, QString *path)
{
    auto *takes = f.window.findChild<QTreeWidget *>(QStringLiteral("takes"));
    const int before = takes->topLevelItemCount();
    QTest::mouseClick(child<QPushButton>(&f.window, "record"), Qt::LeftButton);
    QTRY_COMPARE(f.recorder->status(), QMediaRecorder::RecordingStatus);
    *path = f.recorder->actualLocation().toLocalFile();
    QTRY_VERIFY(f.recorder->duration() >= 200);
    press(&f.window, Qt::Key_Escape);
    QTRY_COMPARE(takes->topLevelItemCount(), before + 1);
}

} // namespace

void tst_RecorderExample::recordPauseResumeStop()
{
    Fixture f(sineDevices);
    RecorderWindow &window = f.window;
    showWindow(&window);
    QAudioRecorder *recorder = f.recorder;
    QVERIFY(recorder);
    auto *record = child<QPushButton>(&window, "record");
    auto *pause = child<QPushButton>(&window, "pause");
    auto *stop = child<QPushButton>(&window, "stop");
    auto *meter = child<LevelMeterWidget>(&window, "meter");
    auto *takes = child<QTreeWidget>(&window, "takes");
    QCOMPARE(child<QLabel>(&window, "nextFile")->text(), QStringLiteral("clip_0001.wav"));

    choose(child<QComboBox>(&window, "sampleRate"), 16000);
    choose(child<QComboBox>(&window, "channels"), 1);
    QCOMPARE(child<QComboBox>(&window, "sampleSize")->currentData().toInt(), 16);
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
    QTest::qWait(450); // between two duration reports, which come once a second
    press(&window, Qt::Key_Escape);
    QTRY_COMPARE(recorder->state(), QMediaRecorder::StoppedState);
    QVERIFY(record->isEnabled());
    QVERIFY(!stop->isEnabled());
    QTRY_COMPARE(QApplication::focusWidget(), record);

    // The file: 16 kHz mono 16-bit WAV, as long as the recorder said.
    const QString path = f.home.filePath(QStringLiteral("clip_0001.wav"));
    const QByteArray wav = TestSupport::readFile(path);
    QVERIFY(wav.size() > 44);
    QCOMPARE(wav.left(4), QByteArray("RIFF"));
    QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 22), quint16(1));
    QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), quint32(16000));
    QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 34), quint16(16));
    const quint32 dataBytes = qFromLittleEndian<quint32>(wav.constData() + 40);
    QCOMPARE(qint64(dataBytes), qint64(wav.size() - 44));
    const qint64 fileMs = qint64(dataBytes) / 2 * 1000 / 16000;
    // Stop writes out what the device had delivered since the last report too.
    QVERIFY2(
        fileMs > recorded && fileMs - recorded < 1000,
        qPrintable(QStringLiteral("%1 ms in the file, %2 ms recorded").arg(fileMs).arg(recorded)));

    // The take in the list, and the next name.
    QCOMPARE(takes->topLevelItemCount(), 1);
    const QTreeWidgetItem *take = takes->topLevelItem(0);
    QCOMPARE(take->text(0), QStringLiteral("clip_0001.wav"));
    QCOMPARE(take->text(2), QLocale().formattedDataSize(wav.size()));
    // Its length is the file's, not the last report's (the last blocks' probes may come after).
    const auto listedMs = [take] {
        const QStringList parts = take->text(1).split(QRegularExpression(QStringLiteral("[:.]")));
        return parts.size() == 3
            ? parts[0].toInt() * 60000 + parts[1].toInt() * 1000 + parts[2].toInt() * 100
            : -1;
    };
    QTRY_VERIFY2(
        qAbs(listedMs() - fileMs) < 100,
        qPrintable(QStringLiteral("%1 listed, %2 ms in the file").arg(take->text(1)).arg(fileMs)));
    QCOMPARE(child<QLabel>(&window, "nextFile")->text(), QStringLiteral("clip_0002.wav"));
    QCOMPARE(child<QLabel>(&window, "location")->text(),
             QStringLiteral("Saved ~/clip_0001.wav")); // the home directory as "~"
    QCOMPARE(take->data(0, Qt::UserRole).toString(), path);
}

void tst_RecorderExample::clipIndicator()
{
    // An unsigned 8-bit ramp reaches both ends of the range (0x00 and 0xff) every 256 samples.
    Fixture f(R"([{"name": "Ramp", "source": "ramp", "pacing": "fast",
        "channelCounts": [1], "sampleSizes": [8], "sampleTypes": ["unsigned"],
        "preferred": {"sampleSize": 8, "sampleType": "unsigned", "channelCount": 1}}])");
    RecorderWindow &window = f.window;
    showWindow(&window);
    QAudioRecorder *recorder = f.recorder;
    auto *meter = child<LevelMeterWidget>(&window, "meter");
    QCOMPARE(child<QComboBox>(&window, "sampleSize")->currentText(), QStringLiteral("8-bit"));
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

void tst_RecorderExample::idleMeter_data()
{
    QTest::addColumn<int>("channels");
    QTest::newRow("mono") << 1;
    QTest::newRow("stereo") << 2;
}

void tst_RecorderExample::idleMeter()
{
    // Between takes the meter shows the chosen input, with a row per channel chosen; the
    // monitor behind it is closed while the window is hidden and during a take.
    QFETCH(int, channels);
    Fixture f(sineDevices);
    RecorderWindow &window = f.window;
    showWindow(&window);
    auto *meter = child<LevelMeterWidget>(&window, "meter");
    auto *monitor = window.findChild<InputMonitor *>();
    QVERIFY(monitor);
    const auto monitorChannels = [monitor] {
        auto *input = monitor->findChild<QAudioInput *>();
        return input ? input->format().channelCount() : 0;
    };
    choose(child<QComboBox>(&window, "channels"), channels);
    QCOMPARE(meter->channelCount(), channels); // at once, before any audio came
    QVERIFY(monitor->isActive());
    QCOMPARE(monitorChannels(), channels);
    QTRY_VERIFY(std::fabs(meter->peakDb(channels - 1) + 6.02) < 0.5);
    QCOMPARE(meter->channelCount(), channels);

    window.hide();
    QVERIFY(!monitor->isActive());
    showWindow(&window);
    QVERIFY(monitor->isActive());

    auto *recorder = window.findChild<QAudioRecorder *>();
    QTest::mouseClick(child<QPushButton>(&window, "record"), Qt::LeftButton);
    QVERIFY(!monitor->isActive());
    QTRY_COMPARE(recorder->status(), QMediaRecorder::RecordingStatus);
    QTRY_VERIFY(meter->peakDb(channels - 1) > -7.0);
    QCOMPARE(meter->channelCount(), channels);
    press(&window, Qt::Key_Escape);
    QTRY_COMPARE(child<QTreeWidget>(&window, "takes")->topLevelItemCount(), 1);
    QTRY_VERIFY(monitor->isActive());
    QCOMPARE(monitorChannels(), channels);
}

void tst_RecorderExample::fileNames_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("magic"); // in the file's first 64 bytes; empty: not checked
    QTest::newRow("wav") << "audio/x-wav"
                         << ""
                         << "wav" << QByteArray("WAVEfmt ");
    QTest::newRow("raw") << "audio/x-raw"
                         << ""
                         << "raw" << QByteArray();
    QTest::newRow("flac") << "audio/x-flac"
                          << ""
                          << "flac" << QByteArray("fLaC");
    QTest::newRow("ogg opus") << "audio/ogg"
                              << "audio/x-opus"
                              << "opus" << QByteArray("OpusHead");
    QTest::newRow("ogg vorbis") << "audio/ogg"
                                << "audio/x-vorbis"
                                << "ogg" << QByteArray("\x01vorbis");
    QTest::newRow("mp3") << "audio/mpeg"
                         << ""
                         << "mp3" << QByteArray();
}

void tst_RecorderExample::fileNames()
{
    // "Next file" names the file the next take makes, and during a take the one being written.
    QFETCH(QString, container);
    QFETCH(QString, codec);
    QFETCH(QString, suffix);
    QFETCH(QByteArray, magic);
    Fixture f(sineDevices);
    RecorderWindow &window = f.window;
    showWindow(&window);
    QAudioRecorder *recorder = f.recorder;
    auto *nextFile = child<QLabel>(&window, "nextFile");
    choose(child<QComboBox>(&window, "container"), container);
    // The codec is a choice in Ogg only; the sample size in the uncompressed containers only,
    // where a bit rate or quality says nothing.
    auto *codecBox = child<QComboBox>(&window, "codec");
    QCOMPARE(codecBox->isVisible(), container == QLatin1String("audio/ogg"));
    if (!codec.isEmpty())
        choose(codecBox, codec);
    const bool pcm = suffix == QLatin1String("wav") || suffix == QLatin1String("raw");
    QCOMPARE(child<QComboBox>(&window, "sampleSize")->isVisible(), pcm);
    QCOMPARE(child<QComboBox>(&window, "bitRate")->isVisible(), !pcm);
    QCOMPARE(child<QComboBox>(&window, "quality")->isVisible(), !pcm);
    const QString first = QStringLiteral("clip_0001.") + suffix;
    QCOMPARE(nextFile->text(), first);

    QTest::mouseClick(child<QPushButton>(&window, "record"), Qt::LeftButton);
    QTRY_COMPARE(recorder->status(), QMediaRecorder::RecordingStatus);
    const QString written = recorder->actualLocation().toLocalFile();
    QCOMPARE(QFileInfo(written).fileName(), first);
    QCOMPARE(nextFile->text(), first);
    QTRY_VERIFY(recorder->duration() >= 200);
    press(&window, Qt::Key_Escape);
    QTRY_COMPARE(child<QTreeWidget>(&window, "takes")->topLevelItemCount(), 1);
    QCOMPARE(nextFile->text(), QStringLiteral("clip_0002.") + suffix);
    const QByteArray head = TestSupport::readFile(written).left(64);
    QVERIFY2(magic.isEmpty() || head.contains(magic), head.toHex().constData());
}

void tst_RecorderExample::sampleSize_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("8-bit") << 8;
    QTest::newRow("16-bit") << 16;
    QTest::newRow("24-bit") << 24;
    QTest::newRow("32-bit") << 32;
}

void tst_RecorderExample::sampleSize()
{
    // The sizes the device has, offered as such; the take's WAV holds the one chosen.
    QFETCH(int, size);
    Fixture f(R"([{"name": "Sine", "source": "sine", "sampleRates": [16000],
        "channelCounts": [1], "sampleSizes": [8, 16, 24, 32], "sampleTypes": ["signed", "unsigned"]}])");
    RecorderWindow &window = f.window;
    showWindow(&window);
    auto *sizes = child<QComboBox>(&window, "sampleSize");
    QCOMPARE(sizes->count(), 4);
    choose(sizes, size);
    QCOMPARE(sizes->currentText(), QStringLiteral("%1-bit").arg(size));
    QString path;
    recordTake(f, &path);
    if (QTest::currentTestFailed())
        return;
    const QByteArray wav = TestSupport::readFile(path);
    QVERIFY(wav.size() > 44);
    QCOMPARE(int(qFromLittleEndian<quint16>(wav.constData() + 34)), size);
}

void tst_RecorderExample::title()
{
    // The title field names the take in its tags; emptied, the next take has none.
    Fixture f(sineDevices);
    RecorderWindow &window = f.window;
    showWindow(&window);
    choose(child<QComboBox>(&window, "container"), QStringLiteral("audio/x-flac"));
    auto *title = child<QLineEdit>(&window, "title");
    const QList<QPair<QString, QByteArray>> rows { { QStringLiteral("Interview"),
                                                     QByteArray("TITLE=Interview\n") },
                                                   { QString(), QByteArray() } };
    for (const auto &row : rows) {
        title->setText(row.first);
        QString path;
        recordTake(f, &path);
        if (QTest::currentTestFailed())
            return;
        QProcess metaflac;
        metaflac.start(QStringLiteral("metaflac"), { QStringLiteral("--export-tags-to=-"), path });
        QVERIFY(metaflac.waitForFinished(10000));
        QCOMPARE(metaflac.exitCode(), 0);
        QCOMPARE(metaflac.readAllStandardOutput(), row.second);
    }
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

void tst_RecorderExample::noInputThenChoices()
{
    TestSupport::ScopedHome home;
    TestSupport::setVirtualDevices("[]");
    {
        RecorderWindow window;
        showWindow(&window);
        QVERIFY(child<QLabel>(&window, "noInput")->isVisible());
        QVERIFY(!child<QComboBox>(&window, "input")->isVisible());
        QVERIFY(!child<QPushButton>(&window, "record")->isEnabled());
        QVERIFY(!window.findChild<InputMonitor *>()->isActive());
        press(&window, Qt::Key_Space); // nothing to record from: nothing happens
        QCOMPARE(window.findChild<QAudioRecorder *>()->state(), QMediaRecorder::StoppedState);
    }

    TestSupport::setVirtualDevices(R"([{"name": "Line"}, {"name": "Mic", "default": true}])");
    RecorderWindow window;
    showWindow(&window);
    auto *input = child<QComboBox>(&window, "input");
    QVERIFY(!child<QLabel>(&window, "noInput")->isVisible());
    QVERIFY(input->isVisible());
    QCOMPARE(input->count(), 2);
    QCOMPARE(input->currentData().toString(), QStringLiteral("Mic")); // the default, preselected
    QCOMPARE(input->currentText(), QStringLiteral("Mic (default)"));
    QVERIFY(child<QPushButton>(&window, "record")->isEnabled());
    // Every container the service offers, and every codec it has for Ogg.
    auto *recorder = window.findChild<QAudioRecorder *>();
    const auto offered = [](QComboBox *box) {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list << box->itemData(i).toString();
        return list;
    };
    auto *containers = child<QComboBox>(&window, "container");
    QCOMPARE(offered(containers), recorder->supportedContainers());
    QCOMPARE(containers->currentData().toString(), QStringLiteral("audio/x-wav"));
    QStringList oggCodecs;
    for (const QString &codec :
         { QStringLiteral("audio/x-opus"), QStringLiteral("audio/x-vorbis") })
        if (recorder->supportedAudioCodecs().contains(codec))
            oggCodecs << codec;
    QCOMPARE(offered(child<QComboBox>(&window, "codec")), oggCodecs);

    // Space on a control that has a use for it is that control's: no take starts.
    choose(containers, QStringLiteral("audio/x-flac"));
    auto *qualityMode = child<QRadioButton>(&window, "qualityMode");
    qualityMode->setFocus();
    press(&window, Qt::Key_Space);
    QVERIFY(qualityMode->isChecked());
    QVERIFY(child<QComboBox>(&window, "quality")->isEnabled());
    QVERIFY(!child<QComboBox>(&window, "bitRate")->isEnabled());
    QCOMPARE(recorder->state(), QMediaRecorder::StoppedState);
}

#ifdef AUDIOCAPTURE_LRELEASE
void tst_RecorderExample::translated()
{
    // A translator's file, compiled as the build compiles one, and nothing else: the window's
    // own texts and the plugin's (the container's description) come in the user's language.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ts = dir.filePath(QStringLiteral("qtaudiocapture_de.ts"));
    QFile file(ts);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS><TS version="2.1" language="de">
<context><name>RecorderWindow</name>
<message><source>&amp;Record</source><translation>&amp;Aufnehmen</translation></message>
</context>
<context><name>AudioContainerControl</name>
<message><source>WAV file format</source><translation>WAV-Dateiformat</translation></message>
</context></TS>
)");
    file.close();
    QCOMPARE(
        QProcess::execute(QStringLiteral(AUDIOCAPTURE_LRELEASE), { QStringLiteral("-silent"), ts }),
        0);
    TestSupport::ScopedHome home;
    TestSupport::setVirtualDevices(sineDevices);
    qputenv("QTAUDIOCAPTURE_TRANSLATIONS", QFile::encodeName(dir.path()));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TranslationLoader::install(qApp);
    const auto restore = qScopeGuard([] {
        qDeleteAll(qApp->findChildren<QTranslator *>());
        QLocale::setDefault(QLocale::c());
        qunsetenv("QTAUDIOCAPTURE_TRANSLATIONS");
    });
    RecorderWindow window;
    QCOMPARE(child<QPushButton>(&window, "record")->text(), QStringLiteral("&Aufnehmen"));
    QCOMPARE(child<QComboBox>(&window, "container")->currentText(),
             QStringLiteral("WAV-Dateiformat"));
    QCOMPARE(child<QPushButton>(&window, "stop")->text(), QStringLiteral("S&top")); // untranslated
}
#endif

#if AUDIOCAPTURE_TEST_PULSE
void tst_RecorderExample::inputsFollowTheServer()
{
    // A device plugged in appears in the list, one unplugged goes; a choice still there stays,
    // one that went gives way to the default.
    if (!PulseServer::missing(PulseServer::Kind::PulseAudio).isEmpty())
        QSKIP(qPrintable(PulseServer::missing(PulseServer::Kind::PulseAudio)));
    TestSupport::ScopedHome home;
    TestSupport::setVirtualDevices("[]");
    PulseServer server;
    QString why;
    QVERIFY2(server.start(&why), qPrintable(why));
    server.use();
    RecorderWindow window;
    window.setFolder(home.path());
    showWindow(&window);
    auto *recorder = window.findChild<QAudioRecorder *>();
    auto *input = child<QComboBox>(&window, "input");
    const QString null = QStringLiteral("Monitor of Null");
    QVERIFY(input->findData(null) >= 0);
    choose(input, null);
    const int listed = input->count();

    QSignalSpy changes(recorder, &QAudioRecorder::availableAudioInputsChanged);
    const int module = server.loadNullSink(QStringLiteral("usb"), QStringLiteral("s16le"), 48000, 1,
                                           QStringLiteral("USB"));
    QVERIFY(module >= 0);
    const QString usb = QStringLiteral("Monitor of USB");
    QTRY_VERIFY_WITH_TIMEOUT(input->findData(usb) >= 0, 5000);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(input->count(), listed + 1);
    QCOMPARE(input->currentData().toString(), null);

    choose(input, usb);
    QVERIFY(server.unloadModule(module));
    QTRY_VERIFY_WITH_TIMEOUT(input->findData(usb) < 0, 5000);
    QCOMPARE(changes.count(), 2);
    QCOMPARE(input->count(), listed);
    QCOMPARE(input->currentData().toString(), recorder->defaultAudioInput());
    QVERIFY(child<QPushButton>(&window, "record")->isEnabled());
}
#endif

QTEST_MAIN(tst_RecorderExample)
#include "tst_recorderexample.moc"
