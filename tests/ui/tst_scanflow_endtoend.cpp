#include "ScanFlowHarness.h"

#include "engine/OutputFolders.h"
#include "tests/support/TestPaths.h"
#include "tests/writers/ReadWithPython.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Every file below root by its path relative to root, with its size.
QMap<QString, qint64> FilesBelow(const QString &root)
{
    QMap<QString, qint64> files;
    const QDir base(root);
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        files.insert(base.relativeFilePath(path), QFileInfo(path).size());
    }
    return files;
}

} // namespace

// The whole road as a user takes it: the start dialog, the scan, checking
// every folder and the save, compared with what the headless benchmark
// writes for the same store and read back by independent readers.
class TestScanFlowEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    void wholeRoad_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("Unicode") << QStringLiteral("aspose-Test_part1.pst");
        QTest::newRow("ANSI mail") << QStringLiteral("pstsdk-sample2.pst");
        QTest::newRow("ANSI contact") << QStringLiteral("pstextractor-contacts97-2002.pst");
    }

    void wholeRoad()
    {
        QFETCH(QString, fixture);
        const QString path = TestPaths::fixture(fixture);
        if (path.isEmpty())
            QSKIP("sample file missing");

        ScanFlowHarness h;
        h.openFileAnswer = path;
        g_pSelectPstDialog->show();
        QTest::mouseClick(g_pSelectPstDialog->SelectPSTButton, Qt::LeftButton);
        QCOMPARE(g_pSelectPstDialog->SelectPSTLEdit->text(), path);
        QVERIFY(g_pSelectPstDialog->StartButton->isEnabled());
        QTest::mouseClick(g_pSelectPstDialog->StartButton, Qt::LeftButton);
        QVERIFY(h.waitForPassEnd());
        QCOMPARE(h.boxTexts(), QStringList{QStringLiteral("File scan completed successfully.")});
        h.boxes.clear();
        if (!h.checkAll())
            QSKIP("the folder check model is not in this build");

        QTemporaryDir destination;
        h.clock = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58));
        h.directoryAnswers = {destination.path()};
        h.window->OnSavingFiles();
        QVERIFY(h.waitForPassEnd());
        QVERIFY(h.boxes.isEmpty());
        const QString output = destination.filePath(OutputBaseName(path) + QStringLiteral("_(29 Feb 2024,23-59-58).mbox"));
        QVERIFY(QFileInfo(output).isDir());
        QCOMPARE(h.window->m_pProgressSheet->m_pImportWindow->InfoLabels->text(),
                 QStringLiteral("\nFile saved successfully at location ") + output);

        // The headless benchmark over the same store.
        QTemporaryDir benchDestination;
        QProcess bench;
        bench.start(qEnvironmentVariable("TARNWICK_BENCH"), {path, benchDestination.path()});
        QVERIFY(bench.waitForFinished(300000));
        QCOMPARE(bench.exitCode(), 0);
        const QStringList made = QDir(benchDestination.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(made.size(), 1);
        const QString benchOutput = benchDestination.filePath(made.first());

        const QMap<QString, qint64> files = FilesBelow(output);
        QVERIFY(!files.isEmpty());
        QCOMPARE(files.keys(), FilesBelow(benchOutput).keys());
        QCOMPARE(files, FilesBelow(benchOutput));

        const OutputCounts read = ReadOutputFolderWithPython(output);
        const OutputCounts benchRead = ReadOutputFolderWithPython(benchOutput);
        QVERIFY(read.mails + read.events + read.cards > 0);
        QCOMPARE(read.mails, benchRead.mails);
        QCOMPARE(read.events, benchRead.events);
        QCOMPARE(read.cards, benchRead.cards);
    }
};

QTEST_MAIN(TestScanFlowEndToEnd)
#include "tst_scanflow_endtoend.moc"
