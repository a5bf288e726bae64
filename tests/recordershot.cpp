// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// Takes the README's picture of the recorder example (scripts/screenshot.sh runs it under
// Xvfb): one short take, so the list has an entry, then a second take running, grabbed from
// the screen with QScreen::grabWindow once the meter shows the tone.
//
//   recordershot OUTPUT.png FOLDER

#include "recorderwindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Recorder"));
    if (argc != 3) {
        std::fprintf(stderr, "usage: recordershot OUTPUT.png FOLDER\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    RecorderWindow window;
    window.setFolder(QString::fromLocal8Bit(argv[2]));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "recordershot: the window was never shown\n");
        return 1;
    }
    window.findChild<QLineEdit *>(QStringLiteral("title"))->setText(QStringLiteral("Interview"));
    auto *record = window.findChild<QPushButton *>(QStringLiteral("record"));
    auto *stop = window.findChild<QPushButton *>(QStringLiteral("stop"));
    record->click();
    QTest::qWait(1300);
    stop->click();
    QTest::qWait(300);
    record->click();
    QTest::qWait(2100);
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    if (shot.isNull() || !shot.save(output)) {
        std::fprintf(stderr, "recordershot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %dx%d\n", argv[1], shot.width(), shot.height());
    return 0;
}
