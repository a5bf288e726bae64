// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// The plugin as the framework's media-service loader sees it: the built library is loaded with
// QPluginLoader, its instance is used only through the factory interface, and services and
// controls only through the framework's own classes and identifiers. The plugin carries its own
// copy of the core classes, so objects from it are told apart by class name, never by a cast to
// this executable's copies.

#include "testsupport.h"

#include <QAudioBuffer>
#include <QAudioEncoderSettingsControl>
#include <QAudioInputSelectorControl>
#include <QFileInfo>
#include <QMediaAudioProbeControl>
#include <QMediaAvailabilityControl>
#include <QMediaContainerControl>
#include <QMediaRecorderControl>
#include <QMediaService>
#include <QMediaServiceProviderPlugin>
#include <QMetaDataWriterControl>
#include <QPluginLoader>
#include <QPointer>
#include <QtTest>

namespace {

// Absolute, since QPluginLoader looks a relative name up in the library paths.
QString pluginPath()
{
    // With the variable unset the path starts at /plugins, so the load in initTestCase fails and
    // reports the loader's error. A relative build directory is resolved against the current
    // directory.
    return QFileInfo(QFile::decodeName(qgetenv("AUDIOCAPTURE_BUILD_DIR"))
                     + QStringLiteral("/plugins/mediaservice/libaudiocapture.so"))
        .absoluteFilePath();
}

} // namespace

// The loaded plugin object is shared by the whole run, while a test that needs a service creates
// its own and hands it back through the factory. QtTest runs no test function when initTestCase
// fails, so the others use both pointers without checking them.
class tst_Plugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void singleInstance();
    // QtTest calls a slot ending in _data before the test of the same name and runs that test once
    // per row.
    void create_data();
    void create();
    void requestControl_data();
    void requestControl();
    void releaseControlKeepsControl_data();
    void releaseControlKeepsControl();
    void releaseControlDeletesProbe();
    void releasedControlsStillRecord();
    void releaseDeletesService();
    void metaObjects_data();
    void metaObjects();

private:
    // The caller owns the result and ends it with factory->release, which deletes the controls
    // under it too. Pointers to controls must not be used after that.
    QMediaService *createService();

    // The plugin's root object belongs to the loaded library, so no test deletes it.
    QObject *instance = nullptr;
    // The same object as instance, seen through the factory interface; it stays valid as long as
    // the library is loaded.
    QMediaServiceProviderFactoryInterface *factory = nullptr;
};

void tst_Plugin::initTestCase()
{
    // QSignalSpy keeps signal arguments as variants, which needs the type registered before
    // releasedControlsStillRecord reads a QAudioBuffer back from its spy.
    qRegisterMetaType<QAudioBuffer>();
    // The loader may go out of scope here: its destructor does not unload the library, only an
    // explicit unload() would, so instance outlives this function.
    QPluginLoader loader(pluginPath());
    instance = loader.instance();
    QVERIFY2(instance, qPrintable(loader.errorString()));
    // For an interface the cast goes by the identifier string declared with it, so it works across
    // the library boundary. Null means that the plugin does not declare this interface.
    factory = qobject_cast<QMediaServiceProviderFactoryInterface *>(instance);
    QVERIFY(factory);
}

QMediaService *tst_Plugin::createService()
{
    return factory->create(QStringLiteral(Q_MEDIASERVICE_AUDIOSOURCE));
}

void tst_Plugin::singleInstance()
{
    // Every loader of the same file shares the one plugin object.
    QCOMPARE(QPluginLoader(pluginPath()).instance(), instance);
    // A parent would delete the shared object along with itself, while later tests still use it.
    QCOMPARE(instance->parent(), nullptr);
}

// The key has to match exactly: another case, a trailing space or the key of another service gives
// a null service, not a fallback.
void tst_Plugin::create_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("expectService");

    QTest::newRow("audio source") << QStringLiteral(Q_MEDIASERVICE_AUDIOSOURCE) << true;
    QTest::newRow("differently cased")
        << QStringLiteral(Q_MEDIASERVICE_AUDIOSOURCE).toUpper() << false;
    QTest::newRow("trailing space") << QStringLiteral(Q_MEDIASERVICE_AUDIOSOURCE " ") << false;
    QTest::newRow("camera") << QStringLiteral(Q_MEDIASERVICE_CAMERA) << false;
    QTest::newRow("player") << QStringLiteral(Q_MEDIASERVICE_MEDIAPLAYER) << false;
    QTest::newRow("plugin key") << QStringLiteral("audiocapture") << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_Plugin::create()
{
    QFETCH(QString, key);
    QFETCH(bool, expectService);

    QMediaService *service = factory->create(key);
    QCOMPARE(service != nullptr, expectService);
    // The rows that expect no service are done here; what follows dereferences the pointer.
    if (!service)
        return;
    QCOMPARE(service->metaObject()->className(), "AudioCaptureService");
    QCOMPARE(service->parent(), nullptr);

    // Each call makes an independent service.
    QMediaService *second = factory->create(key);
    QVERIFY(second);
    QVERIFY(second != service);
    // Different recorder controls show that the two services do not hand out one common set of
    // controls behind separate service objects.
    QVERIFY(second->requestControl(QMediaRecorderControl_iid)
            != service->requestControl(QMediaRecorderControl_iid));
    factory->release(second);
    factory->release(service);
}

// An empty className marks an identifier that must be refused. For the others, shared tells
// whether repeated requests return one object, as for the recorder, or a new one each time, as for
// the probe.
void tst_Plugin::requestControl_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QByteArray>("interface");
    QTest::addColumn<bool>("shared");

    QTest::newRow("recorder") << QByteArray(QMediaRecorderControl_iid)
                              << QByteArray("AudioMediaRecorderControl")
                              << QByteArray("QMediaRecorderControl") << true;
    QTest::newRow("encoder") << QByteArray(QAudioEncoderSettingsControl_iid)
                             << QByteArray("AudioEncoderControl")
                             << QByteArray("QAudioEncoderSettingsControl") << true;
    QTest::newRow("input selector")
        << QByteArray(QAudioInputSelectorControl_iid) << QByteArray("AudioInputSelector")
        << QByteArray("QAudioInputSelectorControl") << true;
    QTest::newRow("container") << QByteArray(QMediaContainerControl_iid)
                               << QByteArray("AudioContainerControl")
                               << QByteArray("QMediaContainerControl") << true;
    QTest::newRow("availability") << QByteArray(QMediaAvailabilityControl_iid)
                                  << QByteArray("AudioAvailabilityControl")
                                  << QByteArray("QMediaAvailabilityControl") << true;
    QTest::newRow("metadata writer")
        << QByteArray(QMetaDataWriterControl_iid) << QByteArray("AudioMetaDataWriterControl")
        << QByteArray("QMetaDataWriterControl") << true;
    QTest::newRow("probe") << QByteArray(QMediaAudioProbeControl_iid)
                           << QByteArray("AudioCaptureProbeControl")
                           << QByteArray("QMediaAudioProbeControl") << false;

    QTest::newRow("differently cased recorder")
        << QByteArray(QMediaRecorderControl_iid).toUpper() << QByteArray() << QByteArray() << false;
    // Neither a missing version nor a different one may pass, so a match on the name before the
    // slash is not enough.
    QTest::newRow("recorder without version")
        << QByteArray("org.qt-project.qt.mediarecordercontrol") << QByteArray() << QByteArray()
        << false;
    QTest::newRow("other version") << QByteArray("org.qt-project.qt.mediarecordercontrol/5.1")
                                   << QByteArray() << QByteArray() << false;
    QTest::newRow("video probe") << QByteArray("org.qt-project.qt.mediavideoprobecontrol/5.0")
                                 << QByteArray() << QByteArray() << false;
    QTest::newRow("empty") << QByteArray("") << QByteArray() << QByteArray() << false;
    // Differs from the row above: a null QByteArray becomes a null pointer in the test, an empty
    // one a pointer to an empty string.
    QTest::newRow("null") << QByteArray() << QByteArray() << QByteArray() << false;
}

void tst_Plugin::requestControl()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, className);
    QFETCH(QByteArray, interface);
    QFETCH(bool, shared);

    QMediaService *service = createService();
    QVERIFY(service);
    // constData() of a null QByteArray still points to an empty string, so the null pointer has to
    // be chosen explicitly.
    const char *iid = name.isNull() ? nullptr : name.constData();

    // Both requests are made before anything is released, so equal or different pointers really
    // tell sharing from separate objects.
    QMediaControl *first = service->requestControl(iid);
    QMediaControl *second = service->requestControl(iid);
    if (className.isEmpty()) {
        QCOMPARE(first, nullptr);
        QCOMPARE(second, nullptr);
        factory->release(service);
        return;
    }

    QVERIFY(first);
    QVERIFY(second);
    QCOMPARE(QByteArray(first->metaObject()->className()), className);
    // The framework casts what it gets to the control class the identifier names.
    QVERIFY(first->inherits(interface.constData()));
    if (shared) {
        QCOMPARE(second, first);
        // Shared controls hang below the session and the session below the service, so deleting
        // the service takes them along. Probe controls are direct children of the service.
        QVERIFY(first->parent());
        QCOMPARE(first->parent()->metaObject()->className(), "AudioCaptureSession");
        QCOMPARE(first->parent()->parent(), service);
    } else {
        QVERIFY(second != first);
        QCOMPARE(first->parent(), service);
        QCOMPARE(second->parent(), service);
    }
    factory->release(service);
}

// The identifiers that requestControl_data marks as shared. The probe is left out because
// releasing it deletes it, which releaseControlDeletesProbe covers.
void tst_Plugin::releaseControlKeepsControl_data()
{
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("recorder") << QByteArray(QMediaRecorderControl_iid);
    QTest::newRow("encoder") << QByteArray(QAudioEncoderSettingsControl_iid);
    QTest::newRow("input selector") << QByteArray(QAudioInputSelectorControl_iid);
    QTest::newRow("container") << QByteArray(QMediaContainerControl_iid);
    QTest::newRow("availability") << QByteArray(QMediaAvailabilityControl_iid);
    QTest::newRow("metadata writer") << QByteArray(QMetaDataWriterControl_iid);
}

void tst_Plugin::releaseControlKeepsControl()
{
    QFETCH(QByteArray, name);

    QMediaService *service = createService();
    QVERIFY(service);
    // The QPointer turns null if the control is deleted, where a raw pointer would dangle and the
    // check below would prove nothing.
    QPointer<QMediaControl> control = service->requestControl(name.constData());
    QVERIFY(control);
    const QObject *parent = control->parent();

    service->releaseControl(control);
    // Releasing null has to be harmless.
    service->releaseControl(nullptr);
    // No event loop runs inside a test function, so a deleteLater() would still be pending.
    // Delivering deferred deletes now makes a wrongly scheduled deletion show in the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(control);
    QCOMPARE(control->parent(), parent);
    QCOMPARE(service->requestControl(name.constData()), control.data());
    factory->release(service);
}

void tst_Plugin::releaseControlDeletesProbe()
{
    // A probe control is made per request, and its release ends it: deleted from the event
    // loop (the release may come from its own receivers), a fresh one made by the next request.
    QMediaService *service = createService();
    QVERIFY(service);
    QPointer<QMediaControl> control = service->requestControl(QMediaAudioProbeControl_iid);
    QVERIFY(control);
    QCOMPARE(control->parent(), service);
    service->releaseControl(control);
    // Still alive right after the release: the deletion is only scheduled, and the next line
    // carries it out.
    QVERIFY(control);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!control);
    // A probe control that is never released must still go with its service, as its child.
    QPointer<QMediaControl> unreleased = service->requestControl(QMediaAudioProbeControl_iid);
    QVERIFY(unreleased);
    factory->release(service);
    QVERIFY(!unreleased);
}

void tst_Plugin::releasedControlsStillRecord()
{
    // A released recorder control must still drive the session, and a probe control requested
    // beside it is fed.
    TestSupport::ScopedHome home;
    // The 7 matches the one given to rampOffset below, so the recorded bytes can be checked
    // against this device's ramp.
    TestSupport::setVirtualDevices('[' + TestSupport::rampDevice(QStringLiteral("ramp"), 7) + ']');

    QMediaService *service = createService();
    QVERIFY(service);
    auto *recorder
        = qobject_cast<QMediaRecorderControl *>(service->requestControl(QMediaRecorderControl_iid));
    auto *probe = qobject_cast<QMediaAudioProbeControl *>(
        service->requestControl(QMediaAudioProbeControl_iid));
    QVERIFY(recorder);
    QVERIFY(probe);
    // Released before the recording starts, and used on purpose afterwards: the release must leave
    // this shared control working.
    service->releaseControl(recorder);

    // Both spies exist before the first setState, so neither the first buffer nor the first state
    // change is missed.
    QSignalSpy buffers(probe, &QMediaAudioProbeControl::audioBufferProbed);
    QSignalSpy states(recorder, &QMediaRecorderControl::stateChanged);
    QVERIFY(buffers.isValid());
    QVERIFY(states.isValid());

    const QString path = home.filePath(QStringLiteral("take.wav"));
    QVERIFY(recorder->setOutputLocation(QUrl::fromLocalFile(path)));
    recorder->setState(QMediaRecorder::RecordingState);
    QCOMPARE(recorder->state(), QMediaRecorder::RecordingState);
    // Spins the event loop until a buffer arrives, for at most five seconds; a plain check would
    // not let queued events through.
    QTRY_VERIFY_WITH_TIMEOUT(buffers.count() > 0, 5000);
    recorder->setState(QMediaRecorder::StoppedState);
    QCOMPARE(recorder->state(), QMediaRecorder::StoppedState);
    // One change to recording and one to stopped; a repeated or intermediate signal would raise
    // the count. In the lines below the first index picks the emission, the second its argument.
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.at(0).at(0).value<QMediaRecorder::State>(), QMediaRecorder::RecordingState);
    QCOMPARE(states.at(1).at(0).value<QMediaRecorder::State>(), QMediaRecorder::StoppedState);

    const QAudioBuffer buffer = buffers.at(0).at(0).value<QAudioBuffer>();
    QVERIFY(buffer.byteCount() > 0);
    const QByteArray probed(buffer.constData<char>(), buffer.byteCount());
    // Expecting 0 here and for the file below means that the probe and the file both start at the
    // beginning of the ramp.
    QCOMPARE(TestSupport::rampOffset(probed, 7), 0);

    // The service goes first, so the file is read as the finished recording leaves it.
    factory->release(service);
    const QByteArray file = TestSupport::readFile(path);
    // A plain PCM WAV header takes 44 bytes: 12 for RIFF, 24 for the format chunk and 8 for the
    // data chunk's header. More than that means there is sound to compare.
    QVERIFY(file.size() > 44);
    QCOMPARE(TestSupport::rampOffset(file.mid(44), 7), 0);
}

void tst_Plugin::releaseDeletesService()
{
    QPointer<QMediaService> service = createService();
    QVERIFY(service);
    QPointer<QMediaControl> recorder = service->requestControl(QMediaRecorderControl_iid);
    QPointer<QMediaControl> probe = service->requestControl(QMediaAudioProbeControl_iid);
    QVERIFY(recorder);
    QVERIFY(probe);

    // Deleted at once, not later: the framework may unload the library right after.
    factory->release(service);
    // No deferred deletes are delivered before these checks, so a release that used deleteLater()
    // would fail here. The controls go as descendants of the service.
    QVERIFY(!service);
    QVERIFY(!recorder);
    QVERIFY(!probe);

    factory->release(nullptr);
}

// An empty object stands for the plugin itself and "service" for the service; anything else is the
// identifier of a control to request.
void tst_Plugin::metaObjects_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QByteArray>("className");

    QTest::newRow("plugin") << QByteArray() << QByteArray("AudioCaptureServicePlugin");
    QTest::newRow("service") << QByteArray("service") << QByteArray("AudioCaptureService");
    QTest::newRow("recorder control")
        << QByteArray(QMediaRecorderControl_iid) << QByteArray("AudioMediaRecorderControl");
}

void tst_Plugin::metaObjects()
{
    // These classes only implement the framework's interfaces: the framework finds their
    // signals and slots at the indexes of its own classes, so none may add members of its own.
    QFETCH(QByteArray, object);
    QFETCH(QByteArray, className);

    QMediaService *service = createService();
    QVERIFY(service);
    // The cast gives both branches a common type; a service pointer and a control pointer have
    // none of their own.
    const QObject *subject = object.isEmpty() ? instance
        : object == "service"                 ? static_cast<QObject *>(service)
                                              : service->requestControl(object.constData());
    QVERIFY(subject);

    const QMetaObject *meta = subject->metaObject();
    QCOMPARE(QByteArray(meta->className()), className);
    // The count includes inherited methods and the offset is the number inherited, so the
    // difference is what the class adds. With 20 inherited, one new signal would give 21 - 20 = 1.
    QCOMPARE(meta->methodCount() - meta->methodOffset(), 0);
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 0);
    QCOMPARE(meta->enumeratorCount() - meta->enumeratorOffset(), 0);
    // Released last, because the subject may be the service or one of its controls.
    factory->release(service);
}

// The guiless main creates a QCoreApplication, enough for timers and deferred deletes without a
// display.
QTEST_GUILESS_MAIN(tst_Plugin)
#include "tst_plugin.moc"
