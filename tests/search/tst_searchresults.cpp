#include "search/MountedVolumes.h"
#include "search/SearchResults.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

// Reading find's output into result rows, the size and time columns, and the
// volumes offered in Look In.
class TestSearchResults : public QObject {
    Q_OBJECT

private slots:
    void outputLines_data();
    void outputLines();
    void pathsComeBackInFindsOrder();
    void sizeColumn_data();
    void sizeColumn();
    void timeColumnsUseQtTextDate();
    void vanishedFileHasNoSizeOrTimes();
    void pseudoFileSystemsAreNotVolumes_data();
    void pseudoFileSystemsAreNotVolumes();
    void listedVolumesAreSearchableFolders();
};

void TestSearchResults::outputLines_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("plain") << QByteArray("/home/a/Mail.pst\n") << QStringList{"/home/a/Mail.pst"};
    QTest::newRow("doubled slash of a volume start")
        << QByteArray("/media/Backup Disk//old/x.pst\n") << QStringList{"/media/Backup Disk/old/x.pst"};
    QTest::newRow("three slashes fold once, left to right")
        << QByteArray("/a///b.pst\n") << QStringList{"/a//b.pst"};
    QTest::newRow("blanks and CR trimmed") << QByteArray("  /a/b.pst \r\n") << QStringList{"/a/b.pst"};
    QTest::newRow("upper-case extension") << QByteArray("/a/B.PST\n") << QStringList{};
    QTest::newRow("error lines") << QByteArray("find: '/a/locked.pst': Permission denied\n"
                                               "find: '/nowhere/': No such file or directory\n")
                                 << QStringList{};
    QTest::newRow("empty lines and no final line end")
        << QByteArray("\n\n/a/one.pst\n\n/a/two.pst") << QStringList{"/a/one.pst", "/a/two.pst"};
    QTest::newRow("text after a NUL byte is dropped")
        << QByteArray("/a/c.pst\0junk\n/a/d.pst\0.pst\n", 27) << QStringList{"/a/c.pst", "/a/d.pst"};
    QTest::newRow("UTF-8 names") << QByteArray("/a/Gr\xc3\xbc\xc3\x9f\x65.pst\n")
                                 << QStringList{QStringLiteral("/a/Gr\u00fc\u00dfe.pst")};
    QTest::newRow("blank and quote inside") << QByteArray("/a/it's here/x y.pst\n")
                                            << QStringList{"/a/it's here/x y.pst"};
}

void TestSearchResults::outputLines()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, paths);
    QCOMPARE(FoundPstPaths(output), paths);
}

void TestSearchResults::pathsComeBackInFindsOrder()
{
    QCOMPARE(FoundPstPaths("/z/z.pst\nfind: oops\n/a/a.pst\n/m/m.pst\n"),
             (QStringList{"/z/z.pst", "/a/a.pst", "/m/m.pst"}));
}

void TestSearchResults::sizeColumn_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0 Byte";
    QTest::newRow("1023") << qint64(1023) << "1023 Byte";
    QTest::newRow("1024") << qint64(1024) << "1 KB";
    QTest::newRow("1536") << qint64(1536) << "1 KB";
    QTest::newRow("1048575") << qint64(1048575) << "1023 KB";
    QTest::newRow("1048576") << qint64(1048576) << "1 MB";
    QTest::newRow("1073741823") << qint64(1073741823) << "1023 MB";
    QTest::newRow("1073741824") << qint64(1073741824) << "1 GB";
    QTest::newRow("5 GB and a bit") << qint64(5) * 1073741824 + 7 << "5 GB";
}

// Sparse files, so the size is read from the file itself as a row does.
void TestSearchResults::sizeColumn()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath("mailbox.pst");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(bytes));
    file.close();
    const QStringList row = ResultRowTexts(path);
    QCOMPARE(row.size(), 5);
    QCOMPARE(row.at(0), path);
    QCOMPARE(row.at(1), text);
    QCOMPARE(SizeText(bytes), text);
}

void TestSearchResults::timeColumnsUseQtTextDate()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.pst");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QDateTime modified(QDate(1998, 5, 20), QTime(3, 40, 13));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    QVERIFY(file.setFileTime(modified.addDays(1), QFileDevice::FileAccessTime));
    file.close();
    const QStringList row = ResultRowTexts(path);
    QCOMPARE(row.at(4), QStringLiteral("Wed May 20 03:40:13 1998"));
    QCOMPARE(row.at(3), QStringLiteral("Thu May 21 03:40:13 1998"));
    // Created: whatever the file system keeps, in the same form, never empty.
    QVERIFY(QDateTime::fromString(row.at(2), Qt::TextDate).isValid());
}

void TestSearchResults::vanishedFileHasNoSizeOrTimes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("gone.pst");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    QVERIFY(QFile::remove(path));
    QCOMPARE(ResultRowTexts(path), (QStringList{path, "0 Byte", "", "", ""}));
}

void TestSearchResults::pseudoFileSystemsAreNotVolumes_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("pseudo");
    for (const char *type : {"proc", "sysfs", "tmpfs", "devtmpfs", "overlay", "cgroup2", "squashfs"})
        QTest::newRow(type) << QByteArray(type) << true;
    for (const char *type : {"ext4", "btrfs", "xfs", "vfat", "exfat", "ntfs3", "fuseblk", "nfs4"})
        QTest::newRow(type) << QByteArray(type) << false;
}

void TestSearchResults::pseudoFileSystemsAreNotVolumes()
{
    QFETCH(QByteArray, type);
    QFETCH(bool, pseudo);
    QCOMPARE(IsPseudoFileSystem(type), pseudo);
}

void TestSearchResults::listedVolumesAreSearchableFolders()
{
    for (const MountedVolume &volume : ListMountedVolumes()) {
        QVERIFY2(!volume.name.isEmpty(), qPrintable(volume.mountPoint));
        const QFileInfo root(volume.mountPoint);
        QVERIFY2(root.isDir() && root.isReadable(), qPrintable(volume.mountPoint));
        QVERIFY(!IsPseudoFileSystem(QStorageInfo(volume.mountPoint).fileSystemType()));
    }
}

QTEST_GUILESS_MAIN(TestSearchResults)
#include "tst_searchresults.moc"
