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

    // A store cut short: what its folders name but the file no longer holds
    // is in the partial-save report's count, as every failure is, and the
    // scan's and the save's reports say how many bytes the file lacks.
    void lostItemsReachTheReport()
    {
        const QString fixture = TestPaths::fixture(QStringLiteral("aspose-Test_part1.pst"));
        if (fixture.isEmpty())
            QSKIP("sample file missing");
        QFile intact(fixture);
        QVERIFY(intact.open(QIODevice::ReadOnly));
        const QByteArray bytes = intact.readAll();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Cut.pst"));
        QFile cut(path);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        QVERIFY(cut.write(bytes.left(bytes.size() * 8 / 10)) == bytes.size() * 8 / 10);
        cut.close();

        // 2,302,976 bytes cut to 1,842,380.
        QCOMPARE(bytes.size(), 2302976);
        const QString cutShort = QStringLiteral("The file is cut short: 460,596 bytes are missing from its end, and "
                                                "what they held cannot be recovered.");

        ScanFlowHarness h;
        g_strSelectedPstPath = path;
        h.window->OnStartScanning();
        QVERIFY(h.waitForPassEnd());
        QCOMPARE(h.boxTexts(), QStringList{QStringLiteral("File scan completed partially. ") + cutShort});
        h.boxes.clear();
        QVERIFY(h.checkAll());
        QTemporaryDir destination;
        h.clock = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58));
        h.directoryAnswers = {destination.path()};
        h.window->OnSavingFiles();
        QVERIFY(h.waitForPassEnd());
        const qint64 failed = h.window->workerThread()->lastCounts().failed;
        const qint64 damaged = h.window->workerThread()->lastCounts().damaged;
        QVERIFY(failed > 1);
        // What was written from the blocks left is damaged, not lost.
        const QString damagedLine = damaged > 1 ? QStringLiteral("\n%1 items or folders were written from damaged parts "
                                                                 "of the file and may be incomplete.").arg(damaged)
                                                : QString();
        QVERIFY(damaged != 1);
        const QString output = destination.filePath(QStringLiteral("Cut_(29 Feb 2024,23-59-58).mbox"));
        QCOMPARE(h.window->m_pProgressSheet->m_pImportWindow->InfoLabels->text(),
                 QStringLiteral("\nFile saved partially at location %1\n%2 items or folders could not be written.%3\n%4")
                     .arg(output)
                     .arg(failed)
                     .arg(damagedLine)
                     .arg(cutShort));
    }
};

QTEST_MAIN(TestScanFlowEndToEnd)
#include "tst_scanflow_endtoend.moc"
