// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiocapturesession.h"

#include "audiocaptureprobecontrol.h"
#include "audiofileencoder.h"
#include "outputfilerules.h"
#include "recordingformat.h"
#include "reentryguard.h"
#include "wavinfochunk.h"
#include "wavsampleconverter.h"

#include <QAudioInput>
#include <QFileInfo>

#include <cmath>

namespace {

const char noDeviceText[] = "No input device available.";
const char cannotOpenText[] = "Can't open output location";
const char cannotWriteText[] = "Can't write to output location";
const char deviceFailedText[] = "Audio input device failed";
const char cannotEncodeText[] = "Can't encode the audio with these settings";

// How often a generated clip name is retried when the file appears between the directory
// listing and the open (another recorder writing into the same directory).
constexpr int clipNameAttempts = 64;

} // namespace

AudioCaptureSession::AudioCaptureSession(QObject *parent)
    : QObject(parent)
    , deviceInfo(QAudioDeviceInfo::defaultInputDevice())
{
    qRegisterMetaType<QMediaRecorder::State>("QMediaRecorder::State");
    qRegisterMetaType<QMediaRecorder::Status>("QMediaRecorder::Status");
    qRegisterMetaType<QAudio::State>("QAudio::State");
}

AudioCaptureSession::~AudioCaptureSession()
{
    if (m_state != QMediaRecorder::StoppedState)
        setState(QMediaRecorder::StoppedState);
    // A handler of the signals above may have begun another recording, or the session is
    // deleted from a handler in the middle of a stop: either way the file is finalised, and
    // nothing is announced any more by an object that is going.
    if (audioInput) {
        blockSignals(true);
        stop();
    }
}

qint64 AudioCaptureSession::position() const
{
    return audioInput ? audioInput->processedUSecs() / 1000 : 0;
}

bool AudioCaptureSession::setOutputLocation(const QUrl &location)
{
    if (location == requestedLocation)
        return false;

    m_actualLocation.clear();
    requestedLocation = location;

    if (location.isEmpty())
        return true;

    if (location.isValid() && (location.isLocalFile() || location.isRelative())) {
        emit actualLocationChanged(requestedLocation);
        return true;
    }

    requestedLocation.clear();
    return false;
}

AudioFormats::Layout AudioCaptureSession::layout() const
{
    return AudioFormats::resolve(m_container, m_encoderSettings.codec());
}

QString AudioCaptureSession::containerFormat() const
{
    return layout().container;
}

void AudioCaptureSession::setContainerFormat(const QString &mime)
{
    m_container = mime;
    forgetNegotiatedFormat();
}

void AudioCaptureSession::setEncoderSettings(const QAudioEncoderSettings &settings)
{
    m_encoderSettings = settings;
    encoderSettingsGiven = true;
    forgetNegotiatedFormat();
}

QAudioFormat AudioCaptureSession::format() const
{
    return formatNegotiated ? m_format : askedFormat(recordingDevice());
}

void AudioCaptureSession::setFormat(const QAudioFormat &format)
{
    m_format = format;
    formatNegotiated = true;
}

QAudioFormat AudioCaptureSession::askedFormat(const QAudioDeviceInfo &device) const
{
    return RecordingFormat::toAsk(encoderSettingsGiven ? &m_encoderSettings : nullptr, m_container,
                                  { device.preferredFormat(), device.supportedSampleRates() });
}

QAudioDeviceInfo AudioCaptureSession::recordingDevice() const
{
    // With none chosen, the default input as it is now: it may have changed since.
    return captureDeviceName.isEmpty() ? QAudioDeviceInfo::defaultInputDevice() : deviceInfo;
}

void AudioCaptureSession::forgetNegotiatedFormat()
{
    // A recording that runs keeps its format; the next one asks anew.
    if (!audioInput)
        formatNegotiated = false;
}

void AudioCaptureSession::setCaptureDevice(const QString &name)
{
    captureDeviceName = name;
    forgetNegotiatedFormat();
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices) {
        if (device.deviceName() == name) {
            deviceInfo = device;
            return;
        }
    }
    deviceInfo = QAudioDeviceInfo::defaultInputDevice();
}

void AudioCaptureSession::setVolume(qreal volume)
{
    // NaN fails both comparisons and lands on 0 with the other non-positive values.
    const qreal clamped = volume > 1.0 ? 1.0 : (volume > 0.0 ? volume : 0.0);
    if (clamped == m_volume)
        return;
    m_volume = clamped;
    if (!m_muted && audioInput)
        audioInput->setVolume(m_volume);
    emit volumeChanged(m_volume);
}

void AudioCaptureSession::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    if (audioInput)
        applyGain();
    emit mutedChanged(m_muted);
}

void AudioCaptureSession::applyGain()
{
    audioInput->setVolume(m_muted ? 0.0 : m_volume);
}

void AudioCaptureSession::setState(QMediaRecorder::State state)
{
    ++stateRequests;
    const ReentryGuard guard(this, stateRequests);
    m_state = state;
    if (state == QMediaRecorder::StoppedState && audioInput)
        stopRequested = true;
    emit stateChanged(m_state);

    // A directly connected receiver may have asked for another state meanwhile: that one wins,
    // and it has been acted on already. A receiver may also have deleted the session.
    if (guard.overtaken())
        return;
    // A stop still ends the recording it was asked for, even when a receiver of its own
    // stateChanged asked for another state at once: a record then begins a new file.
    if (stopRequested && m_state != QMediaRecorder::StoppedState) {
        stop();
        if (guard.overtaken())
            return;
    }
    switch (m_state) {
    case QMediaRecorder::StoppedState:
        stop();
        break;
    case QMediaRecorder::RecordingState:
        record();
        break;
    case QMediaRecorder::PausedState:
        pause();
        break;
    }
}

void AudioCaptureSession::addProbe(AudioCaptureProbeControl *probe)
{
    probes.addProbe(probe);
}

void AudioCaptureSession::removeProbe(AudioCaptureProbeControl *probe)
{
    probes.removeProbe(probe);
}

void AudioCaptureSession::resumeInput()
{
    // The framework's recorder forgets the location at every record(), a resume as well: the
    // take's file is announced again, or its actualLocation() reads empty until the next take.
    const ReentryGuard guard(this, stateRequests);
    if (!m_actualLocation.isEmpty())
        emit actualLocationChanged(m_actualLocation);
    if (!guard.overtaken() && audioInput)
        audioInput->resume();
}

void AudioCaptureSession::record()
{
    if (m_status == QMediaRecorder::PausedStatus) {
        resumeInput();
        return;
    }
    // Every signal of the start-up reaches the client's handlers at once, and a handler may
    // ask for another state (that request wins and has been carried out when the signal
    // returns) or delete the session with its recorder. Then this start-up goes no further.
    const ReentryGuard guard(this, stateRequests);
    startRecording(guard);
    if (!guard.gone() && guard.overtaken())
        dropStartUp();
}

void AudioCaptureSession::startRecording(const ReentryGuard &guard)
{
    if (audioInput) {
        // An input is still here although the status is not Paused. If it is running, or
        // suspended without having said so yet, it is resumed: the recording goes on in the
        // same file. If it stopped or went idle by itself it will not write again, so its file
        // is finalised as by stop() and a new recording begins.
        const QAudio::State inputState = audioInput->state();
        if (inputState == QAudio::ActiveState || inputState == QAudio::SuspendedState) {
            resumeInput();
            return;
        }
        stop();
        if (guard.overtaken())
            return;
    }

    // A start-up that fails says why, then Stopped, then the status it ends in.
    const auto failStartUp
        = [this, &guard](int code, const char *text, QMediaRecorder::Status status) {
              emit error(code, QString::fromLatin1(text));
              if (guard.overtaken())
                  return;
              m_state = QMediaRecorder::StoppedState;
              emit stateChanged(m_state);
              if (guard.overtaken())
                  return;
              setStatus(status);
          };

    deviceInfo = recordingDevice();
    if (deviceInfo.isNull()) {
        failStartUp(QMediaRecorder::ResourceError, noDeviceText, QMediaRecorder::UnavailableStatus);
        return;
    }

    setStatus(QMediaRecorder::LoadingStatus);
    if (guard.overtaken())
        return;

    const AudioFormats::Layout fileLayout = layout();
    const QAudioFormat asked = askedFormat(deviceInfo);
    m_format = deviceInfo.nearestFormat(asked);
    formatNegotiated = true;

    const QString requestedPath = requestedLocation.isLocalFile() ? requestedLocation.toLocalFile()
                                                                  : requestedLocation.toString();
    const QString extension = fileLayout.extension;
    bool generatedName = false;
    const QString path
        = OutputFileRules::resolveOutputPath(requestedPath, extension, &generatedName);

    // Announced even when it equals the requested location: the framework's recorder forgets
    // the location when it starts recording and learns the file only from this signal.
    m_actualLocation = QUrl::fromLocalFile(path);
    emit actualLocationChanged(m_actualLocation);
    if (guard.overtaken())
        return;

    file.setFileName(path);

    setStatus(QMediaRecorder::LoadedStatus);
    if (guard.overtaken())
        return;
    setStatus(QMediaRecorder::StartingStatus);
    if (guard.overtaken())
        return;

    // The whole chain first: a codec that refuses the format or the settings is a format
    // error, and no file has been touched for it.
    if (!buildChain(fileLayout)) {
        file.discard();
        failStartUp(QMediaRecorder::FormatError, cannotEncodeText, QMediaRecorder::UnloadedStatus);
        return;
    }

    if (!openOutputFile(generatedName, extension, guard)) {
        if (guard.overtaken())
            return;
        filter.reset();
        file.discard();
        failStartUp(QMediaRecorder::ResourceError, cannotOpenText, QMediaRecorder::UnloadedStatus);
        return;
    }

    if (fileLayout.kind != AudioFormats::Codec::Pcm) {
        // The codec's headers go to disk now. A failed write is a write failure, as it is for
        // a WAV header. Failures are armed only for the headers here: no handler is to run for
        // them.
        file.watchWriteFailures(this, nullptr);
        if (!file.beginEncoded()) {
            filter.reset();
            file.finish();
            const int writeError = file.writeFailure();
            file.watchWriteFailures(nullptr, nullptr);
            failStartUp(writeError != QMediaRecorder::NoError ? writeError
                                                              : QMediaRecorder::ResourceError,
                        cannotWriteText, QMediaRecorder::UnloadedStatus);
            return;
        }
    }

    // The input is made only now, with the file open: no handler runs from here until it has
    // started, so none can find a recording half set up.
    audioInput = new QAudioInput(deviceInfo, m_format);
    ++inputSerial;
    connect(audioInput, SIGNAL(stateChanged(QAudio::State)), this,
            SLOT(audioInputStateChanged(QAudio::State)));
    connect(audioInput, SIGNAL(notify()), this, SLOT(notify()));

    file.watchWriteFailures(this, [this] { outputWriteFailed(); });
    fileHasHeader = fileLayout.wavHeader;
    if (fileLayout.kind == AudioFormats::Codec::Pcm)
        file.beginAudio(m_format);
    device.setFirstStage(filter.get());
    applyGain();
    probes.startProbes(m_format);
    file.startSyncing();
    device.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    audioInput->start(&device);
}

bool AudioCaptureSession::buildChain(const AudioFormats::Layout &fileLayout)
{
    // What an overtaken start-up left behind goes first.
    filter.reset();
    file.discard();
    if (fileLayout.kind != AudioFormats::Codec::Pcm) {
        filter = AudioFileEncoder::create({ fileLayout.kind, m_format, m_encoderSettings, m_tags },
                                          &file);
        return filter != nullptr;
    }
    if (fileLayout.wavHeader) {
        // The take's tags as they are now, written after the audio when it ends.
        wavInfo = WavInfoChunk::build(m_tags.riffInfo());
        header.fill(m_format);
        char bytes[WavHeader::Size];
        header.toBytes(bytes);
        file.write(bytes, WavHeader::Size);
        auto converter = std::make_unique<WavSampleConverter>(&file);
        converter->reset(m_format);
        if (converter->isActive())
            filter = std::move(converter);
    }
    return true;
}

void AudioCaptureSession::dropStartUp()
{
    // Nothing of a start-up that was overtaken needs undoing but the status: no input exists
    // and no file is open until its last step. A newer recording that began has its input, and
    // one that failed has set its own status.
    if (!audioInput
        && (m_status == QMediaRecorder::LoadingStatus || m_status == QMediaRecorder::LoadedStatus
            || m_status == QMediaRecorder::StartingStatus))
        setStatus(QMediaRecorder::UnloadedStatus);
}

bool AudioCaptureSession::openOutputFile(bool generatedName, const QString &extension,
                                         const ReentryGuard &guard)
{
    // A name the client gave is theirs to overwrite. A generated one must never replace a file,
    // even one that appeared after the directory was listed.
    if (!generatedName)
        return file.open(false);

    for (int attempt = 1;; ++attempt) {
        if (file.open(true))
            return true;
        const QFileInfo taken(file.fileName());
        if (attempt == clipNameAttempts || !(taken.exists() || taken.isSymLink()))
            return false;
        file.setFileName(OutputFileRules::nextClipPath(
            taken.absoluteDir(), extension,
            OutputFileRules::clipNumber(taken.fileName(), extension)));
        m_actualLocation = QUrl::fromLocalFile(file.fileName());
        emit actualLocationChanged(m_actualLocation);
        if (guard.overtaken())
            return false;
    }
}

void AudioCaptureSession::pause()
{
    if (audioInput)
        audioInput->suspend();
}

void AudioCaptureSession::stop()
{
    stopRequested = false;
    if (!audioInput)
        return;

    // An input that stopped by itself with an error has failed, whatever the client asked for
    // since; this is where the client hears of it, once. A stop usually clears the input's
    // error, but one that meets a failure not yet reported keeps it, so both are asked.
    bool inputBroke
        = audioInput->state() == QAudio::StoppedState && audioInput->error() != QAudio::NoError;
    const ReentryGuard guard(this, inputSerial);
    audioInput->stop();
    // Its Stopped report (Finalizing) reaches the client's handlers, which may have ended this
    // recording themselves, begun another, or deleted the session.
    if (guard.overtaken() || !audioInput)
        return;
    inputBroke = inputBroke || audioInput->error() != QAudio::NoError;
    probes.stopProbes();
    device.close();
    // Finalised through the open file, which is closed after: a write that failed during the
    // recording, or at the end (the encoder's last frames, the last data, making it durable,
    // patching the header, closing): either way some audio may not have reached the disk, and
    // the client must hear of it.
    if (filter && !filter->finish())
        file.reportFailure();
    device.setFirstStage(nullptr);
    filter.reset();
    const bool patchHeader = layout().wavHeader && fileHasHeader;
    file.finish(patchHeader ? &header : nullptr, patchHeader ? wavInfo : QByteArray());
    const int writeError = file.writeFailure();
    file.watchWriteFailures(nullptr, nullptr);
    fileHasHeader = false;

    delete audioInput;
    audioInput = nullptr;

    setStatus(QMediaRecorder::UnloadedStatus);
    // A handler of Unloaded may delete the recorder: the error is for a session that is left.
    if (guard.gone())
        return;
    if (writeError != QMediaRecorder::NoError)
        emit error(writeError, QString::fromLatin1(cannotWriteText));
    else if (inputBroke)
        emit error(QMediaRecorder::ResourceError, QString::fromLatin1(deviceFailedText));
}

void AudioCaptureSession::setStatus(QMediaRecorder::Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(m_status);
}

void AudioCaptureSession::audioInputStateChanged(QAudio::State state)
{
    switch (state) {
    case QAudio::ActiveState:
        setStatus(QMediaRecorder::RecordingStatus);
        break;
    case QAudio::SuspendedState:
        setStatus(QMediaRecorder::PausedStatus);
        break;
    case QAudio::StoppedState: {
        const ReentryGuard guard(this, stateRequests);
        setStatus(QMediaRecorder::FinalizingStatus);
        if (guard.gone())
            return;
        // Stopped with an error while nobody asked for it: the device failed or refused to
        // start. The input is in the middle of its own signal here and must not be deleted
        // under it, so the recording is ended from the event loop.
        if (m_state != QMediaRecorder::StoppedState && audioInput
            && audioInput->error() != QAudio::NoError)
            QMetaObject::invokeMethod(
                this, [this] { inputFailed(); }, Qt::QueuedConnection);
        break;
    }
    default:
        break;
    }
}

void AudioCaptureSession::notify()
{
    emit positionChanged(position());
}

void AudioCaptureSession::outputWriteFailed()
{
    // Only the recording whose file failed is ended, and stop() reports the failure. A report
    // that arrives after that recording was stopped (and perhaps a new one begun, which re-arms
    // the file's failure state) is stale.
    if (audioInput && file.writeFailure() != QMediaRecorder::NoError)
        endRecording();
}

void AudioCaptureSession::inputFailed()
{
    // stop() reports the failure. A client that stopped in the meantime has heard of it there.
    if (audioInput && audioInput->state() == QAudio::StoppedState
        && audioInput->error() != QAudio::NoError && m_state != QMediaRecorder::StoppedState)
        endRecording();
}

void AudioCaptureSession::endRecording()
{
    // Everything that reached the disk is kept: the file is finalised as by a requested stop.
    if (m_state != QMediaRecorder::StoppedState)
        setState(QMediaRecorder::StoppedState);
    else
        stop();
}
