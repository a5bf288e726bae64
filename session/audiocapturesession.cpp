// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiocapturesession.h"

#include "audiocaptureprobecontrol.h"
#include "audiofileencoder.h"
#include "outputfilerules.h"

#include <QAudioInput>
#include <QFileInfo>
#include <QPointer>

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

// The format asked for, with every count that is 0 or negative replaced by the device's
// preferred value: the framework's nearest-format search divides by the sample size and the
// rate. A size that came out of the bit-rate rule as nothing usable says nothing about the
// sample type either, so the type is the device's too.
QAudioFormat usableFormat(QAudioFormat format, const QAudioFormat &preferred)
{
    if (format.channelCount() <= 0)
        format.setChannelCount(preferred.channelCount());
    if (format.sampleRate() <= 0)
        format.setSampleRate(preferred.sampleRate());
    if (format.sampleSize() <= 0) {
        format.setSampleSize(preferred.sampleSize());
        format.setSampleType(preferred.sampleType());
    }
    if (format.sampleType() == QAudioFormat::Unknown)
        format.setSampleType(preferred.sampleType());
    return format;
}

} // namespace

AudioCaptureSession::AudioCaptureSession(QObject *parent)
    : QObject(parent)
    , deviceInfo(QAudioDeviceInfo::defaultInputDevice())
    , m_format(deviceInfo.preferredFormat())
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
}

void AudioCaptureSession::setCaptureDevice(const QString &name)
{
    captureDeviceName = name;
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
    const QPointer<AudioCaptureSession> alive(this);
    const quint64 request = ++stateRequests;
    m_state = state;
    if (state == QMediaRecorder::StoppedState && audioInput)
        stopRequested = true;
    emit stateChanged(m_state);

    // A directly connected receiver may have asked for another state meanwhile: that one wins,
    // and it has been acted on already. A receiver may also have deleted the session.
    if (!alive || request != stateRequests)
        return;
    // A stop still ends the recording it was asked for, even when a receiver of its own
    // stateChanged asked for another state at once: a record then begins a new file.
    if (stopRequested && m_state != QMediaRecorder::StoppedState) {
        stop();
        if (!alive || request != stateRequests)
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
    file.addProbe(probe);
}

void AudioCaptureSession::removeProbe(AudioCaptureProbeControl *probe)
{
    file.removeProbe(probe);
}

void AudioCaptureSession::resumeInput()
{
    // The framework's recorder forgets the location at every record(), a resume as well: the
    // take's file is announced again, or its actualLocation() reads empty until the next take.
    const QPointer<AudioCaptureSession> alive(this);
    const quint64 request = stateRequests;
    if (!m_actualLocation.isEmpty())
        emit actualLocationChanged(m_actualLocation);
    if (alive && request == stateRequests && audioInput)
        audioInput->resume();
}

void AudioCaptureSession::record()
{
    if (m_status == QMediaRecorder::PausedStatus) {
        resumeInput();
        return;
    }

    // Every signal below reaches the client's handlers at once, and a handler may ask for
    // another state (that request wins and has been carried out when the signal returns) or
    // delete the session with its recorder. Then this start-up goes no further.
    const QPointer<AudioCaptureSession> alive(this);
    const quint64 request = stateRequests;
    const auto abandoned = [this, &alive, request] {
        if (!alive)
            return true;
        if (request == stateRequests)
            return false;
        dropStartUp();
        return true;
    };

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
        if (abandoned())
            return;
    }

    // A start-up that fails says why, then Stopped, then the status it ends in.
    const auto failStartUp
        = [this, &abandoned](int code, const char *text, QMediaRecorder::Status status) {
              emit error(code, QString::fromLatin1(text));
              if (abandoned())
                  return;
              m_state = QMediaRecorder::StoppedState;
              emit stateChanged(m_state);
              if (abandoned())
                  return;
              setStatus(status);
          };

    if (deviceInfo.isNull()) {
        failStartUp(QMediaRecorder::ResourceError, noDeviceText, QMediaRecorder::UnavailableStatus);
        return;
    }

    setStatus(QMediaRecorder::LoadingStatus);
    if (abandoned())
        return;

    const AudioFormats::Layout fileLayout = layout();
    QAudioFormat asked = m_format;
    if (fileLayout.kind != AudioFormats::Codec::Pcm && encoderSettingsGiven
        && !AudioFormats::isCompressed(m_encoderSettings.codec())) {
        // The container chose the codec, and the settings were turned into a PCM format by
        // its presets or bit-rate rule: the encoder takes 16-bit samples at the channels and
        // rate asked for instead, as when the codec is named.
        asked.setChannelCount(m_encoderSettings.channelCount());
        asked.setSampleRate(m_encoderSettings.sampleRate());
        asked.setSampleSize(16);
        asked.setSampleType(QAudioFormat::SignedInt);
    }
    asked = usableFormat(asked, deviceInfo.preferredFormat());
    if (fileLayout.kind != AudioFormats::Codec::Pcm)
        asked = AudioFileEncoder::preferredInput(fileLayout.kind, asked,
                                                 deviceInfo.supportedSampleRates());
    m_format = deviceInfo.nearestFormat(asked);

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
    if (abandoned())
        return;

    file.setFileName(path);

    setStatus(QMediaRecorder::LoadedStatus);
    if (abandoned())
        return;
    setStatus(QMediaRecorder::StartingStatus);
    if (abandoned())
        return;

    if (!openOutputFile(generatedName, extension, abandoned)) {
        if (abandoned())
            return;
        failStartUp(QMediaRecorder::ResourceError, cannotOpenText, QMediaRecorder::UnloadedStatus);
        return;
    }

    if (fileLayout.kind != AudioFormats::Codec::Pcm) {
        // The codec's headers go to disk now. A failed write is a write failure, as it is for
        // a WAV header; a codec that refuses the format or the settings is a format error.
        // Failures are armed only for the header here: no handler is to run for them.
        file.watchWriteFailures(this, nullptr);
        file.beginAudio(m_format);
        if (!file.beginEncoding(fileLayout.kind, m_format, m_encoderSettings)) {
            file.finishRecording();
            const int writeError = file.writeFailure();
            file.watchWriteFailures(nullptr, nullptr);
            if (writeError != QMediaRecorder::NoError)
                failStartUp(writeError, cannotWriteText, QMediaRecorder::UnloadedStatus);
            else
                failStartUp(QMediaRecorder::FormatError, cannotEncodeText,
                            QMediaRecorder::UnloadedStatus);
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
    if (fileLayout.wavHeader) {
        header.start(file, m_format);
        file.setWavConversion(m_format);
    }
    if (fileLayout.kind == AudioFormats::Codec::Pcm)
        file.beginAudio(m_format);
    applyGain();
    file.startProbes(m_format);
    audioInput->start(&file);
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
                                         const std::function<bool()> &abandoned)
{
    // A name the client gave is theirs to overwrite. A generated one must never replace a file,
    // even one that appeared after the directory was listed.
    if (!generatedName)
        return file.openForRecording(QIODevice::NotOpen);

    for (int attempt = 1;; ++attempt) {
        if (file.openForRecording(QIODevice::NewOnly))
            return true;
        const QFileInfo taken(file.fileName());
        if (attempt == clipNameAttempts || !(taken.exists() || taken.isSymLink()))
            return false;
        file.setFileName(OutputFileRules::nextClipPath(
            taken.absoluteDir(), extension,
            OutputFileRules::clipNumber(taken.fileName(), extension)));
        m_actualLocation = QUrl::fromLocalFile(file.fileName());
        emit actualLocationChanged(m_actualLocation);
        if (abandoned())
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
    const QPointer<AudioCaptureSession> alive(this);
    const quint64 input = inputSerial;
    audioInput->stop();
    // Its Stopped report (Finalizing) reaches the client's handlers, which may have ended this
    // recording themselves, begun another, or deleted the session.
    if (!alive || !audioInput || input != inputSerial)
        return;
    inputBroke = inputBroke || audioInput->error() != QAudio::NoError;
    file.stopProbes();
    file.setWavConversion(QAudioFormat());
    // Finalised through the open file, which is closed after: a write that failed during the
    // recording, or at the end (the last data, making it durable, patching the header,
    // closing): either way some audio may not have reached the disk, and the client must hear
    // of it.
    file.finishRecording(layout().wavHeader && fileHasHeader ? &header : nullptr);
    const int writeError = file.writeFailure();
    file.watchWriteFailures(nullptr, nullptr);
    fileHasHeader = false;

    delete audioInput;
    audioInput = nullptr;

    setStatus(QMediaRecorder::UnloadedStatus);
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
        const QPointer<AudioCaptureSession> alive(this);
        setStatus(QMediaRecorder::FinalizingStatus);
        if (!alive)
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
