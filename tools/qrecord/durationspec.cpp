// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "durationspec.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace DurationSpec {

bool parse(const QString &text, double *seconds)
{
    // [[hours:]minutes:]seconds[.fraction], or seconds with an optional "s" or "ms".
    static const QRegularExpression clock(
        QStringLiteral("^(?:(\\d+):)?(?:(\\d+):)?(\\d+(?:\\.\\d*)?|\\.\\d+)$"));
    static const QRegularExpression withUnit(QStringLiteral("^(\\d+(?:\\.\\d*)?|\\.\\d+)(s|ms)$"));

    const QRegularExpressionMatch unit = withUnit.match(text);
    if (unit.hasMatch()) {
        const double value = unit.captured(1).toDouble();
        *seconds = unit.captured(2) == QLatin1String("ms") ? value / 1000.0 : value;
        return true;
    }
    const QRegularExpressionMatch match = clock.match(text);
    if (!match.hasMatch())
        return false;
    // With one colon the first field is minutes; with two, hours and minutes.
    const bool hours = match.capturedLength(2) > 0;
    const double first = match.capturedLength(1) > 0 ? match.captured(1).toDouble() : 0.0;
    const double minutes = hours ? match.captured(2).toDouble() : first;
    const double secs = match.captured(3).toDouble();
    // After a colon, the field below it counts less than a whole unit of the one above.
    if (match.capturedLength(1) > 0 && (secs >= 60.0 || (hours && minutes >= 60.0)))
        return false;
    *seconds = (hours ? first * 3600.0 : 0.0) + minutes * 60.0 + secs;
    return true;
}

qint64 frames(double seconds, int sampleRate)
{
    return std::llround(seconds * double(sampleRate));
}

} // namespace DurationSpec
