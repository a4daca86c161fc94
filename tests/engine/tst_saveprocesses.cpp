#include "SavedFiles.h"
#include "SyntheticStore.h"

#include "tests/writers/ReadWithPython.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace {

QString mailBody(int i)
{
    return QStringLiteral("Body of mail %1.\n").arg(i) + QStringLiteral("A line of text to fill the message.\n").repeated(30)
        + QStringLiteral("End of mail %1.").arg(i);
}

// The counts a save printed; empty when it failed or was killed.
QJsonObject ParseCounts(QProcess &save)
{
    if (!save.waitForFinished(300000) || save.exitStatus() != QProcess::NormalExit || save.exitCode() != 0) {
        qWarning() << "save ended with" << save.exitStatus() << save.exitCode() << save.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(save.readAllStandardOutput()).object();
}

void StartSave(QProcess &save, const QStringList &arguments, int threads = 1)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNWICK_DECODE_THREADS"), QString::number(threads));
    save.setProcessEnvironment(environment);
    save.start(QStringLiteral(TARNWICK_TEST_SAVE), arguments);
}

// What the file holds when it may grow to limit bytes: each item in turn
// that fits whole, with the header before the first and room left for the
// trailer; no item that does not fit. A calendar or contact file without
// an item is not there (null).
QByteArray HoldsUnderLimit(const SavedFile &file, qint64 limit, int &kept)
{
    QByteArray items;
    for (const QByteArray &item : file.items) {
        const qint64 header = items.isEmpty() ? file.header.size() : 0;
        if (header + items.size() + item.size() + file.trailer.size() <= limit) {
            items += item;
            ++kept;
        }
    }
    if (items.isEmpty())
        return file.kind == SavedFile::Mails ? QByteArray("") : QByteArray();
    return file.header + items + file.trailer;
}

enum class Load { SmallItems, LargeMails };

// A mail whose attachment makes its entry larger than the mailbox's write
// buffer: 1,500 KB goes out in pieces, its last one waiting with the mails
// after it; 600 KB goes out in one piece of its own.
QByteArray AttachmentBytes(int kb, int seed)
{
    QByteArray data(kb * 1000, '\0');
    for (qsizetype j = 0; j < data.size(); ++j)
        data[j] = char((j * 131 + seed) & 0xFF);
    return data;
}

template <class F>
bool WriteLimitStore(Load load, const QString &path)
{
    using S = SyntheticStore<F>;
    S store;
    const quint32 inbox = store.addFolder(S::kTopNid, "Inbox");
    const quint32 old = store.addFolder(inbox, "Old");
    const quint32 sent = store.addFolder(S::kTopNid, "Sent Items");
    if (load == Load::SmallItems) {
        const quint32 calendar = store.addFolder(S::kTopNid, "Calendar", "IPF.Appointment");
        const quint32 contacts = store.addFolder(S::kTopNid, "Contacts", "IPF.Contact");
        for (int i = 0; i < 80; ++i) {
            if (i < 40) {
                for (const quint32 folder : {inbox, old, sent})
                    store.addMail(folder, QStringLiteral("mail %1 of %2").arg(i).arg(folder), mailBody(i));
            }
            const quint64 start = 132327576000000000ull + quint64(i) * 36000000000ull;
            store.addAppointment(calendar, QStringLiteral("meeting %1").arg(i), start, start + 18000000000ull);
            store.addContact(contacts, QStringLiteral("Given%1").arg(i), QStringLiteral("Surname%1").arg(i),
                             QStringLiteral("person%1@example.com").arg(i));
        }
    } else {
        const int attachmentKb[] = {0, 1500, 0, 600, 0, 1500, 0, 600, 0};
        for (const quint32 folder : {inbox, old, sent}) {
            for (int i = 0; i < int(std::size(attachmentKb)); ++i) {
                const QString subject = QStringLiteral("mail %1 of %2").arg(i).arg(folder);
                if (attachmentKb[i] == 0)
                    store.addMail(folder, subject, mailBody(i));
                else
                    store.addMail(folder, subject, mailBody(i), QStringLiteral("data.bin"),
                                  AttachmentBytes(attachmentKb[i], i));
            }
        }
    }
    return store.writeTo(path);
}

} // namespace

// Saves in processes of their own: under a file size limit, and side by
// side into one destination.
class TestSaveProcesses : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void sizeLimitKeepsWholeItems_data();
    void sizeLimitKeepsWholeItems();
    void fullDiskLeavesNoEmptyCalendarOrContacts();
    void savesAtOnceTakeOwnFolders();

private:
    template <class F>
    static bool writeStore(const QString &path, int itemsPerKind);

    // A store and what a save without a limit writes of it.
    struct Reference {
        QString pst;
        QMap<QString, QByteArray> files;
        int items = 0;
    };
    const Reference &reference(Load load, bool unicode);

    QTemporaryDir m_dir;
    QMap<QString, Reference> m_references;
};

template <class F>
bool TestSaveProcesses::writeStore(const QString &path, int itemsPerKind)
{
    SyntheticStore<F> store;
    const quint32 inbox = store.addFolder(SyntheticStore<F>::kTopNid, "Inbox");
    const quint32 calendar = store.addFolder(SyntheticStore<F>::kTopNid, "Calendar", "IPF.Appointment");
    const quint32 contacts = store.addFolder(SyntheticStore<F>::kTopNid, "Contacts", "IPF.Contact");
    for (int i = 0; i < itemsPerKind; ++i) {
        store.addMail(inbox, QStringLiteral("mail %1").arg(i), mailBody(i));
        const quint64 start = 132327576000000000ull + quint64(i) * 36000000000ull;
        store.addAppointment(calendar, QStringLiteral("meeting %1").arg(i), start, start + 18000000000ull);
        store.addContact(contacts, QStringLiteral("Given%1").arg(i),
                         QStringLiteral("Surname%1 of a family with a long name").arg(i),
                         QStringLiteral("person%1@example.com").arg(i));
    }
    return store.writeTo(path);
}

const TestSaveProcesses::Reference &TestSaveProcesses::reference(Load load, bool unicode)
{
    const QString name = QStringLiteral("%1-%2").arg(load == Load::SmallItems ? "small" : "large",
                                                     unicode ? "unicode" : "ansi");
    auto it = m_references.find(name);
    if (it != m_references.end())
        return *it;
    Reference ref;
    ref.pst = m_dir.filePath(name + ".pst");
    if (!(unicode ? WriteLimitStore<Format2003>(load, ref.pst) : WriteLimitStore<Format2002>(load, ref.pst)))
        return *m_references.insert(name, {});
    const QString dest = m_dir.filePath(name + "-reference");
    QDir().mkpath(dest);
    QProcess save;
    StartSave(save, {ref.pst, dest, QStringLiteral("(1 Jan 2020,00-00-00)")});
    const QJsonObject counts = ParseCounts(save);
    if (counts.isEmpty() || counts[u"failed"].toInt() != 0)
        return *m_references.insert(name, {});
    ref.files = ReadFiles(counts[u"output"].toString());
    ref.items = counts[u"mails"].toInt() + counts[u"appointments"].toInt() + counts[u"contacts"].toInt();
    return *m_references.insert(name, ref);
}

void TestSaveProcesses::sizeLimitKeepsWholeItems_data()
{
    QTest::addColumn<int>("load");
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<int>("threads");          // decoding beside the walk
    QTest::addColumn<bool>("signalIgnored");   // by this process, before the program starts
    for (const Load load : {Load::SmallItems, Load::LargeMails}) {
        for (const bool unicode : {true, false}) {
            for (const int threads : {1, 4}) {
                for (const bool ignored : {false, true}) {
                    QTest::addRow("%s, %s, %d thread%s, signal %s",
                                  load == Load::SmallItems ? "small items" : "large mails",
                                  unicode ? "unicode" : "ansi", threads, threads == 1 ? "" : "s",
                                  ignored ? "ignored" : "at its default")
                        << int(load) << unicode << threads << ignored;
                }
            }
        }
    }
}

// Every file may grow to a limit only (ulimit -f, a file system's size
// cap): the save goes on to its end, each mailbox, calendar and contact
// file holds exactly the items of its folder that fit whole, in their
// order (an item that does not fit leaves nothing and a smaller one after
// it still goes in), and the items that are not there count as failed.
// Small items wait for one write with the ones after them; large mails go
// out in pieces, the last one waiting. The limit cuts the small items'
// files part-way, and the large mails' first mailbox inside its first large
// mail's last piece.
void TestSaveProcesses::sizeLimitKeepsWholeItems()
{
    QFETCH(int, load);
    QFETCH(bool, unicode);
    QFETCH(int, threads);
    QFETCH(bool, signalIgnored);
    const Reference &ref = reference(Load(load), unicode);
    QVERIFY(!ref.files.isEmpty());

    QMap<QString, SavedFile> split;
    for (auto it = ref.files.cbegin(); it != ref.files.cend(); ++it)
        split.insert(it.key(), SplitSavedFile(it.key(), it.value()));
    qint64 limit = 0;
    if (Load(load) == Load::SmallItems) {
        limit = std::numeric_limits<qint64>::max();
        for (const QByteArray &bytes : ref.files)
            limit = std::min(limit, qint64(bytes.size()) / 2);
    } else {
        const SavedFile &inbox = split.value(QStringLiteral("/Top of Personal Folders/Inbox/Inbox.mbox"));
        QVERIFY(inbox.items.size() > 2 && inbox.items[1].size() > 1024 * 1024);
        limit = inbox.items[0].size() + inbox.items[1].size() - 50;
    }

    const QString dest = m_dir.filePath(QStringLiteral("limit-%1-%2-%3-%4").arg(load).arg(unicode).arg(threads)
                                        .arg(signalIgnored));
    QVERIFY(QDir().mkpath(dest));
    QProcess save;
    QStringList arguments{ref.pst, dest, QStringLiteral("(1 Jan 2020,00-00-00)"), QString::number(limit)};
    if (!signalIgnored)
        arguments << QStringLiteral("default");
    StartSave(save, arguments, threads);
    const QJsonObject counts = ParseCounts(save);
    QVERIFY(!counts.isEmpty());

    const QMap<QString, QByteArray> files = ReadFiles(counts[u"output"].toString());
    int kept[3] = {};
    QStringList expectedNames;
    for (auto it = split.cbegin(); it != split.cend(); ++it) {
        const QByteArray expected = HoldsUnderLimit(it.value(), limit, kept[it->kind]);
        if (expected.isNull())
            continue;
        expectedNames << it.key();
        QVERIFY2(files.contains(it.key()), qPrintable(it.key()));
        const QByteArray &actual = *files.find(it.key());
        QVERIFY2(actual.size() <= limit, qPrintable(it.key()));
        QVERIFY2(actual == expected, qPrintable(QStringLiteral("%1: %2 bytes, %3 expected").arg(it.key())
                                                   .arg(actual.size()).arg(expected.size())));
    }
    QCOMPARE(files.keys(), expectedNames);
    QVERIFY(kept[SavedFile::Mails] < ref.items);
    QCOMPARE(counts[u"mails"].toInt(), kept[SavedFile::Mails]);
    QCOMPARE(counts[u"appointments"].toInt(), kept[SavedFile::Events]);
    QCOMPARE(counts[u"contacts"].toInt(), kept[SavedFile::Cards]);
    QCOMPARE(kept[0] + kept[1] + kept[2] + counts[u"failed"].toInt(), ref.items);
}

// A disk full from the start: no item fits, and no calendar or contact file
// is left that holds no whole object (a mailbox without messages is one).
void TestSaveProcesses::fullDiskLeavesNoEmptyCalendarOrContacts()
{
    const QString pst = m_dir.filePath("full-at-once.pst");
    QVERIFY(writeStore<Format2003>(pst, 3));
    const QString dest = m_dir.filePath("full-at-once");
    QVERIFY(QDir().mkpath(dest));

    QProcess save;
    StartSave(save, {pst, dest, QStringLiteral("(1 Jan 2020,00-00-00)"), QString::number(50)});
    const QJsonObject counts = ParseCounts(save);
    QVERIFY(!counts.isEmpty());
    QCOMPARE(counts[u"mails"].toInt() + counts[u"appointments"].toInt() + counts[u"contacts"].toInt(), 0);
    QVERIFY(counts[u"failed"].toInt() >= 9);
    const QString root = counts[u"output"].toString();
    QVERIFY(QFileInfo(root + "/Top of Personal Folders/Inbox").isDir());
    QDirIterator files(root, {QStringLiteral("*.ics"), QStringLiteral("*.vcf")}, QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
    QVERIFY(!QFileInfo::exists(root + "/Calendar"));
    QVERIFY(!QFileInfo::exists(root + "/Contact"));
}

// Four saves of one store into one destination in the same second: four
// output folders, each holding the store once.
void TestSaveProcesses::savesAtOnceTakeOwnFolders()
{
    constexpr int kSaves = 4;
    constexpr int kItems = 5;
    const QString pst = m_dir.filePath("side.pst");
    QVERIFY(writeStore<Format2003>(pst, kItems));
    const QString dest = m_dir.filePath("side");
    QVERIFY(QDir().mkpath(dest));

    std::vector<std::unique_ptr<QProcess>> saves;
    for (int i = 0; i < kSaves; ++i) {
        saves.push_back(std::make_unique<QProcess>());
        StartSave(*saves.back(), {pst, dest, QStringLiteral("(1 Jan 2020,00-00-00)")});
    }
    QStringList roots;
    for (auto &save : saves) {
        const QJsonObject counts = ParseCounts(*save);
        QCOMPARE(counts[u"mails"].toInt(), kItems);
        QCOMPARE(counts[u"failed"].toInt(), 0);
        roots << counts[u"output"].toString();
    }
    roots.sort();
    QCOMPARE(roots, (QStringList{dest + "/side_(1 Jan 2020,00-00-00) (2).mbox",
                                 dest + "/side_(1 Jan 2020,00-00-00) (3).mbox",
                                 dest + "/side_(1 Jan 2020,00-00-00) (4).mbox",
                                 dest + "/side_(1 Jan 2020,00-00-00).mbox"}));
    for (const QString &root : roots) {
        QCOMPARE(ReadWithPython("read_mbox.py", root + "/Top of Personal Folders/Inbox/Inbox.mbox").size(), kItems);
        QCOMPARE(ReadWithPython("read_ics.py", root + "/Calendar/Calendar.ics").size(), kItems);
        QCOMPARE(ReadWithPython("read_vcf.py", root + "/Contact/Contacts.vcf").size(), kItems);
    }
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), kSaves);
}

QTEST_GUILESS_MAIN(TestSaveProcesses)
#include "tst_saveprocesses.moc"
