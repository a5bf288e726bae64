// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "recorderwindow.h"

#include "levelmeterwidget.h"

#include <QAction>
#include <QAudioProbe>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString pcmCodec = QStringLiteral("audio/pcm");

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
{
    setWindowTitle(tr("Recorder"));
    buildWindow();
    refreshInputs();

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
    recordButton->setFocus();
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

QString RecorderWindow::folder() const
{
    return folderEdit->text();
}

void RecorderWindow::setFolder(const QString &folder)
{
    folderEdit->setText(QDir::toNativeSeparators(folder));
    updateNextFileName();
}

void RecorderWindow::buildWindow()
{
    auto *central = new QWidget(this);
    auto *columns = new QHBoxLayout(central);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    columns->addLayout(left, 0);
    columns->addLayout(right, 1);

    // Input: the devices, the default one preselected.
    auto *inputGroup = new QGroupBox(tr("Input"));
    auto *inputLayout = new QVBoxLayout(inputGroup);
    auto *inputRow = new QHBoxLayout;
    inputBox = new QComboBox;
    inputBox->setObjectName(QStringLiteral("input"));
    inputBox->setAccessibleName(tr("Input device"));
    inputBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    inputBox->setMinimumContentsLength(20);
    refreshAction = new QAction(tr("&Refresh"), this);
    refreshAction->setShortcut(QKeySequence::Refresh);
    refreshAction->setToolTip(
        tr("Look for input devices again (%1)")
            .arg(refreshAction->shortcut().toString(QKeySequence::NativeText)));
    addAction(refreshAction);
    auto *refreshButton = new QToolButton;
    refreshButton->setObjectName(QStringLiteral("refresh"));
    refreshButton->setDefaultAction(refreshAction);
    refreshButton->setAccessibleName(tr("Refresh input devices"));
    refreshButton->setFocusPolicy(Qt::StrongFocus);
    inputRow->addWidget(inputBox, 1);
    inputRow->addWidget(refreshButton);
    inputLayout->addLayout(inputRow);
    noInputLabel = new QLabel(tr("No audio input device found. Connect one, then Refresh."));
    noInputLabel->setObjectName(QStringLiteral("noInput"));
    noInputLabel->setWordWrap(true);
    inputLayout->addWidget(noInputLabel);
    left->addWidget(inputGroup);

    // Format: what the device can do, and a quality preset or a bit rate.
    auto *formatGroup = new QGroupBox(tr("Format"));
    auto *form = new QFormLayout(formatGroup);
    containerBox = new QComboBox;
    containerBox->setObjectName(QStringLiteral("container"));
    containerBox->setAccessibleName(tr("Container"));
    form->addRow(tr("C&ontainer:"), containerBox);
    rateBox = new QComboBox;
    rateBox->setObjectName(QStringLiteral("sampleRate"));
    rateBox->setAccessibleName(tr("Sample rate"));
    form->addRow(tr("Sample r&ate:"), rateBox);
    channelBox = new QComboBox;
    channelBox->setObjectName(QStringLiteral("channels"));
    channelBox->setAccessibleName(tr("Channels"));
    form->addRow(tr("C&hannels:"), channelBox);
    qualityMode = new QRadioButton(tr("&Quality:"));
    qualityMode->setObjectName(QStringLiteral("qualityMode"));
    qualityBox = new QComboBox;
    qualityBox->setObjectName(QStringLiteral("quality"));
    qualityBox->setAccessibleName(tr("Quality preset"));
    qualityBox->addItem(tr("Very low"), int(QMultimedia::VeryLowQuality));
    qualityBox->addItem(tr("Low"), int(QMultimedia::LowQuality));
    qualityBox->addItem(tr("Normal"), int(QMultimedia::NormalQuality));
    qualityBox->addItem(tr("High"), int(QMultimedia::HighQuality));
    qualityBox->addItem(tr("Very high"), int(QMultimedia::VeryHighQuality));
    qualityBox->setCurrentIndex(2);
    form->addRow(qualityMode, qualityBox);
    bitRateMode = new QRadioButton(tr("&Bit rate:"));
    bitRateMode->setObjectName(QStringLiteral("bitRateMode"));
    bitRateMode->setChecked(true);
    bitRateBox = new QComboBox;
    bitRateBox->setObjectName(QStringLiteral("bitRate"));
    bitRateBox->setAccessibleName(tr("Bit rate"));
    form->addRow(bitRateMode, bitRateBox);
    left->addWidget(formatGroup);

    // Output: a folder; the plugin names each take in it.
    auto *outputGroup = new QGroupBox(tr("Output"));
    auto *outputForm = new QFormLayout(outputGroup);
    auto *folderRow = new QHBoxLayout;
    folderEdit = new QLineEdit;
    folderEdit->setObjectName(QStringLiteral("folder"));
    folderEdit->setAccessibleName(tr("Output folder"));
    folderButton = new QPushButton(tr("Choose&..."));
    folderButton->setObjectName(QStringLiteral("chooseFolder"));
    folderButton->setAccessibleName(tr("Choose output folder"));
    folderRow->addWidget(folderEdit, 1);
    folderRow->addWidget(folderButton);
    auto *folderLabel = new QLabel(tr("&Folder:"));
    folderLabel->setBuddy(folderEdit);
    folderEdit->setMinimumWidth(folderEdit->fontMetrics().averageCharWidth() * 30);
    outputForm->addRow(folderLabel, folderRow);
    nextFileLabel = new QLabel;
    nextFileLabel->setObjectName(QStringLiteral("nextFile"));
    nextFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outputForm->addRow(tr("Next file:"), nextFileLabel);
    left->addWidget(outputGroup);
    left->addStretch(1);

    // Transport, the take's progress and its levels.
    auto *transport = new QHBoxLayout;
    recordButton = new QPushButton(tr("&Record"));
    recordButton->setObjectName(QStringLiteral("record"));
    recordButton->setToolTip(tr("Start a new take (Space)"));
    pauseButton = new QPushButton(tr("&Pause"));
    pauseButton->setObjectName(QStringLiteral("pause"));
    pauseButton->setToolTip(tr("Pause or resume the take (Space)"));
    stopButton = new QPushButton(tr("S&top"));
    stopButton->setObjectName(QStringLiteral("stop"));
    stopButton->setToolTip(tr("End the take (Esc)"));
    statusLabel = new QLabel;
    statusLabel->setObjectName(QStringLiteral("status"));
    elapsedLabel = new QLabel(timeText(0));
    elapsedLabel->setObjectName(QStringLiteral("elapsed"));
    elapsedLabel->setAccessibleName(tr("Elapsed time"));
    QFont big = elapsedLabel->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    elapsedLabel->setFont(big);
    transport->addWidget(recordButton);
    transport->addWidget(pauseButton);
    transport->addWidget(stopButton);
    transport->addSpacing(12);
    transport->addWidget(statusLabel, 1);
    transport->addWidget(elapsedLabel);
    right->addLayout(transport);

    locationLabel = new QLabel;
    locationLabel->setObjectName(QStringLiteral("location"));
    locationLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    locationLabel->setWordWrap(true);
    right->addWidget(locationLabel);
    formatLabel = new QLabel;
    formatLabel->setObjectName(QStringLiteral("format"));
    right->addWidget(formatLabel);
    meter = new LevelMeterWidget;
    meter->setObjectName(QStringLiteral("meter"));
    right->addWidget(meter);

    // The takes of this session.
    auto *takesGroup = new QGroupBox(tr("Takes"));
    auto *takesLayout = new QVBoxLayout(takesGroup);
    takesList = new QTreeWidget;
    takesList->setObjectName(QStringLiteral("takes"));
    takesList->setAccessibleName(tr("Takes of this session"));
    takesList->setToolTip(tr("Double-click a take to open its folder"));
    takesList->setRootIsDecorated(false);
    takesList->setHeaderLabels({ tr("File"), tr("Length"), tr("Size") });
    takesList->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    takesList->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    takesList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    takesList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    takesList->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    takesLayout->addWidget(takesList);
    right->addWidget(takesGroup, 1);

    setCentralWidget(central);
    setTabOrder(stopButton, takesList);

    connect(refreshAction, &QAction::triggered, this, &RecorderWindow::refreshInputs);
    connect(inputBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RecorderWindow::inputChosen);
    connect(containerBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        updateBitRates();
        updateNextFileName();
    });
    connect(rateBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RecorderWindow::updateBitRates);
    connect(channelBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RecorderWindow::updateBitRates);
    connect(qualityMode, &QRadioButton::toggled, this, &RecorderWindow::updateControls);
    connect(folderEdit, &QLineEdit::textChanged, this, &RecorderWindow::updateNextFileName);
    connect(folderButton, &QPushButton::clicked, this, &RecorderWindow::chooseFolder);
    connect(recordButton, &QPushButton::clicked, this, &RecorderWindow::record);
    connect(pauseButton, &QPushButton::clicked, this, &RecorderWindow::pauseOrResume);
    connect(stopButton, &QPushButton::clicked, this, &RecorderWindow::stop);
    connect(takesList, &QTreeWidget::itemActivated, this, &RecorderWindow::openTakeFolder);
}

void RecorderWindow::createRecorder()
{
    delete probe;
    delete recorder;
    recorder = new QAudioRecorder(this);
    probe = new QAudioProbe(this);
    probe->setSource(recorder);
    connect(probe, &QAudioProbe::audioBufferProbed, meter, &LevelMeterWidget::addBuffer);
    connect(recorder, &QAudioRecorder::stateChanged, this, &RecorderWindow::stateChanged);
    connect(recorder, &QAudioRecorder::statusChanged, this, &RecorderWindow::statusChanged);
    connect(recorder, &QAudioRecorder::durationChanged, this, &RecorderWindow::durationChanged);
    connect(recorder, &QAudioRecorder::actualLocationChanged, this,
            &RecorderWindow::locationChanged);
    connect(recorder, QOverload<QMediaRecorder::Error>::of(&QAudioRecorder::error), this,
            &RecorderWindow::recorderError);

    // Every container the service offers, so that new ones appear as they are added.
    const QString previous = containerBox->currentData().toString();
    const QSignalBlocker blocker(containerBox);
    containerBox->clear();
    const QStringList containers = recorder->supportedContainers();
    for (const QString &container : containers) {
        const QString description = recorder->containerDescription(container);
        containerBox->addItem(description.isEmpty() ? container : description, container);
    }
    selectData(containerBox, previous, QStringLiteral("audio/x-wav"));
}

void RecorderWindow::refreshInputs()
{
    if (recorder && recorder->state() != QMediaRecorder::StoppedState)
        return;
    // A recorder lists the inputs once, when it is made: a device that appeared since needs a
    // new one.
    devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    QStringList names;
    for (const QAudioDeviceInfo &device : qAsConst(devices))
        names << device.deviceName();
    if (!recorder || recorder->audioInputs() != names)
        createRecorder();

    const QString previous = inputBox->currentData().toString();
    const QString defaultName = QAudioDeviceInfo::defaultInputDevice().deviceName();
    {
        const QSignalBlocker blocker(inputBox);
        inputBox->clear();
        for (const QString &name : qAsConst(names))
            inputBox->addItem(name == defaultName ? tr("%1 (default)").arg(name) : name, name);
        selectData(inputBox, previous, defaultName);
    }
    noInputLabel->setVisible(devices.isEmpty());
    inputBox->setVisible(!devices.isEmpty());
    inputChosen();
}

QAudioDeviceInfo RecorderWindow::chosenDevice() const
{
    const QString name = inputBox->currentData().toString();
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
        const QSignalBlocker rates(rateBox);
        const QVariant previousRate = rateBox->currentData();
        rateBox->clear();
        QList<int> supported = device.supportedSampleRates();
        std::sort(supported.begin(), supported.end());
        for (const int rate : qAsConst(supported))
            rateBox->addItem(tr("%L1 Hz").arg(rate), rate);
        selectData(rateBox, previousRate, preferred.sampleRate());

        const QSignalBlocker channels(channelBox);
        const QVariant previousChannels = channelBox->currentData();
        channelBox->clear();
        QList<int> counts = device.supportedChannelCounts();
        std::sort(counts.begin(), counts.end());
        for (const int count : qAsConst(counts))
            channelBox->addItem(channelText(count), count);
        selectData(channelBox, previousChannels, preferred.channelCount());
    }
    updateBitRates();
    updateControls();
}

QString RecorderWindow::chosenContainer() const
{
    return containerBox->currentData().toString();
}

bool RecorderWindow::pcmContainer() const
{
    const QString container = chosenContainer();
    return container == QLatin1String("audio/x-wav") || container == QLatin1String("audio/x-raw");
}

void RecorderWindow::updateBitRates()
{
    // Uncompressed, the bit rate is channels x sample size x rate: one entry per sample size
    // the device has, and a new rate or channel count keeps the sample size chosen.
    // Compressed, the usual steps of an encoder.
    constexpr int sizeRole = Qt::UserRole + 1;
    const QVariant previousRate = bitRateBox->currentData();
    const QVariant previousSize = bitRateBox->currentData(sizeRole);
    const QSignalBlocker blocker(bitRateBox);
    bitRateBox->clear();
    if (pcmContainer()) {
        const int rate = rateBox->currentData().toInt();
        const int channels = channelBox->currentData().toInt();
        QList<int> sizes = chosenDevice().supportedSampleSizes();
        std::sort(sizes.begin(), sizes.end());
        for (const int size : qAsConst(sizes)) {
            const int bitRate = rate * channels * size;
            bitRateBox->addItem(tr("%L1 kbit/s (%2-bit)").arg(bitRate / 1000).arg(size), bitRate);
            bitRateBox->setItemData(bitRateBox->count() - 1, size, sizeRole);
        }
        int index = bitRateBox->findData(previousSize.isValid() ? previousSize : 16, sizeRole);
        if (index < 0)
            index = bitRateBox->findData(16, sizeRole);
        bitRateBox->setCurrentIndex(qMax(0, index));
    } else {
        for (const int kbits : { 64, 96, 128, 160, 192, 256, 320 })
            bitRateBox->addItem(tr("%1 kbit/s").arg(kbits), kbits * 1000);
        selectData(bitRateBox, previousSize.isValid() ? QVariant() : previousRate, 128000);
    }
}

QString RecorderWindow::fileSuffix() const
{
    // The name the plugin gave the last take in this container is the surest guide; before
    // that, the container's usual suffix.
    const QString container = chosenContainer();
    if (suffixes.contains(container))
        return suffixes.value(container);
    if (container == QLatin1String("audio/x-raw"))
        return QStringLiteral("raw");
    const QString suffix = QMimeDatabase().mimeTypeForName(container).preferredSuffix();
    if (!suffix.isEmpty())
        return suffix;
    return container.section(QLatin1Char('/'), 1).remove(QStringLiteral("x-"));
}

void RecorderWindow::updateNextFileName()
{
    // The plugin's rule for a folder: clip_NNNN, one above the highest number there, counting
    // every entry whose name matches in any letter case.
    const QDir dir(folderEdit->text());
    const QString suffix = fileSuffix();
    const QRegularExpression pattern(
        QStringLiteral("^clip_(\\d+)\\.%1$").arg(QRegularExpression::escape(suffix)),
        QRegularExpression::CaseInsensitiveOption);
    int highest = 0;
    const QStringList entries = dir.entryList({ QStringLiteral("clip_*.") + suffix });
    for (const QString &entry : entries) {
        const QRegularExpressionMatch match = pattern.match(entry);
        if (match.hasMatch())
            highest = qMax(highest, match.captured(1).toInt());
    }
    nextFileLabel->setText(
        QStringLiteral("clip_%1.%2").arg(highest + 1, 4, 10, QLatin1Char('0')).arg(suffix));
}

void RecorderWindow::chooseFolder()
{
    const QString chosen
        = QFileDialog::getExistingDirectory(this, tr("Folder for new takes"), folderEdit->text());
    if (!chosen.isEmpty())
        setFolder(chosen);
}

void RecorderWindow::record()
{
    if (recorder->state() != QMediaRecorder::StoppedState || devices.isEmpty())
        return;
    const QString dir = folderEdit->text();
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        statusBar()->showMessage(tr("Cannot use the folder \"%1\".").arg(dir));
        return;
    }

    QAudioEncoderSettings settings;
    // Uncompressed containers take linear PCM; for the others the service picks the codec.
    if (pcmContainer())
        settings.setCodec(pcmCodec);
    settings.setSampleRate(rateBox->currentData().toInt());
    settings.setChannelCount(channelBox->currentData().toInt());
    if (qualityMode->isChecked()) {
        settings.setEncodingMode(QMultimedia::ConstantQualityEncoding);
        settings.setQuality(QMultimedia::EncodingQuality(qualityBox->currentData().toInt()));
    } else {
        settings.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
        settings.setBitRate(bitRateBox->currentData().toInt());
    }
    recorder->setAudioInput(inputBox->currentData().toString());
    recorder->setEncodingSettings(settings, QVideoEncoderSettings(), chosenContainer());
    // A folder: the plugin names the take inside it and tells us through actualLocation.
    recorder->setOutputLocation(QUrl::fromLocalFile(QDir(dir).absolutePath()));

    statusBar()->clearMessage();
    takePath.clear();
    takeMilliseconds = 0;
    locationLabel->clear();
    formatLabel->clear();
    elapsedLabel->setText(timeText(0));
    meter->start();
    recorder->record();
}

void RecorderWindow::pauseOrResume()
{
    if (recorder->state() == QMediaRecorder::RecordingState) {
        recorder->pause();
    } else if (recorder->state() == QMediaRecorder::PausedState) {
        meter->resume();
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
        meter->stop();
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
    if (status == QMediaRecorder::RecordingStatus) {
        // What is actually recorded, once the device has settled it.
        const QAudioEncoderSettings actual = recorder->audioSettings();
        formatLabel->setText(tr("%L1 Hz, %2, %L3 kbit/s")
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
    takeMilliseconds = milliseconds;
    elapsedLabel->setText(timeText(milliseconds));
}

void RecorderWindow::locationChanged(const QUrl &location)
{
    takePath = location.toLocalFile();
    suffixes.insert(chosenContainer(), QFileInfo(takePath).suffix());
    locationLabel->setText(tr("Recording to %1").arg(displayPath(takePath)));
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
    auto *item = new QTreeWidgetItem(takesList);
    item->setText(0, file.fileName());
    item->setText(1, timeText(takeMilliseconds));
    item->setText(2, QLocale().formattedDataSize(file.size()));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    item->setData(0, Qt::UserRole, file.absoluteFilePath());
    item->setToolTip(0, QDir::toNativeSeparators(file.absoluteFilePath()));
    takesList->scrollToItem(item);
    locationLabel->setText(tr("Saved %1").arg(displayPath(file.absoluteFilePath())));
    updateNextFileName();
}

void RecorderWindow::openTakeFolder(QTreeWidgetItem *item)
{
    const QFileInfo file(item->data(0, Qt::UserRole).toString());
    QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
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
    const bool canRecord = stopped && !busy && !devices.isEmpty();
    if (recordButton->hasFocus() || pauseButton->hasFocus() || stopButton->hasFocus())
        focusToRecord = stopped;
    pauseButton->setEnabled(!stopped);
    pauseButton->setText(state == QMediaRecorder::PausedState ? tr("Res&ume") : tr("&Pause"));
    stopButton->setEnabled(!stopped);
    if (!stopped && recordButton->hasFocus())
        pauseButton->setFocus();
    recordButton->setEnabled(canRecord);
    if (focusToRecord && canRecord) {
        recordButton->setFocus();
        focusToRecord = false;
    }

    // The format and the place are chosen between takes.
    for (QWidget *widget :
         std::initializer_list<QWidget *> { inputBox, containerBox, rateBox, channelBox,
                                            qualityMode, bitRateMode, folderEdit, folderButton })
        widget->setEnabled(stopped && !devices.isEmpty());
    refreshAction->setEnabled(stopped);
    qualityBox->setEnabled(stopped && qualityMode->isChecked());
    bitRateBox->setEnabled(stopped && !qualityMode->isChecked());

    switch (status) {
    case QMediaRecorder::StartingStatus:
        statusLabel->setText(tr("Starting..."));
        break;
    case QMediaRecorder::RecordingStatus:
        statusLabel->setText(tr("Recording"));
        break;
    case QMediaRecorder::PausedStatus:
        statusLabel->setText(tr("Paused"));
        break;
    case QMediaRecorder::FinalizingStatus:
        statusLabel->setText(tr("Saving..."));
        break;
    default:
        statusLabel->setText(devices.isEmpty() ? tr("No input") : tr("Ready"));
        break;
    }
}
