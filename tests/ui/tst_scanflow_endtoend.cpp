#include "ScanFlowHarness.h"

#include "engine/OutputFolders.h"
#include "tests/support/FailingReads.h"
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

    void lostItemsReachTheReport_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut short") << "cut";
        QTest::newRow("a stretch that cannot be read") << "unreadable";
    }

    // A store cut short, or one a fifth of whose bytes cannot be read: what
    // its folders name but the scan could not read is in both reports'
    // counts, as every failure is, and both say how many bytes were lost.
    void lostItemsReachTheReport()
    {
        QFETCH(QString, damage);
        const QString fixture = TestPaths::fixture(QStringLiteral("aspose-Test_part1.pst"));
        if (fixture.isEmpty())
            QSKIP("sample file missing");
        QFile intact(fixture);
        QVERIFY(intact.open(QIODevice::ReadOnly));
        const QByteArray bytes = intact.readAll();
        // 2,302,976 bytes.
        QCOMPARE(bytes.size(), 2302976);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Cut.pst"));
        QFile copy(path);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        QString lost;
        const auto readsBack = qScopeGuard([] { SetFileReadCalls({}); });
        if (damage == QLatin1String("cut")) {
            // Cut to 1,842,380.
            QVERIFY(copy.write(bytes.left(bytes.size() * 8 / 10)) == bytes.size() * 8 / 10);
            lost = QStringLiteral("The file is cut short: 460,596 bytes are missing from its end, and what they held "
                                  "cannot be recovered.");
        } else {
            QVERIFY(copy.write(bytes) == bytes.size());
            // 460,800 bytes from 40% on, whole pages.
            const quint64 from = quint64(bytes.size()) * 4 / 10 / 4096 * 4096;
            FailingReads::set(from, from + 460800, -1, true);
            SetFileReadCalls(FailingReads::calls());
            lost = QStringLiteral("460,800 bytes of the file could not be read, and what they held cannot be "
                                  "recovered.");
        }
        copy.close();

        // Lines of what could not be read or written, and of what was taken
        // from damaged parts of the file: more than one of each that is met.
        const auto found = [](const WalkCounts &counts, const QString &verb) {
            QStringList lines;
            if (counts.failed != 0)
                lines << QStringLiteral("%1 items or folders could not be %2.").arg(counts.failed).arg(verb);
            if (counts.damaged != 0)
                lines << QStringLiteral("%1 items or folders were %2 from damaged parts of the file and may be "
                                        "incomplete.")
                             .arg(counts.damaged)
                             .arg(verb);
            return lines;
        };

        ScanFlowHarness h;
        g_strSelectedPstPath = path;
        h.window->OnStartScanning();
        QVERIFY(h.waitForPassEnd());
        const WalkCounts met = h.window->workerThread()->lastCounts();
        QVERIFY(met.failed > 1);
        QVERIFY(met.damaged != 1);
        QCOMPARE(h.boxTexts(), QStringList{QStringLiteral("File scan completed partially. ")
                                           + (found(met, QStringLiteral("read")) << lost).join(QLatin1Char(' '))});
        QCOMPARE(h.boxes.first().icon, QMessageBox::Warning);
        h.boxes.clear();
        QVERIFY(h.checkAll());
        QTemporaryDir destination;
        h.clock = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58));
        h.directoryAnswers = {destination.path()};
        h.window->OnSavingFiles();
        QVERIFY(h.waitForPassEnd());
        const WalkCounts saved = h.window->workerThread()->lastCounts();
        QVERIFY(saved.failed > 1);
        // What was written from the blocks left is damaged, not lost.
        QVERIFY(saved.damaged != 1);
        const QStringList lines = found(saved, QStringLiteral("written")) << lost;
        const QString output = destination.filePath(QStringLiteral("Cut_(29 Feb 2024,23-59-58).mbox"));
        QCOMPARE(h.window->m_pProgressSheet->m_pImportWindow->InfoLabels->text(),
                 QStringLiteral("\nFile saved partially at location %1\n").arg(output) + lines.join(QLatin1Char('\n')));
    }
};

QTEST_MAIN(TestScanFlowEndToEnd)
#include "tst_scanflow_endtoend.moc"
