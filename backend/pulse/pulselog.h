// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PULSELOG_H
#define PULSELOG_H

#include <QLoggingCategory>

// The backend's logging category, "qtaudiocapture.pulse": why a server could not be reached
// (debug, since having no server is normal), streams that fail (warning) and overruns, where
// the server dropped audio because we did not read it in time (warning, with the running
// count).
Q_DECLARE_LOGGING_CATEGORY(lcPulse)

#endif // PULSELOG_H
