// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// Takes the README's picture of the Qt Quick recorder example (scripts/screenshot.sh runs
// it): the example's own main.qml, one short named take so the list has an entry, then a second
// take running, grabbed once the meter shows the tone. Rendered offscreen by Qt Quick's
// software renderer, so it needs no display.
//
//   qmlrecordershot OUTPUT.png

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qmlrecordershot OUTPUT.png\n");
        return 2;
    }
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    auto *window = engine.rootObjects().isEmpty()
        ? nullptr
        : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "qmlrecordershot: the window was never shown\n");
        return 1;
    }
    QObject *recorder = window->findChild<QObject *>(QStringLiteral("recorder"));
    QObject *title = window->findChild<QObject *>(QStringLiteral("title"));
    if (!recorder || !title) {
        std::fprintf(stderr, "qmlrecordershot: main.qml has no recorder or title field\n");
        return 1;
    }
    title->setProperty("text", QStringLiteral("Morning interview"));
    QMetaObject::invokeMethod(recorder, "record");
    QTest::qWait(2300);
    QMetaObject::invokeMethod(recorder, "stop");
    QTest::qWait(300);
    title->setProperty("text", QStringLiteral("Street sounds"));
    QMetaObject::invokeMethod(recorder, "record");
    QTest::qWait(1400);
    const QImage shot = window->grabWindow();
    QMetaObject::invokeMethod(recorder, "stop");
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "qmlrecordershot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %dx%d\n", argv[1], shot.width(), shot.height());
    return 0;
}
