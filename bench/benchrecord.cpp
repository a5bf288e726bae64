// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// The smallest application that records through our whole pipeline: a QAudioRecorder (the
// media-service plugin, its file) on an input device (any audio backend, ours for a sound
// server) for a number of seconds, 48 kHz stereo 16-bit into a WAV file, and nothing else: no
// probe, no level meter, no console. scripts/bench-pulse.sh measures its CPU time beside the
// sound server's own clients.
//
// Usage: audiocapture_benchrecord DEVICE SECONDS FILE. The recording runs SECONDS by the
// wall clock from the moment the recorder reports RecordingStatus; the last line on stderr
// gives that time and the audio the recorder counted (its duration), so the script can hold
// one against the other. The backend's overrun warnings go to stderr too. Exit status 1 on
// any error.

#include <QAudioRecorder>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: audiocapture_benchrecord DEVICE SECONDS FILE\n");
        return 2;
    }
    QAudioRecorder recorder;
    recorder.setAudioInput(arguments.at(1));
    QAudioEncoderSettings settings;
    settings.setCodec(QStringLiteral("audio/pcm"));
    settings.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
    settings.setChannelCount(2);
    settings.setSampleRate(48000);
    settings.setBitRate(2 * 16 * 48000);
    recorder.setEncodingSettings(settings, QVideoEncoderSettings(), QStringLiteral("audio/x-wav"));
    recorder.setOutputLocation(QUrl::fromLocalFile(arguments.at(3)));

    int status = 0;
    QObject::connect(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error), &app,
                     [&] {
                         std::fprintf(stderr, "audiocapture_benchrecord: %s\n",
                                      qUtf8Printable(recorder.errorString()));
                         status = 1;
                         app.quit();
                     });
    QElapsedTimer clock;
    qint64 audioMs = 0;
    QTimer stopper;
    stopper.setSingleShot(true);
    stopper.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stopper, &QTimer::timeout, &app, [&] {
        audioMs = recorder.duration();
        const qint64 wallMs = clock.elapsed();
        recorder.stop();
        std::fprintf(stderr, "audiocapture_benchrecord: %.3f s of audio in %.3f s\n",
                     audioMs / 1000.0, wallMs / 1000.0);
        app.quit();
    });
    QObject::connect(&recorder, &QMediaRecorder::statusChanged, &app,
                     [&](QMediaRecorder::Status now) {
                         if (now == QMediaRecorder::RecordingStatus && !clock.isValid()) {
                             clock.start();
                             stopper.start(int(arguments.at(2).toDouble() * 1000));
                         }
                     });
    recorder.record();
    app.exec();
    return status;
}
