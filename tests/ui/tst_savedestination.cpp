#include "engine/RunState.h"
#include "ui/SaveDestination.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// Naming, checking and replacing the output folder of a save.
class TestSaveDestination : public QObject {
    Q_OBJECT

private slots:
    void timestampIsEnglishDayMonthYearTime()
    {
        const QDateTime time(QDate(2011, 3, 3), QTime(14, 5, 9));
        QCOMPARE(SaveTimestamp(time), QStringLiteral("(3 Mar 2011,14-05-09)"));
        QLocale::setDefault(QLocale(QLocale::German));
        QCOMPARE(SaveTimestamp(QDateTime(QDate(2011, 12, 24), QTime(0, 0, 0))),
                 QStringLiteral("(24 Dec 2011,00-00-00)"));
        QLocale::setDefault(QLocale::c());
    }

    void outputFolderPath_data()
    {
        QTest::addColumn<QString>("pst");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/data/Archive.pst" << "/out/Archive_(3 Mar 2011,14-05-09).mbox";
        QTest::newRow("upper-case suffix stays") << "/data/Mail.PST" << "/out/Mail.PST_(3 Mar 2011,14-05-09).mbox";
        QTest::newRow("every .pst goes") << "/data/Backup.pst.pst" << "/out/Backup_(3 Mar 2011,14-05-09).mbox";
    }

    void outputFolderPath()
    {
        QFETCH(QString, pst);
        QFETCH(QString, expected);
        g_strDestinationFolder = QStringLiteral("/out");
        g_strSelectedPstPath = pst;
        g_strSaveTimestamp = QStringLiteral("(3 Mar 2011,14-05-09)");
        QCOMPARE(CurrentOutputFolderPath(), expected);
    }

    void onlyWritableDirectoriesTakeASave()
    {
        QTemporaryDir dir;
        QVERIFY(IsWritableDirectory(dir.path()));
        QFile file(dir.filePath(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(!IsWritableDirectory(file.fileName()));
        QVERIFY(!IsWritableDirectory(dir.filePath(QStringLiteral("missing"))));
        // Permission bits only hold for users other than root.
        if (geteuid() != 0) {
            const QString locked = dir.filePath(QStringLiteral("locked"));
            QVERIFY(QDir().mkdir(locked));
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
            QVERIFY(!IsWritableDirectory(locked));
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    void replacingNeverFollowsLinks()
    {
        QTemporaryDir dir;
        // A folder elsewhere that must survive.
        const QString precious = dir.filePath(QStringLiteral("precious"));
        QVERIFY(QDir().mkpath(precious + QStringLiteral("/inner")));
        QFile keep(precious + QStringLiteral("/inner/keep.txt"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();

        // An output folder with a link inside it to the precious folder.
        const QString output = dir.filePath(QStringLiteral("A_(1 Jan 2020,00-00-00).mbox"));
        QVERIFY(QDir().mkpath(output + QStringLiteral("/Inbox")));
        QVERIFY(QFile::link(precious, output + QStringLiteral("/Inbox/link")));
        QVERIFY(RemoveOutputFolder(output));
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(QFileInfo::exists(keep.fileName()));

        // The output folder's path is itself a link: only the link goes.
        QVERIFY(QFile::link(precious, output));
        QVERIFY(QFileInfo(output).isDir());
        QVERIFY(RemoveOutputFolder(output));
        QVERIFY(!QFileInfo(output).isSymLink());
        QVERIFY(QFileInfo::exists(keep.fileName()));
    }

    void reportTexts()
    {
        QCOMPARE(SavedReport(QStringLiteral("/o/A.mbox")),
                 QStringLiteral("\nFile saved successfully at location /o/A.mbox"));
        QCOMPARE(StoppedSaveReport(QStringLiteral("/o/A.mbox")),
                 QStringLiteral("\nProcess aborted. File saved partially at location /o/A.mbox"));
        QCOMPARE(PartialSaveReport(QStringLiteral("/o/A.mbox"), 1),
                 QStringLiteral("\nFile saved partially at location /o/A.mbox\n1 item or folder could not be written."));
        QCOMPARE(PartialSaveReport(QStringLiteral("/o/A.mbox"), 7),
                 QStringLiteral("\nFile saved partially at location /o/A.mbox\n7 items or folders could not be written."));
    }
};

QTEST_GUILESS_MAIN(TestSaveDestination)
#include "tst_savedestination.moc"
