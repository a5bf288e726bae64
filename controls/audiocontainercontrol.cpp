// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiocontainercontrol.h"

#include "audiocapturesession.h"

#include <QStringList>

namespace {

const QLatin1String wavContainer("audio/x-wav");
const QLatin1String rawContainer("audio/x-raw");

} // namespace

AudioContainerControl::AudioContainerControl(QObject *parent)
    : QMediaContainerControl(parent)
    , session(qobject_cast<AudioCaptureSession *>(parent))
{
}

AudioContainerControl::~AudioContainerControl() = default;

QStringList AudioContainerControl::supportedContainers() const
{
    return { wavContainer, rawContainer };
}

QString AudioContainerControl::containerFormat() const
{
    return session->containerFormat();
}

void AudioContainerControl::setContainerFormat(const QString &format)
{
    if (!format.isEmpty() && !supportedContainers().contains(format))
        return;
    session->setContainerFormat(format);
}

QString AudioContainerControl::containerDescription(const QString &formatMimeType) const
{
    if (formatMimeType == wavContainer)
        return tr("WAV file format");
    if (formatMimeType == rawContainer)
        return tr("RAW (headerless) file format");
    return QString();
}
