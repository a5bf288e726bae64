// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef CAPTURESTREAMLOG_H
#define CAPTURESTREAMLOG_H

#include <QLoggingCategory>

// The stream library's logging category, "qtaudiocapture.stream": overruns (audio the
// application was too late for) at info level, off unless enabled, e.g. with
// QT_LOGGING_RULES="qtaudiocapture.stream.info=true"; warnings (no wake-up descriptor) on.
Q_DECLARE_LOGGING_CATEGORY(lcCaptureStream)

#endif // CAPTURESTREAMLOG_H
