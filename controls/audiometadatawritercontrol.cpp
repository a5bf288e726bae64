// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiometadatawritercontrol.h"

#include "audiocapturesession.h"

// Gives the client access to the tags, which are stored in the session alone. A new value goes to
// the session first, and the two change signals follow only when setTag() returns true.
AudioMetaDataWriterControl::AudioMetaDataWriterControl(QObject *parent)
    : QMetaDataWriterControl(parent)
    , session(qobject_cast<AudioCaptureSession *>(parent))
{
}

AudioMetaDataWriterControl::~AudioMetaDataWriterControl() = default;

QVariant AudioMetaDataWriterControl::metaData(const QString &key) const
{
    return session->tags().value(key);
}

void AudioMetaDataWriterControl::setMetaData(const QString &key, const QVariant &value)
{
    if (!session->setTag(key, value))
        return;
    // Read back from the session, so listeners get the value it holds rather than the argument.
    emit metaDataChanged(key, session->tags().value(key));
    emit metaDataChanged();
}

QStringList AudioMetaDataWriterControl::availableMetaData() const
{
    return session->tags().keys();
}
