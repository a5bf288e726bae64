// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiocaptureservice.h"

#include "audioavailabilitycontrol.h"
#include "audiocaptureprobecontrol.h"
#include "audiocapturesession.h"
#include "audiocontainercontrol.h"
#include "audioencodercontrol.h"
#include "audioinputselector.h"
#include "audiomediarecordercontrol.h"
#include "audiometadatawritercontrol.h"

#include <QMetaDataWriterControl>

#include <cstring>

AudioCaptureService::AudioCaptureService(QObject *parent)
    : QMediaService(parent)
    , session(new AudioCaptureSession(this))
    , encoderControl(new AudioEncoderControl(session))
    , containerControl(new AudioContainerControl(session))
    , inputSelector(nullptr)
    , recorderControl(new AudioMediaRecorderControl(session))
    , metaDataControl(new AudioMetaDataWriterControl(session))
    , availabilityControl(new AudioAvailabilityControl(session))
{
    inputSelector = new AudioInputSelector(session);
}

AudioCaptureService::~AudioCaptureService()
{
    // The controls go first, so the session's last signals (a recording finalised here) reach
    // no framework object; the session goes before the probe controls its file points at.
    delete encoderControl;
    delete containerControl;
    delete inputSelector;
    delete recorderControl;
    delete metaDataControl;
    delete availabilityControl;
    delete session;
}

QMediaControl *AudioCaptureService::requestControl(const char *name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, QMediaRecorderControl_iid) == 0)
        return recorderControl;
    if (std::strcmp(name, QAudioEncoderSettingsControl_iid) == 0)
        return encoderControl;
    if (std::strcmp(name, QAudioInputSelectorControl_iid) == 0)
        return inputSelector;
    if (std::strcmp(name, QMediaContainerControl_iid) == 0)
        return containerControl;
    if (std::strcmp(name, QMetaDataWriterControl_iid) == 0)
        return metaDataControl;
    if (std::strcmp(name, QMediaAvailabilityControl_iid) == 0)
        return availabilityControl;
    if (std::strcmp(name, QMediaAudioProbeControl_iid) == 0) {
        auto *probe = new AudioCaptureProbeControl(this);
        session->addProbe(probe);
        return probe;
    }
    return nullptr;
}

void AudioCaptureService::releaseControl(QMediaControl *control)
{
    // The settings and recorder controls live as long as the service. A probe control is made
    // per request, so its release is its end: out of delivery at once, and deleted from the
    // event loop, since the release may come from one of its own signals' receivers. Whatever
    // is still queued for it goes with it.
    auto *probe = qobject_cast<AudioCaptureProbeControl *>(control);
    if (!probe || probe->parent() != this)
        return;
    session->removeProbe(probe);
    probe->deleteLater();
}
