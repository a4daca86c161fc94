#include "engine/Gathering.h"
#include "engine/RunState.h"
#include "tests/support/ListedFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The end of a save: the Calendar and Contact folders of the output root,
// numbered names, files moved as their writers left them, and nothing
// overwritten or lost.
class TestGathering : public QObject {
    Q_OBJECT

private slots:
    void filesAreGatheredAsTheyAre();
    void emptyListsMakeNoFolder();
    void takenNamesAreNumberedByPosition();
    void eachListKeepsItsOrder();
    void nothingIsOverwritten();
    void filesAreReachedThroughTheirFolders();

private:
    static QString writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// A calendar ends in its closing line already (its writer keeps it there),
// or, given up, keeps what it holds: nothing is added to either.
void TestGathering::filesAreGatheredAsTheyAre()
{
    QTemporaryDir dest;
    const QString root = dest.path() + "/Outlook_(1 Jan 2020,00-00-00).mbox";
    const QByteArray event = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    ListedFiles calendars{ListedFileAt(writeFile(root + "/Top of Outlook data file/Calendar/Calendar.ics", event))};
    ListedFiles contacts{
        ListedFileAt(writeFile(root + "/Top of Outlook data file/Contacts/Contacts.vcf", "BEGIN:VCARD\r\nEND:VCARD\r\n"))};

    QCOMPARE(GatherCalendarAndContactFiles(calendars, contacts, root), 0);
    QVERIFY(calendars.isEmpty());
    QVERIFY(contacts.isEmpty());
    QCOMPARE(readFile(root + "/Calendar/Calendar.ics"), event);
    QCOMPARE(readFile(root + "/Contact/Contacts.vcf"), QByteArray("BEGIN:VCARD\r\nEND:VCARD\r\n"));
    QVERIFY(!QFile::exists(root + "/Top of Outlook data file/Calendar/Calendar.ics"));
    QVERIFY(!QFile::exists(root + "/Top of Outlook data file/Contacts/Contacts.vcf"));
    // The folders that held them stay, empty.
    QVERIFY(QDir(root + "/Top of Outlook data file/Calendar").isEmpty());
}

void TestGathering::emptyListsMakeNoFolder()
{
    QTemporaryDir dest;
    ListedFiles calendars;
    ListedFiles contacts{ListedFileAt(writeFile(dest.path() + "/out.mbox/Lost&Found/Lost&Found.vcf", "BEGIN:VCARD\r\n"))};
    QCOMPARE(GatherCalendarAndContactFiles(calendars, contacts, dest.path() + "/out.mbox"), 0);
    QVERIFY(!QFileInfo::exists(dest.path() + "/out.mbox/Calendar"));
    QVERIFY(QFile::exists(dest.path() + "/out.mbox/Contact/Lost&Found.vcf"));
}

void TestGathering::takenNamesAreNumberedByPosition()
{
    QTemporaryDir dest;
    const QString root = dest.path() + "/out.mbox";
    ListedFiles calendars;
    ListedFiles contacts{
        ListedFileAt(writeFile(root + "/A/a/a.vcf", "1")),
        ListedFileAt(writeFile(root + "/A/b/b.vcf", "2")),
        ListedFileAt(writeFile(root + "/B/a/a.vcf", "3")),
        ListedFileAt(writeFile(root + "/C/a/a.vcf", "4")),
    };
    QCOMPARE(GatherCalendarAndContactFiles(calendars, contacts, root), 0);
    QCOMPARE(QDir(root + "/Contact").entryList(QDir::Files, QDir::Name),
             (QStringList{"3_a.vcf", "4_a.vcf", "a.vcf", "b.vcf"}));
    QCOMPARE(readFile(root + "/Contact/a.vcf"), QByteArray("1"));
    QCOMPARE(readFile(root + "/Contact/3_a.vcf"), QByteArray("3"));
    QCOMPARE(readFile(root + "/Contact/4_a.vcf"), QByteArray("4"));
    QCOMPARE(g_nMoveCounter, 4);
}

// A folder's contact file goes on the visit for its calendar only when it
// is the next of its list: each list is gathered in its own order, numbered
// by its own positions.
void TestGathering::eachListKeepsItsOrder()
{
    QTemporaryDir dest;
    const QString root = dest.path() + "/out.mbox";
    ListedFiles calendars{
        ListedFileAt(writeFile(root + "/A/a.ics", "A")),
        ListedFileAt(writeFile(root + "/B/a.ics", "B")),
    };
    ListedFiles contacts{
        ListedFileAt(writeFile(root + "/A/x.vcf", "A")),
        ListedFileAt(writeFile(root + "/C/x.vcf", "C")),
        ListedFileAt(writeFile(root + "/B/x.vcf", "B")),
    };
    QCOMPARE(GatherCalendarAndContactFiles(calendars, contacts, root), 0);
    QCOMPARE(readFile(root + "/Calendar/a.ics"), QByteArray("A"));
    QCOMPARE(readFile(root + "/Calendar/2_a.ics"), QByteArray("B"));
    QCOMPARE(readFile(root + "/Contact/x.vcf"), QByteArray("A"));
    QCOMPARE(readFile(root + "/Contact/2_x.vcf"), QByteArray("C"));
    QCOMPARE(readFile(root + "/Contact/3_x.vcf"), QByteArray("B"));
    QCOMPARE(g_nMoveCounter, 3);
}

void TestGathering::nothingIsOverwritten()
{
    QTemporaryDir dest;
    const QString root = dest.path() + "/out.mbox";
    writeFile(root + "/Calendar/x.ics", "old");
    writeFile(root + "/Calendar/1_x.ics", "old too");
    const QString source = writeFile(root + "/F/x.ics", "new");
    ListedFiles calendars{ListedFileAt(source)};
    ListedFiles contacts;
    QCOMPARE(GatherCalendarAndContactFiles(calendars, contacts, root), 1);
    QCOMPARE(readFile(root + "/Calendar/x.ics"), QByteArray("old"));
    QCOMPARE(readFile(root + "/Calendar/1_x.ics"), QByteArray("old too"));
    // Not placed: it stays where it was, as it was.
    QCOMPARE(readFile(source), QByteArray("new"));
    QVERIFY(calendars.isEmpty());

    // A link there takes its name as well, also one that leads nowhere: the
    // file would end up where it leads.
    const QString linked = writeFile(root + "/G/y.ics", "linked");
    QVERIFY(QFile::link(root + "/nowhere/y.ics", root + "/Calendar/y.ics"));
    calendars = {ListedFileAt(linked)};
    QCOMPARE(GatherCalendarAndContactFiles(calendars, contacts, root), 0);
    QCOMPARE(readFile(root + "/Calendar/1_y.ics"), QByteArray("linked"));
    QVERIFY(!QFileInfo::exists(root + "/nowhere/y.ics"));
    QVERIFY(!QFileInfo::exists(linked));

    // CopyToFolder leaves its source alone; a second copy gets a number.
    g_nMoveCounter = 0;
    QVERIFY(CopyToFolder(source, root + "/F2") == false);   // no such folder
    QDir().mkpath(root + "/F2");
    QVERIFY(CopyToFolder(source, root + "/F2"));
    QVERIFY(CopyToFolder(source, root + "/F2"));
    QVERIFY(QFile::exists(source));
    QVERIFY(QFile::exists(root + "/F2/x.ics"));
    QVERIFY(QFile::exists(root + "/F2/3_x.ics"));
}

// The files of a save are reached through the directories their writers
// had, in list order, and no path of theirs is worked out.
void TestGathering::filesAreReachedThroughTheirFolders()
{
    QTemporaryDir dest;
    const QString root = dest.path() + "/out.mbox";
    writeFile(root + "/F/a.ics", "BEGIN:VCALENDAR\r\n");
    writeFile(root + "/F/b.vcf", "BEGIN:VCARD\r\n");
    CountingDirectoryOwner owner(root + "/F");
    ListedFiles calendars{{owner.directory(3).place(), "a.ics"}};
    ListedFiles contacts{{owner.directory(5).place(), "b.vcf"}};

    QCOMPARE(GatherCalendarAndContactFiles(calendars, contacts, root), 0);
    QCOMPARE(owner.reopened, (QList<qsizetype>{3, 5}));
    QCOMPARE(owner.pathCalls, 0);
    QCOMPARE(readFile(root + "/Calendar/a.ics"), QByteArray("BEGIN:VCALENDAR\r\n"));
    QCOMPARE(readFile(root + "/Contact/b.vcf"), QByteArray("BEGIN:VCARD\r\n"));
    QVERIFY(QDir(root + "/F").isEmpty());
}

QTEST_GUILESS_MAIN(TestGathering)
#include "tst_gathering.moc"
