// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "translationloader.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace TranslationLoader {

// Builds an ordered list of directories, loads the project's catalogue from the first one that has
// a match for the default locale, then tries Qt's own catalogue in Qt's translations directory.
void install(QCoreApplication *app)
{
    QStringList dirs;
    const QString chosen = qEnvironmentVariable("QTAUDIOCAPTURE_TRANSLATIONS");
    if (!chosen.isEmpty())
        dirs << chosen;
    for (const char *dir : { RECORDER_TRANSLATIONS_DIRS })
        dirs << QString::fromUtf8(dir);
    auto *ours = new QTranslator(app);
    for (const QString &dir : qAsConst(dirs)) {
        // The break keeps the earliest match, so a directory named in the environment wins over
        // the built-in ones.
        if (ours->load(QLocale(), QStringLiteral("qtaudiocapture"), QStringLiteral("_"), dir)) {
            QCoreApplication::installTranslator(ours);
            break;
        }
    }
    auto *qt = new QTranslator(app);
    if (qt->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
}

} // namespace TranslationLoader
