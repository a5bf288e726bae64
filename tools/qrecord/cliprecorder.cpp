// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "cliprecorder.h"

#include "clipinfo.h"
#include "console.h"
#include "durationspec.h"
#include "formatcheck.h"
#include "pluginpaths.h"
#include "takecontents.h"
#include "takefile.h"
#include "typedinput.h"

#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaObject>
#include <QMediaService>
#include <QUrl>
#include <QVideoEncoderSettings>

#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int liveIntervalMs = 100;
// How often a timed recording looks at the recorder's clock. The probe's buffers can queue far
// behind a device that runs faster than real time; the recorder's duration counts what reached
// the file, so the stop comes in time whatever the device. A device at real-time pace is
// stopped by the probe's frame count, and its clock is only watched for an input gone idle.
constexpr int fastProgressIntervalMs = 10;
constexpr int progressIntervalMs = 100;
// A timed recording whose input delivers nothing for this long ends with an error.
constexpr int idleLimitMs = 2000;

const char cannotOpenText[] = "Can't open output location";

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

ClipRecorder::ClipRecorder(const RecordOptions &options, Console &console, QObject *parent)
    : QObject(parent)
    , options(options)
    , console(console)
    , liveLine(options.interactive, options.seconds)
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

    beatTimer.setInterval(StallGuard::tickMs);
    connect(&beatTimer, &QTimer::timeout, this, [this] { stallGuard.beat(); });
    beatTimer.start();
    liveTimer.setInterval(liveIntervalMs);
    connect(&liveTimer, &QTimer::timeout, this, &ClipRecorder::refreshLive);
    progressTimer.setInterval(fastProgressIntervalMs);
    connect(&progressTimer, &QTimer::timeout, this, &ClipRecorder::checkProgress);
}

ClipRecorder::~ClipRecorder() = default;

bool ClipRecorder::start()
{
    // Only a missing service is ours to report here: a service with no input device is
    // unavailable too, and says so itself when the recording starts.
    if (recorder.availability() == QMultimedia::ServiceMissing) {
        console.error(QStringLiteral("qrecord: no audio recording service: the audiocapture "
                                     "plugin is not in any of %1")
                          .arg(QCoreApplication::libraryPaths().join(QStringLiteral(", "))));
        return false;
    }

    // A recording service without the container would record WAV instead, into a file named
    // for it ("take.flac.wav"): not what was asked.
    const FileType &type = fileType();
    const QStringList containers = recorder.supportedContainers();
    if (!containers.contains(QLatin1String(type.container))) {
        console.error(QStringLiteral("qrecord: the recording service writes no %1 files (%2); "
                                     "it offers %3")
                          .arg(QLatin1String(type.name), QLatin1String(type.container),
                               containers.join(QStringLiteral(", "))));
        return false;
    }

    if (!options.device.isEmpty()) {
        // The recorder chooses by the framework's name: a name typed otherwise is passed on as
        // the device it names.
        const QAudioDeviceInfo device = TypedInput::named(options.device);
        if (!device.isNull())
            options.device = device.deviceName();
    }
    if (!options.device.isEmpty() && TypedInput::named(options.device).isNull()) {
        console.error(QStringLiteral("qrecord: ") + TypedInput::unknownText(options.device));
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

    if (!options.tags.isEmpty()) {
        // Tags asked for and dropped would be found missing only later, by someone else.
        if (!recorder.isMetaDataWritable()) {
            console.error(QStringLiteral("qrecord: the recording service writes no tags; "
                                         "record without --tag, --title, --artist, --comment "
                                         "and --date"));
            return false;
        }
        for (auto it = options.tags.cbegin(); it != options.tags.cend(); ++it)
            recorder.setMetaData(it.key(), it.value());
    }
    if (!options.device.isEmpty())
        recorder.setAudioInput(options.device);
    applySettings();

    QString location;
    QString error;
    if (!takeFile.prepare(options.toStdout ? QStringLiteral("-") : options.location,
                          QLatin1String(fileType().extension), &location, &error)) {
        console.error(QStringLiteral("qrecord: ") + error);
        return false;
    }
    if (!location.isEmpty())
        recorder.setOutputLocation(QUrl::fromLocalFile(location));
    if (options.volume >= 0)
        recorder.setVolume(options.volume);
    if (options.mute)
        recorder.setMuted(true);

    probing = probe.setSource(&recorder);
    if (options.verbose)
        console.message(QStringLiteral("qrecord: input device %1 (%2)%3")
                            .arg(quoted(recorder.audioInput()),
                                 TypedInput::named(options.device).realm(),
                                 probing ? QString() : QStringLiteral(", no probe")));

    recorder.record();
    return true;
}

void ClipRecorder::applySettings()
{
    const FileType &type = fileType();
    const QString container = QLatin1String(type.container);
    const bool formatAsked
        = options.rate > 0 || options.channels > 0 || options.bits > 0 || options.quality >= 0;
    if (!type.isEncoded() && !formatAsked) {
        // The device's preferred format stands.
        recorder.setContainerFormat(container);
        return;
    }

    // What was not asked for comes from the device's preferred format; the recorder then
    // takes the supported format nearest to the whole.
    const QAudioFormat preferred = TypedInput::named(options.device).preferredFormat();
    QAudioEncoderSettings settings;
    settings.setCodec(QLatin1String(type.codec));
    const int channels = options.channels > 0 ? options.channels : preferred.channelCount();
    const int rate = options.rate > 0 ? options.rate : preferred.sampleRate();
    settings.setChannelCount(channels);
    if (type.isLossy()) {
        // A lossy codec has no sample size: its knob is a quality (the codec's own scale, or
        // the recorder's default one) or a bit rate, which the codec keeps on average.
        settings.setSampleRate(rate);
        if (options.bitRate > 0) {
            settings.setEncodingMode(QMultimedia::AverageBitRateEncoding);
            settings.setBitRate(options.bitRate);
        } else {
            settings.setEncodingMode(QMultimedia::ConstantQualityEncoding);
            settings.setQuality(options.quality >= 0 ? QMultimedia::EncodingQuality(options.quality)
                                                     : QMultimedia::NormalQuality);
        }
    } else if (type.kind == FileType::Flac && options.quality >= 0) {
        // FLAC's quality is its compression level; the rate and the sample size stay the
        // device's.
        settings.setSampleRate(rate);
        settings.setEncodingMode(QMultimedia::ConstantQualityEncoding);
        settings.setQuality(QMultimedia::EncodingQuality(options.quality));
    } else if (options.quality >= 0) {
        settings.setEncodingMode(QMultimedia::ConstantQualityEncoding);
        settings.setQuality(QMultimedia::EncodingQuality(options.quality));
    } else {
        // PCM, and FLAC (losslessly packed PCM): the bit rate names the sample size.
        const int bits = options.bits > 0 ? options.bits : preferred.sampleSize();
        settings.setSampleRate(rate);
        settings.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
        settings.setBitRate(channels * bits * rate);
    }
    // The container goes in the same call: setEncodingSettings() also sets the container, and
    // its default (none) would put back WAV.
    recorder.setEncodingSettings(settings, QVideoEncoderSettings(), container);
}

const FileType &ClipRecorder::fileType() const
{
    return FileType::of(options.type);
}

void ClipRecorder::requestStop()
{
    // A second request (another Ctrl-C) while the file is being finalised changes nothing:
    // stopping is one call that returns with the file complete.
    if (stopping || done)
        return;
    stopping = true;
    liveTimer.stop();
    progressTimer.stop();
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

void ClipRecorder::keysEnded()
{
    if (stopping || done)
        return;
    // Nothing could resume a paused recording any more: it ends here, finalised.
    if (recorder.state() == QMediaRecorder::PausedState) {
        console.message(QStringLiteral("qrecord: end of input while paused; stopping"));
        requestStop();
        return;
    }
    console.message(options.seconds > 0
                        ? QStringLiteral("qrecord: end of input; the keys no longer work")
                        : QStringLiteral("qrecord: end of input; the keys no longer work, "
                                         "Ctrl-C stops"));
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
        idleMs = 0;
        sinceTick.start();
        if (!announced) {
            announced = true;
            takeFile.hold(announcedPath.isEmpty() ? filePath() : announcedPath);
            takeFile.recorderOpened();
            if (takeFile.isStream()) {
                // A FIFO, a pipe or a device: its reader may stop reading.
                const QString name
                    = options.toStdout ? QStringLiteral("standard output") : filePath();
                stallGuard.start(options.seconds,
                                 QStringLiteral("qrecord: %1: its reader took nothing for %2 s "
                                                "when the recording was to stop; stopped "
                                                "without it, and what it did not read is lost\n")
                                     .arg(name)
                                     .arg(StallGuard::tickMs * StallGuard::patienceTicks / 1000)
                                     .toLocal8Bit());
            }
            // Shown even when quiet: a recording of a test tone must never pass for one of
            // a microphone. Only now is it sure that the tone is being recorded.
            if (options.virtualFallback)
                console.error(QStringLiteral("qrecord: no audio input device found; recording "
                                             "the virtual test signal %1 instead")
                                  .arg(quoted(recorder.audioInput())));
            if (!probing) {
                const QAudioEncoderSettings settings = recorder.audioSettings();
                QAudioFormat format;
                format.setSampleRate(settings.sampleRate());
                format.setChannelCount(settings.channelCount());
                const int perSecond = settings.channelCount() * settings.sampleRate();
                format.setSampleSize(perSecond > 0 ? settings.bitRate() / perSecond : 0);
                checkFormat(format);
            }
            if (options.seconds > 0)
                progressTimer.start();
            if (console.isTerminal()) {
                // Quiet, the live line is never drawn: no timer to redraw it.
                if (!console.isQuiet())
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
    if (done)
        return;
    const QAudioFormat format = buffer.format();
    if (!formatChecked)
        checkFormat(format);
    const qint64 before = capturedFrames;
    capturedFormat = format;
    capturedFrames += buffer.frameCount();
    // The meter sees what the file will hold: with a duration, no frame past it. Quiet, its
    // levels are shown nowhere (neither live nor in the closing line), and it reads every
    // sample for nothing.
    if (!console.isQuiet()) {
        qint64 frames = buffer.frameCount();
        if (options.seconds > 0)
            frames = qBound<qint64>(
                0, DurationSpec::frames(options.seconds, format.sampleRate()) - before, frames);
        if (frames > 0)
            meter.add(static_cast<const char *>(buffer.constData()),
                      format.bytesForFrames(int(frames)), format);
    }
    if (stopping)
        return;
    idleMs = 0;
    // The frames counted here are enough once the probe delivers; the recorder's own clock,
    // which the progress timer also looks at, is asked only when the probe is not yet there.
    if (options.seconds > 0
        && capturedFrames >= DurationSpec::frames(options.seconds, format.sampleRate()))
        requestStop();
}

void ClipRecorder::checkFormat(const QAudioFormat &format)
{
    formatChecked = true;
    const QString change = FormatCheck::difference(options, format);
    if (change.isEmpty())
        return;
    if (!options.strict) {
        console.error(QStringLiteral("qrecord: warning: ") + change);
        return;
    }
    removeFile = true;
    failOwn(change + QStringLiteral(" (--strict)"));
}

bool ClipRecorder::durationReached() const
{
    if (options.seconds <= 0)
        return false;
    if (capturedFormat.isValid()
        && capturedFrames >= DurationSpec::frames(options.seconds, capturedFormat.sampleRate()))
        return true;
    // The recorder's clock is whole milliseconds of what reached the file: one more than the
    // duration rounded up is surely every frame asked for.
    return recorder.duration() > qint64(std::ceil(options.seconds * 1000.0));
}

void ClipRecorder::checkProgress()
{
    if (stopping || done)
        return;
    if (durationReached()) {
        requestStop();
        return;
    }
    const qint64 duration = recorder.duration();
    if (recorder.status() != QMediaRecorder::RecordingStatus || duration != lastDuration
        || capturedFrames != lastFrames) {
        // Paused is not idle, and anything that moved is audio.
        if (recorder.status() == QMediaRecorder::RecordingStatus && lastDuration >= 0) {
            const bool ahead = duration - lastDuration > 2 * progressTimer.interval();
            progressTimer.setInterval(ahead ? fastProgressIntervalMs : progressIntervalMs);
        }
        lastDuration = duration;
        lastFrames = capturedFrames;
        idleMs = 0;
        sinceTick.restart();
        return;
    }
    // A tick far later than asked for means the process was not running meanwhile: that
    // time counts as no more than a tick's worth.
    idleMs += qMin<qint64>(sinceTick.restart(), 2 * progressIntervalMs);
    if (idleMs >= idleLimitMs)
        failOwn(QStringLiteral("no audio from %1 for %2 s: the input went idle after %3 s of "
                               "the %4 s asked; the file is finalised")
                    .arg(quoted(recorder.audioInput()))
                    .arg(idleLimitMs / 1000)
                    .arg(double(duration) / 1000.0, 0, 'f', 2)
                    .arg(options.seconds));
}

void ClipRecorder::failOwn(const QString &text)
{
    if (ownFailure.isEmpty())
        ownFailure = text;
    requestStop();
}

void ClipRecorder::refreshLive()
{
    if (!liveTimer.isActive())
        return;
    console.showLive(liveLine.compose(recorder.status(), recorder.duration(), meter, fileLabel()));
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
    finalDuration = recorder.duration();
    takeFile.finishStream();
    liveTimer.stop();
    progressTimer.stop();
    const QString path = filePath();
    const QString name = options.toStdout ? QStringLiteral("standard output") : path;
    const QString prefix
        = name.isEmpty() ? QStringLiteral("qrecord: ") : QStringLiteral("qrecord: %1: ").arg(name);

    if (failure != QMediaRecorder::NoError) {
        QString text = failureText;
        if (text == QLatin1String(cannotOpenText) && !path.isEmpty()) {
            const QString reason = TakeFile::openFailureReason(path);
            if (!reason.isEmpty())
                text += QStringLiteral(" (%1)").arg(reason);
        }
        console.error(prefix + text);
        emit finished(1);
        return;
    }
    if (!ownFailure.isEmpty()) {
        QString kept;
        // Only the take itself goes: never a file that now has its name.
        if (removeFile && takeFile.descriptor() >= 0 && takeFile.fate().isEmpty()
            && QFile::remove(path))
            kept = QStringLiteral("; no file kept");
        console.error(prefix + ownFailure + kept);
        emit finished(1);
        return;
    }

    ClipInfo info;
    QString problem;
    const TakeContents::Capture capture { capturedFormat, recorder.audioSettings(), capturedFrames,
                                          finalDuration };
    if (!TakeContents(options.type, options.seconds)
             .describe(takeFile, path, capture, &info, &problem)) {
        console.error(prefix + problem);
        emit finished(1);
        return;
    }
    // A take that is no longer where it was recorded is not reported as written there.
    bool lost = false;
    const QString fate = takeFile.fate(&lost);
    if (!fate.isEmpty()) {
        console.error(prefix + fate
                      + (lost ? QString() : QStringLiteral(" (%1)").arg(info.describe())));
        emit finished(1);
        return;
    }
    const LevelMeter::Totals totals = meter.totals();
    if (totals.samples > 0)
        console.message(QStringLiteral("Peak %1FS, RMS %2FS, %3 clipped sample%4")
                            .arg(LevelMeter::decibelText(totals.peak, 2),
                                 LevelMeter::decibelText(totals.rms, 2))
                            .arg(totals.clipped)
                            .arg(totals.clipped == 1 ? QString() : QStringLiteral("s")));
    // The result line is what scripts read: a line that could not be written is a failure.
    const QString where = options.toStdout ? QStringLiteral("-") : path;
    emit finished(console.result(where + QStringLiteral(": ") + info.describe(),
                                 options.toStdout || takeFile.isIntoStdout())
                      ? 0
                      : 1);
}

QString ClipRecorder::filePath() const
{
    if (!takeFile.shownPath().isEmpty())
        return takeFile.shownPath();
    if (!announcedPath.isEmpty())
        return announcedPath;
    if (!options.location.isEmpty() && !options.toStdout)
        return QFileInfo(options.location).absoluteFilePath();
    return QString();
}

QString ClipRecorder::fileLabel() const
{
    if (options.toStdout)
        return QStringLiteral("standard output");
    QString path = filePath();
    const QString home = QDir::homePath();
    if (home.size() > 1 && path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}
