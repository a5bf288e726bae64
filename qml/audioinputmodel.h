// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOINPUTMODEL_H
#define AUDIOINPUTMODEL_H

#include <QAbstractListModel>
#include <QAudioDeviceInfo>
#include <QAudioRecorder>
#include <QVector>

// QML's AudioInputModel: the recorder's inputs as a list model (name, description, kind,
// default), for a ComboBox or a ListView. It follows the input selector: when devices come and
// go, or the default moves, rows are inserted, removed or changed in place, so a view keeps a
// choice that is still present. Where the backend tells of no change the rows stay as built.
//
// Created by the QML engine; lives on the GUI thread with the recorder it asks.
class AudioInputModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(QString defaultName READ defaultName NOTIFY defaultNameChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, DescriptionRole, KindRole, IsDefaultRole };
    Q_ENUM(Role)

    explicit AudioInputModel(QObject *parent = nullptr);
    ~AudioInputModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString defaultName() const { return m_default; }
    // The row of a device name, or -1.
    Q_INVOKABLE int indexOf(const QString &name) const;
    // The row's value of a role by name ("name", "description", "kind", "isDefault").
    Q_INVOKABLE QVariant get(int row, const QString &role) const;

signals:
    void countChanged();
    void defaultNameChanged();

private:
    struct Input
    {
        QString name;
        QString description;
        QString kind;
    };
    void refresh();
    Input describe(const QString &name, const QList<QAudioDeviceInfo> &devices) const;

    QAudioRecorder m_recorder;
    QVector<Input> m_inputs;
    QString m_default;
};

#endif // AUDIOINPUTMODEL_H
