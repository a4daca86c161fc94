#include "SyntheticStore.h"

#include "tests/writers/ReadWithPython.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

constexpr int kItemsPerKind = 300;

QString mailBody(int i)
{
    return QStringLiteral("Body of mail %1.\n").arg(i) + QStringLiteral("A line of text to fill the message.\n").repeated(30)
        + QStringLiteral("End of mail %1.").arg(i);
}

// The counts a save printed; empty when it failed.
QJsonObject ParseCounts(QProcess &save)
{
    if (!save.waitForFinished(300000) || save.exitStatus() != QProcess::NormalExit || save.exitCode() != 0) {
        qWarning() << save.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(save.readAllStandardOutput()).object();
}

void StartSave(QProcess &save, const QStringList &arguments)
{
    save.start(QStringLiteral(TARNWICK_TEST_SAVE), arguments);
}

} // namespace

// Saves in processes of their own: on a disk that fills up, and side by side
// into one destination.
class TestSaveProcesses : public QObject {
    Q_OBJECT

private slots:
    void fullDiskKeepsWholeItems_data();
    void fullDiskKeepsWholeItems();
    void fullDiskLeavesNoEmptyCalendarOrContacts();
    void savesAtOnceTakeOwnFolders();

private:
    template <class F>
    static bool writeStore(const QString &path, int itemsPerKind);

    QTemporaryDir m_dir;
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

void TestSaveProcesses::fullDiskKeepsWholeItems_data()
{
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<int>("threads");   // decoding beside the walk
    QTest::newRow("unicode") << true << 1;
    QTest::newRow("ansi") << false << 1;
    QTest::newRow("unicode, decoded on 4 threads") << true << 4;
    QTest::newRow("ansi, decoded on 4 threads") << false << 4;
}

// Each file may grow to 64 KiB only: the items that no longer fit are
// counted as failed, and every item in the files is whole and readable.
void TestSaveProcesses::fullDiskKeepsWholeItems()
{
    QFETCH(bool, unicode);
    QFETCH(int, threads);
    const QString pst = m_dir.filePath(unicode ? "full-unicode.pst" : "full-ansi.pst");
    if (!QFileInfo::exists(pst))
        QVERIFY(unicode ? writeStore<Format2003>(pst, kItemsPerKind) : writeStore<Format2002>(pst, kItemsPerKind));
    const QString dest = m_dir.filePath(QStringLiteral("full-%1-%2").arg(unicode ? "unicode" : "ansi").arg(threads));
    QVERIFY(QDir().mkpath(dest));

    QProcess save;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNWICK_DECODE_THREADS"), QString::number(threads));
    save.setProcessEnvironment(environment);
    StartSave(save, {pst, dest, QStringLiteral("(1 Jan 2020,00-00-00)"), QString::number(64 * 1024)});
    const QJsonObject counts = ParseCounts(save);
    QVERIFY(!counts.isEmpty());
    const int mails = counts[u"mails"].toInt();
    const int appointments = counts[u"appointments"].toInt();
    const int contacts = counts[u"contacts"].toInt();
    QVERIFY(mails > 0 && mails < kItemsPerKind);
    QVERIFY(appointments > 0 && appointments < kItemsPerKind);
    QVERIFY(contacts > 0 && contacts < kItemsPerKind);
    QCOMPARE(mails + appointments + contacts + counts[u"failed"].toInt(), 3 * kItemsPerKind);

    const QString root = counts[u"output"].toString();
    const QJsonArray messages = ReadWithPython("read_mbox.py", root + "/Top of Personal Folders/Inbox/Inbox.mbox");
    QCOMPARE(messages.size(), mails);
    for (int i = 0; i < mails; ++i) {
        const QJsonObject message = messages[i].toObject();
        QCOMPARE(message[u"subject"].toString(), QStringLiteral("mail %1").arg(i));
        QCOMPARE(message[u"body"].toObject()[u"text"].toString().trimmed(), mailBody(i));
        QCOMPARE(message[u"defects"].toArray().size(), 0);
    }

    const QString calendar = root + "/Calendar/Calendar.ics";
    const QJsonArray events = ReadWithPython("read_ics.py", calendar);
    QCOMPARE(events.size(), appointments);
    for (int i = 0; i < appointments; ++i) {
        QCOMPARE(events[i].toObject()[u"summary"].toString(), QStringLiteral("meeting %1").arg(i));
        QCOMPARE(events[i].toObject()[u"description"].toString(), QStringLiteral("Agenda: meeting %1").arg(i));
    }
    QFile ics(calendar);
    QVERIFY(ics.open(QIODevice::ReadOnly));
    QVERIFY(ics.size() <= 64 * 1024);
    QVERIFY(ics.readAll().endsWith("END:VEVENT\r\nEND:VCALENDAR\r\n"));

    const QJsonArray cards = ReadWithPython("read_vcf.py", root + "/Contact/Contacts.vcf");
    QCOMPARE(cards.size(), contacts);
    for (int i = 0; i < contacts; ++i) {
        QCOMPARE(cards[i].toObject()[u"email"].toArray(),
                 QJsonArray{QStringLiteral("person%1@example.com").arg(i)});
    }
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
