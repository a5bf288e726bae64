// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "recorderwindow.h"

#include <QAudioProbe>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMediaMetaData>
#include <QShortcut>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace {

const QString pcmCodec = QStringLiteral("audio/pcm");
const QString oggContainer = QStringLiteral("audio/ogg");
// The codecs an Ogg file holds, in the order offered.
const QStringList oggCodecs { QStringLiteral("audio/x-opus"), QStringLiteral("audio/x-vorbis") };

// "01:23.4"
QString timeText(qint64 milliseconds)
{
    const qint64 tenths = milliseconds / 100;
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600, 2, 10, QLatin1Char('0'))
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

QString channelText(int channels)
{
    switch (channels) {
    case 1:
        return RecorderWindow::tr("Mono");
    case 2:
        return RecorderWindow::tr("Stereo");
    default:
        return RecorderWindow::tr("%1 channels").arg(channels);
    }
}

// A path as a user reads it: the home directory as "~".
QString displayPath(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home || path.startsWith(home + QLatin1Char('/')))
        return QDir::toNativeSeparators(QLatin1Char('~') + path.mid(home.size()));
    return QDir::toNativeSeparators(path);
}

// Puts `value` in the combo box as the current entry if it is listed, else `fallback`.
void selectData(QComboBox *box, const QVariant &value, const QVariant &fallback)
{
    int index = box->findData(value);
    if (index < 0)
        index = box->findData(fallback);
    box->setCurrentIndex(qMax(0, index));
}

} // namespace

RecorderWindow::RecorderWindow(QWidget *parent)
    : QMainWindow(parent)
    , monitor(new InputMonitor(this))
{
    ui.setupUi(this);
    setUpWidgets();
    createRecorder();
    updateInputs();

    // Where the plugin puts clips when given no location: the first writable of these.
    const QString home = QDir::homePath();
    const QStringList candidates { QDir(home).filePath(QStringLiteral("Documents")),
                                   QDir(home).filePath(QStringLiteral("My Documents")), home,
                                   QDir::currentPath(), QDir::tempPath() };
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isDir() && info.isWritable()) {
            setFolder(info.absoluteFilePath());
            break;
        }
    }

    // Space records and pauses, Escape stops. A control that has a use for space of its own
    // (a button presses, a combo box opens, a text field types) keeps it: otherwise a user
    // selecting a radio button with space would start a take. The focus starts on Record and
    // moves along the transport buttons, so space goes on recording, pausing and resuming.
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, this, &RecorderWindow::recordOrPause);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &RecorderWindow::stop);
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget)
            || qobject_cast<QAbstractItemView *>(widget))
            widget->installEventFilter(this);
    }
    ui.record->setFocus();
    updateControls();
}

bool RecorderWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The monitor costs a stream from the sound server: only while someone can see the meter.
void RecorderWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    updateMonitor();
}

void RecorderWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    updateMonitor();
}

QString RecorderWindow::folder() const
{
    return ui.folder->text();
}

void RecorderWindow::setFolder(const QString &folder)
{
    ui.folder->setText(QDir::toNativeSeparators(folder));
    updateNextFileName();
}

// What the .ui file cannot say: the presets with their values, the fonts and sizes that
// follow the user's font, and the connections.
void RecorderWindow::setUpWidgets()
{
    ui.quality->addItem(tr("Very low"), int(QMultimedia::VeryLowQuality));
    ui.quality->addItem(tr("Low"), int(QMultimedia::LowQuality));
    ui.quality->addItem(tr("Normal"), int(QMultimedia::NormalQuality));
    ui.quality->addItem(tr("High"), int(QMultimedia::HighQuality));
    ui.quality->addItem(tr("Very high"), int(QMultimedia::VeryHighQuality));
    ui.quality->setCurrentIndex(2);
    for (const int kbits : { 64, 96, 128, 160, 192, 256, 320 })
        ui.bitRate->addItem(tr("%1 kbit/s").arg(kbits), kbits * 1000);
    selectData(ui.bitRate, 128000, 128000);
    ui.folder->setMinimumWidth(ui.folder->fontMetrics().averageCharWidth() * 30);
    ui.elapsed->setText(timeText(0));
    QFont big = ui.elapsed->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    ui.elapsed->setFont(big);
    ui.takes->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ui.takes->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    ui.takes->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);

    connect(ui.input, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RecorderWindow::inputChosen);
    connect(ui.container, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RecorderWindow::containerChosen);
    connect(ui.codec, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RecorderWindow::updateNextFileName);
    connect(ui.channels, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        ui.meter->setChannelCount(ui.channels->currentData().toInt());
        updateMonitor();
    });
    connect(ui.qualityMode, &QRadioButton::toggled, this, &RecorderWindow::updateControls);
    connect(ui.folder, &QLineEdit::textChanged, this, &RecorderWindow::updateNextFileName);
    connect(ui.chooseFolder, &QPushButton::clicked, this, &RecorderWindow::chooseFolder);
    connect(ui.record, &QPushButton::clicked, this, &RecorderWindow::record);
    connect(ui.pause, &QPushButton::clicked, this, &RecorderWindow::pauseOrResume);
    connect(ui.stop, &QPushButton::clicked, this, &RecorderWindow::stop);
    connect(ui.takes, &QTreeWidget::itemActivated, this, &RecorderWindow::openTakeFolder);
    connect(monitor, &InputMonitor::bufferReady, ui.meter, &LevelMeterWidget::addBuffer);
}

void RecorderWindow::createRecorder()
{
    recorder = new QAudioRecorder(this);
    probe = new QAudioProbe(this);
    probe->setSource(recorder);
    connect(probe, &QAudioProbe::audioBufferProbed, ui.meter, &LevelMeterWidget::addBuffer);
    connect(probe, &QAudioProbe::audioBufferProbed, this, &RecorderWindow::bufferProbed);
    connect(recorder, &QAudioRecorder::stateChanged, this, &RecorderWindow::stateChanged);
    connect(recorder, &QAudioRecorder::statusChanged, this, &RecorderWindow::statusChanged);
    connect(recorder, &QAudioRecorder::durationChanged, this, &RecorderWindow::durationChanged);
    connect(recorder, &QAudioRecorder::actualLocationChanged, this,
            &RecorderWindow::locationChanged);
    connect(recorder, QOverload<QMediaRecorder::Error>::of(&QAudioRecorder::error), this,
            &RecorderWindow::recorderError);
    // Devices come and go while the window is open; the recorder says when.
    connect(recorder, &QAudioRecorder::availableAudioInputsChanged, this,
            &RecorderWindow::updateInputs);

    // Every container the service offers, so that new ones appear as they are added.
    const QSignalBlocker blocker(ui.container);
    const QStringList containers = recorder->supportedContainers();
    for (const QString &container : containers) {
        const QString description = recorder->containerDescription(container);
        ui.container->addItem(description.isEmpty() ? container : description, container);
    }
    selectData(ui.container, QStringLiteral("audio/x-wav"), QStringLiteral("audio/x-wav"));
    // The codecs of an Ogg file that this service has.
    const QStringList codecs = recorder->supportedAudioCodecs();
    for (const QString &codec : oggCodecs) {
        if (codecs.contains(codec)) {
            const QString description = recorder->audioCodecDescription(codec);
            ui.codec->addItem(description.isEmpty() ? codec : description, codec);
        }
    }
    containerChosen();
}

void RecorderWindow::updateInputs()
{
    // A choice that is still there stays; otherwise the default, which the list marks.
    devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    const QStringList names = recorder->audioInputs();
    const QString previous = ui.input->currentData().toString();
    const QString defaultName = recorder->defaultAudioInput();
    {
        const QSignalBlocker blocker(ui.input);
        ui.input->clear();
        for (const QString &name : names) {
            const QString description = recorder->audioInputDescription(name);
            const QString text = description.isEmpty() ? name : description;
            ui.input->addItem(name == defaultName ? tr("%1 (default)").arg(text) : text, name);
        }
        selectData(ui.input, previous, defaultName);
    }
    ui.noInput->setVisible(names.isEmpty());
    ui.input->setVisible(!names.isEmpty());
    inputChosen();
}

QAudioDeviceInfo RecorderWindow::chosenDevice() const
{
    const QString name = ui.input->currentData().toString();
    for (const QAudioDeviceInfo &device : devices) {
        if (device.deviceName() == name)
            return device;
    }
    return QAudioDeviceInfo();
}

void RecorderWindow::inputChosen()
{
    const QAudioDeviceInfo device = chosenDevice();
    const QAudioFormat preferred = device.preferredFormat();
    {
        const QSignalBlocker rates(ui.sampleRate);
        const QVariant previousRate = ui.sampleRate->currentData();
        ui.sampleRate->clear();
        QList<int> supported = device.supportedSampleRates();
        std::sort(supported.begin(), supported.end());
        for (const int rate : qAsConst(supported))
            ui.sampleRate->addItem(tr("%L1 Hz").arg(rate), rate);
        selectData(ui.sampleRate, previousRate, preferred.sampleRate());

        const QSignalBlocker channels(ui.channels);
        const QVariant previousChannels = ui.channels->currentData();
        ui.channels->clear();
        QList<int> counts = device.supportedChannelCounts();
        std::sort(counts.begin(), counts.end());
        for (const int count : qAsConst(counts))
            ui.channels->addItem(channelText(count), count);
        selectData(ui.channels, previousChannels, preferred.channelCount());
    }
    ui.meter->setChannelCount(ui.channels->currentData().toInt());
    updateSampleSizes();
    updateControls();
    updateMonitor();
}

QString RecorderWindow::chosenContainer() const
{
    return ui.container->currentData().toString();
}

QString RecorderWindow::chosenCodec() const
{
    // Uncompressed containers take linear PCM, Ogg the codec chosen; for the others the
    // service picks the container's own.
    if (pcmContainer())
        return pcmCodec;
    if (chosenContainer() == oggContainer)
        return ui.codec->currentData().toString();
    return QString();
}

bool RecorderWindow::pcmContainer() const
{
    const QString container = chosenContainer();
    return container == QLatin1String("audio/x-wav") || container == QLatin1String("audio/x-raw");
}

void RecorderWindow::containerChosen()
{
    // Uncompressed, the sample size is what there is to choose; compressed, a quality preset
    // or a bit rate; in Ogg, the codec too.
    const bool pcm = pcmContainer();
    const bool ogg = chosenContainer() == oggContainer;
    for (QWidget *widget :
         { static_cast<QWidget *>(ui.codecLabel), static_cast<QWidget *>(ui.codec) })
        widget->setVisible(ogg);
    for (QWidget *widget :
         { static_cast<QWidget *>(ui.sampleSizeLabel), static_cast<QWidget *>(ui.sampleSize) })
        widget->setVisible(pcm);
    for (QWidget *widget : std::initializer_list<QWidget *> { ui.qualityMode, ui.quality,
                                                              ui.bitRateMode, ui.bitRate })
        widget->setVisible(!pcm);
    updateNextFileName();
    updateControls();
}

void RecorderWindow::updateSampleSizes()
{
    // The sizes the device has; a new device keeps the size chosen where it has it too.
    const QVariant previous = ui.sampleSize->currentData();
    const QSignalBlocker blocker(ui.sampleSize);
    ui.sampleSize->clear();
    QList<int> sizes = chosenDevice().supportedSampleSizes();
    std::sort(sizes.begin(), sizes.end());
    for (const int size : qAsConst(sizes))
        ui.sampleSize->addItem(tr("%1-bit").arg(size), size);
    selectData(ui.sampleSize, previous.isValid() ? previous : 16, 16);
}

void RecorderWindow::updateNextFileName()
{
    // During a take: the file being written.
    if (recorder && recorder->state() != QMediaRecorder::StoppedState && !takePath.isEmpty())
        ui.nextFile->setText(QFileInfo(takePath).fileName());
    else
        ui.nextFile->setText(clipNames.next(ui.folder->text(), chosenContainer(), chosenCodec()));
}

void RecorderWindow::chooseFolder()
{
    const QString chosen
        = QFileDialog::getExistingDirectory(this, tr("Folder for new takes"), ui.folder->text());
    if (!chosen.isEmpty())
        setFolder(chosen);
}

void RecorderWindow::record()
{
    if (recorder->state() != QMediaRecorder::StoppedState || ui.input->count() == 0)
        return;
    const QString dir = ui.folder->text();
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        statusBar()->showMessage(tr("Cannot use the folder \"%1\".").arg(dir));
        return;
    }

    QAudioEncoderSettings settings;
    settings.setCodec(chosenCodec());
    const int rate = ui.sampleRate->currentData().toInt();
    const int channels = ui.channels->currentData().toInt();
    settings.setSampleRate(rate);
    settings.setChannelCount(channels);
    if (pcmContainer()) {
        // Uncompressed, the bit rate says the sample size: channels x size x rate.
        settings.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
        settings.setBitRate(rate * channels * ui.sampleSize->currentData().toInt());
    } else if (ui.qualityMode->isChecked()) {
        settings.setEncodingMode(QMultimedia::ConstantQualityEncoding);
        settings.setQuality(QMultimedia::EncodingQuality(ui.quality->currentData().toInt()));
    } else {
        settings.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
        settings.setBitRate(ui.bitRate->currentData().toInt());
    }
    recorder->setAudioInput(ui.input->currentData().toString());
    recorder->setEncodingSettings(settings, QVideoEncoderSettings(), chosenContainer());
    // A folder: the plugin names the take inside it and tells us through actualLocation.
    recorder->setOutputLocation(QUrl::fromLocalFile(QDir(dir).absolutePath()));
    // The title names the take in its tags; an empty field leaves the file without one.
    const QString title = ui.title->text().trimmed();
    recorder->setMetaData(QMediaMetaData::Title, title.isEmpty() ? QVariant() : QVariant(title));

    statusBar()->clearMessage();
    takePath.clear();
    takeMilliseconds = 0;
    probedMicroseconds = 0;
    lastTake = nullptr;
    ui.location->clear();
    ui.format->clear();
    ui.elapsed->setText(timeText(0));
    // The recorder's probe feeds the meter during the take.
    monitor->stop();
    monitoredInput.clear();
    ui.meter->start();
    recorder->record();
}

void RecorderWindow::pauseOrResume()
{
    if (recorder->state() == QMediaRecorder::RecordingState) {
        recorder->pause();
    } else if (recorder->state() == QMediaRecorder::PausedState) {
        ui.meter->resume();
        recorder->record();
    }
}

void RecorderWindow::stop()
{
    if (recorder->state() != QMediaRecorder::StoppedState)
        recorder->stop();
}

void RecorderWindow::recordOrPause()
{
    if (recorder->state() == QMediaRecorder::StoppedState)
        record();
    else
        pauseOrResume();
}

void RecorderWindow::stateChanged(QMediaRecorder::State state)
{
    if (state != QMediaRecorder::RecordingState)
        ui.meter->stop();
    updateControls();
}

void RecorderWindow::statusChanged(QMediaRecorder::Status status)
{
    // A take is complete once the recorder has left FinalizingStatus, not at StoppedState:
    // the file is still being written out between the two.
    if (recorder->state() == QMediaRecorder::StoppedState
        && (status == QMediaRecorder::LoadedStatus || status == QMediaRecorder::UnloadedStatus)
        && !takePath.isEmpty())
        addTake();
    if (status == QMediaRecorder::LoadedStatus || status == QMediaRecorder::UnloadedStatus)
        updateMonitor();
    if (status == QMediaRecorder::RecordingStatus) {
        // What is actually recorded, once the device has settled it.
        const QAudioEncoderSettings actual = recorder->audioSettings();
        ui.format->setText(tr("%L1 Hz, %2, %L3 kbit/s")
                               .arg(actual.sampleRate())
                               .arg(channelText(actual.channelCount()))
                               .arg(actual.bitRate() / 1000));
    }
    updateControls();
}

void RecorderWindow::durationChanged(qint64 milliseconds)
{
    // The length of the take stays on show after it ends.
    if (recorder->state() == QMediaRecorder::StoppedState)
        return;
    showTakeLength(milliseconds);
}

void RecorderWindow::bufferProbed(const QAudioBuffer &buffer)
{
    // durationChanged comes about once a second; the probed audio says how long the take is
    // between those, and to the end, since the last second of a take has no report of its own.
    // The blocks written out by the stop itself are probed after it, so they still count.
    probedMicroseconds += buffer.duration();
    showTakeLength(probedMicroseconds / 1000);
}

void RecorderWindow::showTakeLength(qint64 milliseconds)
{
    if (milliseconds <= takeMilliseconds)
        return;
    takeMilliseconds = milliseconds;
    ui.elapsed->setText(timeText(milliseconds));
    if (lastTake)
        lastTake->setText(1, timeText(milliseconds));
}

void RecorderWindow::locationChanged(const QUrl &location)
{
    takePath = location.toLocalFile();
    clipNames.learn(chosenContainer(), chosenCodec(), takePath);
    ui.location->setText(tr("Recording to %1").arg(displayPath(takePath)));
    updateNextFileName();
}

void RecorderWindow::recorderError()
{
    // The recorder is stopped by then, or stops next; either way Record comes back.
    statusBar()->showMessage(tr("Error: %1").arg(recorder->errorString()));
    updateControls();
}

void RecorderWindow::addTake()
{
    const QFileInfo file(takePath);
    takePath.clear();
    if (!file.exists())
        return;
    auto *item = new QTreeWidgetItem(ui.takes);
    lastTake = item;
    item->setText(0, file.fileName());
    item->setText(1, timeText(takeMilliseconds));
    item->setText(2, QLocale().formattedDataSize(file.size()));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    item->setData(0, Qt::UserRole, file.absoluteFilePath());
    item->setToolTip(0, QDir::toNativeSeparators(file.absoluteFilePath()));
    ui.takes->scrollToItem(item);
    ui.location->setText(tr("Saved %1").arg(displayPath(file.absoluteFilePath())));
    updateNextFileName();
}

void RecorderWindow::openTakeFolder(QTreeWidgetItem *item)
{
    const QFileInfo file(item->data(0, Qt::UserRole).toString());
    QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
}

void RecorderWindow::updateMonitor()
{
    // Between takes, while the window shows: the chosen input with the channels chosen, so
    // that the meter has the take's rows.
    const QMediaRecorder::Status status = recorder->status();
    const bool idle = recorder->state() == QMediaRecorder::StoppedState
        && (status == QMediaRecorder::LoadedStatus || status == QMediaRecorder::UnloadedStatus);
    const QAudioDeviceInfo device = chosenDevice();
    const int channels = ui.channels->currentData().toInt();
    if (!idle || !isVisible() || device.isNull()) {
        monitor->stop();
        monitoredInput.clear();
        return;
    }
    if (monitor->isActive() && monitoredInput == device.deviceName()
        && monitoredChannels == channels)
        return;
    monitoredInput = device.deviceName();
    monitoredChannels = channels;
    if (monitor->start(device, channels))
        ui.meter->resume();
    else
        monitoredInput.clear();
}

void RecorderWindow::updateControls()
{
    const QMediaRecorder::State state = recorder->state();
    const QMediaRecorder::Status status = recorder->status();
    const bool stopped = state == QMediaRecorder::StoppedState;
    const bool busy
        = status == QMediaRecorder::StartingStatus || status == QMediaRecorder::FinalizingStatus;
    // The focus follows the transport: from Record to Pause when a take starts, back to
    // Record when the next one can start (a disabled button passes the focus on down the
    // window, so the way back is remembered while the take is being saved).
    const bool haveInput = ui.input->count() > 0;
    const bool canRecord = stopped && !busy && haveInput;
    if (ui.record->hasFocus() || ui.pause->hasFocus() || ui.stop->hasFocus())
        focusToRecord = stopped;
    ui.pause->setEnabled(!stopped);
    ui.pause->setText(state == QMediaRecorder::PausedState ? tr("Res&ume") : tr("&Pause"));
    ui.stop->setEnabled(!stopped);
    if (!stopped && ui.record->hasFocus())
        ui.pause->setFocus();
    ui.record->setEnabled(canRecord);
    if (focusToRecord && canRecord) {
        ui.record->setFocus();
        focusToRecord = false;
    }

    // The format and the place are chosen between takes.
    for (QWidget *widget : std::initializer_list<QWidget *> {
             ui.input, ui.container, ui.codec, ui.sampleRate, ui.channels, ui.sampleSize,
             ui.qualityMode, ui.bitRateMode, ui.folder, ui.chooseFolder, ui.title })
        widget->setEnabled(stopped && haveInput);
    ui.quality->setEnabled(stopped && ui.qualityMode->isChecked());
    ui.bitRate->setEnabled(stopped && !ui.qualityMode->isChecked());

    switch (status) {
    case QMediaRecorder::StartingStatus:
        ui.status->setText(tr("Starting..."));
        break;
    case QMediaRecorder::RecordingStatus:
        ui.status->setText(tr("Recording"));
        break;
    case QMediaRecorder::PausedStatus:
        ui.status->setText(tr("Paused"));
        break;
    case QMediaRecorder::FinalizingStatus:
        ui.status->setText(tr("Saving..."));
        break;
    default:
        ui.status->setText(haveInput ? tr("Ready") : tr("No input"));
        break;
    }
}
