// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// qrecord: records an audio input into a WAV or raw PCM file through Qt Multimedia's public
// recorder API, served by the audiocapture plugin.

#include "cliprecorder.h"
#include "console.h"
#include "pluginpaths.h"
#include "signalpipe.h"

#include <QAudioDeviceInfo>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace {

constexpr int usageError = 2;

const char examples[]
    = "\n"
      "LOCATION is a file, a directory (a numbered clip is made in it) or\n"
      "nothing (a numbered clip in ~/Documents, else ~). The extension .wav\n"
      "or .raw is added when missing.\n"
      "\n"
      "Examples:\n"
      "  qrecord -d 3                      3 seconds into ~/Documents/clip_NNNN.wav\n"
      "  qrecord -r 16000 -c 1 note.wav    16 kHz mono until Ctrl-C\n"
      "  qrecord -q very-high -i ~/takes   96 kHz into an existing folder;\n"
      "                                    space pauses, q stops\n"
      "  qrecord -D \"USB Mic\" -t raw -b 8  8-bit headerless samples\n"
      "  qrecord -l                        the input devices";

struct Quality
{
    const char *name;
    QMultimedia::EncodingQuality value;
};

const Quality qualities[] = {
    { "very-low", QMultimedia::VeryLowQuality },   { "low", QMultimedia::LowQuality },
    { "normal", QMultimedia::NormalQuality },      { "high", QMultimedia::HighQuality },
    { "very-high", QMultimedia::VeryHighQuality },
};

int usage(const QString &text)
{
    std::fprintf(stderr, "qrecord: %s\nTry 'qrecord --help'.\n", qPrintable(text));
    return usageError;
}

bool parsePositive(const QString &text, int *value, int maximum)
{
    bool ok = false;
    const int parsed = text.toInt(&ok);
    if (!ok || parsed <= 0 || parsed > maximum)
        return false;
    *value = parsed;
    return true;
}

// Lists every input device with the rates and channel counts it takes; the default first
// marked. Returns the exit status.
int listDevices(Console &console)
{
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    if (devices.isEmpty()) {
        console.error(QStringLiteral("qrecord: no input devices"));
        return 1;
    }
    const QAudioDeviceInfo defaultDevice = QAudioDeviceInfo::defaultInputDevice();
    for (const QAudioDeviceInfo &device : devices) {
        const bool isDefault = device == defaultDevice;
        QStringList rates;
        const QList<int> deviceRates = device.supportedSampleRates();
        for (const int rate : deviceRates)
            rates << QString::number(rate);
        QStringList channels;
        const QList<int> deviceChannels = device.supportedChannelCounts();
        for (const int count : deviceChannels)
            channels << QString::number(count);
        std::printf("%s %s%s: %s Hz; %s channel%s\n", isDefault ? "*" : " ",
                    qPrintable(device.deviceName()), isDefault ? " (default)" : "",
                    qPrintable(rates.join(QStringLiteral(", "))),
                    qPrintable(channels.join(QStringLiteral(", "))),
                    channels == QStringList { QStringLiteral("1") } ? "" : "s");
    }
    return 0;
}

// Makes sure there is an input device to record, falling back to the bundled virtual backend
// on a machine that has none; the decision comes before the framework's first device query,
// which fixes its set of audio plugins for the rest of the process. Says so when the recording
// will be of a virtual device that nobody asked for. Returns the device to record when it is
// not the framework's default (empty otherwise).
QString settleInputDevice(Console &console)
{
    bool fellBack = false;
    const QString backend = PluginPaths::virtualBackendPath();
    if (!backend.isEmpty() && !QCoreApplication::libraryPaths().contains(backend)
        && !PluginPaths::anyAudioInput()) {
        QCoreApplication::addLibraryPath(backend);
        fellBack = true;
    }
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    if (device.realm() != PluginPaths::virtualBackendRealm())
        return QString();
    const bool described = qEnvironmentVariableIsSet("VIRTUAL_AUDIO_DEVICES");
    if (!described) {
        // In the build tree the backend is among the plugins and may have won the default
        // from a real input, which is the one to record.
        const QList<QAudioDeviceInfo> devices
            = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
        for (const QAudioDeviceInfo &real : devices) {
            if (real.realm() != PluginPaths::virtualBackendRealm())
                return real.deviceName();
        }
    }
    if (fellBack || !described)
        console.message(QStringLiteral("qrecord: no audio input device found; recording the "
                                       "virtual test signal \"%1\" instead")
                            .arg(device.deviceName()));
    return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    // Another provider of the audio-source service (the framework's own plugins, say) must not
    // serve qrecord; the framework reads this before it picks one. A user's choice stands.
    if (!qEnvironmentVariableIsSet("QT_MULTIMEDIA_PREFERRED_PLUGINS"))
        qputenv("QT_MULTIMEDIA_PREFERRED_PLUGINS", "audiocapture");

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qrecord"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QRECORD_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Records an audio input into a WAV or raw PCM file.")
        + QString::fromLatin1(examples));
    const QCommandLineOption deviceOption({ QStringLiteral("D"), QStringLiteral("device") },
                                          QStringLiteral("Record the input device NAME."),
                                          QStringLiteral("NAME"));
    const QCommandLineOption durationOption(
        { QStringLiteral("d"), QStringLiteral("duration") },
        QStringLiteral("Stop after SECONDS (otherwise Ctrl-C stops)."), QStringLiteral("SECONDS"));
    const QCommandLineOption rateOption({ QStringLiteral("r"), QStringLiteral("rate") },
                                        QStringLiteral("Sample rate in Hz."), QStringLiteral("HZ"));
    const QCommandLineOption channelsOption({ QStringLiteral("c"), QStringLiteral("channels") },
                                            QStringLiteral("Number of channels."),
                                            QStringLiteral("N"));
    const QCommandLineOption bitsOption({ QStringLiteral("b"), QStringLiteral("bits") },
                                        QStringLiteral("Bits per sample: 8, 16, 24 or 32."),
                                        QStringLiteral("BITS"));
    const QCommandLineOption qualityOption(
        { QStringLiteral("q"), QStringLiteral("quality") },
        QStringLiteral("A preset instead of --rate and --bits: very-low (8 kHz 8-bit), low "
                       "(22.05 kHz 8-bit), normal (44.1 kHz 16-bit), high (48 kHz 16-bit), "
                       "very-high (96 kHz 16-bit)."),
        QStringLiteral("LEVEL"));
    const QCommandLineOption typeOption({ QStringLiteral("t"), QStringLiteral("type") },
                                        QStringLiteral("File type: wav (default) or raw."),
                                        QStringLiteral("TYPE"));
    const QCommandLineOption volumeOption(QStringLiteral("volume"),
                                          QStringLiteral("Input gain from 0 to 1."),
                                          QStringLiteral("GAIN"));
    const QCommandLineOption muteOption(QStringLiteral("mute"),
                                        QStringLiteral("Record silence (the input stays open)."));
    const QCommandLineOption listOption({ QStringLiteral("l"), QStringLiteral("list-devices") },
                                        QStringLiteral("List the input devices and exit."));
    const QCommandLineOption interactiveOption(
        { QStringLiteral("i"), QStringLiteral("interactive") },
        QStringLiteral("Space or Enter pauses and resumes, q stops."));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
                                         QStringLiteral("Print only the result and errors."));
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"), QStringLiteral("Also print the plugins and device used."));
    const QCommandLineOption helpOption({ QStringLiteral("h"), QStringLiteral("help") },
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption versionOption(QStringLiteral("version"),
                                           QStringLiteral("Show the version and exit."));
    parser.addOptions({ deviceOption, durationOption, rateOption, channelsOption, bitsOption,
                        qualityOption, typeOption, volumeOption, muteOption, listOption,
                        interactiveOption, quietOption, verboseOption, helpOption, versionOption });
    parser.addPositionalArgument(QStringLiteral("LOCATION"),
                                 QStringLiteral("Where to record (see above)."),
                                 QStringLiteral("[LOCATION]"));

    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser.errorText());
    if (parser.isSet(helpOption)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("qrecord %s\n", QRECORD_VERSION);
        return 0;
    }

    RecordOptions options;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return usage(QStringLiteral("only one LOCATION, not %1").arg(positional.size()));
    if (!positional.isEmpty())
        options.location = positional.first();
    options.device = parser.value(deviceOption);
    if (parser.isSet(deviceOption) && options.device.isEmpty())
        return usage(QStringLiteral("--device needs a name"));
    if (parser.isSet(durationOption)) {
        bool ok = false;
        options.seconds = parser.value(durationOption).toDouble(&ok);
        if (!ok || !(options.seconds > 0) || options.seconds > 1e7)
            return usage(QStringLiteral("--duration takes a number of seconds above 0, not '%1'")
                             .arg(parser.value(durationOption)));
    }
    if (parser.isSet(rateOption)
        && !parsePositive(parser.value(rateOption), &options.rate, 1000000))
        return usage(QStringLiteral("--rate takes a sample rate in Hz, not '%1'")
                         .arg(parser.value(rateOption)));
    if (parser.isSet(channelsOption)
        && !parsePositive(parser.value(channelsOption), &options.channels, 64))
        return usage(QStringLiteral("--channels takes a number from 1 to 64, not '%1'")
                         .arg(parser.value(channelsOption)));
    if (parser.isSet(bitsOption)
        && (!parsePositive(parser.value(bitsOption), &options.bits, 32) || options.bits % 8 != 0))
        return usage(
            QStringLiteral("--bits takes 8, 16, 24 or 32, not '%1'").arg(parser.value(bitsOption)));
    if (parser.isSet(qualityOption)) {
        const QString name = parser.value(qualityOption);
        for (const Quality &quality : qualities) {
            if (name == QLatin1String(quality.name))
                options.quality = quality.value;
        }
        if (options.quality < 0)
            return usage(QStringLiteral("--quality takes very-low, low, normal, high or "
                                        "very-high, not '%1'")
                             .arg(name));
        if (options.rate > 0 || options.bits > 0)
            return usage(QStringLiteral("--quality sets the rate and bits itself; leave out "
                                        "--rate and --bits"));
    }
    if (parser.isSet(typeOption)) {
        const QString type = parser.value(typeOption);
        if (type != QLatin1String("wav") && type != QLatin1String("raw"))
            return usage(QStringLiteral("--type takes wav or raw, not '%1'").arg(type));
        options.raw = type == QLatin1String("raw");
    }
    if (parser.isSet(volumeOption)) {
        bool ok = false;
        options.volume = parser.value(volumeOption).toDouble(&ok);
        if (!ok || !(options.volume >= 0 && options.volume <= 1))
            return usage(QStringLiteral("--volume takes a gain from 0 to 1, not '%1'")
                             .arg(parser.value(volumeOption)));
    }
    options.mute = parser.isSet(muteOption);
    options.interactive = parser.isSet(interactiveOption);
    options.verbose = parser.isSet(verboseOption);

    Console console(parser.isSet(quietOption));
    PluginPaths::addOwnPaths();
    if (parser.isSet(listOption)) {
        settleInputDevice(console);
        return listDevices(console);
    }
    const QString inputDevice = settleInputDevice(console);
    if (options.device.isEmpty())
        options.device = inputDevice;

    // Signals are caught from here on: until the file is finalised, none may end the process.
    // SIGCONT is no stop request: after Ctrl-Z and fg the terminal needs its key mode again.
    SignalPipe signalPipe({ SIGINT, SIGTERM, SIGHUP, SIGCONT });
    std::signal(SIGPIPE, SIG_IGN);

    ClipRecorder recorder(options, console);
    QScopedPointer<KeyInput> keys;
    QObject::connect(&signalPipe, &SignalPipe::received, &recorder, [&](int signalNumber) {
        if (signalNumber != SIGCONT)
            recorder.requestStop();
        else if (keys)
            keys->resumeKeys();
    });
    QObject::connect(&recorder, &ClipRecorder::finished, &app, &QCoreApplication::exit);

    if (options.interactive) {
        keys.reset(new KeyInput);
        QObject::connect(keys.data(), &KeyInput::togglePause, &recorder,
                         &ClipRecorder::togglePause);
        QObject::connect(keys.data(), &KeyInput::quit, &recorder, &ClipRecorder::requestStop);
    }

    if (!recorder.start())
        return 1;
    return app.exec();
}
