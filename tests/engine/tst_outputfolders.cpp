#include "engine/OutputFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// The output folder of a save: its name, the safe directory names made from
// folder names, and the directories made on disk.
class TestOutputFolders : public QObject {
    Q_OBJECT

private slots:
    void baseName_data();
    void baseName();
    void rootPath();
    void safeComponent_data();
    void safeComponent();
    void nestedFoldersAreMade();
    void sameNamedSiblingsGetDistinctDirectories();
    void directoriesNeverTakeOutputFileNames();
    void namesNeverLeaveTheRoot();
    void namesAreDecodedAsRecorded();
    void failureIsReported();
    void rootTakesAFreeName();

private:
    static NameStackNode level(const QByteArray &text, quint64 id, bool hex = false)
    {
        NameStackNode node;
        node.text = text;
        node.hexText = hex;
        node.folderId = id;
        return node;
    }
};

void TestOutputFolders::baseName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("base");
    QTest::newRow("plain") << "/Volumes/D/Outlook.pst" << "Outlook";
    QTest::newRow("twice") << "/a/Archive.pst.pst" << "Archive";
    QTest::newRow("inside") << "/a/Old.pst.bak" << "Old.bak";
    QTest::newRow("upper case kept") << "/a/Mail.PST" << "Mail.PST";
    QTest::newRow("no slash") << "Backup.pst" << "Backup";
    QTest::newRow("folder dots kept") << "/a.pst/b.pst" << "b";
}

void TestOutputFolders::baseName()
{
    QFETCH(QString, path);
    QFETCH(QString, base);
    QCOMPARE(OutputBaseName(path), base);
}

void TestOutputFolders::rootPath()
{
    QCOMPARE(OutputRootPath("/Users/u/Desktop", "/Volumes/D/Outlook.pst", "(13 Dec 2026,19-22-25)"),
             QString("/Users/u/Desktop/Outlook_(13 Dec 2026,19-22-25).mbox"));
    // A very long file name is cut so that the folder's own name stays a valid name.
    const QString root = OutputRootPath("/d", "/a/" + QString(300, QChar(0x00E9)) + ".pst", "(1 Jan 2020,00-00-00)");
    const QString name = root.mid(3);
    QVERIFY(name.toUtf8().size() <= 255);
    QVERIFY(name.endsWith("_(1 Jan 2020,00-00-00).mbox"));
}

void TestOutputFolders::safeComponent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "Inbox" << "Inbox";
    QTest::newRow("slash") << "A/B" << "A_B";
    QTest::newRow("nul") << QString("a") + QChar(0) + "b" << "a_b";
    QTest::newRow("empty") << "" << "_";
    QTest::newRow("dot") << "." << "_.";
    QTest::newRow("dot dot") << ".." << "_..";
    QTest::newRow("three dots") << "..." << "...";
    QTest::newRow("slashes and dots") << "../.." << ".._..";
    // Room is left for the folder's own files, "<name>.mbox" the longest.
    QTest::newRow("300 ascii") << QString(300, 'x') << QString(250, 'x');
    QTest::newRow("two-byte characters cut whole") << QString(300, QChar(0x00E9)) << QString(125, QChar(0x00E9));
    QTest::newRow("three-byte characters cut whole") << QString(100, QChar(0x6536)) << QString(83, QChar(0x6536));
    QTest::newRow("escape sequence") << "\x1b[31mRed\x1b[0m" << "_[31mRed_[0m";
    QTest::newRow("line ends and tab") << "a\r\nb\tc" << "a__b_c";
    QTest::newRow("DEL and C1 controls") << QString("a\x7f") + QChar(0x85) + QChar(0x9F) + "b" << "a___b";
    QTest::newRow("only controls") << "\n" << "_";
}

void TestOutputFolders::safeComponent()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(SafePathComponent(name), safe);
}

void TestOutputFolders::nestedFoldersAreMade()
{
    QTemporaryDir dest;
    const QString root = OutputRootPath(dest.path(), "/Volumes/D/Outlook.pst", "(13 Dec 2026,19-22-25)");
    OutputFolders folders;
    folders.start(root);
    bool made = false;
    // Pushed as the walk climbs: the folder first, its root-most ancestor last.
    const QString dir = folders.directoryOf({level("Work", 3), level("Inbox", 2), level("Top of Personal Folders", 1)}, made);
    QVERIFY(made);
    QCOMPARE(dir, root + "/Top of Personal Folders/Inbox/Work/");
    QVERIFY(QFileInfo(dir).isDir());
    QCOMPARE(folders.directoryOf({}, made), root + "/");
}

void TestOutputFolders::sameNamedSiblingsGetDistinctDirectories()
{
    QTemporaryDir dest;
    OutputFolders folders;
    folders.start(dest.path() + "/out.mbox");
    bool made = false;
    const auto top = level("Top", 1);
    const QString first = folders.directoryOf({level("Inbox", 10), top}, made);
    const QString second = folders.directoryOf({level("Inbox", 11), top}, made);
    const QString third = folders.directoryOf({level("INBOX", 12), top}, made);
    QCOMPARE(first, dest.path() + "/out.mbox/Top/Inbox/");
    QCOMPARE(second, dest.path() + "/out.mbox/Top/Inbox (2)/");
    QCOMPARE(third, dest.path() + "/out.mbox/Top/INBOX (3)/");
    // A folder keeps its directory for the whole save.
    QCOMPARE(folders.directoryOf({level("Inbox", 11), top}, made), second);
    QCOMPARE(folders.directoryOf({level("Inbox", 10), top}, made), first);
    // The same name below another folder is no clash.
    QCOMPARE(folders.directoryOf({level("Inbox", 13), level("Other", 2)}, made),
             dest.path() + "/out.mbox/Other/Inbox/");
    // A long name with its number still fits a file name.
    const QByteArray longName(300, 'n');
    folders.directoryOf({level(longName, 20), top}, made);
    const QString numbered = folders.directoryOf({level(longName, 21), top}, made);
    QVERIFY(made);
    QVERIFY(numbered.endsWith(" (2)/"));
    QCOMPARE(QDir(numbered).dirName().toUtf8().size(), 250);
    // The longest file named after a directory still fits a file name.
    for (const QString &dir : {folders.directoryOf({level(longName, 20), top}, made), numbered}) {
        QFile mbox(dir + QDir(dir).dirName() + ".mbox");
        QVERIFY2(mbox.open(QIODevice::WriteOnly), qPrintable(mbox.errorString()));
    }
}

void TestOutputFolders::directoriesNeverTakeOutputFileNames()
{
    QTemporaryDir dest;
    OutputFolders folders;
    const QString root = dest.path() + "/out.mbox";
    folders.start(root);
    bool made = false;
    const auto inbox = level("Inbox", 2);
    // Inbox/Inbox.mbox is the folder's mail file.
    QCOMPARE(folders.directoryOf({level("Inbox.mbox", 3), inbox}, made), root + "/Inbox/Inbox.mbox (2)/");
    QCOMPARE(folders.directoryOf({level("inbox.ICS", 4), inbox}, made), root + "/Inbox/inbox.ICS (2)/");
    QCOMPARE(folders.directoryOf({level("Inbox.txt", 5), inbox}, made), root + "/Inbox/Inbox.txt/");
    // The gathering folders of the output root are kept free.
    QCOMPARE(folders.directoryOf({level("Calendar", 6)}, made), root + "/Calendar (2)/");
    QCOMPARE(folders.directoryOf({level("out.mbox.vcf", 7)}, made), root + "/out.mbox.vcf (2)/");
}

void TestOutputFolders::namesNeverLeaveTheRoot()
{
    QTemporaryDir dest;
    OutputFolders folders;
    const QString root = dest.path() + "/out.mbox";
    folders.start(root);
    bool made = false;
    const QString dir = folders.directoryOf({level("..", 3), level("../..", 2), level("/", 1)}, made);
    QVERIFY(made);
    QCOMPARE(dir, root + "/_/.._../_../");
    QVERIFY(QFileInfo(dir).canonicalFilePath().startsWith(QFileInfo(root).canonicalFilePath() + "/"));
    QCOMPARE(QDir(dest.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"out.mbox"});
}

void TestOutputFolders::namesAreDecodedAsRecorded()
{
    QTemporaryDir dest;
    OutputFolders folders;
    const QString root = dest.path() + "/out.mbox";
    folders.start(root);
    bool made = false;
    // Unicode stores: hexadecimal text of UTF-16LE bytes, also when the
    // bytes look like ASCII text.
    const QString inbox = QString::fromUtf8("收件箱");
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(inbox.utf16()), inbox.size() * 2).toHex();
    QCOMPARE(folders.directoryOf({level(hex, 1, true)}, made), root + "/" + inbox + "/");
    const QString lost = QStringLiteral("Lost&Found");
    const QByteArray lostHex = QByteArray(reinterpret_cast<const char *>(lost.utf16()), lost.size() * 2).toHex();
    QCOMPARE(folders.directoryOf({level(lostHex, 6, true)}, made), root + "/Lost&Found/");
    // ANSI stores: 8-bit text in the folder's code page.
    NameStackNode ansi = level("Caf\xE9", 7);
    ansi.codePage = 1252;
    QCOMPARE(folders.directoryOf({ansi}, made), root + "/" + QString::fromUtf8("Café") + "/");
}

void TestOutputFolders::failureIsReported()
{
    QTemporaryDir dest;
    // A file where the destination should be: nothing can be made.
    QFile blocker(dest.path() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    OutputFolders folders;
    folders.start(dest.path() + "/file/out.mbox");
    bool made = true;
    folders.directoryOf({level("Inbox", 1)}, made);
    QVERIFY(!made);
    folders.directoryOf({level("Inbox", 1)}, made);
    folders.directoryOf({level("Other", 2)}, made);
    // The root and the two folders.
    QCOMPARE(folders.failedCount(), 3);
}

// The output root is made exclusively with the first directory: a name
// taken, by a file or by another save, gives the next free one.
void TestOutputFolders::rootTakesAFreeName()
{
    QTemporaryDir dest;
    QFile blocker(dest.path() + "/out.mbox");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(QDir(dest.path()).mkdir("out (2).mbox"));
    OutputFolders folders;
    folders.start(dest.path() + "/out.mbox");
    QCOMPARE(folders.root(), dest.path() + "/out.mbox");
    bool made = false;
    QCOMPARE(folders.directoryOf({level("Inbox", 1)}, made), dest.path() + "/out (3).mbox/Inbox/");
    QVERIFY(made);
    QCOMPARE(folders.root(), dest.path() + "/out (3).mbox");
    QCOMPARE(folders.directoryOf({level("Other", 2)}, made), dest.path() + "/out (3).mbox/Other/");
    QVERIFY(QDir(dest.path() + "/out (2).mbox").isEmpty());

    // A name as long as a file name may be stays one when numbered.
    const QString longRoot = OutputRootPath(dest.path(), "/a/" + QString(300, 'p') + ".pst", "(1 Jan 2020,00-00-00)");
    QCOMPARE(CreateOutputRoot(longRoot), longRoot);
    const QString second = CreateOutputRoot(longRoot);
    QVERIFY(second.endsWith(" (2).mbox"));
    QCOMPARE(QFileInfo(second).fileName().toUtf8().size(), 255);
    QVERIFY(QFileInfo(second).isDir());
    QFile file(dest.path() + "/file");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(CreateOutputRoot(dest.path() + "/file/x.mbox"), QString());
}

QTEST_GUILESS_MAIN(TestOutputFolders)
#include "tst_outputfolders.moc"
