#include "engine/OutputFolders.h"
#include "platform/TreeRemoval.h"
#include "writers/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <fcntl.h>
#include <unistd.h>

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
    void namesWrittenAlikeGetDistinctDirectories_data();
    void namesWrittenAlikeGetDistinctDirectories();
    void directoriesNeverTakeOutputFileNames();
    void namesNeverLeaveTheRoot();
    void namesAreDecodedAsRecorded();
    void failureIsReported();
    void rootTakesAFreeName();
    void numberedRootKeepsItsTimeStamp_data();
    void numberedRootKeepsItsTimeStamp();
    void chainsDeeperThanPathMax();

private:
    static NameStackNode level(const QByteArray &text, quint64 id, bool hex = false)
    {
        NameStackNode node;
        node.text = text;
        node.hexText = hex;
        node.folderId = id;
        return node;
    }
    static QByteArray hexName(const QString &name)
    {
        return QByteArray(reinterpret_cast<const char *>(name.utf16()), name.size() * 2).toHex();
    }
    // The path of the directory made for a folder, with a "/" at its end;
    // empty when it could not be made.
    static QString dirOf(OutputFolders &folders, const FolderPaths &paths, qsizetype path)
    {
        const OutputDirectory dir = folders.directoryOf(paths, path);
        return dir.isOpen() ? dir.path() + "/" : QString();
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
    // Characters that make a name show other than it reads.
    QTest::newRow("right-to-left override") << QString::fromUtf8("\u202Eexe.txt") << "_exe.txt";
    QTest::newRow("embeddings and overrides") << QString::fromUtf8("a\u202Ab\u202Bc\u202Cd\u202De") << "a_b_c_d_e";
    QTest::newRow("isolates") << QString::fromUtf8("\u2066a\u2067b\u2068c\u2069") << "_a_b_c_";
    QTest::newRow("line and paragraph separators") << QString::fromUtf8("a\u2028b\u2029c") << "a_b_c";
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
    FolderPaths paths;
    const qsizetype top = paths.add(FolderPaths::kTop, level("Top of Personal Folders", 1));
    const qsizetype work = paths.add(paths.add(top, level("Inbox", 2)), level("Work", 3));
    const QString dir = dirOf(folders, paths, work);
    QCOMPARE(dir, root + "/Top of Personal Folders/Inbox/Work/");
    QVERIFY(QFileInfo(dir).isDir());
    QCOMPARE(dirOf(folders, paths, FolderPaths::kTop), root + "/");
    QCOMPARE(folders.failedCount(), 0);
}

void TestOutputFolders::sameNamedSiblingsGetDistinctDirectories()
{
    QTemporaryDir dest;
    OutputFolders folders;
    folders.start(dest.path() + "/out.mbox");
    FolderPaths paths;
    const qsizetype top = paths.add(FolderPaths::kTop, level("Top", 1));
    const qsizetype inbox = paths.add(top, level("Inbox", 10));
    const qsizetype inbox2 = paths.add(top, level("Inbox", 11));
    const qsizetype inbox3 = paths.add(top, level("INBOX", 12));
    const QString first = dirOf(folders, paths, inbox);
    const QString second = dirOf(folders, paths, inbox2);
    QCOMPARE(first, dest.path() + "/out.mbox/Top/Inbox/");
    QCOMPARE(second, dest.path() + "/out.mbox/Top/Inbox (2)/");
    QCOMPARE(dirOf(folders, paths, inbox3), dest.path() + "/out.mbox/Top/INBOX (3)/");
    // A folder keeps its directory for the whole save.
    QCOMPARE(dirOf(folders, paths, inbox2), second);
    QCOMPARE(dirOf(folders, paths, inbox), first);
    // The same name below another folder is no clash.
    QCOMPARE(dirOf(folders, paths, paths.add(paths.add(FolderPaths::kTop, level("Other", 2)), level("Inbox", 13))),
             dest.path() + "/out.mbox/Other/Inbox/");
    // A long name with its number still fits a file name.
    const QByteArray longName(300, 'n');
    const qsizetype long1 = paths.add(top, level(longName, 20));
    const qsizetype long2 = paths.add(top, level(longName, 21));
    dirOf(folders, paths, long1);
    const QString numbered = dirOf(folders, paths, long2);
    QVERIFY(numbered.endsWith(" (2)/"));
    QCOMPARE(QDir(numbered).dirName().toUtf8().size(), 250);
    // The longest file named after a directory still fits a file name.
    for (const QString &dir : {dirOf(folders, paths, long1), numbered}) {
        QFile mbox(dir + QDir(dir).dirName() + ".mbox");
        QVERIFY2(mbox.open(QIODevice::WriteOnly), qPrintable(mbox.errorString()));
    }
}

// Names that differ as text but are written as the same bytes (a lone
// surrogate is written as U+FFFD) still get a directory each.
void TestOutputFolders::namesWrittenAlikeGetDistinctDirectories_data()
{
    const QString replacement(QChar(0xFFFD));
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("lone high surrogate, U+FFFD") << "a" + QString(QChar(0xD800)) << "a" + replacement;
    QTest::newRow("lone low, lone high surrogate") << "a" + QString(QChar(0xDC00)) << "a" + QString(QChar(0xDBFF));
    QTest::newRow("surrogates out of order") << QString(QChar(0xDC00)) + QChar(0xD800) << replacement + replacement;
    QTest::newRow("written alike, case apart") << "B" + QString(QChar(0xD800)) << "b" + replacement;
}

void TestOutputFolders::namesWrittenAlikeGetDistinctDirectories()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QTemporaryDir dest;
    OutputFolders folders;
    const QString root = dest.path() + "/out.mbox";
    folders.start(root);
    FolderPaths paths;
    const QString one = dirOf(folders, paths, paths.add(FolderPaths::kTop, level(hexName(first), 1, true)));
    const QString two = dirOf(folders, paths, paths.add(FolderPaths::kTop, level(hexName(second), 2, true)));
    QVERIFY(!one.isEmpty() && !two.isEmpty());
    QVERIFY(one != two);
    QVERIFY(two.endsWith(" (2)/"));
    QCOMPARE(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
}

void TestOutputFolders::directoriesNeverTakeOutputFileNames()
{
    QTemporaryDir dest;
    OutputFolders folders;
    const QString root = dest.path() + "/out.mbox";
    folders.start(root);
    FolderPaths paths;
    const qsizetype inbox = paths.add(FolderPaths::kTop, level("Inbox", 2));
    // Inbox/Inbox.mbox is the folder's mail file.
    QCOMPARE(dirOf(folders, paths, paths.add(inbox, level("Inbox.mbox", 3))), root + "/Inbox/Inbox.mbox (2)/");
    QCOMPARE(dirOf(folders, paths, paths.add(inbox, level("inbox.ICS", 4))), root + "/Inbox/inbox.ICS (2)/");
    QCOMPARE(dirOf(folders, paths, paths.add(inbox, level("Inbox.txt", 5))), root + "/Inbox/Inbox.txt/");
    // The gathering folders of the output root are kept free.
    QCOMPARE(dirOf(folders, paths, paths.add(FolderPaths::kTop, level("Calendar", 6))), root + "/Calendar (2)/");
    QCOMPARE(dirOf(folders, paths, paths.add(FolderPaths::kTop, level("out.mbox.vcf", 7))),
             root + "/out.mbox.vcf (2)/");
}

void TestOutputFolders::namesNeverLeaveTheRoot()
{
    QTemporaryDir dest;
    OutputFolders folders;
    const QString root = dest.path() + "/out.mbox";
    folders.start(root);
    FolderPaths paths;
    const qsizetype slash = paths.add(FolderPaths::kTop, level("/", 1));
    const QString dir = dirOf(folders, paths, paths.add(paths.add(slash, level("../..", 2)), level("..", 3)));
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
    FolderPaths paths;
    // Unicode stores: hexadecimal text of UTF-16LE bytes, also when the
    // bytes look like ASCII text.
    const QString inbox = QString::fromUtf8("收件箱");
    QCOMPARE(dirOf(folders, paths, paths.add(FolderPaths::kTop, level(hexName(inbox), 1, true))), root + "/" + inbox + "/");
    QCOMPARE(dirOf(folders, paths, paths.add(FolderPaths::kTop, level(hexName("Lost&Found"), 6, true))),
             root + "/Lost&Found/");
    // ANSI stores: 8-bit text in the folder's code page.
    NameStackNode ansi = level("Caf\xE9", 7);
    ansi.codePage = 1252;
    QCOMPARE(dirOf(folders, paths, paths.add(FolderPaths::kTop, ansi)), root + "/" + QString::fromUtf8("Café") + "/");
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
    FolderPaths paths;
    const qsizetype inbox = paths.add(FolderPaths::kTop, level("Inbox", 1));
    QVERIFY(!folders.directoryOf(paths, inbox).isOpen());
    QVERIFY(!folders.directoryOf(paths, inbox).isOpen());
    QVERIFY(!folders.directoryOf(paths, paths.add(FolderPaths::kTop, level("Other", 2))).isOpen());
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
    FolderPaths paths;
    QCOMPARE(dirOf(folders, paths, paths.add(FolderPaths::kTop, level("Inbox", 1))), dest.path() + "/out (3).mbox/Inbox/");
    QCOMPARE(folders.root(), dest.path() + "/out (3).mbox");
    QCOMPARE(dirOf(folders, paths, paths.add(FolderPaths::kTop, level("Other", 2))), dest.path() + "/out (3).mbox/Other/");
    QVERIFY(QDir(dest.path() + "/out (2).mbox").isEmpty());

    QFile file(dest.path() + "/file");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(CreateOutputRoot(dest.path() + "/file/x.mbox"), QString());
}

// A taken name gets its number after the time stamp; a name too long for
// it loses the end of the store's part, never the time stamp.
void TestOutputFolders::numberedRootKeepsItsTimeStamp_data()
{
    QTest::addColumn<QString>("store");
    QTest::newRow("short") << "Outlook";
    QTest::newRow("as long as a name may be") << QString(300, 'p');
    QTest::newRow("two-byte characters") << QString(300, QChar(0x00E9));
    QTest::newRow("three-byte characters") << QString(100, QChar(0x6536));
    QTest::newRow("name with a stamp of its own") << QString(205, 'p') + "_(1 Jan 1999,00-00-00)";
}

void TestOutputFolders::numberedRootKeepsItsTimeStamp()
{
    QFETCH(QString, store);
    const QString stamp = "(15 Dec 2026,01-18-05)";
    QTemporaryDir dest;
    const QString root = OutputRootPath(dest.path(), "/a/" + store + ".pst", stamp);
    QCOMPARE(CreateOutputRoot(root), root);
    for (const QString &number : {QStringLiteral(" (2)"), QStringLiteral(" (3)")}) {
        const QString made = CreateOutputRoot(root);
        const QString name = QFileInfo(made).fileName();
        QVERIFY2(name.endsWith("_" + stamp + number + ".mbox"), qPrintable(name));
        QVERIFY(name.toUtf8().size() <= kMaxFileNameBytes);
        // What is left of the store's name starts the name.
        const QString kept = name.left(name.size() - stamp.size() - number.size() - 6);
        QVERIFY(!kept.isEmpty());
        QVERIFY(store.startsWith(kept));
        QVERIFY(QFileInfo(made).isDir());
    }
}

// Directories nested deeper than a path may name are made one level at a
// time, and every level can take its files.
void TestOutputFolders::chainsDeeperThanPathMax()
{
    QTemporaryDir dest;
    OutputFolders folders;
    folders.start(dest.path() + "/out.mbox");
    FolderPaths paths;
    constexpr int kLevels = 300;   // names of 20 bytes: 6,300 bytes of path
    std::vector<qsizetype> chain;
    for (int i = 0; i < kLevels; ++i)
        chain.push_back(paths.add(i ? chain.back() : FolderPaths::kTop, level(QByteArray::number(i).rightJustified(20, '0'), i + 1)));
    QVERIFY(chain.size() * 21 > PATH_MAX);
    // Down the chain, back up it, and once more at its foot.
    std::vector<int> order;
    for (int i = 0; i < kLevels; ++i)
        order.push_back(i);
    for (int i = kLevels - 1; i >= 0; --i)
        order.push_back(i);
    order.push_back(kLevels - 1);
    for (const int i : order) {
        const OutputDirectory dir = folders.directoryOf(paths, chain[size_t(i)]);
        QVERIFY(dir.isOpen());
        QCOMPARE(dir.name(), QByteArray::number(i).rightJustified(20, '0'));
        QVERIFY(AppendToOutputFile(dir, dir.name() + ".mbox", 0, 0, QByteArray::number(i) + ","));
    }
    QCOMPARE(folders.failedCount(), 0);
    QVERIFY(folders.directoryOf(paths, chain.back()).path().size() > PATH_MAX);

    // Read back level by level: each directory holds its own file, once
    // for every time it was asked for.
    DirectoryCursor cursor(OpenDirectory(AT_FDCWD, QFile::encodeName(folders.root())));
    for (int i = 0; i < kLevels; ++i) {
        const QByteArray name = QByteArray::number(i).rightJustified(20, '0');
        QVERIFY(cursor.down(name, false));
        FileDescriptor file(::openat(cursor.fd(), (name + ".mbox").constData(), O_RDONLY));
        QVERIFY(file.isValid());
        char bytes[64] = {};
        const ssize_t n = ::read(file.get(), bytes, sizeof bytes);
        const QByteArray once = QByteArray::number(i) + ",";
        QCOMPARE(QByteArray(bytes, int(n)), i == kLevels - 1 ? once.repeated(3) : once.repeated(2));
    }
    QVERIFY(RemoveTree(folders.root()));
}

QTEST_GUILESS_MAIN(TestOutputFolders)
#include "tst_outputfolders.moc"
