// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "cliprecorder.h"

#include "clipinfo.h"
#include "console.h"
#include "pluginpaths.h"

#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMediaObject>
#include <QMediaService>
#include <QUrl>
#include <QVideoEncoderSettings>

namespace {

constexpr int liveIntervalMs = 100;

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString elapsedText(qint64 ms)
{
    const qint64 tenths = ms / 100;
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600, 2, 10, QLatin1Char('0'))
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

QAudioDeviceInfo inputNamed(const QString &name)
{
    if (name.isEmpty())
        return QAudioDeviceInfo::defaultInputDevice();
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices) {
        if (device.deviceName() == name)
            return device;
    }
    return QAudioDeviceInfo();
}

} // namespace

ClipRecorder::ClipRecorder(const RecordOptions &options, Console &console, QObject *parent)
    : QObject(parent)
    , options(options)
    , console(console)
{
    connect(&recorder, &QMediaRecorder::stateChanged, this, &ClipRecorder::stateChanged);
    connect(&recorder, &QMediaRecorder::statusChanged, this, &ClipRecorder::statusChanged);
    connect(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error), this,
            &ClipRecorder::recorderError);
    connect(&recorder, &QMediaRecorder::actualLocationChanged, this, [this](const QUrl &url) {
        if (url.isLocalFile())
            announcedPath = url.toLocalFile();
    });
    connect(&probe, &QAudioProbe::audioBufferProbed, this, &ClipRecorder::bufferProbed);

    liveTimer.setInterval(liveIntervalMs);
    connect(&liveTimer, &QTimer::timeout, this, &ClipRecorder::refreshLive);
    durationTimer.setSingleShot(true);
    connect(&durationTimer, &QTimer::timeout, this, &ClipRecorder::requestStop);
}

bool ClipRecorder::start()
{
    if (!recorder.isAvailable()) {
        console.error(QStringLiteral("qrecord: no audio recording service: the audiocapture "
                                     "plugin is not in any of %1")
                          .arg(QCoreApplication::libraryPaths().join(QStringLiteral(", "))));
        return false;
    }

    if (!options.device.isEmpty() && inputNamed(options.device).isNull()) {
        QStringList names;
        const QList<QAudioDeviceInfo> devices
            = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
        for (const QAudioDeviceInfo &device : devices)
            names << quoted(device.deviceName());
        console.error(QStringLiteral("qrecord: no input device is named %1; %2")
                          .arg(quoted(options.device),
                               names.isEmpty() ? QStringLiteral("there are no input devices")
                                               : QStringLiteral("the input devices are ")
                                       + names.join(QStringLiteral(", "))));
        return false;
    }

    if (options.verbose) {
        // The framework does not say which plugin it picked; the service's meta-object lives
        // in that plugin's library, which names it.
        const QMediaService *service = recorder.mediaObject()->service();
        console.message(QStringLiteral("qrecord: plugin paths: %1")
                            .arg(QCoreApplication::libraryPaths().join(QStringLiteral(", "))));
        console.message(QStringLiteral("qrecord: audio plugins: %1")
                            .arg(PluginPaths::audioPluginFiles().join(QStringLiteral(", "))));
        console.message(QStringLiteral("qrecord: recording service %1 from %2")
                            .arg(QString::fromLatin1(service->metaObject()->className()),
                                 PluginPaths::libraryContaining(service->metaObject())));
    }

    if (!options.device.isEmpty())
        recorder.setAudioInput(options.device);
    applySettings();

    if (!options.location.isEmpty()) {
        // A relative location means the current directory here, as for any command; the
        // recorder itself would take it as relative to its default directory.
        const QUrl location = QUrl::fromLocalFile(QFileInfo(options.location).absoluteFilePath());
        recorder.setOutputLocation(location);
    }
    if (options.volume >= 0)
        recorder.setVolume(options.volume);
    if (options.mute)
        recorder.setMuted(true);

    probing = probe.setSource(&recorder);
    if (options.verbose)
        console.message(QStringLiteral("qrecord: input device %1 (%2)%3")
                            .arg(quoted(recorder.audioInput()), inputNamed(options.device).realm(),
                                 probing ? QString() : QStringLiteral(", no probe")));

    recorder.record();
    return true;
}

void ClipRecorder::applySettings()
{
    const QString container
        = options.raw ? QStringLiteral("audio/x-raw") : QStringLiteral("audio/x-wav");
    const bool formatAsked
        = options.rate > 0 || options.channels > 0 || options.bits > 0 || options.quality >= 0;
    if (!formatAsked) {
        // The device's preferred format stands.
        recorder.setContainerFormat(container);
        return;
    }

    // What was not asked for comes from the device's preferred format; the recorder then
    // takes the supported format nearest to the whole.
    const QAudioFormat preferred = inputNamed(options.device).preferredFormat();
    QAudioEncoderSettings settings;
    settings.setCodec(QStringLiteral("audio/pcm"));
    const int channels = options.channels > 0 ? options.channels : preferred.channelCount();
    settings.setChannelCount(channels);
    if (options.quality >= 0) {
        settings.setEncodingMode(QMultimedia::ConstantQualityEncoding);
        settings.setQuality(QMultimedia::EncodingQuality(options.quality));
    } else {
        const int rate = options.rate > 0 ? options.rate : preferred.sampleRate();
        const int bits = options.bits > 0 ? options.bits : preferred.sampleSize();
        settings.setSampleRate(rate);
        settings.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
        settings.setBitRate(channels * bits * rate);
    }
    // The container goes in the same call: setEncodingSettings() also sets the container, and
    // its default (none) would put back WAV.
    recorder.setEncodingSettings(settings, QVideoEncoderSettings(), container);
}

void ClipRecorder::requestStop()
{
    // A second request (another Ctrl-C) while the file is being finalised changes nothing:
    // stopping is one call that returns with the file complete.
    if (stopping || done)
        return;
    stopping = true;
    liveTimer.stop();
    durationTimer.stop();
    if (recorder.state() == QMediaRecorder::StoppedState)
        maybeFinish();
    else
        recorder.stop();
}

void ClipRecorder::togglePause()
{
    if (stopping || done)
        return;
    if (recorder.state() == QMediaRecorder::RecordingState)
        recorder.pause();
    else if (recorder.state() == QMediaRecorder::PausedState)
        recorder.record();
}

void ClipRecorder::stateChanged(QMediaRecorder::State state)
{
    if (state == QMediaRecorder::StoppedState)
        maybeFinish();
}

void ClipRecorder::statusChanged(QMediaRecorder::Status status)
{
    switch (status) {
    case QMediaRecorder::RecordingStatus:
        if (!announced) {
            announced = true;
            if (!probing && options.seconds > 0)
                durationTimer.start(int(options.seconds * 1000));
            if (console.isTerminal()) {
                liveTimer.start();
            } else {
                const QString until = options.seconds > 0
                    ? QStringLiteral("for %1 s").arg(options.seconds)
                    : QStringLiteral("until stopped");
                console.message(QStringLiteral("Recording %1 from %2 %3")
                                    .arg(fileLabel(), quoted(recorder.audioInput()), until));
            }
        } else if (options.interactive && !console.isTerminal()) {
            console.message(QStringLiteral("Recording again"));
        }
        refreshLive();
        break;
    case QMediaRecorder::PausedStatus:
        if (options.interactive && !console.isTerminal())
            console.message(QStringLiteral("Paused"));
        refreshLive();
        break;
    case QMediaRecorder::UnloadedStatus:
    case QMediaRecorder::UnavailableStatus:
        maybeFinish();
        break;
    default:
        break;
    }
}

void ClipRecorder::recorderError(QMediaRecorder::Error error)
{
    if (failure == QMediaRecorder::NoError) {
        failure = error;
        failureText = recorder.errorString();
    }
    maybeFinish();
}

void ClipRecorder::bufferProbed(const QAudioBuffer &buffer)
{
    if (stopping || done)
        return;
    meter.add(buffer);
    capturedFormat = buffer.format();
    if (options.seconds <= 0)
        return;
    capturedFrames += buffer.frameCount();
    if (capturedFrames >= qRound64(options.seconds * capturedFormat.sampleRate()))
        requestStop();
}

void ClipRecorder::refreshLive()
{
    if (!liveTimer.isActive())
        return;
    QString state;
    switch (recorder.status()) {
    case QMediaRecorder::RecordingStatus:
        state = QStringLiteral("Recording");
        break;
    case QMediaRecorder::PausedStatus:
        state = QStringLiteral("Paused   ");
        break;
    default:
        state = QStringLiteral("Starting ");
        break;
    }
    const QVector<qreal> levels = meter.takePeaks();
    const int width = levels.size() <= 2 ? 12 : qMax(3, 24 / levels.size());
    const bool paused = recorder.status() == QMediaRecorder::PausedStatus;
    const QString hint = !options.interactive ? QStringLiteral("Ctrl-C: stop")
        : paused                              ? QStringLiteral("space: resume, q: stop")
                                              : QStringLiteral("space: pause, q: stop");
    console.showLive(QStringLiteral("%1 %2  %3  %4  %5")
                         .arg(state, elapsedText(recorder.duration()),
                              LevelMeter::bars(levels, width), fileLabel(), hint));
}

void ClipRecorder::maybeFinish()
{
    if (finishing)
        return;
    // The recorder may still be inside the call that stopped it, with an error report to
    // come after the status; the verdict waits for the event loop.
    QTimer::singleShot(0, this, [this] {
        if (finishing || recorder.state() != QMediaRecorder::StoppedState)
            return;
        const QMediaRecorder::Status status = recorder.status();
        if (status == QMediaRecorder::UnloadedStatus
            || status == QMediaRecorder::UnavailableStatus) {
            finishing = true;
            finish();
        }
    });
}

void ClipRecorder::finish()
{
    done = true;
    liveTimer.stop();
    durationTimer.stop();
    const QString path = filePath();

    if (failure != QMediaRecorder::NoError) {
        console.error(
            QStringLiteral("qrecord: %1%2")
                .arg(path.isEmpty() ? QString() : path + QStringLiteral(": "), failureText));
        emit finished(1);
        return;
    }

    ClipInfo info;
    bool readable;
    if (options.raw) {
        QAudioFormat format = capturedFormat;
        if (!format.isValid()) {
            // Nothing was captured; the recorder's settings are the best description left.
            const QAudioEncoderSettings settings = recorder.audioSettings();
            format.setCodec(QStringLiteral("audio/pcm"));
            format.setChannelCount(settings.channelCount());
            format.setSampleRate(settings.sampleRate());
            const int perSecond = settings.channelCount() * settings.sampleRate();
            format.setSampleSize(perSecond > 0 ? settings.bitRate() / perSecond : 0);
            format.setSampleType(format.sampleSize() == 8 ? QAudioFormat::UnSignedInt
                                                          : QAudioFormat::SignedInt);
            format.setByteOrder(QAudioFormat::LittleEndian);
        }
        readable = ClipInfo::readRaw(path, format, &info);
    } else {
        readable = ClipInfo::readWav(path, &info);
    }
    if (!readable) {
        console.error(QStringLiteral("qrecord: %1: the recording left no readable file").arg(path));
        emit finished(1);
        return;
    }
    // The result line is what scripts read: a line that could not be written is a failure.
    emit finished(console.result(path + QStringLiteral(": ") + info.describe()) ? 0 : 1);
}

QString ClipRecorder::filePath() const
{
    if (!announcedPath.isEmpty())
        return announcedPath;
    if (!options.location.isEmpty())
        return QFileInfo(options.location).absoluteFilePath();
    return QString();
}

QString ClipRecorder::fileLabel() const
{
    const QString path = filePath();
    const QString home = QDir::homePath();
    if (home.size() > 1 && path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}
