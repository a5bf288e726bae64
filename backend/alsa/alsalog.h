// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef ALSALOG_H
#define ALSALOG_H

#include <QLoggingCategory>

// The backend's logging category, "qtaudiocapture.alsa": PCMs that cannot be opened or refuse a
// format (warning), streams that fail (warning) and overruns, where the device's buffer filled
// before we read it (warning, with the running count).
Q_DECLARE_LOGGING_CATEGORY(lcAlsa)

#endif // ALSALOG_H
