/*
 * Tests the helpers that name, check and replace a save's output folder, and the texts that report
 * a save or a scan. Several tests share process-wide state. The folder path is built from three
 * globals that must be set before CurrentOutputFolderPath is called. The removal tests install
 * TreeRemoval hooks that fire while RemoveTree is walking the tree, and must clear them
 * afterwards. Table-driven tests pair each data function with a test that fetches one row at a
 * time.
 */
#include "engine/RunState.h"
#include "platform/TreeRemoval.h"
#include "ui/SaveDestination.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The owner given to what another user planted ("nobody").
constexpr uid_t kOtherUser = 65534;

// Creates missing parent folders, then writes five bytes. A failed QVERIFY returns only from this
// helper; the running test records the failure but its caller keeps going.
void WriteFile(const QString &path)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("data\n");
}

} // namespace

// Naming, checking and replacing the output folder of a save.
class TestSaveDestination : public QObject {
    Q_OBJECT

private slots:
    void timestampIsEnglishDayMonthYearTime()
    {
        // The day and time are picked to show the padding rules: day 3 stays "3", while minutes 5
        // and seconds 9 become "05" and "09".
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
        // The expected path is folder + "/" + file name with ".pst" removed + "_" + timestamp +
        // ".mbox". For example, "Archive.pst" becomes "/out/Archive_(3 Mar 2011,14-05-09).mbox".
        QTest::newRow("plain") << "/data/Archive.pst" << "/out/Archive_(3 Mar 2011,14-05-09).mbox";
        // Only the lower-case suffix is cut, so "Mail.PST" keeps it whole in the name.
        QTest::newRow("upper-case suffix stays") << "/data/Mail.PST" << "/out/Mail.PST_(3 Mar 2011,14-05-09).mbox";
        // Both suffixes of "Backup.pst.pst" go, leaving "Backup".
        QTest::newRow("every .pst goes") << "/data/Backup.pst.pst" << "/out/Backup_(3 Mar 2011,14-05-09).mbox";
    }

    void outputFolderPath()
    {
        QFETCH(QString, pst);
        QFETCH(QString, expected);
        // CurrentOutputFolderPath reads these globals, so each row sets all three before the call.
        g_strDestinationFolder = QStringLiteral("/out");
        g_strSelectedPstPath = pst;
        g_strSaveTimestamp = QStringLiteral("(3 Mar 2011,14-05-09)");
        QCOMPARE(CurrentOutputFolderPath(), expected);
    }

    void onlyWritableDirectoriesTakeASave()
    {
        QTemporaryDir dir;
        // A fresh temporary folder passes; a regular file and a path that does not exist both
        // fail.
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
            // Owner read and execute only, so the folder exists but cannot take a write.
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
            QVERIFY(!IsWritableDirectory(locked));
            // Write permission is given back so that QTemporaryDir can delete the folder when it
            // goes out of scope.
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    // Replacing an output folder that may lie in a folder others write to:
    // links planted inside or at it, or swapped in while the removal runs
    // (through the seam between looking at a folder and opening it), and
    // what belongs to another user, never cost a file outside the folder.
    void replacingRemovesOnlyTheFolder_data()
    {
        // "attack" only chooses a setup branch below. "removed" is the value RemoveTree must
        // return.
        QTest::addColumn<QString>("attack");
        QTest::addColumn<bool>("removed");
        // In the first two rows only a link is involved. Removing the link itself, never what it
        // points to, lets the whole output go, so RemoveTree returns true.
        QTest::newRow("link inside") << "link inside" << true;
        QTest::newRow("link at the output path") << "link at" << true;
        QTest::newRow("link swapped in before a folder is opened") << "swap link" << false;
        QTest::newRow("other folder swapped in before it is opened") << "swap folder" << false;
        QTest::newRow("folder moved out while it is emptied") << "move out" << false;
        QTest::newRow("another user's folder at the output path") << "foreign top" << false;
        QTest::newRow("another user's file inside") << "foreign file" << false;
        QTest::newRow("another user's link at the output path") << "foreign link" << false;
        QTest::newRow("a file system mounted inside") << "mounted inside" << false;
    }

    void replacingRemovesOnlyTheFolder()
    {
        QFETCH(QString, attack);
        QFETCH(bool, removed);
        // Giving a file to uid 65534 with chown or lchown needs root, so the "foreign" rows are
        // skipped for other users.
        const bool foreign = attack.startsWith(QLatin1String("foreign"));
        if (foreign && geteuid() != 0)
            QSKIP("only root can give a file to another user");
        QTemporaryDir dir;
        // Captures dir by reference, because QTemporaryDir cannot be copied.
        const auto path = [&](const char *relative) { return dir.filePath(QString::fromUtf8(relative)); };
        // The user's files elsewhere; names repeat those of the output so a
        // removal that lost its place would find them.
        for (const char *file : {"precious/keep.txt", "precious/Sent/keep.txt", "precious/x.mbox"})
            WriteFile(path(file));
        // The output of an earlier save.
        const QString output = path("A_(1 Jan 2020,00-00-00).mbox");
        // Two names here, Sent and x.mbox, also exist under precious. A removal that followed a
        // link or lost its place would therefore hit real files.
        for (const char *file : {"A_(1 Jan 2020,00-00-00).mbox/Inbox/Inbox.mbox",
                                 "A_(1 Jan 2020,00-00-00).mbox/Inbox/deep/deep.mbox",
                                 "A_(1 Jan 2020,00-00-00).mbox/Sent/Sent.mbox",
                                 "A_(1 Jan 2020,00-00-00).mbox/x.mbox"})
            WriteFile(path(file));
        const QString inbox = output + QStringLiteral("/Inbox");
        const QString precious = path("precious");
        const QString strayFile = inbox + QStringLiteral("/stray.mbox");

        if (attack == QLatin1String("link inside")) {
            // A link inside Inbox points at precious. The removal must unlink it without
            // descending into it.
            QVERIFY(QFile::link(precious, inbox + QStringLiteral("/link")));
        } else if (attack == QLatin1String("link at") || attack == QLatin1String("foreign link")) {
            // The output folder itself becomes a link to precious.
            QVERIFY(QDir(output).removeRecursively());
            QVERIFY(QFile::link(precious, output));
            if (attack == QLatin1String("foreign link"))
                QCOMPARE(::lchown(QFile::encodeName(output).constData(), kOtherUser, kOtherUser), 0);
        } else if (attack == QLatin1String("foreign top")) {
            QCOMPARE(::chown(QFile::encodeName(output).constData(), kOtherUser, kOtherUser), 0);
        } else if (attack == QLatin1String("foreign file")) {
            // A file owned by another user sits inside Inbox.
            WriteFile(strayFile);
            QCOMPARE(::chown(QFile::encodeName(strayFile).constData(), kOtherUser, kOtherUser), 0);
        } else if (attack == QLatin1String("mounted inside")) {
            // Sent stands for a folder of another device mounted there.
            TreeRemoval::setDeviceHandler([](const QByteArray &name, dev_t device) {
                // Reports a different device number for "Sent" only, so the removal treats Sent as
                // a separate file system and stops at it.
                return name == "Sent" ? device + 1 : device;
            });
        } else {
            // For "move out" the hook fires just before "deep" is opened, while Inbox is partly
            // emptied. Every other row fires before Inbox is opened.
            const QByteArray when = attack == QLatin1String("move out") ? "deep" : "Inbox";
            // "fired" is captured by value and the lambda is mutable, so the hook acts only on the
            // first matching open, even if the name comes up again.
            TreeRemoval::setBeforeOpenHandler([=, &dir, fired = false](const QByteArray &name) mutable {
                if (name != when || fired)
                    return;
                fired = true;
                if (attack == QLatin1String("move out")) {
                    // Inbox goes into precious: its way up now leads there.
                    QVERIFY(QDir().rename(inbox, precious + QStringLiteral("/Inbox")));
                    return;
                }
                // Inbox is moved aside. A link or a fresh folder is then put under the same name,
                // after the removal has checked the name but before it opens it.
                QVERIFY(QDir().rename(inbox, dir.filePath(QStringLiteral("aside"))));
                if (attack == QLatin1String("swap link")) {
                    // The same name now leads to precious, so an unchecked open would empty the
                    // user's folder.
                    QVERIFY(QFile::link(precious, inbox));
                } else {
                    WriteFile(inbox + QStringLiteral("/other.txt"));
                }
            });
        }

        // RemoveTree returns true only when the whole tree is gone; every row listed as false must
        // leave something behind.
        QCOMPARE(RemoveTree(output), removed);
        // The hooks are set through static calls and outlive this row, so they are cleared before
        // the next row or test runs.
        TreeRemoval::setBeforeOpenHandler({});
        TreeRemoval::setDeviceHandler({});
        // Each row, whatever its result, must leave every file under precious in place.
        for (const char *file : {"precious/keep.txt", "precious/Sent/keep.txt", "precious/x.mbox"})
            QVERIFY2(QFileInfo::exists(path(file)), file);
        if (removed)
            QVERIFY(!QFileInfo::exists(output) && !QFileInfo(output).isSymLink());
        if (attack == QLatin1String("swap folder"))
            QVERIFY(QFileInfo::exists(inbox + QStringLiteral("/other.txt")));
        if (attack == QLatin1String("foreign top"))
            QVERIFY(QFileInfo::exists(output + QStringLiteral("/x.mbox")));
        if (attack == QLatin1String("foreign file")) {
            // The user's own files went; the other user's stayed.
            QVERIFY(QFileInfo::exists(strayFile));
            // Sent being gone shows the removal kept going past the other user's file instead of
            // giving up at it.
            QVERIFY(!QFileInfo::exists(output + QStringLiteral("/Sent")));
        }
        if (attack == QLatin1String("foreign link"))
            QVERIFY(QFileInfo(output).isSymLink());
        if (attack == QLatin1String("mounted inside")) {
            // What is mounted stays whole; the rest went.
            QVERIFY(QFileInfo::exists(output + QStringLiteral("/Sent/Sent.mbox")));
            // Everything outside the mounted Sent folder, including Inbox and x.mbox, was removed.
            QVERIFY(!QFileInfo::exists(inbox));
            QVERIFY(!QFileInfo::exists(output + QStringLiteral("/x.mbox")));
        }
    }

    // Deeper than a path can name: removed through the descriptors alone.
    void deepChainIsRemovedWhole()
    {
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("Deep_(1 Jan 2020,00-00-00).mbox"));
        QVERIFY(QDir().mkdir(output));
        // Each level is opened relative to the previous descriptor, so no full path to the bottom
        // is ever built.
        int folder = ::open(QFile::encodeName(output).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        // Each level adds "folder7/", which is 8 bytes. With a PATH_MAX of 4096, that gives 522
        // levels, about 4176 bytes, which is more than any path can name.
        const int depth = PATH_MAX / 8 + 10; // 8 bytes a level
        for (int level = 0; level < depth && folder >= 0; ++level) {
            const int file = ::openat(folder, "f.mbox", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(file >= 0);
            ::close(file);
            QCOMPARE(::mkdirat(folder, "folder7", 0755), 0);
            const int inner = ::openat(folder, "folder7", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(folder);
            folder = inner;
        }
        QVERIFY(folder >= 0);
        ::close(folder);
        QVERIFY(RemoveTree(output));
        QVERIFY(!QFileInfo::exists(output));
    }

    void reportTexts()
    {
        // Both reports start with a newline before the sentence.
        QCOMPARE(SavedReport(QStringLiteral("/o/A.mbox")),
                 QStringLiteral("\nFile saved successfully at location /o/A.mbox"));
        QCOMPARE(StoppedSaveReport(QStringLiteral("/o/A.mbox")),
                 QStringLiteral("\nProcess aborted. File saved partially at location /o/A.mbox"));
    }

    // A partial save names each of its findings on a line of its own,
    // leaving out those of none.
    void partialSaveReportTexts_data()
    {
        // Counts of items are signed qint64. Byte counts are unsigned quint64.
        QTest::addColumn<qint64>("failed");
        QTest::addColumn<qint64>("damaged");
        QTest::addColumn<quint64>("unreadableBytes");
        QTest::addColumn<quint64>("missingBytes");
        QTest::addColumn<QString>("lines");
        // The singular form for one missing byte, reused at the end of several rows.
        const QString cutOne = QStringLiteral("The file is cut short: 1 byte is missing from its end, and what it held "
                                              "cannot be recovered.");
        QTest::newRow("1 failed") << qint64(1) << qint64(0) << quint64(0) << quint64(0)
                                  << QStringLiteral("1 item or folder could not be written.");
        QTest::newRow("7 failed") << qint64(7) << qint64(0) << quint64(0) << quint64(0)
                                  << QStringLiteral("7 items or folders could not be written.");
        // Written, but from data that failed a check: no failure to write.
        QTest::newRow("1 damaged") << qint64(0) << qint64(1) << quint64(0) << quint64(0)
                                   << QStringLiteral("1 item or folder was written from damaged parts of the file and "
                                                     "may be incomplete.");
        QTest::newRow("23 damaged") << qint64(0) << qint64(23) << quint64(0) << quint64(0)
                                    << QStringLiteral("23 items or folders were written from damaged parts of the file "
                                                      "and may be incomplete.");
        // Findings go one per line, in a fixed order: failed, then damaged, then unreadable, then
        // cut. Each line is joined with "\n".
        QTest::newRow("failed and damaged")
            << qint64(4) << qint64(2) << quint64(0) << quint64(0)
            << QStringLiteral("4 items or folders could not be written.\n2 items or folders were written from "
                              "damaged parts of the file and may be incomplete.");
        // A cut file: its save is partial with nothing counted too.
        QTest::newRow("cut file")
            << qint64(0) << qint64(0) << quint64(0) << quint64(2796954)
            << QStringLiteral("The file is cut short: 2,796,954 bytes are missing from its end, and what they held "
                              "cannot be recovered.");
        QTest::newRow("failed, cut file") << qint64(2) << qint64(0) << quint64(0) << quint64(1)
                                          << QStringLiteral("2 items or folders could not be written.\n") + cutOne;
        QTest::newRow("all three")
            << qint64(1) << qint64(1) << quint64(0) << quint64(1)
            << QStringLiteral("1 item or folder could not be written.\n1 item or folder was written from damaged "
                              "parts of the file and may be incomplete.\n") + cutOne;
        // What lay on bytes that could not be read is lost as a cut is.
        QTest::newRow("unreadable bytes")
            << qint64(0) << qint64(0) << quint64(4096) << quint64(0)
            << QStringLiteral("4,096 bytes of the file could not be read, and what they held cannot be recovered.");
        // Unreadable bytes come before the cut, and each uses the singular "it" for a count of 1.
        QTest::newRow("unreadable byte, cut file")
            << qint64(0) << qint64(0) << quint64(1) << quint64(1)
            << QStringLiteral("1 byte of the file could not be read, and what it held cannot be recovered.\n") + cutOne;
    }

    void partialSaveReportTexts()
    {
        QFETCH(qint64, failed);
        QFETCH(qint64, damaged);
        QFETCH(quint64, unreadableBytes);
        QFETCH(quint64, missingBytes);
        QFETCH(QString, lines);
        // The path line always comes first, followed by the finding lines.
        QCOMPARE(PartialSaveReport(QStringLiteral("/o/A.mbox"), failed, damaged, unreadableBytes, missingBytes),
                 QStringLiteral("\nFile saved partially at location /o/A.mbox\n") + lines);
    }

    // A scan's report says the same findings in sentences of its own,
    // joined on one line.
    void scanDamageSentenceTexts_data()
    {
        QTest::addColumn<qint64>("failed");
        QTest::addColumn<qint64>("damaged");
        QTest::addColumn<quint64>("unreadableBytes");
        QTest::addColumn<quint64>("missingBytes");
        QTest::addColumn<QString>("sentences");
        // With all four values at zero, the result is an empty string, not a sentence.
        QTest::newRow("nothing") << qint64(0) << qint64(0) << quint64(0) << quint64(0) << QString();
        QTest::newRow("1 failed") << qint64(1) << qint64(0) << quint64(0) << quint64(0)
                                  << QStringLiteral("1 item or folder could not be read.");
        QTest::newRow("1 damaged") << qint64(0) << qint64(1) << quint64(0) << quint64(0)
                                   << QStringLiteral("1 item or folder was read from damaged parts of the file and "
                                                     "may be incomplete.");
        // The same order as the save report, but joined with single spaces on one line; 1048576
        // prints as "1,048,576".
        QTest::newRow("all four")
            << qint64(12) << qint64(3) << quint64(1048576) << quint64(7)
            << QStringLiteral("12 items or folders could not be read. 3 items or folders were read from damaged "
                              "parts of the file and may be incomplete. 1,048,576 bytes of the file could not be "
                              "read, and what they held cannot be recovered. The file is cut short: 7 bytes are "
                              "missing from its end, and what they held cannot be recovered.");
    }

    void scanDamageSentenceTexts()
    {
        QFETCH(qint64, failed);
        QFETCH(qint64, damaged);
        QFETCH(quint64, unreadableBytes);
        QFETCH(quint64, missingBytes);
        QFETCH(QString, sentences);
        QCOMPARE(ScanDamageSentences(failed, damaged, unreadableBytes, missingBytes), sentences);
    }
};

// Runs without a GUI application object, since none of these tests creates a widget.
QTEST_GUILESS_MAIN(TestSaveDestination)
#include "tst_savedestination.moc"
