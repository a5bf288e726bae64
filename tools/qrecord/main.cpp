// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// qrecord: records an audio input into a WAV, raw PCM, FLAC, Ogg Opus, Ogg Vorbis or MP3 file
// through Qt Multimedia's public recorder API, served by the audiocapture plugin.

#include "cliprecorder.h"
#include "console.h"
#include "durationspec.h"
#include "filetype.h"
#include "formatspec.h"
#include "inputcatalog.h"
#include "pluginpaths.h"
#include "signalpipe.h"
#include "stallguard.h"
#include "tagspec.h"

#include <QAudioDeviceInfo>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTextCodec>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int usageError = 2;

const char examples[]
    = "\n"
      "LOCATION is a file, a directory (a numbered clip is made in it), - for\n"
      "standard output (the result line then goes to stderr) or nothing (a\n"
      "numbered clip in ~/Documents, else ~). Without --type the file's\n"
      "extension picks the type: .wav, .raw, .flac, .opus, .ogg (Vorbis) or\n"
      ".mp3, else WAV; a name that does not end with the type's extension gets\n"
      "it (take: take.wav). An existing FIFO or device (/dev/null, /dev/stdout)\n"
      "is written as named.\n"
      "\n"
      "NAME is a device as -l lists it, a PulseAudio source's own name (tone,\n"
      "alsa_input...), @DEFAULT_SOURCE@, @DEFAULT_MONITOR@ or an ALSA PCM (hw:1,0).\n"
      "\n"
      "RATE is in kbit/s (64, 64k) or bit/s (64000).\n"
      "\n"
      "SECONDS is 90, 1.5, 1.5s, 250ms, 1:30 (minutes) or 00:01:30.5 (hours);\n"
      "0 is no limit. A WAV or raw file then holds exactly that many frames, a\n"
      "compressed one ends with the block that completed it.\n"
      "\n"
      "Ctrl-C, SIGTERM and SIGHUP stop the recording: the file is finalised\n"
      "and qrecord exits 0 (into a pipe whose reader took nothing for 2 s, it\n"
      "exits 1 without waiting). Exit status 1: the recording failed, or its\n"
      "file was moved or deleted meanwhile; 2: bad options.\n"
      "\n"
      "Examples:\n"
      "  qrecord -d 3                      3 seconds into ~/Documents/clip_NNNN.wav\n"
      "  qrecord -r 16000 -c 1 note.wav    16 kHz mono until Ctrl-C\n"
      "  qrecord -Q very-high -i ~/takes   96 kHz into an existing folder;\n"
      "                                    space pauses, q stops\n"
      "  qrecord -D \"USB Mic\" -t raw -b 8  8-bit headerless samples\n"
      "  qrecord -d 1:00:00 lecture.flac   an hour, lossless\n"
      "  qrecord -B 64 meeting.opus        Ogg Opus at 64 kbit/s until Ctrl-C\n"
      "  qrecord -d 1:30 - > take.wav      90 s to standard output\n"
      "  qrecord -f cd -d 10 take          16-bit 44.1 kHz stereo into take.wav\n"
      "  qrecord --title Memo memo.flac    tagged\n"
      "  qrecord -l                        the input devices";

struct TagShorthand
{
    const char *option;
    const char *key;
    const char *valueName;
    const char *example;
};

const TagShorthand tagShorthands[] = {
    { "title", "TITLE", "TEXT", "" },
    { "artist", "ARTIST", "TEXT", "" },
    { "comment", "COMMENT", "TEXT", "" },
    { "date", "DATE", "DATE", " (2026-12-21)" },
};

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

// Standard input, output and error closed by the caller would be taken by the next file qrecord
// opens (its signal pipe, the recording), and a status line written "to stderr" would land in
// it. /dev/null takes their place first.
void openStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is the one wanted, as the lower ones are open.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// An argument as it was given, shown with its undecodable bytes as \xNN.
QString escapedBytes(const QByteArray &bytes)
{
    QString text;
    for (const char byte : bytes) {
        const auto value = uchar(byte);
        if (value >= 0x20 && value < 0x7f)
            text += QLatin1Char(byte);
        else
            text += QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0'));
    }
    return text;
}

// The first argument that the locale's encoding cannot carry, or an empty array. Qt decodes
// every argument to text, and bytes that are not valid in the encoding all become the same
// replacement character: two different file names would then record into one file.
QByteArray undecodableArgument(int argc, char *argv[])
{
    QTextCodec *codec = QTextCodec::codecForLocale();
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        QTextCodec::ConverterState state;
        codec->toUnicode(bytes.constData(), bytes.size(), &state);
        if (state.invalidChars > 0 || state.remainingChars > 0)
            return bytes;
    }
    return QByteArray();
}

// Lists every input device, one line each (its kind and own format) or, for scripts, as a
// JSON array of everything known of it. Returns the exit status.
int listDevices(Console &console, bool json)
{
    const QList<InputCatalog::Input> inputs = InputCatalog::inputs();
    if (json) {
        QJsonArray array;
        for (const InputCatalog::Input &input : inputs)
            array.append(input.record());
        std::fputs(QJsonDocument(array).toJson(QJsonDocument::Indented).constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (inputs.isEmpty()) {
        console.error(QStringLiteral("qrecord: no input devices"));
        return 1;
    }
    for (const InputCatalog::Input &input : inputs)
        std::printf("%s\n", qPrintable(input.line()));
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The input device to record, as settled before the framework's first device query (which
// fixes its set of audio plugins for the rest of the process).
struct InputChoice
{
    // The device to record when it is not the framework's default (empty otherwise).
    QString device;
    // Only the virtual test signal is there to record, and nobody described virtual devices:
    // the recording must say so.
    bool virtualFallback = false;
};

// Makes sure there is an input device to record, falling back to the bundled virtual backend
// on a machine that has none (unless `allowFallback` is false).
InputChoice settleInputDevice(bool allowFallback)
{
    InputChoice choice;
    bool fellBack = false;
    const QString backend = PluginPaths::virtualBackendPath();
    if (allowFallback && !backend.isEmpty() && !QCoreApplication::libraryPaths().contains(backend)
        && !PluginPaths::anyAudioInput()) {
        QCoreApplication::addLibraryPath(backend);
        fellBack = true;
    }
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    if (device.realm() != PluginPaths::virtualBackendRealm())
        return choice;
    const bool described = qEnvironmentVariableIsSet("QTAUDIOCAPTURE_VIRTUAL_DEVICES")
        || qEnvironmentVariableIsSet("VIRTUAL_AUDIO_DEVICES");
    if (!described) {
        // In the build tree the backend is among the plugins and may have won the default
        // from a real input, which is the one to record.
        const QList<QAudioDeviceInfo> devices
            = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
        for (const QAudioDeviceInfo &real : devices) {
            if (real.realm() != PluginPaths::virtualBackendRealm()) {
                choice.device = real.deviceName();
                return choice;
            }
        }
    }
    choice.virtualFallback = fellBack || !described;
    return choice;
}

} // namespace

int main(int argc, char *argv[])
{
    openStandardDescriptors();

    // Another provider of the audio-source service (the framework's own plugins, say) must not
    // serve qrecord; the framework reads this before it picks one. A user's choice stands.
    if (!qEnvironmentVariableIsSet("QT_MULTIMEDIA_PREFERRED_PLUGINS"))
        qputenv("QT_MULTIMEDIA_PREFERRED_PLUGINS", "audiocapture");

    QCoreApplication app(argc, argv);
    // qrecord's probe feeds only its level meter: the result line reads the file (or counts
    // the stream), so buffers the probe drops when qrecord falls behind (a stop with Ctrl-Z, a
    // bursty source) lose nothing of the take, and their warning would say otherwise.
    // QT_LOGGING_RULES still turns it back on.
    QLoggingCategory::setFilterRules(QStringLiteral("qtaudiocapture.probe.warning=false"));
    QCoreApplication::setApplicationName(QStringLiteral("qrecord"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QRECORD_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Records an audio input into a WAV, raw PCM, FLAC, Ogg Opus, Ogg Vorbis "
                       "or MP3 file.")
        + QString::fromLatin1(examples));
    const QCommandLineOption deviceOption({ QStringLiteral("D"), QStringLiteral("device") },
                                          QStringLiteral("Record the input device NAME."),
                                          QStringLiteral("NAME"));
    const QCommandLineOption durationOption(
        { QStringLiteral("d"), QStringLiteral("duration") },
        QStringLiteral("Stop after SECONDS of audio (otherwise, or with 0, Ctrl-C stops)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption rateOption(
        { QStringLiteral("r"), QStringLiteral("rate") },
        QStringLiteral("Sample rate in Hz (44100) or kHz (44.1k, 48k)."), QStringLiteral("HZ"));
    const QCommandLineOption channelsOption({ QStringLiteral("c"), QStringLiteral("channels") },
                                            QStringLiteral("Number of channels."),
                                            QStringLiteral("N"));
    const QCommandLineOption bitsOption(
        { QStringLiteral("b"), QStringLiteral("bits") },
        QStringLiteral("Bits per sample: 8, 16, 24 or 32 (wav, raw, flac)."),
        QStringLiteral("BITS"));
    const QCommandLineOption formatOption(
        { QStringLiteral("f"), QStringLiteral("format") },
        QStringLiteral("Sample format as arecord names it: U8, S16_LE, S24_LE, S32_LE or "
                       "FLOAT_LE (wav, raw, flac); cd is 16-bit 44100 Hz stereo, dat 16-bit "
                       "48000 Hz stereo (--rate and --channels given win)."),
        QStringLiteral("FORMAT"));
    const QCommandLineOption qualityOption(
        { QStringLiteral("Q"), QStringLiteral("quality") },
        QStringLiteral("very-low, low, normal, high or very-high. For wav and raw a preset "
                       "instead of --rate and --bits: 8 kHz 8-bit, 22.05 kHz 8-bit, 44.1 kHz "
                       "16-bit, 48 kHz 16-bit, 96 kHz 16-bit. For flac the compression, for "
                       "opus, vorbis and mp3 the codec's quality (variable bit rate)."),
        QStringLiteral("LEVEL"));
    const QCommandLineOption bitRateOption(
        { QStringLiteral("B"), QStringLiteral("bit-rate") },
        QStringLiteral("Average bit rate of opus, vorbis or mp3 (default: the codec's normal "
                       "quality)."),
        QStringLiteral("RATE"));
    const QCommandLineOption typeOption(
        { QStringLiteral("t"), QStringLiteral("type") },
        QStringLiteral("File type: wav, raw, flac, opus, vorbis (or ogg) or mp3 (default: "
                       "from the file's extension, else wav)."),
        QStringLiteral("TYPE"));
    const QCommandLineOption tagOption(
        QStringLiteral("tag"),
        QStringLiteral("Tag the file: KEY is TITLE, ARTIST, ALBUM, DATE, COMMENT, GENRE, "
                       "TRACKNUMBER, ... (as flac -T takes them); repeatable."),
        QStringLiteral("KEY=VALUE"));
    // --title TEXT is --tag TITLE=TEXT, and so on.
    QList<QCommandLineOption> shorthandOptions;
    for (const TagShorthand &shorthand : tagShorthands)
        shorthandOptions << QCommandLineOption(QLatin1String(shorthand.option),
                                               QStringLiteral("Same as --tag %1=%2%3.")
                                                   .arg(QLatin1String(shorthand.key),
                                                        QLatin1String(shorthand.valueName),
                                                        QLatin1String(shorthand.example)),
                                               QLatin1String(shorthand.valueName));
    const QCommandLineOption volumeOption(QStringLiteral("volume"),
                                          QStringLiteral("Input gain from 0 to 1."),
                                          QStringLiteral("GAIN"));
    const QCommandLineOption muteOption(QStringLiteral("mute"),
                                        QStringLiteral("Record silence (the input stays open)."));
    const QCommandLineOption listOption(
        { QStringLiteral("l"), QStringLiteral("list-devices") },
        QStringLiteral("List the input devices (kind and own format) and exit."));
    const QCommandLineOption jsonOption(
        QStringLiteral("json"),
        QStringLiteral("With --list-devices: everything known of each device, as JSON."));
    const QCommandLineOption interactiveOption(
        { QStringLiteral("i"), QStringLiteral("interactive") },
        QStringLiteral("Space or Enter pauses and resumes, q stops."));
    const QCommandLineOption quietOption(
        { QStringLiteral("q"), QStringLiteral("quiet") },
        QStringLiteral("Print only the result, warnings and errors."));
    const QCommandLineOption strictOption(
        QStringLiteral("strict"),
        QStringLiteral("Fail when the device records another rate, channel count or sample "
                       "size than asked (otherwise a warning)."));
    const QCommandLineOption noFallbackOption(
        QStringLiteral("no-fallback"),
        QStringLiteral("Fail when there is no audio input, instead of recording the virtual "
                       "test signal."));
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"), QStringLiteral("Also print the plugins and device used."));
    const QCommandLineOption helpOption({ QStringLiteral("h"), QStringLiteral("help") },
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption versionOption(QStringLiteral("version"),
                                           QStringLiteral("Show the version and exit."));
    parser.addOptions({ deviceOption, durationOption, rateOption, channelsOption, bitsOption,
                        formatOption, qualityOption, bitRateOption, typeOption, tagOption });
    parser.addOptions(shorthandOptions);
    parser.addOptions({ volumeOption, muteOption, listOption, jsonOption, interactiveOption,
                        quietOption, strictOption, noFallbackOption, verboseOption, helpOption,
                        versionOption });
    parser.addPositionalArgument(QStringLiteral("LOCATION"),
                                 QStringLiteral("Where to record (see above)."),
                                 QStringLiteral("[LOCATION]"));

    const QByteArray undecodable = undecodableArgument(argc, argv);
    if (!undecodable.isEmpty())
        return usage(QStringLiteral("'%1' is not valid %2 text; qrecord takes only names it can "
                                    "keep apart (rename, or use another name)")
                         .arg(escapedBytes(undecodable),
                              QString::fromLatin1(QTextCodec::codecForLocale()->name())));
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

    if (parser.isSet(jsonOption) && !parser.isSet(listOption))
        return usage(QStringLiteral("--json is for --list-devices"));

    RecordOptions options;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return usage(QStringLiteral("only one LOCATION, not %1").arg(positional.size()));
    if (!positional.isEmpty())
        options.location = positional.first();
    if (options.location == QLatin1String("-")) {
        if (isatty(STDOUT_FILENO) == 1)
            return usage(QStringLiteral("standard output is a terminal; redirect it to a file "
                                        "or a pipe"));
        // The recorder opens its location anew and from the start: a file opened for
        // appending would lose what it held.
        const int flags = fcntl(STDOUT_FILENO, F_GETFL);
        struct stat st = {};
        if (flags != -1 && (flags & O_APPEND) && fstat(STDOUT_FILENO, &st) == 0
            && S_ISREG(st.st_mode))
            return usage(QStringLiteral("standard output appends to a file, which the recording "
                                        "would replace; use > or name the file"));
        options.toStdout = true;
    }
    options.device = parser.value(deviceOption);
    if (parser.isSet(deviceOption) && options.device.isEmpty())
        return usage(QStringLiteral("--device needs a name"));
    if (parser.isSet(durationOption)) {
        const bool ok = DurationSpec::parse(parser.value(durationOption), &options.seconds);
        if (!ok || options.seconds < 0 || options.seconds > 1e7)
            return usage(QStringLiteral("--duration takes a time (90, 1.5s, 250ms, 1:30, "
                                        "00:01:30.5; 0: no limit), not '%1'")
                             .arg(parser.value(durationOption)));
    }
    if (parser.isSet(rateOption)) {
        options.rate = FormatSpec::parseRate(parser.value(rateOption));
        if (options.rate == 0)
            return usage(QStringLiteral("--rate takes a sample rate in Hz or kHz (44100, 44.1k), "
                                        "not '%1'")
                             .arg(parser.value(rateOption)));
    }
    if (parser.isSet(channelsOption)
        && !parsePositive(parser.value(channelsOption), &options.channels, 64))
        return usage(QStringLiteral("--channels takes a number from 1 to 64, not '%1'")
                         .arg(parser.value(channelsOption)));
    if (parser.isSet(bitsOption)
        && (!parsePositive(parser.value(bitsOption), &options.bits, 32) || options.bits % 8 != 0))
        return usage(
            QStringLiteral("--bits takes 8, 16, 24 or 32, not '%1'").arg(parser.value(bitsOption)));
    FormatSpec format;
    if (parser.isSet(formatOption)) {
        if (!FormatSpec::parse(parser.value(formatOption), &format))
            return usage(QStringLiteral("--format takes %1, not '%2'")
                             .arg(FormatSpec::names(), parser.value(formatOption)));
        if (options.bits > 0 && options.bits != format.bits)
            return usage(QStringLiteral("--format %1 is %2-bit, --bits says %3; give one")
                             .arg(parser.value(formatOption))
                             .arg(format.bits)
                             .arg(options.bits));
        // Rates and channels given on their own win over a shorthand's.
        if (options.rate == 0)
            options.rate = format.rate;
        if (options.channels == 0)
            options.channels = format.channels;
    }
    // The type first: what the other format options mean depends on it.
    if (parser.isSet(typeOption)) {
        const FileType *type = FileType::named(parser.value(typeOption));
        if (!type)
            return usage(
                QStringLiteral("--type takes %1, not '%2'")
                    .arg(FileType::names().join(QStringLiteral(", ")), parser.value(typeOption)));
        options.type = type->kind;
    } else if (!options.toStdout && !options.location.isEmpty()
               && !QFileInfo(options.location).isDir()) {
        // "take.flac" records FLAC, as sox and ffmpeg would; a directory's name says nothing.
        if (const FileType *type = FileType::forFileName(options.location))
            options.type = type->kind;
    }
    const FileType &type = FileType::of(options.type);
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
        if (!type.isEncoded() && (options.rate > 0 || options.bits > 0))
            return usage(QStringLiteral("--quality sets the rate and bits of %1 itself; leave "
                                        "out --rate and --bits")
                             .arg(QLatin1String(type.name)));
    }
    if (parser.isSet(bitRateOption)) {
        if (!type.isLossy())
            return usage(QStringLiteral("--bit-rate is for opus, vorbis and mp3, not %1")
                             .arg(QLatin1String(type.name)));
        options.bitRate = FileType::parseBitRate(parser.value(bitRateOption));
        if (options.bitRate == 0)
            return usage(QStringLiteral("--bit-rate takes %1 to %2 kbit/s (64, 64k or 64000), "
                                        "not '%3'")
                             .arg(FileType::minimumBitRate / 1000)
                             .arg(FileType::maximumBitRate / 1000)
                             .arg(parser.value(bitRateOption)));
        if (options.quality >= 0)
            return usage(QStringLiteral("--quality and --bit-rate are two ways to set the same; "
                                        "give one"));
    }
    if (parser.isSet(formatOption)) {
        // cd and dat say a rate and channels too, which a lossy type takes without the size.
        if (type.isLossy() && format.rate == 0)
            return usage(QStringLiteral("--format is for wav, raw and flac; %1 has no sample "
                                        "format")
                             .arg(QLatin1String(type.name)));
        if (!type.isLossy()) {
            if (type.kind == FileType::Flac && format.sampleType == QAudioFormat::Float)
                return usage(QStringLiteral("--format FLOAT_LE is for wav and raw; flac holds "
                                            "integer samples"));
            options.bits = format.bits;
            options.sampleType = format.sampleType;
        }
    }
    if (type.isLossy() && options.bits > 0)
        return usage(QStringLiteral("--bits is for wav, raw and flac; %1 has no sample size")
                         .arg(QLatin1String(type.name)));
    if (parser.isSet(volumeOption)) {
        bool ok = false;
        options.volume = parser.value(volumeOption).toDouble(&ok);
        if (!ok || !(options.volume >= 0 && options.volume <= 1))
            return usage(QStringLiteral("--volume takes a gain from 0 to 1, not '%1'")
                             .arg(parser.value(volumeOption)));
    }
    // The shorthands first, so that a --tag of the same key, being more explicit, wins.
    QStringList tags;
    for (int i = 0; i < shorthandOptions.size(); ++i) {
        if (parser.isSet(shorthandOptions.at(i)))
            tags << QLatin1String(tagShorthands[i].key) + QLatin1Char('=')
                    + parser.value(shorthandOptions.at(i));
    }
    tags << parser.values(tagOption);
    for (const QString &text : qAsConst(tags)) {
        TagSpec tag;
        QString error;
        if (!TagSpec::parse(text, &tag, &error))
            return usage(QStringLiteral("--tag ") + error);
        options.tags.insert(tag.key, tag.value);
    }
    if (!tags.isEmpty() && type.kind == FileType::Raw)
        std::fputs("qrecord: warning: a raw file holds no tags; they are not written\n", stderr);
    options.mute = parser.isSet(muteOption);
    options.interactive = parser.isSet(interactiveOption);
    options.verbose = parser.isSet(verboseOption);
    options.strict = parser.isSet(strictOption);
    const bool allowFallback = !parser.isSet(noFallbackOption);

    Console console(parser.isSet(quietOption));
    PluginPaths::addOwnPaths();
    const InputChoice input = settleInputDevice(allowFallback);
    if (parser.isSet(listOption))
        return listDevices(console, parser.isSet(jsonOption));
    if (options.device.isEmpty()) {
        options.device = input.device;
        if (input.virtualFallback && !allowFallback) {
            console.error(QStringLiteral("qrecord: no audio input device found (--no-fallback: "
                                         "the virtual test signal is not recorded)"));
            return 1;
        }
        options.virtualFallback = input.virtualFallback;
    }

    // Signals are caught from here on: until the file is finalised, none may end the process.
    // SIGCONT is no stop request: after Ctrl-Z and fg the terminal needs its key mode again.
    SignalPipe signalPipe({ SIGINT, SIGTERM, SIGHUP, SIGCONT });
    SignalPipe::setHandlerHook([](int signalNumber) {
        if (signalNumber != SIGCONT)
            StallGuard::requestStop();
    });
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
        QObject::connect(keys.data(), &KeyInput::endOfInput, &recorder, &ClipRecorder::keysEnded);
    }

    if (!recorder.start())
        return 1;
    return app.exec();
}
