// Writes that fail in ways a size cap does not make them, put in through
// the appenders' calls: a file that cannot be cut back after a failed
// write, and a file that reports an error as it is closed. Each is charged
// to the file it happened in: its own items count as failed, the other
// files and their items are as a save without failures writes them. And a
// disk that fills up, or whose writes all fail from one on: every file
// holds whole items only, every calendar ends in its closing line, and the
// counts add up; where files cannot be cut back either, a file keeps a half
// item only at its end, and a calendar or contact file that does so counts
// none of its items. A disk that falters at one write, and cannot cut a file
// back at the first try, leaves every file whole: only the items whose
// writes failed are lost.

#include "PassOutput.h"
#include "SyntheticStore.h"

#include "tests/support/TestPaths.h"
#include "tests/writers/OutputFileCallsSet.h"
#include "tests/writers/ReadWithPython.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file whose calls fail, by name; the size its writes fail at, once,
// or at every write past it from then on (its disk is full).
QByteArray g_failingFile;
qint64 g_failAtSize = 0;
std::atomic<bool> g_failedOnce = false;
std::atomic<bool> g_failsAgain = false;

QByteArray NameOf(int fd)
{
    char path[4096];
    const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), path, sizeof path);
    const QByteArray name(path, n > 0 ? n : 0);
    return name.mid(name.lastIndexOf('/') + 1);
}

// Writes reach the size given, and then one of them fails; the ones after
// it go through again (an error that passes), or the ones past that size
// fail too.
ssize_t WriteFailingOnce(int fd, const void *bytes, size_t size, off_t offset)
{
    if ((!g_failedOnce || g_failsAgain) && NameOf(fd) == g_failingFile && offset + qint64(size) > g_failAtSize) {
        if (offset >= g_failAtSize) {
            g_failedOnce = true;
            errno = EIO;
            return -1;
        }
        size = size_t(g_failAtSize - offset);
    }
    return ::pwrite(fd, bytes, size, offset);
}

// Once a write of the file has failed, it cannot be cut back: ever, or
// this many times.
std::atomic<int> g_failingTruncates = -1;

int TruncateFailing(int fd, off_t length)
{
    if (g_failedOnce && g_failingTruncates != 0 && NameOf(fd) == g_failingFile) {
        if (g_failingTruncates > 0)
            --g_failingTruncates;
        errno = EIO;
        return -1;
    }
    return ::ftruncate(fd, length);
}

// The first close of the file reports an error (it is closed all the same).
int CloseFailingOnce(int fd)
{
    const bool fail = !g_failedOnce && NameOf(fd) == g_failingFile;
    const int closed = ::close(fd);
    if (!fail)
        return closed;
    g_failedOnce = true;
    errno = EIO;
    return -1;
}

// A disk with room for this many bytes in all files: a write past it
// writes what still fits, then fails. Bytes written over a file's own take
// no room.
std::atomic<qint64> g_diskRoom = 0;

ssize_t WriteWithinRoom(int fd, const void *bytes, size_t size, off_t offset)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -1;
    const qint64 room = g_diskRoom + qMax<qint64>(0, st.st_size - offset);
    if (room <= 0) {
        errno = ENOSPC;
        return -1;
    }
    const ssize_t n = ::pwrite(fd, bytes, size_t(qMin<qint64>(room, qint64(size))), offset);
    if (n > 0)
        g_diskRoom -= qMax<qint64>(0, offset + n - st.st_size);
    return n;
}

int TruncateWithinRoom(int fd, off_t length)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || ::ftruncate(fd, length) != 0)
        return -1;
    g_diskRoom += qint64(st.st_size) - qint64(length);
    return 0;
}

// A disk that goes bad at the nth write of the save (0: never): every
// write from it on fails (EIO), or the disk is full from it on (ENOSPC): the
// nth write still finds room for half the bytes it adds to its file. Or it
// only falters there: the nth write takes half its bytes, the two after it
// fail, and all the ones after those go through again.
enum DiskFault { EveryWriteFails, DiskFull, Falters };
std::atomic<int> g_writes = 0;
std::atomic<int> g_failFrom = 0;
std::atomic<int> g_diskFault = EveryWriteFails;
// From the nth write on, no file can be cut back (-1), or only the first
// this many cut-backs fail.
std::atomic<int> g_failingCutBacks = 0;

ssize_t WriteFailingFromNth(int fd, const void *bytes, size_t size, off_t offset)
{
    const int n = ++g_writes;
    if (g_failFrom == 0 || n < g_failFrom || (g_diskFault == Falters && n > g_failFrom + 2))
        return ::pwrite(fd, bytes, size, offset);
    if (g_diskFault == Falters && n == g_failFrom)
        return ::pwrite(fd, bytes, size / 2, offset);
    if (g_diskFault != DiskFull) {
        errno = EIO;
        return -1;
    }
    if (n == g_failFrom) {
        struct stat st {};
        g_diskRoom = ::fstat(fd, &st) == 0 ? qMax<qint64>(0, offset + qint64(size) - st.st_size) / 2 : 0;
    }
    return WriteWithinRoom(fd, bytes, size, offset);
}

int TruncateFailingFromNth(int fd, off_t length)
{
    if (g_failFrom != 0 && g_writes >= g_failFrom && g_failingCutBacks != 0) {
        if (g_failingCutBacks > 0)
            --g_failingCutBacks;
        errno = EIO;
        return -1;
    }
    return TruncateWithinRoom(fd, length);
}

// The walk reads at most this many bytes per item here: the mail with the
// large attachment is read cut short.
constexpr qint64 kCutItemBytes = 20000;

template <class F>
bool WriteStore(const QString &path)
{
    using S = SyntheticStore<F>;
    S store;
    const quint32 inbox = store.addFolder(S::kTopNid, "Inbox");
    const quint32 sent = store.addFolder(S::kTopNid, "Sent Items");
    const quint32 calendar = store.addFolder(S::kTopNid, "Calendar", "IPF.Appointment");
    const quint32 contacts = store.addFolder(S::kTopNid, "Contacts", "IPF.Contact");
    // More mails than one write of the mailbox takes.
    const QString body = QStringLiteral("A line of text to fill the message.\n").repeated(40);
    for (int i = 0; i < 200; ++i) {
        if (i == 150)
            store.addMail(inbox, QStringLiteral("large %1").arg(i), body, QStringLiteral("large.bin"),
                          QByteArray(30000, 'l'));
        else
            store.addMail(inbox, QStringLiteral("mail %1").arg(i), body);
    }
    for (int i = 0; i < 20; ++i) {
        store.addMail(sent, QStringLiteral("sent %1").arg(i), body);
        const quint64 start = 132327576000000000ull + quint64(i) * 36000000000ull;
        store.addAppointment(calendar, QStringLiteral("meeting %1").arg(i), start, start + 18000000000ull);
        store.addContact(contacts, QStringLiteral("Given%1").arg(i), QStringLiteral("Surname%1").arg(i),
                         QStringLiteral("person%1@example.com").arg(i));
    }
    return store.writeTo(path);
}

// Two calendars, one inside the other, beside a few mails and contacts.
constexpr int kCalendarStoreItems = 14;

template <class F>
bool WriteCalendarStore(const QString &path)
{
    using S = SyntheticStore<F>;
    S store;
    const quint32 inbox = store.addFolder(S::kTopNid, "Inbox");
    const quint32 calendar = store.addFolder(S::kTopNid, "Calendar", "IPF.Appointment");
    const quint32 holidays = store.addFolder(calendar, "Holidays", "IPF.Appointment");
    const quint32 contacts = store.addFolder(S::kTopNid, "Contacts", "IPF.Contact");
    for (int i = 0; i < 4; ++i) {
        store.addMail(inbox, QStringLiteral("mail %1").arg(i), QStringLiteral("Text of mail %1.").arg(i));
        const quint64 start = 132327576000000000ull + quint64(i) * 36000000000ull;
        store.addAppointment(calendar, QStringLiteral("meeting %1").arg(i), start, start + 18000000000ull);
    }
    for (int i = 0; i < 3; ++i) {
        const quint64 start = 132400000000000000ull + quint64(i) * 864000000000ull;
        store.addAppointment(holidays, QStringLiteral("holiday %1").arg(i), start, start + 864000000000ull);
        store.addContact(contacts, QStringLiteral("Given%1").arg(i), QStringLiteral("Surname%1").arg(i),
                         QStringLiteral("person%1@example.com").arg(i));
    }
    return store.writeTo(path);
}

// The bytes with the counted UUIDs blanked: an item that is not written
// draws none, so the ones after it count on from another number.
QByteArray WithoutUuids(QByteArray bytes)
{
    const QByteArray tail = "-0000-0000-0000-000000000000";
    for (qsizetype at = bytes.indexOf(tail); at >= 8; at = bytes.indexOf(tail, at + tail.size()))
        bytes.replace(at - 8, 8, "********");
    return bytes;
}

// The saved file of this name.
QString PathOf(const QMap<QString, QByteArray> &files, const QString &name)
{
    for (const QString &path : files.keys()) {
        if (path.endsWith(QLatin1Char('/') + name))
            return path;
    }
    return {};
}

} // namespace

class TestWriteFailures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void chargedToTheirFile_data();
    void chargedToTheirFile();
    void diskFillsUp_data();
    void diskFillsUp();
    void writesFailFromTheNth_data();
    void writesFailFromTheNth();

private:
    QString store(bool unicode);

    QTemporaryDir m_dir;
};

void TestWriteFailures::initTestCase()
{
    qputenv("TZ", "UTC");
    QVERIFY(m_dir.isValid());
}

QString TestWriteFailures::store(bool unicode)
{
    const QString pst = m_dir.filePath(unicode ? "unicode.pst" : "ansi.pst");
    if (!QFileInfo::exists(pst) && !(unicode ? WriteStore<Format2003>(pst) : WriteStore<Format2002>(pst)))
        return {};
    return pst;
}

// How a file's calls fail.
enum Fault {
    CloseFails,      // its close reports an error
    NotCutBack,      // a write fails once, and the file cannot be cut back
    NotCutBackFull,  // the same, and its disk stays full
    CutBackSecond,   // its disk stays full, and it is cut back at the second try
};

void TestWriteFailures::chargedToTheirFile_data()
{
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("fault");
    QTest::addColumn<qint64>("maxItemBytes");
    for (const bool unicode : {true, false}) {
        const char *format = unicode ? "unicode" : "ansi";
        // The mailbox is closed when the next folder's mails start, the
        // calendar and contact files when the walk ends.
        for (const char *file : {"Inbox.mbox", "Calendar.ics", "Contacts.vcf"})
            QTest::addRow("%s, %s closed with an error", format, file)
                << unicode << QString(file) << int(CloseFails) << qint64(0);
        // The failed write is made once more, and the file is whole.
        for (const char *file : {"Inbox.mbox", "Calendar.ics", "Contacts.vcf"})
            QTest::addRow("%s, %s not cut back", format, file)
                << unicode << QString(file) << int(NotCutBack) << qint64(0);
        // A file given up keeps what it holds: a calendar its closing line,
        // then the part of the next event written past it. A mailbox still
        // reads, a calendar or a contact file does not.
        for (const char *file : {"Inbox.mbox", "Calendar.ics", "Contacts.vcf"})
            QTest::addRow("%s, %s not cut back, disk full", format, file)
                << unicode << QString(file) << int(NotCutBackFull) << qint64(0);
        // The write made once more fails too, and the file is cut back once
        // more: it keeps its whole items, and reads.
        for (const char *file : {"Inbox.mbox", "Calendar.ics", "Contacts.vcf"})
            QTest::addRow("%s, %s cut back at the second try, disk full", format, file)
                << unicode << QString(file) << int(CutBackSecond) << qint64(0);
        // The mail read cut short, counted damaged, is lost with its
        // mailbox: it counts once, failed.
        QTest::addRow("%s, Inbox.mbox with a cut mail closed with an error", format)
            << unicode << QString("Inbox.mbox") << int(CloseFails) << kCutItemBytes;
    }
}

void TestWriteFailures::chargedToTheirFile()
{
    QFETCH(bool, unicode);
    QFETCH(QString, file);
    QFETCH(int, fault);
    QFETCH(qint64, maxItemBytes);
    const QString pst = store(unicode);
    QVERIFY(!pst.isEmpty());
    const PassOutput reference = RunPasses(pst, 1, maxItemBytes);
    // Items read cut short are written and counted damaged: all of them in
    // the failing mailbox here.
    QCOMPARE(reference.failed, 0);
    const qint64 cut = reference.damaged;
    QCOMPARE(cut, maxItemBytes ? 1 : 0);
    const QString path = PathOf(reference.files, file);
    QVERIFY(!path.isEmpty());
    const SavedFile saved = SplitSavedFile(path, reference.files.value(path));
    const int items = int(saved.items.size());
    QVERIFY(items >= 20);

    // What the file keeps: everything (its close only reports an error; its
    // write goes through when made again), or what was written up to the
    // failed write, from the middle of an item on (the one after the whole
    // ones, whose writes go past the closing line a calendar holds after
    // them; its first bytes, which go over that line last, are never
    // written), or, cut back at last, the whole items before that one. How
    // many of its items count as written, and how many a reader finds in it.
    QByteArray kept = reference.files.value(path);
    int written = items;
    int read = items;
    g_failingFile = QFile::encodeName(file);
    g_failedOnce = false;
    g_failsAgain = fault == NotCutBackFull || fault == CutBackSecond;
    g_failingTruncates = fault == CutBackSecond ? 1 : -1;
    OutputFileCalls calls = SystemOutputFileCalls();
    if (fault == CloseFails) {
        calls.close = CloseFailingOnce;
        written = 0;
    } else {
        const int whole = items / 2;
        g_failAtSize = saved.header.size() + saved.trailer.size() + 10;
        for (int i = 0; i < whole; ++i)
            g_failAtSize += saved.items[i].size();
        calls.pwrite = WriteFailingOnce;
        calls.truncate = TruncateFailing;
        if (fault == NotCutBackFull) {
            kept = kept.first(g_failAtSize);
            if (saved.kind == SavedFile::Events)
                kept.replace(g_failAtSize - 10 - saved.trailer.size(), saved.trailer.size(), saved.trailer);
            // A mailbox's half item reads as a message of its own.
            written = saved.kind == SavedFile::Mails ? whole : 0;
            read = saved.kind == SavedFile::Mails ? whole + 1 : 0;
        } else if (fault == CutBackSecond) {
            kept = saved.header;
            for (int i = 0; i < whole; ++i)
                kept += saved.items[i];
            kept += saved.trailer;
            written = whole;
            read = whole;
        }
    }
    PassOutput failing;
    {
        const OutputFileCallsSet failingCalls(calls);
        failing = RunPasses(pst, 1, maxItemBytes);
    }
    QVERIFY(g_failedOnce);

    QCOMPARE(failing.files.keys(), reference.files.keys());
    QVERIFY(failing.files.value(path) == kept);
    for (auto it = reference.files.cbegin(); it != reference.files.cend(); ++it) {
        if (it.key() != path)
            QVERIFY2(WithoutUuids(failing.files.value(it.key())) == WithoutUuids(it.value()), qPrintable(it.key()));
    }
    QTemporaryDir copy;
    const QString copied = copy.filePath(file);
    QFile out(copied);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(kept) == kept.size());
    out.close();
    const QString reader = saved.kind == SavedFile::Mails    ? "read_mbox.py"
                           : saved.kind == SavedFile::Events ? "read_ics.py"
                                                             : "read_vcf.py";
    QCOMPARE(ReadWithPython(reader, copied).size(), read);

    // The file's items that do not count as written are failed, and only
    // they, each once: a damaged one lost among them is no longer damaged.
    const int lost = items - written;
    QCOMPARE(failing.failed, lost);
    QCOMPARE(failing.damaged, file == QLatin1String("Inbox.mbox") ? 0 : cut);
    QCOMPARE(failing.mails, reference.mails - (saved.kind == SavedFile::Mails ? lost : 0));
    QCOMPARE(failing.appointments, reference.appointments - (saved.kind == SavedFile::Events ? lost : 0));
    QCOMPARE(failing.contacts, reference.contacts - (saved.kind == SavedFile::Cards ? lost : 0));
}

void TestWriteFailures::diskFillsUp_data()
{
    QTest::addColumn<bool>("unicode");
    QTest::newRow("unicode") << true;
    QTest::newRow("ansi") << false;
}

// The disk ends a few bytes short of what the save writes: inside the
// closing line of the calendar, which is written before the mailbox of the
// last folder of mails is.
void TestWriteFailures::diskFillsUp()
{
    QFETCH(bool, unicode);
    const QString pst = store(unicode);
    QVERIFY(!pst.isEmpty());
    const PassOutput reference = RunPasses(pst, 1);
    QCOMPARE(reference.failed, 0);
    qint64 total = 0;
    for (const QByteArray &bytes : reference.files)
        total += bytes.size();
    g_diskRoom = total - 5;
    PassOutput failing;
    {
        const OutputFileCallsSet full({WriteWithinRoom, TruncateWithinRoom, ::close});
        failing = RunPasses(pst, 1);
    }
    QCOMPARE(failing.files.keys(), reference.files.keys());

    // Every item in a file is one the save without failures wrote there, and
    // every calendar ends in its closing line; what is written is counted,
    // and what is not is counted failed.
    qint64 written[3] = {};
    qint64 items = 0;
    for (auto it = reference.files.cbegin(); it != reference.files.cend(); ++it) {
        const SavedFile whole = SplitSavedFile(it.key(), it.value());
        const SavedFile saved = SplitSavedFile(it.key(), failing.files.value(it.key()));
        QCOMPARE(saved.header, whole.header);
        QCOMPARE(saved.trailer, whole.trailer);
        if (saved.kind == SavedFile::Events)
            QCOMPARE(saved.trailer, QByteArray("END:VCALENDAR\r\n"));
        QList<QByteArray> left;
        for (const QByteArray &item : whole.items)
            left << WithoutUuids(item);
        for (const QByteArray &item : saved.items)
            QVERIFY2(left.removeOne(WithoutUuids(item)), qPrintable(it.key()));
        written[saved.kind] += saved.items.size();
        items += whole.items.size();
    }
    QVERIFY(failing.failed > 0);
    QCOMPARE(failing.mails, written[SavedFile::Mails]);
    QCOMPARE(failing.appointments, written[SavedFile::Events]);
    QCOMPARE(failing.contacts, written[SavedFile::Cards]);
    QCOMPARE(failing.failed, items - written[0] - written[1] - written[2]);
}

void TestWriteFailures::writesFailFromTheNth_data()
{
    QTest::addColumn<QString>("fixture"); // a sample store, else the calendars store
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("failingCutBacks");
    for (const bool unicode : {true, false}) {
        const char *format = unicode ? "unicode" : "ansi";
        QTest::addRow("%s, every write fails", format) << QString() << unicode << int(EveryWriteFails) << 0;
        QTest::addRow("%s, the disk is full", format) << QString() << unicode << int(DiskFull) << 0;
        // An event's write takes part of its bytes and the calendar keeps
        // them after its closing line: it does not read, and none of its
        // events counts; a contact file likewise.
        QTest::addRow("%s, every write fails, no file cut back", format)
            << QString() << unicode << int(EveryWriteFails) << -1;
        QTest::addRow("%s, the disk is full, no file cut back", format)
            << QString() << unicode << int(DiskFull) << -1;
        // The first cut-back fails, the write made once more fails too, the
        // second cut-back goes through: every file is whole.
        QTest::addRow("%s, the disk is full, the first cut-back fails", format)
            << QString() << unicode << int(DiskFull) << 1;
        QTest::addRow("%s, a write falters, the first cut-back fails", format)
            << QString() << unicode << int(Falters) << 1;
    }
    // A real store: its 11th to 27th writes are its calendar's, the ones
    // after them mostly its contacts'.
    QTest::newRow("aspose-Test_part1.pst, a write falters, the first cut-back fails")
        << QStringLiteral("aspose-Test_part1.pst") << true << int(Falters) << 1;
}

// Every write of a save from the nth on fails, or only the few where the
// disk falters, for each n the save makes:
// every file holds whole items only, but where it could not be cut back, a
// half one at its end; each item of the store is written or counted
// failed, and an item counts as written only in a file that reads with
// it: a calendar that ends in its one closing line, with whole items only;
// a contact file with whole items only; a mailbox, whose whole items read
// also with a half one at its end.
void TestWriteFailures::writesFailFromTheNth()
{
    QFETCH(QString, fixture);
    QFETCH(bool, unicode);
    QFETCH(int, fault);
    QFETCH(int, failingCutBacks);
    const bool cutBackFails = failingCutBacks < 0;
    QString pst;
    if (fixture.isEmpty()) {
        pst = m_dir.filePath(unicode ? "calendars-unicode.pst" : "calendars-ansi.pst");
        QVERIFY(unicode ? WriteCalendarStore<Format2003>(pst) : WriteCalendarStore<Format2002>(pst));
    } else {
        pst = TestPaths::fixture(fixture);
        if (pst.isEmpty())
            QSKIP("no sample PST files");
    }
    OutputFileCalls calls = SystemOutputFileCalls();
    calls.pwrite = WriteFailingFromNth;
    calls.truncate = TruncateFailingFromNth;
    const OutputFileCallsSet failingWrites(calls);
    g_failFrom = 0;
    g_writes = 0;
    const PassOutput reference = RunPasses(pst, 1);
    const int writes = g_writes;
    QCOMPARE(reference.failed, 0);
    const qint64 items = reference.mails + reference.appointments + reference.contacts;
    if (fixture.isEmpty()) {
        QCOMPARE(items, kCalendarStoreItems);
        QCOMPARE(reference.appointments, 7);
    }

    g_diskFault = fault;
    for (int n = 1; n <= writes; ++n) {
        g_failFrom = n;
        g_writes = 0;
        g_failingCutBacks = failingCutBacks;
        const PassOutput failing = RunPasses(pst, 1);
        const QByteArray at = "write " + QByteArray::number(n) + " of " + QByteArray::number(writes) + ": ";
        qint64 written[3] = {};
        for (auto it = failing.files.cbegin(); it != failing.files.cend(); ++it) {
            const QByteArray where = at + it.key().toUtf8();
            const SavedFile whole = SplitSavedFile(it.key(), reference.files.value(it.key()));
            const SavedFile saved = SplitSavedFile(it.key(), it.value());
            QVERIFY2(saved.header == whole.header, where.constData());
            QList<QByteArray> left;
            for (const QByteArray &item : whole.items)
                left << WithoutUuids(item);
            int wholeItems = 0;
            for (qsizetype i = 0; i < saved.items.size(); ++i) {
                if (left.removeOne(WithoutUuids(saved.items[i])))
                    ++wholeItems;
                else // a half item, only at the end of a file not cut back
                    QVERIFY2(cutBackFails && i + 1 == saved.items.size(), where.constData());
            }
            // A calendar ends in its one closing line.
            const bool reads = wholeItems == saved.items.size() && saved.trailer == whole.trailer;
            QVERIFY2(reads || cutBackFails, where.constData());
            if (reads || saved.kind == SavedFile::Mails)
                written[saved.kind] += wholeItems;
            // What a reader finds in a calendar or contact file that lost an
            // item after a cut-back that failed.
            const bool changed = it.value() != reference.files.value(it.key());
            if (failingCutBacks > 0 && saved.kind != SavedFile::Mails && changed) {
                QTemporaryDir copy;
                const QString copied = copy.filePath(QFileInfo(it.key()).fileName());
                QFile out(copied);
                QVERIFY(out.open(QIODevice::WriteOnly) && out.write(it.value()) == it.value().size());
                out.close();
                const QString reader = saved.kind == SavedFile::Events ? "read_ics.py" : "read_vcf.py";
                QVERIFY2(ReadWithPython(reader, copied).size() == wholeItems, where.constData());
            }
        }
        QVERIFY2(failing.mails == written[SavedFile::Mails], at.constData());
        QVERIFY2(failing.appointments == written[SavedFile::Events], at.constData());
        QVERIFY2(failing.contacts == written[SavedFile::Cards], at.constData());
        QVERIFY2(failing.mails + failing.appointments + failing.contacts + failing.failed == items, at.constData());
        // Only items whose writes failed are lost: one for each of the two
        // failed writes at most (a write that stopped where an item starts
        // fails that item, and the next one fails the item after it).
        QVERIFY2(fault != Falters || failing.failed <= 2, at.constData());
    }
    g_failFrom = 0;
    g_diskFault = EveryWriteFails;
}

QTEST_GUILESS_MAIN(TestWriteFailures)
#include "tst_writefailures.moc"
