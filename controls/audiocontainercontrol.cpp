// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiocontainercontrol.h"

#include "audiocapturesession.h"
#include "audioformats.h"

#include <QStringList>

// Relays the container choice between the client and the session, and takes names and descriptions
// from AudioFormats; no choice is kept here. The parent must be an AudioCaptureSession, as the
// cast gives null for anything else.
AudioContainerControl::AudioContainerControl(QObject *parent)
    : QMediaContainerControl(parent)
    , session(qobject_cast<AudioCaptureSession *>(parent))
{
}

AudioContainerControl::~AudioContainerControl() = default;

QStringList AudioContainerControl::supportedContainers() const
{
    return AudioFormats::containers();
}

QString AudioContainerControl::containerFormat() const
{
    return session->containerFormat();
}

void AudioContainerControl::setContainerFormat(const QString &format)
{
    // An empty name passes on to the session; an unsupported one is dropped and the earlier choice
    // stays.
    if (!format.isEmpty() && !supportedContainers().contains(format))
        return;
    session->setContainerFormat(format);
}

QString AudioContainerControl::containerDescription(const QString &formatMimeType) const
{
    return AudioFormats::containerDescription(formatMimeType);
}
