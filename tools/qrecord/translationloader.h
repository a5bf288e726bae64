// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef TRANSLATIONLOADER_H
#define TRANSLATIONLOADER_H

class QCoreApplication;

// Installs the project's catalogue (translations/qtaudiocapture_<language>.qm) for the user's
// language, and Qt's own for the texts Qt prints (the parser's help lines), on `app`, which
// owns them. Looked for in $QTAUDIOCAPTURE_TRANSLATIONS first, then beside the binary's prefix
// (share/qtaudiocapture/translations, as installed and as in the build tree). A language
// without a catalogue stays English. Call once, on the main thread, before any text is made.
namespace TranslationLoader {
void install(QCoreApplication *app);
}

#endif // TRANSLATIONLOADER_H
