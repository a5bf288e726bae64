// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// One recording through QAudioRecorder in one container and codec, measured for the format
// benchmark (scripts/bench-formats.sh): the process's CPU time (every thread: the device's, the
// input's, the encoder's) from the record() call until the recorder reports the file finalised,
// the wall time, the audio length and the file's size. The script runs it against the virtual
// backend's file source, fast or real-time, beside the reference encoders on the same PCM.
//
// Prints one line (or writes it to --result), `cpu_s=... wall_s=... audio_s=... bytes=...
// file=...`; exit status 1 when
// the recorder reports an error or the recording does not reach the asked length.

#include <QAudioEncoderSettings>
#include <QAudioRecorder>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QVideoEncoderSettings>

#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int fail(const QString &text)
{
    std::fprintf(stderr, "audiocapture_benchformats: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_PLUGIN_PATH"))
        qputenv("QT_PLUGIN_PATH", AUDIOCAPTURE_PLUGIN_DIR);
    if (!qEnvironmentVariableIsSet("QT_MULTIMEDIA_PREFERRED_PLUGINS"))
        qputenv("QT_MULTIMEDIA_PREFERRED_PLUGINS", "audiocapture");
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Records the default input into one file and prints what it cost."));
    parser.addHelpOption();
    const QCommandLineOption containerOption(QStringLiteral("container"),
                                             QStringLiteral("Container media type."),
                                             QStringLiteral("TYPE"), QStringLiteral("audio/x-wav"));
    const QCommandLineOption codecOption(QStringLiteral("codec"),
                                         QStringLiteral("Codec media type."),
                                         QStringLiteral("TYPE"), QStringLiteral("audio/pcm"));
    const QCommandLineOption qualityOption(
        QStringLiteral("quality"),
        QStringLiteral("Constant quality 0 (very low) to 4 (very high)."), QStringLiteral("N"));
    const QCommandLineOption bitRateOption(
        QStringLiteral("bit-rate"), QStringLiteral("Bit rate in bit/s."), QStringLiteral("BITS"));
    const QCommandLineOption constantOption(
        QStringLiteral("constant"), QStringLiteral("With --bit-rate: constant, not average."));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("Length of audio to record."),
                                           QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption outputOption(QStringLiteral("output"),
                                          QStringLiteral("The file to record into."),
                                          QStringLiteral("PATH"));
    const QCommandLineOption resultOption(
        QStringLiteral("result"), QStringLiteral("Write the result line there, not to stdout."),
        QStringLiteral("PATH"));
    parser.addOptions({ containerOption, codecOption, qualityOption, bitRateOption, constantOption,
                        secondsOption, outputOption, resultOption });
    parser.process(app);
    if (!parser.isSet(outputOption))
        return fail(QStringLiteral("--output is needed"));

    const QString codec = parser.value(codecOption);
    QAudioEncoderSettings settings;
    settings.setCodec(codec);
    settings.setSampleRate(48000);
    settings.setChannelCount(2);
    if (parser.isSet(bitRateOption)) {
        settings.setEncodingMode(parser.isSet(constantOption)
                                     ? QMultimedia::ConstantBitRateEncoding
                                     : QMultimedia::AverageBitRateEncoding);
        settings.setBitRate(parser.value(bitRateOption).toInt());
    } else if (parser.isSet(qualityOption)) {
        settings.setEncodingMode(QMultimedia::ConstantQualityEncoding);
        settings.setQuality(QMultimedia::EncodingQuality(parser.value(qualityOption).toInt()));
    } else if (codec == QLatin1String("audio/pcm")) {
        // 16-bit samples.
        settings.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
        settings.setBitRate(2 * 16 * 48000);
    }
    // Otherwise the codec's normal quality, the settings' default.

    QAudioRecorder recorder;
    if (!recorder.isAvailable())
        return fail(QStringLiteral("no recording service (QT_PLUGIN_PATH=%1)")
                        .arg(qEnvironmentVariable("QT_PLUGIN_PATH")));
    recorder.setEncodingSettings(settings, QVideoEncoderSettings(), parser.value(containerOption));
    recorder.setOutputLocation(
        QUrl::fromLocalFile(QFileInfo(parser.value(outputOption)).absoluteFilePath()));

    const qint64 wantedMs = qint64(parser.value(secondsOption).toDouble() * 1000.0);
    QString failure;
    QString actual;
    // The recorder's duration goes back to 0 once it has stopped.
    qint64 audioMs = 0;
    double cpuStart = 0;
    QElapsedTimer wall;
    // A file source that ends short of the length would leave the recording idle for ever.
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(3000);
    QObject::connect(&stall, &QTimer::timeout, &recorder, [&] {
        failure = QStringLiteral("the input stalled at %1 ms").arg(recorder.duration());
        recorder.stop();
    });
    QObject::connect(&recorder, &QMediaRecorder::durationChanged, &recorder, [&](qint64 ms) {
        // Only audio that arrives counts: the recorder tells the same duration again while its
        // input is idle.
        if (ms > audioMs)
            stall.start();
        audioMs = qMax(audioMs, ms);
        if (ms >= wantedMs && recorder.state() == QMediaRecorder::RecordingState)
            recorder.stop();
    });
    QObject::connect(&recorder, &QMediaRecorder::actualLocationChanged, &recorder,
                     [&](const QUrl &url) { actual = url.toLocalFile(); });
    QObject::connect(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error),
                     &recorder, [&](QMediaRecorder::Error) {
                         if (failure.isEmpty())
                             failure = recorder.errorString();
                     });
    QObject::connect(&recorder, &QMediaRecorder::statusChanged, &recorder,
                     [&](QMediaRecorder::Status status) {
                         if (status == QMediaRecorder::UnloadedStatus
                             && recorder.state() == QMediaRecorder::StoppedState)
                             QTimer::singleShot(0, &app, &QCoreApplication::quit);
                     });

    cpuStart = cpuSeconds();
    wall.start();
    stall.start();
    recorder.record();
    app.exec();
    const double cpu = cpuSeconds() - cpuStart;
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;

    if (!failure.isEmpty())
        return fail(failure);
    if (audioMs < wantedMs)
        return fail(QStringLiteral("recorded %1 ms of the %2 asked").arg(audioMs).arg(wantedMs));
    if (actual.isEmpty())
        actual = QFileInfo(parser.value(outputOption)).absoluteFilePath();
    const QByteArray line = QStringLiteral("cpu_s=%1 wall_s=%2 audio_s=%3 bytes=%4 file=%5\n")
                                .arg(cpu, 0, 'f', 3)
                                .arg(wallSeconds, 0, 'f', 3)
                                .arg(double(audioMs) / 1000.0, 0, 'f', 3)
                                .arg(QFileInfo(actual).size())
                                .arg(actual)
                                .toLocal8Bit();
    if (!parser.isSet(resultOption)) {
        std::fputs(line.constData(), stdout);
        return 0;
    }
    QFile result(parser.value(resultOption));
    if (!result.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || result.write(line) != line.size())
        return fail(QStringLiteral("cannot write %1").arg(result.fileName()));
    return 0;
}
