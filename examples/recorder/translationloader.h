// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef TRANSLATIONLOADER_H
#define TRANSLATIONLOADER_H

class QCoreApplication;

// Installs the recorder's catalogue (qtaudiocapture_<language>.qm, shared with the plugin and
// qrecord) for the user's language, and Qt's own for the standard dialogs, on `app`, which owns
// them. Looked for in $QTAUDIOCAPTURE_TRANSLATIONS first, then where the project installs its
// translations and where its build tree compiles them. A language without a catalogue stays
// English. Call once, on the GUI thread, before the window is made.
namespace TranslationLoader {
void install(QCoreApplication *app);
}

#endif // TRANSLATIONLOADER_H
