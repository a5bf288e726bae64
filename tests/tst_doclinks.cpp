// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

// Every link of the README and of the pages in docs/ leads somewhere: the file or directory
// exists, and an anchor names a heading of the page it points into, made the way the project's
// Markdown host makes them (lower case, punctuation dropped, spaces as hyphens, repeats
// numbered). Links inside code are not links. The checker itself is tried on small pages with
// each kind of broken link first, so a checker that finds nothing cannot pass.
namespace {

// The page with its fenced code blocks left out.
QString unfenced(const QString &markdown)
{
    // Only a line that begins with the three backticks, with no indent, switches the state, and
    // that line is dropped too. A fence left open drops everything down to the end of the page.
    QStringList prose;
    bool fenced = false;
    for (const QString &line : markdown.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("```"))) {
            fenced = !fenced;
            continue;
        }
        if (!fenced)
            prose << line;
    }
    return prose.join(QLatin1Char('\n'));
}

// The page without its code, fenced or inline.
QString proseOf(const QString &markdown)
{
    // The class also matches line breaks, so a code span may wrap. Fences have to go first, or
    // their backticks would pair up with inline ones.
    static const QRegularExpression code(QStringLiteral("`[^`]*`"));
    return unfenced(markdown).remove(code);
}

// "Sound `qrecord`: -d, too!" loses its backticks and punctuation to become "sound qrecord -d
// too", then "sound-qrecord--d-too". The double hyphen is a space next to a hyphen that was
// already there.
QString anchorOf(QString heading)
{
    // Letters and digits of any script stay. Spaces must survive this step, because the last one
    // turns them into hyphens.
    static const QRegularExpression dropped(QStringLiteral("[^\\p{L}\\p{N}_\\- ]"));
    return heading.remove(QLatin1Char('`'))
        .trimmed()
        .toLower()
        .remove(dropped)
        .replace(QLatin1Char(' '), QLatin1Char('-'));
}

QSet<QString> anchorsOf(const QString &markdown)
{
    static const QRegularExpression heading(QStringLiteral("^#{1,6} +(.*)$"),
                                            QRegularExpression::MultilineOption);
    QSet<QString> anchors;
    QHash<QString, int> seen;
    // Takes unfenced() rather than proseOf(): inline code in a heading is part of its anchor,
    // while a shell comment in a fenced block must not count as a heading.
    auto it = heading.globalMatch(unfenced(markdown));
    while (it.hasNext()) {
        const QString anchor = anchorOf(it.next().captured(1));
        // A new key starts at 0, so the first "Again" gives "again" and the second "again-1".
        const int repeats = seen[anchor]++;
        anchors << (repeats ? anchor + QLatin1Char('-') + QString::number(repeats) : anchor);
    }
    return anchors;
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The links of `page` that lead nowhere, each with what is wrong.
QStringList brokenLinks(const QString &page)
{
    // Matches from the closing bracket on, so images count as links and the link text may span
    // lines. Capture 1 is the target without its optional quoted title.
    static const QRegularExpression link(QStringLiteral("\\]\\(([^)\\s]+)(?:\\s+\"[^\"]*\")?\\)"));
    // A target with a scheme, such as "https:", is skipped and never fetched.
    static const QRegularExpression external(QStringLiteral("^[a-z][a-z0-9+.-]*:"));
    QStringList broken;
    const QFileInfo pageInfo(page);
    auto it = link.globalMatch(proseOf(readText(page)));
    while (it.hasNext()) {
        const QString target = it.next().captured(1);
        if (external.match(target).hasMatch())
            continue;
        const int hash = target.indexOf(QLatin1Char('#'));
        const QString path = hash < 0 ? target : target.left(hash);
        const QString fragment = hash < 0 ? QString() : target.mid(hash + 1);
        // "#again-1" has an empty path and means the page itself. Other paths are relative to the
        // page's directory, not to the working directory.
        const QString file = path.isEmpty() ? pageInfo.filePath() : pageInfo.dir().filePath(path);
        if (!QFileInfo::exists(file)) {
            // A missing file is reported once, whatever its fragment. Fragments are compared
            // exactly, and only for .md targets.
            broken << target + QStringLiteral(": no such file");
        } else if (!fragment.isEmpty() && file.endsWith(QLatin1String(".md"))
                   && !anchorsOf(readText(file)).contains(fragment)) {
            broken << target + QStringLiteral(": no such heading");
        }
    }
    return broken;
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // A short write counts as a failure. The file is closed on return, so brokenLinks() can read
    // it back.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

class tst_DocLinks : public QObject
{
    Q_OBJECT

private slots:
    void checker_data();
    void checker();
    void linksResolve_data();
    void linksResolve();
};

void tst_DocLinks::checker_data()
{
    QTest::addColumn<QByteArray>("page"); // page.md, beside other.md and a directory sub/
    QTest::addColumn<QStringList>("broken");

    // The anchors here are "page", "sound-qrecord--d-too", "again" and "again-1"; the fenced line
    // must add none.
    const QByteArray headings = "# Page\n\n## Sound `qrecord`: -d, too!\n\n## Again\n\n"
                                "## Again\n\n```sh\n# not a heading\n```\n\n";
    QTest::newRow("good links") << headings
            + "[a](other.md) [b](#sound-qrecord--d-too) "
              "[c](#again-1) [d](other.md#other-page) [e](sub) "
              "![f](other.md \"title\") [g](https://example.org)\n"
                                << QStringList();
    QTest::newRow("missing file") << headings + "[a](missing.md) and [b](sub/missing.png)\n"
                                  << QStringList(
                                         { QStringLiteral("missing.md: no such file"),
                                           QStringLiteral("sub/missing.png: no such file") });
    QTest::newRow("missing anchor in the page")
        << headings + "[a](#again-2) [b](#not-a-heading) [c](#page-1)\n"
        << QStringList({ QStringLiteral("#again-2: no such heading"),
                         QStringLiteral("#not-a-heading: no such heading"),
                         QStringLiteral("#page-1: no such heading") });
    // "page" is an anchor of page.md but not of other.md, so this row fails if the fragment is
    // looked up in the wrong page.
    QTest::newRow("missing anchor in another page")
        << headings + "[a](other.md#page)\n"
        << QStringList({ QStringLiteral("other.md#page: no such heading") });
    QTest::newRow("links in code are not links")
        << headings + "`[a](missing.md)`\n\n```\n[b](missing.md)\n```\n"
        << QStringList();
    QTest::newRow("a link across lines")
        << headings + "![a picture\nwith a long text](missing.png)\n"
        << QStringList({ QStringLiteral("missing.png: no such file") });
}

void tst_DocLinks::checker()
{
    QFETCH(QByteArray, page);
    QFETCH(QStringList, broken);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(writeText(dir.filePath(QStringLiteral("other.md")), "# Other page\n"));
    QVERIFY(writeText(dir.filePath(QStringLiteral("page.md")), page));
    const QStringList found = brokenLinks(dir.filePath(QStringLiteral("page.md")));
    // The lists are compared in order, so each row names its broken links as they appear in the
    // page.
    QVERIFY2(found == broken, qPrintable(found.join(QStringLiteral("; "))));
}

void tst_DocLinks::linksResolve_data()
{
    QTest::addColumn<QString>("page");

    const QDir source(qEnvironmentVariable("AUDIOCAPTURE_SOURCE_DIR"));
    QVERIFY(source.exists(QStringLiteral("README.md")));
    QTest::newRow("README.md") << source.filePath(QStringLiteral("README.md"));
    const QDir docs(source.filePath(QStringLiteral("docs")));
    const QStringList pages = docs.entryList({ QStringLiteral("*.md") }, QDir::Files, QDir::Name);
    // Without this check an empty docs/ would leave just the README row, and the test could still
    // pass.
    QVERIFY(!pages.isEmpty());
    for (const QString &page : pages)
        QTest::newRow(qPrintable(QStringLiteral("docs/") + page)) << docs.filePath(page);
}

void tst_DocLinks::linksResolve()
{
    QFETCH(QString, page);

    const QStringList broken = brokenLinks(page);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QStringLiteral("; "))));
}

QTEST_GUILESS_MAIN(tst_DocLinks)
#include "tst_doclinks.moc"
