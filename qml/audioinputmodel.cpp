// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audioinputmodel.h"

#include "capturebackends.h"

#include <QAudioDeviceInfo>

// Presents the recorder's audio inputs as a flat list model. The constructor takes a first
// snapshot of names, descriptions, kinds and the default input; after that each
// availableAudioInputsChanged signal runs refresh(), which edits the rows in place. data() answers
// from the snapshot alone, so a change shows only once refresh() has reached it.
AudioInputModel::AudioInputModel(QObject *parent)
    : QAbstractListModel(parent)
{
    const QStringList names = m_recorder.audioInputs();
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QString &name : names)
        m_inputs.append(describe(name, devices));
    m_default = m_recorder.defaultAudioInput();
    connect(&m_recorder, &QAudioRecorder::availableAudioInputsChanged, this,
            &AudioInputModel::refresh);
}

AudioInputModel::~AudioInputModel() = default;

AudioInputModel::Input AudioInputModel::describe(const QString &name,
                                                 const QList<QAudioDeviceInfo> &devices) const
{
    // The kind as our backends tell it ("microphone", "monitor", "alsa", "test"); empty for a
    // device of a backend that does not say.
    QString kind;
    for (const QAudioDeviceInfo &device : devices) {
        // The name is what links the recorder's input to a device; no match leaves the kind empty.
        if (device.deviceName() == name) {
            kind = CaptureBackends::deviceProperties(QAudio::AudioInput, device)
                       .value(QStringLiteral("kind"))
                       .toString();
            break;
        }
    }
    return { name, m_recorder.audioInputDescription(name), kind };
}

int AudioInputModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_inputs.size();
}

QVariant AudioInputModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_inputs.size())
        return QVariant();
    const Input &input = m_inputs.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case DescriptionRole:
        return input.description.isEmpty() ? input.name : input.description;
    case NameRole:
        return input.name;
    case KindRole:
        return input.kind;
    case IsDefaultRole:
        return input.name == m_default;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> AudioInputModel::roleNames() const
{
    return { { Qt::DisplayRole, "display" },
             { NameRole, "name" },
             { DescriptionRole, "description" },
             { KindRole, "kind" },
             { IsDefaultRole, "isDefault" } };
}

int AudioInputModel::indexOf(const QString &name) const
{
    for (int row = 0; row < m_inputs.size(); ++row) {
        if (m_inputs.at(row).name == name)
            return row;
    }
    return -1;
}

QVariant AudioInputModel::get(int row, const QString &role) const
{
    // The -1 matters: without it key() would return 0 for an unknown role name, which is
    // Qt::DisplayRole, while -1 falls to the default case of data() and gives an invalid QVariant.
    // A row out of range gives an invalid index and the same result.
    return data(index(row), roleNames().key(role.toUtf8(), -1));
}

void AudioInputModel::refresh()
{
    const QStringList names = m_recorder.audioInputs();
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    const int before = m_inputs.size();

    // Gone first, from the end so the rows ahead keep their numbers; then the new ones in the
    // selector's order. Rows still present are never removed, so views keep their choice.
    for (int row = m_inputs.size() - 1; row >= 0; --row) {
        if (!names.contains(m_inputs.at(row).name)) {
            beginRemoveRows(QModelIndex(), row, row);
            m_inputs.remove(row);
            endRemoveRows();
        }
    }
    for (int i = 0; i < names.size(); ++i) {
        if (indexOf(names.at(i)) >= 0)
            continue;
        // Repeated names would leave fewer rows than i: starting empty with A, A, B, the second A
        // is skipped and B goes in at row 1, not 2.
        const int row = qMin(i, m_inputs.size());
        beginInsertRows(QModelIndex(), row, row);
        m_inputs.insert(row, describe(names.at(i), devices));
        endInsertRows();
    }
    // A device may keep its name while its description or kind changes, so rows that stayed are
    // described again too.
    for (Input &input : m_inputs)
        input = describe(input.name, devices);

    const QString oldDefault = m_default;
    // Set before the signals below, so a handler that reads isDefault sees the new default.
    m_default = m_recorder.defaultAudioInput();
    if (!m_inputs.isEmpty())
        emit dataChanged(index(0), index(m_inputs.size() - 1));
    // One input swapped for another leaves the count equal and sends no countChanged.
    if (m_inputs.size() != before)
        emit countChanged();
    if (m_default != oldDefault)
        emit defaultNameChanged();
}
