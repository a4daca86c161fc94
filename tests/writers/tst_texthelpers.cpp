#include "platform/TextProbe.h"
#include "tests/support/ListedFiles.h"
#include "tests/writers/FileBytes.h"
#include "tests/writers/FileSizeLimit.h"
#include "tests/writers/OutputFileCallsSet.h"
#include "writers/ListedFile.h"
#include "writers/OutputFile.h"
#include "writers/TextHelpers.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Writes of a disk that goes bad: this many go through, the next one
// writes this many bytes of its own (0: none), and every later one fails,
// or only this many of them (an error that passes).
std::atomic<int> g_writesThrough = 0;
std::atomic<int> g_partBytes = 0;
std::atomic<int> g_failingWrites = -1;

ssize_t WriteGoingBad(int fd, const void *bytes, size_t size, off_t offset)
{
    const int through = g_writesThrough--;
    if (through > 0)
        return ::pwrite(fd, bytes, size, offset);
    if (through == 0 && g_partBytes > 0)
        return ::pwrite(fd, bytes, qMin(size, size_t(g_partBytes.load())), offset);
    if (g_failingWrites != 0) {
        if (g_failingWrites > 0)
            --g_failingWrites;
        errno = ENOSPC;
        return -1;
    }
    return ::pwrite(fd, bytes, size, offset);
}

// Cutting a file back fails: every time, or only this many times.
std::atomic<int> g_failingTruncates = -1;

int TruncateFailing(int fd, off_t length)
{
    if (g_failingTruncates == 0)
        return ::ftruncate(fd, length);
    if (g_failingTruncates > 0)
        --g_failingTruncates;
    errno = EIO;
    return -1;
}

// What becomes of a file that cannot be cut back after a failed write.
enum NotCutBack { WrittenAgain, CutBackAgain, GivenUp };

} // namespace

class TestTextHelpers : public QObject
{
    Q_OBJECT

private slots:
    void itemText_data()
    {
        QTest::addColumn<bool>("unicode");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint32>("codePage");
        QTest::addColumn<QString>("expected");

        QTest::newRow("utf16") << true << QByteArray("H\0i\0", 4) << 0u << QStringLiteral("Hi");
        QTest::newRow("utf16 odd byte ignored") << true << QByteArray("H\0i\0!", 5) << 0u << QStringLiteral("Hi");
        QTest::newRow("utf16 stops at nul") << true << QByteArray("A\0\0\0B\0", 6) << 0u << QStringLiteral("A");
        QTest::newRow("utf16 surrogate pair") << true << QByteArray("\x3d\xd8\x00\xde", 4) << 0u
                                              << QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("utf16 lone surrogate") << true << QByteArray("\x3d\xd8" "A\0", 4) << 0u
                                              << (QString(QChar(0xD83D)) + QLatin1Char('A'));
        QTest::newRow("cp1252") << false << QByteArray("caf\xe9 \x80", 6) << 1252u
                                << QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC");
        QTest::newRow("unknown page reads as 1252") << false << QByteArray("\xe9", 1) << 0u
                                                    << QString::fromUtf8("\xC3\xA9");
        QTest::newRow("cp932") << false << QByteArray("\x93\xfa\x96\x7b", 4) << 932u
                               << QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC");
        QTest::newRow("8-bit stops at nul") << false << QByteArray("ab\0cd", 5) << 1252u << QStringLiteral("ab");
        QTest::newRow("invalid utf-8 byte marked") << false << QByteArray("a\xffz", 3) << 65001u
                                                   << QString::fromUtf8("a\xEF\xBF\xBDz");
    }

    void itemText()
    {
        QFETCH(bool, unicode);
        QFETCH(QByteArray, bytes);
        QFETCH(quint32, codePage);
        QFETCH(QString, expected);
        const QString text = unicode ? ItemText<Format2003>(bytes, codePage)
                                     : ItemText<Format2002>(bytes, codePage);
        QCOMPARE(text, expected);
        // As UTF-8 the same, also for UTF-16 at an odd address.
        const QByteArray utf8 = expected.toUtf8();
        QCOMPARE(unicode ? ItemTextUtf8<Format2003>(bytes, codePage) : ItemTextUtf8<Format2002>(bytes, codePage),
                 utf8);
        const QByteArray shifted = '-' + bytes;
        QCOMPARE(ItemTextUtf8<Format2003>(QByteArray::fromRawData(shifted.constData() + 1, bytes.size()), 0),
                 unicode ? utf8 : Utf16Text(bytes).toUtf8());
    }

    void beforeFirstZero()
    {
        QVERIFY(BeforeFirstZero(QByteArray()).isNull());
        QCOMPARE(BeforeFirstZero(QByteArray("ab\0cd", 5)), QByteArray("ab"));
        QCOMPARE(BeforeFirstZero(QByteArray("abc")), QByteArray("abc"));
    }

    void displayNameText()
    {
        QCOMPARE(DisplayNameText("48006900", true, 0), QStringLiteral("Hi"));
        QCOMPARE(DisplayNameText("caf\xe9", false, 1252), QString::fromUtf8("caf\xC3\xA9"));
    }

    void fileTime()
    {
        QCOMPARE(FileTimeToUnixTime(125911584000000000ULL), 946684800LL);
        // 2100-01-01: past the 32-bit range, must not wrap.
        QCOMPARE(FileTimeToUnixTime(157469184000000000ULL), 4102444800LL);
    }

    void folderOutputFileName()
    {
        QCOMPARE(FolderOutputFileName("Sent Items", QLatin1StringView(".mbox")), QByteArray("Sent Items.mbox"));
    }

    void asciiProbe_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ascii");
        QTest::newRow("hello") << QByteArray("Hello") << true;
        QTest::newRow("crlf text") << QByteArray("Hello\r\nworld\r\n") << true;
        QTest::newRow("utf16") << QByteArray("H\0i\0", 4) << false;
        QTest::newRow("latin1") << QByteArray("caf\xe9") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void asciiProbe()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ascii);
        QCOMPARE(IsAsciiText(bytes), ascii);
    }

    // An item stays only once committed; anything else is cut off again.
    void outputAppender()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        OutputAppender out;
        QVERIFY(!out.open(OutputDirectory(), "x.mbox", 1, 2));
        QVERIFY(!OutputDirectory::atPath(QStringLiteral("relative")).isOpen());
        QVERIFY(!out.write("x"));

        const OutputDirectory folder = OutputDirectory::atPath(dir.path());
        QVERIFY(folder.isOpen());
        QCOMPARE(folder.path(), dir.path());
        QVERIFY(!out.open(folder, "a/x.mbox", 1, 2));
        QVERIFY(out.open(folder, "x.mbox", 0x4D424F58, 0x4F50494D));
        QVERIFY(out.created());
        QVERIFY(out.write("one\n"));
        QVERIFY(out.commit());

        const QString path = dir.filePath(QStringLiteral("x.mbox"));
        char info[32] = {};
        if (getxattr(QFile::encodeName(path).constData(), "user.com.apple.FinderInfo", info, sizeof info) == 32)
            QCOMPARE(QByteArray(info, 8), QByteArray("MBOXOPIM"));

        {
            OutputAppender dropped;
            QVERIFY(dropped.open(folder, "x.mbox", 1, 2));
            QVERIFY(!dropped.created());
            QVERIFY(dropped.write(QByteArray(1 << 20, 'x')));
            QVERIFY(dropped.write("half"));
        }
        // The same directory reached another way is the same file.
        QVERIFY(out.open(OutputDirectory::atPath(dir.path() + "/"), "x.mbox", 1, 2));
        QVERIFY(!out.created());
        QVERIFY(out.write("two\n"));
        QVERIFY(out.commit());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("one\ntwo\n"));
    }

    // A new file gets the header in the same write; a failed write leaves
    // nothing behind.
    void appendToOutputFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const OutputDirectory folder = OutputDirectory::atPath(dir.path());
        bool created = false;
        QVERIFY(AppendToOutputFile(folder, "x.ics", 1, 2, "one\n", "head\n", &created));
        QVERIFY(created);
        QVERIFY(AppendToOutputFile(folder, "x.ics", 1, 2, "two\n", "head\n", &created));
        QVERIFY(!created);
        QFile file(dir.filePath(QStringLiteral("x.ics")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("head\none\ntwo\n"));

        QVERIFY(!AppendToOutputFile(OutputDirectory(), "x.ics", 1, 2, "one\n", QByteArray(), &created));
        QVERIFY(!created);
        QVERIFY(!AppendToOutputFile(OutputDirectory::atPath("/dev"), "full", 1, 2, QByteArray(100000, 'x')));

        // A file whose first item was cut off again still gets its header.
        {
            OutputAppender dropped;
            QVERIFY(dropped.open(folder, "y.ics", 1, 2, "head\n"));
            QVERIFY(dropped.write("lost\n"));
        }
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("y.ics"))));
        QVERIFY(AppendToOutputFile(folder, "y.ics", 1, 2, "one\n", "head\n", &created));
        QVERIFY(!created);
        QFile second(dir.filePath(QStringLiteral("y.ics")));
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), QByteArray("head\none\n"));
    }

    // A listed file keeps its folder's place: its path, long for a deep
    // folder, is only worked out when asked for.
    void listedFileKeepsItsFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        CountingDirectoryOwner owner(dir.path());
        OutputAppender out;
        ListedFiles listed;
        QVERIFY(AppendToListedFile(out, owner.directory(7), "x.file", 1, "header\n", "item\n", listed));
        QVERIFY(AppendToListedFile(out, owner.directory(7), "x.file", 1, "header\n", "item\n", listed));
        QVERIFY(out.close());
        QCOMPARE(listed.size(), 1);
        QCOMPARE(owner.pathCalls, 0);
        QCOMPARE(listed.first().name, QByteArray("x.file"));

        const OutputDirectory again = listed.first().folder.open();
        QVERIFY(again.isOpen());
        QCOMPARE(owner.reopened, QList<qsizetype>{7});
        QCOMPARE(owner.pathCalls, 0);
        QCOMPARE(listed.first().path(), dir.filePath(QStringLiteral("x.file")));
        QCOMPARE(owner.pathCalls, 1);
    }

    // A calendar or contact file exists only with a whole item in it: one
    // made for an item that could not be written (a full disk) goes again,
    // and is made anew, and listed once, by the next item that fits. A
    // calendar ends in its closing line after every item: a later item goes
    // in front of it, and one that does not fit leaves it in place.
    void listedFileHoldsWholeItems_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("closing");
        QTest::newRow("calendar") << QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n") << QByteArray("END:VCALENDAR\r\n");
        QTest::newRow("contacts") << QByteArray() << QByteArray();
    }

    void listedFileHoldsWholeItems()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, closing);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const OutputDirectory folder = OutputDirectory::atPath(dir.path());
        const QString path = dir.filePath(QStringLiteral("x.file"));
        const QByteArray item(100, 'i');
        OutputAppender out;
        ListedFiles listed;
        {
            const FileSizeLimit full(50);
            QVERIFY(!AppendToListedFile(out, folder, "x.file", 1, header, item, listed, closing));
        }
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(listed.isEmpty());

        QVERIFY(AppendToListedFile(out, folder, "x.file", 1, header, item, listed, closing));
        QCOMPARE(ListedPaths(listed), QStringList{path});
        QCOMPARE(ReadAll(path), header + item + closing);
        // A later item that does not fit leaves the file as it was.
        {
            const FileSizeLimit full(rlim_t(header.size() + item.size() + closing.size() + 10));
            QVERIFY(!AppendToListedFile(out, folder, "x.file", 1, header, item, listed, closing));
        }
        QCOMPARE(ReadAll(path), header + item + closing);
        // And the next item that fits follows the first, in the same file
        // opened again.
        QVERIFY(out.close());
        QVERIFY(AppendToListedFile(out, folder, "x.file", 1, header, "second\n", listed, closing));
        QVERIFY(out.close());
        QCOMPARE(ReadAll(path), header + item + "second\n" + closing);
        QCOMPARE(ListedPaths(listed), QStringList{path});
    }

    // Items committed to wait for one write: when that write fails part-way
    // (a disk filling up), the file is cut back to the start of the first
    // item not wholly in it, which is lost, and the items after it are
    // written again after the ones that stay; the item whose commit made
    // the write fails only when the failure is in its own bytes. An item
    // larger than the buffer goes out in pieces as it comes (as a message
    // does), its last piece waiting.
    void batchedItemsCutAtWholeItem_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<bool>>("committed");
        QTest::addColumn<QList<int>>("inFile");   // the items in the file at the end
        QTest::addColumn<int>("lost");

        const QList<bool> allCommitted{true, true, true};
        QTest::newRow("all fit") << QList<int>{100, 100, 100} << 300 << allCommitted << QList<int>{0, 1, 2} << 0;
        QTest::newRow("written at close, cut in the third")
            << QList<int>{100, 100, 100} << 250 << allCommitted << QList<int>{0, 1} << 1;
        QTest::newRow("written at close, cut in the first")
            << QList<int>{100, 100, 100} << 50 << allCommitted << QList<int>{} << 3;
        QTest::newRow("cut exactly after the second")
            << QList<int>{100, 100, 100} << 200 << allCommitted << QList<int>{0, 1} << 1;
        // The third does not fit in the buffer: the write of the waiting
        // ones fails in the second, which is lost; the third waits and is
        // lost at the close, as it does not fit either; the fourth fits
        // after the first.
        QTest::newRow("write made by a later item")
            << QList<int>{100000, 100000, 100000, 10} << 150000 << allCommitted + QList<bool>{true}
            << QList<int>{0, 3} << 2;
        // The same with the third small enough to fit after the first.
        QTest::newRow("smaller item after a lost one")
            << QList<int>{100000, 100000, 40000, 10} << 150000 << allCommitted + QList<bool>{true}
            << QList<int>{0, 2, 3} << 1;
        // A large item goes out at once after the ones waiting, and fails.
        QTest::newRow("large item after waiting ones")
            << QList<int>{100, 100, 300000, 100} << 250 << QList<bool>{true, true, false, true} << QList<int>{0, 1}
            << 1;
        // The cap is in the waiting last piece of a large item: the file
        // goes back to where that item started, not to its last piece.
        QTest::newRow("cut in a large item's last piece")
            << QList<int>{100, 700000, 100} << 700050 << allCommitted << QList<int>{0, 2} << 1;
        QTest::newRow("cut in a large item's first piece")
            << QList<int>{100, 700000, 100} << 200000 << QList<bool>{true, false, true} << QList<int>{0, 2} << 0;
        // The item whose write writes the waiting ones is not failed by
        // one of them that does not fit.
        QTest::newRow("item in hand after a lost one")
            << QList<int>{1000, 200000, 100000} << 101500 << allCommitted << QList<int>{0, 2} << 1;
    }

    void batchedItemsCutAtWholeItem()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(int, limit);
        QFETCH(QList<bool>, committed);
        QFETCH(QList<int>, inFile);
        QFETCH(int, lost);
        constexpr qsizetype kPiece = 300000;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const OutputDirectory folder = OutputDirectory::atPath(dir.path());
        QList<QByteArray> items;
        for (int i = 0; i < sizes.size(); ++i)
            items << QByteArray(sizes[i] - 1, char('a' + i)) + '\n';

        OutputAppender out;
        int lostItems = 0;
        {
            const FileSizeLimit full{rlim_t(limit)};
            for (int i = 0; i < items.size(); ++i) {
                QVERIFY(out.open(folder, "x.mbox", 1, 2));
                for (qsizetype at = 0; at < items[i].size(); at += kPiece)
                    out.write(QByteArrayView(items[i]).sliced(at, qMin(kPiece, items[i].size() - at)));
                QCOMPARE(out.commitLater(), committed[i]);
                lostItems += out.takeLostItems();
            }
            out.close();
            lostItems += out.takeLostItems();
        }
        QCOMPARE(lostItems, lost);
        QCOMPARE(committed.count(true) - lostItems, inFile.size());
        QByteArray expected;
        for (const int i : inFile)
            expected += items[i];
        QCOMPARE(ReadAll(dir.filePath(QStringLiteral("x.mbox"))), expected);
    }

    // An item of a file with a closing goes over the closing in place, its
    // bytes past the closing first: when the disk goes bad under it, the
    // file is cut back to its closing and ends as it was. A file that
    // cannot be cut back, or a closing that the last write overwrote in
    // part and that cannot be written back, leaves the file not whole
    // unless the item's write, made once more, goes through: given up, its
    // items count as lost.
    void failedItemLeavesTheClosing_data()
    {
        QTest::addColumn<int>("writesThrough");
        QTest::addColumn<int>("partBytes");
        QTest::addColumn<int>("failingCutBacks"); // -1: all
        QTest::addColumn<int>("failingWrites");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<int>("lost");
        const QByteArray before("head\none\nend\n");
        const QByteArray both("head\none\ntwo\nend\n");
        QTest::newRow("no byte written") << 0 << 0 << 0 << -1 << before << 0;
        QTest::newRow("past the closing, in part") << 0 << 2 << 0 << -1 << before << 0;
        QTest::newRow("past the closing, whole; over it, nothing") << 1 << 0 << 0 << -1 << before << 0;
        QTest::newRow("over the closing, in part") << 1 << 2 << 0 << -1 << QByteArray("head\none\ntwd\n") << 1;
        QTest::newRow("past the closing, in part, not cut back")
            << 0 << 2 << -1 << -1 << QByteArray(before + "en") << 1;
        QTest::newRow("past the closing, whole; over it, nothing; not cut back")
            << 1 << 0 << -1 << -1 << QByteArray(before + "end\n") << 1;
        QTest::newRow("over the closing, in part, put back, not cut back")
            << 1 << 2 << -1 << 1 << both << 0;
        QTest::newRow("past the closing, in part, not cut back, written again")
            << 0 << 2 << -1 << 1 << both << 0;
        QTest::newRow("past the closing, whole; over it, nothing; not cut back, written again")
            << 1 << 0 << -1 << 1 << both << 0;
        // Not cut back, and the write made once more fails too: cut back
        // once more, with what the first write overwrote of the closing put
        // back, the file ends as it was.
        QTest::newRow("past the closing, in part, not cut back, not written again, cut back")
            << 0 << 2 << 1 << 2 << before << 0;
        QTest::newRow("over the closing, in part, not put back, not cut back, not written again, cut back")
            << 1 << 2 << 1 << 3 << before << 0;
    }

    void failedItemLeavesTheClosing()
    {
        QFETCH(int, writesThrough);
        QFETCH(int, partBytes);
        QFETCH(int, failingCutBacks);
        QFETCH(int, failingWrites);
        QFETCH(QByteArray, kept);
        QFETCH(int, lost);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const OutputDirectory folder = OutputDirectory::atPath(dir.path());
        OutputAppender out;
        QVERIFY(AppendToOutputFile(out, folder, "x.ics", 1, 2, "one\n", "head\n", nullptr, "end\n"));
        g_writesThrough = writesThrough;
        g_partBytes = partBytes;
        g_failingWrites = failingWrites;
        OutputFileCalls calls = SystemOutputFileCalls();
        calls.pwrite = WriteGoingBad;
        g_failingTruncates = failingCutBacks;
        if (failingCutBacks != 0)
            calls.truncate = TruncateFailing;
        const OutputFileCallsSet goingBad(calls);
        // Written after all only with the item in it.
        const bool written = kept.contains("two");
        QCOMPARE(AppendToOutputFile(out, folder, "x.ics", 1, 2, "two\n", "head\n", nullptr, "end\n"), written);
        out.close();
        QCOMPARE(out.takeLostItems(), lost);
        QCOMPARE(ReadAll(dir.filePath(QStringLiteral("x.ics"))), kept);
        // A file given up takes no later item.
        g_failingWrites = 0;
        QCOMPARE(AppendToOutputFile(out, folder, "x.ics", 1, 2, "three\n", "head\n", nullptr, "end\n"),
                 lost == 0);
        g_failingWrites = -1;
        g_failingTruncates = -1;
    }

    // A file that cannot be cut back after a failed write is whole again
    // when the write, made once more, goes through: nothing is lost. Else it
    // is cut back once more, and only the item fails. Where that fails too,
    // it is given up with the half item at its end: a mailbox's whole items
    // still read and stay written; a contact file or a calendar does not
    // read, and every item put in it counts as lost, also one put in by an
    // earlier open.

    void fileNotCutBackWrittenAgainOrGivenUp_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("closing");
        QTest::addColumn<bool>("readWhole");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("lost");
        const QByteArray calendarHeader("BEGIN:VCALENDAR\r\n");
        const QByteArray calendarClosing("END:VCALENDAR\r\n");
        for (const NotCutBack outcome : {WrittenAgain, CutBackAgain, GivenUp}) {
            const char *what = outcome == WrittenAgain   ? "written again"
                               : outcome == CutBackAgain ? "cut back again"
                                                         : "given up";
            const int lost = outcome == GivenUp ? 2 : 0;
            QTest::addRow("mailbox, %s", what) << QByteArray() << QByteArray() << false << int(outcome) << 0;
            QTest::addRow("contacts, %s", what) << QByteArray() << QByteArray() << true << int(outcome) << lost;
            QTest::addRow("calendar, %s", what) << calendarHeader << calendarClosing << false << int(outcome) << lost;
        }
    }

    void fileNotCutBackWrittenAgainOrGivenUp()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, closing);
        QFETCH(bool, readWhole);
        QFETCH(int, outcome);
        QFETCH(int, lost);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const OutputDirectory folder = OutputDirectory::atPath(dir.path());
        const QString path = dir.filePath(QStringLiteral("x.file"));
        const QByteArray items[] = {"BEGIN:A\r\nEND:A\r\n", "BEGIN:B\r\nEND:B\r\n", "BEGIN:C\r\nEND:C\r\n"};
        OutputAppender out;
        const auto append = [&](const QByteArray &item) {
            return AppendToOutputFile(out, folder, "x.file", 1, 2, item, header, nullptr, closing, readWhole);
        };
        // One item by an earlier open, one by this one.
        QVERIFY(append(items[0]));
        QVERIFY(out.close());
        QVERIFY(append(items[1]));
        const QByteArray before = header + items[0] + items[1] + closing;
        QCOMPARE(ReadAll(path), before);

        // Three bytes of the item go in; the rest of its write fails, and
        // so does the write made once more, unless it goes through.
        g_writesThrough = 0;
        g_partBytes = 3;
        g_failingWrites = outcome == WrittenAgain ? 1 : outcome == CutBackAgain ? 2 : -1;
        g_failingTruncates = outcome == CutBackAgain ? 1 : -1;
        OutputFileCalls calls = SystemOutputFileCalls();
        calls.pwrite = WriteGoingBad;
        calls.truncate = TruncateFailing;
        {
            const OutputFileCallsSet goingBad(calls);
            QCOMPARE(append(items[2]), outcome == WrittenAgain);
            QCOMPARE(out.takeLostItems(), lost);
            // A file given up takes no later item.
            QCOMPARE(append(items[0]), outcome != GivenUp);
        }
        g_failingWrites = -1;
        g_failingTruncates = -1;
        QVERIFY(out.close());
        QCOMPARE(out.takeLostItems(), 0);
        if (outcome == WrittenAgain) {
            QCOMPARE(ReadAll(path), header + items[0] + items[1] + items[2] + items[0] + closing);
        } else if (outcome == CutBackAgain) {
            QCOMPARE(ReadAll(path), header + items[0] + items[1] + items[0] + closing);
        } else {
            // What went in of the item: a calendar's, past its closing.
            const QByteArray third = items[2] + closing;
            QCOMPARE(ReadAll(path), before + third.sliced(closing.size()).first(3));
        }
    }

    // An item marked damaged (read from damaged data) and lost after all
    // counts among the lost ones, and among the lost damaged ones,
    // however its file loses it.
    void damagedItemIsLostOnce_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("truncateFails");
        QTest::addColumn<bool>("closeFails");
        QTest::addColumn<bool>("readWhole");
        QTest::addColumn<int>("lost");
        QTest::addColumn<int>("lostDamaged");
        QTest::newRow("with the write of the waiting ones") << 150 << false << false << false << 2 << 1;
        QTest::newRow("with a file not cut back") << 150 << true << false << false << 2 << 1;
        QTest::newRow("with a failed close") << 1000 << false << true << false << 3 << 1;
        QTest::newRow("kept, a later one lost") << 250 << false << false << false << 1 << 0;
        QTest::newRow("kept, a later one lost in a file not cut back") << 250 << true << false << false << 1 << 0;
        // Given up with a half item, a file read whole loses the whole ones.
        QTest::newRow("kept, in a file read whole not cut back") << 250 << true << false << true << 3 << 1;
    }

    void damagedItemIsLostOnce()
    {
        QFETCH(int, limit);
        QFETCH(bool, truncateFails);
        QFETCH(bool, closeFails);
        QFETCH(bool, readWhole);
        QFETCH(int, lost);
        QFETCH(int, lostDamaged);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const OutputDirectory folder = OutputDirectory::atPath(dir.path());
        OutputFileCalls calls = SystemOutputFileCalls();
        if (truncateFails)
            calls.truncate = TruncateFailing;
        if (closeFails) {
            calls.close = [](int fd) {
                ::close(fd);
                errno = EIO;
                return -1;
            };
        }
        const OutputFileCallsSet failing(calls);
        OutputAppender out;
        {
            const FileSizeLimit full{rlim_t(limit)};
            for (const char c : {'a', 'b', 'c'}) {
                QVERIFY(out.open(folder, "x.mbox", 1, 2, QByteArray(), QByteArray(), readWhole));
                QVERIFY(out.write(QByteArray(99, c) + '\n'));
                QVERIFY(out.commitLater());
                if (c == 'b')
                    out.lastItemDamaged();
            }
            out.close();
        }
        QCOMPARE(out.takeLostItems(), lost);
        QCOMPARE(out.takeLostDamaged(), lostDamaged);
    }

    // A file that cannot be cut back (its ftruncate fails) keeps the half
    // item at its end and takes no later item; other files go on.
    void fileNotCutBackTakesNoMore_data()
    {
        QTest::addColumn<bool>("later");
        QTest::newRow("item waiting for a later write") << true;
        QTest::newRow("item committed at once") << false;
    }

    void fileNotCutBackTakesNoMore()
    {
        QFETCH(bool, later);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const OutputDirectory folder = OutputDirectory::atPath(dir.path());
        OutputFileCalls calls = SystemOutputFileCalls();
        calls.truncate = TruncateFailing;
        const OutputFileCallsSet failingTruncate(calls);

        OutputAppender out;
        QVERIFY(out.open(folder, "x.mbox", 1, 2));
        QVERIFY(out.write("one\n"));
        QVERIFY(out.commit());
        {
            const FileSizeLimit full(4 + 10);
            QVERIFY(out.open(folder, "x.mbox", 1, 2));
            out.write(QByteArray(100, 'h'));
            if (later) {
                QVERIFY(out.commitLater());
                out.close();
            } else {
                QVERIFY(!out.commit());
            }
        }
        QCOMPARE(out.takeLostItems(), later ? 1 : 0);
        QVERIFY(!out.open(folder, "x.mbox", 1, 2));
        QVERIFY(!out.write("two\n"));
        QVERIFY(!out.commit());
        QVERIFY(out.open(folder, "y.mbox", 1, 2));
        QVERIFY(out.write("three\n"));
        QVERIFY(out.commit());
        QVERIFY(!AppendToOutputFile(out, folder, "x.mbox", 1, 2, "four\n"));
        QVERIFY(out.close());
        QCOMPARE(ReadAll(dir.filePath(QStringLiteral("x.mbox"))), "one\n" + QByteArray(10, 'h'));
        QCOMPARE(ReadAll(dir.filePath(QStringLiteral("y.mbox"))), QByteArray("three\n"));
    }

    // A file that reports an error as it is closed may have lost any item
    // it took since it was opened: they count as lost, and the item of the
    // next file, whose open closed it, is not failed for it.
    void closeErrorLosesTheFilesItems()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const OutputDirectory folder = OutputDirectory::atPath(dir.path());
        OutputAppender out;
        QVERIFY(AppendToOutputFile(out, folder, "x.ics", 1, 2, "before\n"));
        QVERIFY(out.close());

        OutputFileCalls calls = SystemOutputFileCalls();
        calls.close = [](int fd) {
            ::close(fd);
            errno = EIO;
            return -1;
        };
        const OutputFileCallsSet failingClose(calls);
        for (const QByteArray item : {"one\n", "two\n", "three\n"}) {
            QVERIFY(out.open(folder, "x.mbox", 1, 2));
            QVERIFY(out.write(item));
            QVERIFY(out.commitLater());
        }
        QVERIFY(AppendToOutputFile(out, folder, "x.ics", 1, 2, "after\n"));
        QCOMPARE(out.takeLostItems(), 3);
        QVERIFY(!out.close());
        QCOMPARE(out.takeLostItems(), 1);
        QCOMPARE(ReadAll(dir.filePath(QStringLiteral("x.ics"))), QByteArray("before\nafter\n"));
    }
};

QTEST_GUILESS_MAIN(TestTextHelpers)
#include "tst_texthelpers.moc"
