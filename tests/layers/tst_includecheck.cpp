/*
 * Writes small source trees into a temporary folder, runs the scripts/check-includes script on
 * them with the system Python, and compares its output lines and exit code with what each case
 * expects. check_data gives one file path, its content and the exact fault lines per row; check
 * writes baseTree's headers plus that file and runs the script through runCheck. Each expected
 * line names the file, the line, the including folder, the folder reached and the include as
 * written. buildTreeSkipped expects silence for generated files inside folders that also hold a
 * CMakeCache.txt.
 */
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The layer check (scripts/check-includes) over small made-up trees: every
// include that reaches a folder above its own is reported with its place,
// whatever form the include takes, and nothing else is.
class TestIncludeCheck : public QObject {
    Q_OBJECT

    // One header in each folder the rows include from.
    static QStringList baseTree()
    {
        // Every include in the rows points at a header that exists in the tree.
        return {QStringLiteral("store/Store.h"), QStringLiteral("items/Item.h"),
                QStringLiteral("browse/Rows.h"), QStringLiteral("engine/RunState.h"),
                QStringLiteral("shell/Seams.h"), QStringLiteral("search/Search.h"),
                QStringLiteral("about/About.h"), QStringLiteral("ui/Window.h"),
                QStringLiteral("tests/support/Helper.h")};
    }

    static void writeFile(const QDir &root, const QString &path, const QByteArray &content)
    {
        // QVERIFY and QCOMPARE return from this helper only, so the calling test goes on after a
        // failure that QtTest has already recorded.
        QVERIFY(root.mkpath(QFileInfo(path).path()));
        QFile file(root.filePath(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A short write fails here with the byte count.
        QCOMPARE(file.write(content), content.size());
    }

    // Runs the check over root; its output lines are left in faults.
    static void runCheck(const QDir &root, QStringList &faults, int &exitCode)
    {
        QProcess check;
        // The tree root is the script's one argument.
        check.start(TestPaths::systemPython(),
                    {TestPaths::sourceDir() + QStringLiteral("/scripts/check-includes"), root.path()});
        // The script gets 30 seconds, and any stderr output fails the test, so faults must be
        // printed on stdout only.
        QVERIFY(check.waitForFinished(30000));
        QCOMPARE(check.exitStatus(), QProcess::NormalExit);
        QCOMPARE(QString::fromUtf8(check.readAllStandardError()), QString());
        // Empty lines are dropped, so a trailing newline adds no empty fault.
        faults = QString::fromUtf8(check.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        exitCode = check.exitCode();
    }

private slots:
    // Each row: one file added to baseTree, its bytes, and the exact lines the script must print,
    // in order.
    void check_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("faults");

        const QByteArray customWidget =
            "<ui version=\"4.0\">\n <customwidgets>\n  <customwidget>\n   <class>Window</class>\n"
            "   <header>ui/Window.h</header>\n  </customwidget>\n </customwidgets>\n</ui>\n";

        // Upward includes, one per layer boundary the window folders and the row layer cross.
        QTest::newRow("search includes ui") << "search/Find.cpp" << QByteArray("#include \"search/Search.h\"\n#include \"ui/Window.h\"\n")
                                            << QStringList{"search/Find.cpp:2: search/ may not include ui/ (ui/Window.h)"};
        QTest::newRow("about includes ui") << "about/Links.cpp" << QByteArray("#include \"ui/Window.h\"\n")
                                           << QStringList{"about/Links.cpp:1: about/ may not include ui/ (ui/Window.h)"};
        QTest::newRow("header includes ui") << "search/Find.h" << QByteArray("#pragma once\n#include \"ui/Window.h\"\n")
                                            << QStringList{"search/Find.h:2: search/ may not include ui/ (ui/Window.h)"};
        QTest::newRow("search includes about") << "search/Find.cpp" << QByteArray("#include \"about/About.h\"\n")
                                               << QStringList{"search/Find.cpp:1: search/ may not include about/ (about/About.h)"};
        QTest::newRow("shell includes search") << "shell/Seams.cpp" << QByteArray("#include \"search/Search.h\"\n")
                                               << QStringList{"shell/Seams.cpp:1: shell/ may not include search/ (search/Search.h)"};
        QTest::newRow("shell includes engine") << "shell/Seams.cpp" << QByteArray("#include \"engine/RunState.h\"\n")
                                               << QStringList{"shell/Seams.cpp:1: shell/ may not include engine/ (engine/RunState.h)"};
        QTest::newRow("browse includes engine") << "browse/Records.cpp" << QByteArray("#include \"engine/RunState.h\"\n")
                                                << QStringList{"browse/Records.cpp:1: browse/ may not include engine/ (engine/RunState.h)"};
        QTest::newRow("store includes items") << "store/Scan.cpp" << QByteArray("#include \"items/Item.h\"\n")
                                              << QStringList{"store/Scan.cpp:1: store/ may not include items/ (items/Item.h)"};
        QTest::newRow("program code includes test support") << "engine/Walk.cpp" << QByteArray("#include \"tests/support/Helper.h\"\n")
                                                            << QStringList{"engine/Walk.cpp:1: engine/ may not include tests/ (tests/support/Helper.h)"};
        QTest::newRow("every fault listed") << "about/Check.cpp"
                                            << QByteArray("#include \"ui/Window.h\"\n#include \"engine/RunState.h\"\n#include \"search/Search.h\"\n")
                                            << QStringList{"about/Check.cpp:1: about/ may not include ui/ (ui/Window.h)",
                                                           "about/Check.cpp:3: about/ may not include search/ (search/Search.h)"};

        // Other ways to write the same include.
        QTest::newRow("climb out of the folder") << "search/Find.cpp" << QByteArray("#include \"../ui/Window.h\"\n")
                                                 << QStringList{"search/Find.cpp:1: search/ may not include ui/ (../ui/Window.h)"};
        // The reported include is the text between the delimiters as written, which is why the row
        // above shows ../ui/Window.h.
        QTest::newRow("angle brackets") << "about/Links.cpp" << QByteArray("#include <ui/Window.h>\n")
                                        << QStringList{"about/Links.cpp:1: about/ may not include ui/ (ui/Window.h)"};
        QTest::newRow("spaced directive") << "about/Links.cpp" << QByteArray("\n  #  include   \"ui/Window.h\"\n")
                                          << QStringList{"about/Links.cpp:2: about/ may not include ui/ (ui/Window.h)"};
        // A file in a subfolder is judged by its top folder, about/.
        QTest::newRow("file in a subfolder") << "about/parts/Links.cpp" << QByteArray("#include \"ui/Window.h\"\n")
                                             << QStringList{"about/parts/Links.cpp:1: about/ may not include ui/ (ui/Window.h)"};
        // Forms are scanned too, through both their header and include elements.
        QTest::newRow("form's custom widget") << "about/Dialog.ui" << customWidget
                                              << QStringList{"about/Dialog.ui:5: about/ may not include ui/ (ui/Window.h)"};
        QTest::newRow("form's include") << "search/Dialog.ui"
                                        << QByteArray("<ui version=\"4.0\">\n <includes>\n  <include location=\"local\">"
                                                      "ui/Window.h</include>\n </includes>\n</ui>\n")
                                        << QStringList{"search/Dialog.ui:3: search/ may not include ui/ (ui/Window.h)"};
        // A folder missing from the layer table is reported once as a folder, with no line number,
        // instead of its include being judged.
        QTest::newRow("folder missing from the table") << "widgets/Button.cpp" << QByteArray("#include \"store/Store.h\"\n")
                                                       << QStringList{"widgets/: a folder with sources but no row in the layer table"};

        // Includes the layering allows, and files it does not look at.
        QTest::newRow("downward includes")
            << "ui/Main.cpp"
            << QByteArray("#include \"about/About.h\"\n#include \"engine/RunState.h\"\n#include \"search/Search.h\"\n"
                          "#include \"shell/Seams.h\"\n#include \"store/Store.h\"\n")
            << QStringList{};
        // about/ may reach engine/ and shell/, while rows above forbid shell/ from reaching
        // engine/ or search/.
        QTest::newRow("window folders include the core and shell")
            << "about/Check.cpp" << QByteArray("#include \"engine/RunState.h\"\n#include \"shell/Seams.h\"\n") << QStringList{};
        // engine/ may include browse/, though browse/ may not include engine/.
        QTest::newRow("engine includes browse") << "engine/Walk.cpp" << QByteArray("#include \"browse/Rows.h\"\n") << QStringList{};
        // A bare name and a ui_ header generated from a form do not count as reaching another
        // folder.
        QTest::newRow("own folder, bare name and generated form")
            << "search/Find.cpp" << QByteArray("#include \"Search.h\"\n#include \"ui_SearchDlg.h\"\n#include \"search/Search.h\"\n")
            << QStringList{};
        // Headers that name no folder of the tree, such as Qt's and the system's, are not judged.
        QTest::newRow("system and Qt headers")
            << "shell/Seams.cpp" << QByteArray("#include <QString>\n#include <QtCore/QObject>\n#include <sys/stat.h>\n")
            << QStringList{};
        // A directive inside a line comment is ignored.
        QTest::newRow("commented out") << "about/Links.cpp" << QByteArray("// #include \"ui/Window.h\"\n") << QStringList{};
        // tests/ may include any folder, even though program code may not include tests/support.
        QTest::newRow("tests include everything") << "tests/ui/tst_window.cpp" << QByteArray("#include \"ui/Window.h\"\n")
                                                  << QStringList{};
        QTest::newRow("benchmarks include everything") << "bench/main.cpp" << QByteArray("#include \"ui/Window.h\"\n")
                                                       << QStringList{};
        // docs/ holds only a .md file, so the script neither judges it nor reports it as missing
        // from the table.
        QTest::newRow("folder without sources") << "docs/Notes.md" << QByteArray("#include \"ui/Window.h\"\n")
                                                << QStringList{};
    }

    void check()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, faults);

        // Each row gets a fresh tree, removed when dir goes out of scope.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDir root(dir.path());
        for (const QString &header : baseTree())
            writeFile(root, header, "#pragma once\n");
        writeFile(root, path, content);

        QStringList reported;
        // -1 stays if runCheck returns early, and it matches neither 0 nor 1, so the exit-code
        // comparison cannot pass by accident.
        int exitCode = -1;
        runCheck(root, reported, exitCode);
        QCOMPARE(reported, faults);
        // The script exits 1 when it reports anything and 0 otherwise.
        QCOMPARE(exitCode, faults.isEmpty() ? 0 : 1);
    }

    // Generated sources of a build folder inside the tree include what they
    // like: the folder is passed over, whatever its name.
    void buildTreeSkipped()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDir root(dir.path());
        for (const QString &header : baseTree())
            writeFile(root, header, "#pragma once\n");
        // One build folder is named out at the top and one is named build inside search/; both
        // hold moc files that reach into ui/.
        writeFile(root, QStringLiteral("out/CMakeCache.txt"), "");
        writeFile(root, QStringLiteral("out/gen/moc_Window.cpp"), "#include \"ui/Window.h\"\n");
        writeFile(root, QStringLiteral("search/build/CMakeCache.txt"), "");
        writeFile(root, QStringLiteral("search/build/moc_Find.cpp"), "#include \"ui/Window.h\"\n");

        QStringList reported;
        int exitCode = -1;
        runCheck(root, reported, exitCode);
        QCOMPARE(reported, QStringList());
        QCOMPARE(exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(TestIncludeCheck)
#include "tst_includecheck.moc"
