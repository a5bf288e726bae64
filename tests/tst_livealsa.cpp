// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "alsatestsupport.h"
#include "testsupport.h"

#include <QAudioRecorder>
#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// A recorder that follows ALSA's configuration while it exists: a PCM added to it is listed,
// one taken out goes, and a chosen one that goes gives way to the default. The tests' own
// ALSA configuration (tests/alsatestsupport.h) replaces the machine's; the virtual backend
// describes no devices here.
class tst_LiveAlsa : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pcmComesAndGoes_data();
    void pcmComesAndGoes();
    void handlerCallsBack_data();
    void handlerCallsBack();

private:
    bool rewrite(const QByteArray &text);

    std::unique_ptr<AlsaTestSupport::Devices> devices;
    QByteArray original;
    int version = 0;
};

namespace {

const QString added = QStringLiteral("Added later");
const QByteArray addedPcm
    = "pcm.later { type plug; slave.pcm \"ramp\"; hint { description \"Added later\" } }\n";

} // namespace

void tst_LiveAlsa::initTestCase()
{
    TestSupport::setVirtualDevices("[]");
    devices = std::make_unique<AlsaTestSupport::Devices>();
    original = TestSupport::readFile(devices->path() + QStringLiteral("/asoundrc"));
    QVERIFY(!original.isEmpty());
}

void tst_LiveAlsa::cleanupTestCase()
{
    devices.reset();
}

// ALSA sees a file change by its modification time, to the second: each version of the file
// gets a time of its own, ahead of the last.
bool tst_LiveAlsa::rewrite(const QByteArray &text)
{
    QFile config(devices->path() + QStringLiteral("/asoundrc"));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    config.write(text);
    config.flush();
    return config.setFileTime(QDateTime::currentDateTime().addSecs(++version),
                              QFileDevice::FileModificationTime);
}

void tst_LiveAlsa::pcmComesAndGoes_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::newRow("default kept") << false;
    QTest::newRow("added PCM chosen") << true;
}

void tst_LiveAlsa::pcmComesAndGoes()
{
    QFETCH(bool, chosen);
    QAudioRecorder recorder;
    const QStringList before = recorder.audioInputs();
    QVERIFY2(before.contains(QStringLiteral("ALSA ramp")), qPrintable(before.join(u',')));
    QVERIFY(!before.contains(added));
    const QString defaultInput = recorder.defaultAudioInput();
    QSignalSpy inputs(&recorder, &QAudioRecorder::availableAudioInputsChanged);
    QSignalSpy selected(&recorder, &QAudioRecorder::audioInputChanged);

    const auto restore = qScopeGuard([&] { rewrite(original); });
    QVERIFY(rewrite(original + addedPcm));
    QTRY_VERIFY2(recorder.audioInputs().contains(added),
                 qPrintable(recorder.audioInputs().join(u',')));
    QCOMPARE(inputs.count(), 1);
    QCOMPARE(recorder.audioInputs().size(), before.size() + 1);
    QCOMPARE(recorder.audioInput(), defaultInput);
    QCOMPARE(selected.count(), 0);
    if (chosen) {
        recorder.setAudioInput(added);
        QCOMPARE(selected.count(), 1);
    }

    QVERIFY(rewrite(original));
    QTRY_COMPARE(recorder.audioInputs(), before);
    QCOMPARE(inputs.count(), 2);
    QCOMPARE(recorder.audioInput(), defaultInput);
    QCOMPARE(selected.count(), chosen ? 2 : 0);
    if (chosen)
        QCOMPARE(selected.last().at(0).toString(), defaultInput);
}

void tst_LiveAlsa::handlerCallsBack_data()
{
    QTest::addColumn<bool>("deletes");
    QTest::newRow("handler chooses another input") << false;
    QTest::newRow("handler deletes the recorder") << true;
}

// The chosen PCM goes, and a handler of availableAudioInputsChanged acts at once: its choice
// is the last word, and a recorder it deletes is not touched again.
void tst_LiveAlsa::handlerCallsBack()
{
    QFETCH(bool, deletes);
    const QString ramp = QStringLiteral("ALSA ramp");
    QPointer<QAudioRecorder> recorder = new QAudioRecorder;
    const auto cleanup = qScopeGuard([&] { delete recorder; });
    const auto restore = qScopeGuard([&] { rewrite(original); });
    QVERIFY(rewrite(original + addedPcm));
    QTRY_VERIFY(recorder->audioInputs().contains(added));
    recorder->setAudioInput(added);
    QSignalSpy selected(recorder, &QAudioRecorder::audioInputChanged);
    int calls = 0;
    connect(recorder, &QAudioRecorder::availableAudioInputsChanged, recorder, [&] {
        ++calls;
        if (deletes)
            delete recorder;
        else
            recorder->setAudioInput(ramp);
    });

    QVERIFY(rewrite(original));
    QTRY_COMPARE(calls, 1);
    if (deletes) {
        QVERIFY(recorder.isNull());
        return;
    }
    QCOMPARE(recorder->audioInput(), ramp);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), ramp);
    QTest::qWait(50);
    QCOMPARE(recorder->audioInput(), ramp);
    QCOMPARE(calls, 1);
}

QTEST_GUILESS_MAIN(tst_LiveAlsa)

#include "tst_livealsa.moc"
