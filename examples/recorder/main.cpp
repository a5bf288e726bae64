// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "recorderwindow.h"
#include "translationloader.h"

#include <QApplication>

// Runs the recorder's single window on the GUI event loop, whose exit code becomes the process's.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Recorder"));
    // Comes before the first tr(), which looks its text up only when called.
    TranslationLoader::install(&app);
    QApplication::setApplicationDisplayName(QObject::tr("Recorder"));
    RecorderWindow window;
    window.show();
    return app.exec();
}
