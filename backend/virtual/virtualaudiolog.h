// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef VIRTUALAUDIOLOG_H
#define VIRTUALAUDIOLOG_H

#include <QLoggingCategory>

// The backend's one logging category, "qtaudiocapture.virtual": warnings about device
// descriptions and files that cannot be used. Warnings are on by default, so they reach stderr
// unconfigured.
Q_DECLARE_LOGGING_CATEGORY(lcVirtualAudio)

#endif // VIRTUALAUDIOLOG_H
