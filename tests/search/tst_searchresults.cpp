#include "search/MountedVolumes.h"
#include "search/SearchResults.h"
#include "engine/PstFileIdentity.h"
#include "store/PathBytes.h"
#include "store/PstFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// What find printed: NUL bytes included, without the literal's own end.
template <size_t N>
QByteArray Output(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

} // namespace

// Reading find's output into result rows, the size and time columns, and the
// volumes offered in Look In.
class TestSearchResults : public QObject {
    Q_OBJECT

private slots:
    void outputLines_data();
    void outputLines();
    void pathsComeBackInFindsOrder();
    void pathTextKeepsEveryByte_data();
    void pathTextKeepsEveryByte();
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
    QTest::addColumn<QList<QByteArray>>("paths");
    using Paths = QList<QByteArray>;
    QTest::newRow("plain") << Output("/home/a/Mail.pst\0") << Paths{"/home/a/Mail.pst"};
    QTest::newRow("doubled slash of a volume start")
        << Output("/media/Backup Disk//old/x.pst\0") << Paths{"/media/Backup Disk/old/x.pst"};
    QTest::newRow("three slashes fold once, left to right") << Output("/a///b.pst\0") << Paths{"/a//b.pst"};
    QTest::newRow("line break inside a name")
        << Output("/a/x\nline.pst\0/a/b.pst\0") << Paths{"/a/x\nline.pst", "/a/b.pst"};
    QTest::newRow("blanks and CR are part of the name")
        << Output("/a/ b\r.pst\0/a/c .pst\0") << Paths{"/a/ b\r.pst", "/a/c .pst"};
    QTest::newRow("not UTF-8") << Output("/a/\xff\xfe\xe9t\xe9.pst\0") << Paths{"/a/\xff\xfe\xe9t\xe9.pst"};
    QTest::newRow("upper-case extension and other names")
        << Output("/a/B.PST\0/a/pst\0/a/x.pst.txt\0") << Paths{};
    QTest::newRow("empty records and no final NUL")
        << Output("\0\0/a/one.pst\0\0/a/two.pst") << Paths{"/a/one.pst", "/a/two.pst"};
    QTest::newRow("UTF-8 names") << Output("/a/Gr\xc3\xbc\xc3\x9f\x65.pst\0")
                                 << Paths{"/a/Gr\xc3\xbc\xc3\x9f\x65.pst"};
    QTest::newRow("blank and quote inside") << Output("/a/it's here/x y.pst\0")
                                            << Paths{"/a/it's here/x y.pst"};
}

void TestSearchResults::outputLines()
{
    QFETCH(QByteArray, output);
    QFETCH(QList<QByteArray>, paths);
    QCOMPARE(FoundPstPaths(output), paths);
}

void TestSearchResults::pathsComeBackInFindsOrder()
{
    QCOMPARE(FoundPstPaths(Output("/z/z.pst\0/a/a.pst\0/m/m.pst\0")),
             (QList<QByteArray>{"/z/z.pst", "/a/a.pst", "/m/m.pst"}));
}

// A found path travels to the scan as text: every byte of a name comes back
// when it is opened, and only what is shown is changed.
void TestSearchResults::pathTextKeepsEveryByte_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    const QString bad(QChar::ReplacementCharacter);
    QTest::newRow("ASCII") << QByteArray("Mail.pst") << QStringLiteral("Mail.pst");
    QTest::newRow("UTF-8 of two to four bytes") << QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xa7.pst")
                                                << QStringLiteral("\u00e9\u20ac\U0001F4E7.pst");
    QTest::newRow("Latin-1 bytes") << QByteArray("\xe9t\xe9.pst") << bad + "t" + bad + ".pst";
    QTest::newRow("line break and tab") << QByteArray("a\nb\tc.pst") << "a" + bad + "b" + bad + "c.pst";
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf.pst") << bad + bad + ".pst";
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80.pst") << bad + bad + bad + ".pst";
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80.pst") << bad + bad + bad + bad + ".pst";
    QTest::newRow("cut sequence at the end") << QByteArray("x.pst\xe2\x82") << "x.pst" + bad + bad;
    QTest::newRow("cut sequence before a character") << QByteArray("\xe2\x82x.pst") << bad + bad + "x.pst";
    QTest::newRow("stray byte after a four-byte character")
        << QByteArray("\xf0\x9f\x93\xa7\x80.pst") << QStringLiteral("\U0001F4E7") + bad + ".pst";
}

void TestSearchResults::pathTextKeepsEveryByte()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    const QString text = PathFromBytes(name);
    QCOMPARE(PathToBytes(text), name);
    QCOMPARE(PathForDisplay(text), shown);
    if (QString::fromUtf8(name).toUtf8() == name)
        QCOMPARE(text, QString::fromUtf8(name)); // valid UTF-8 reads as such

    // The row and the scan's open reach the very file of that name.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    // A name that does not decode is beyond the temporary folder's own removal.
    const auto removeFile = qScopeGuard([&] { ::unlink(path.constData()); });
    QCOMPARE(::write(fd, QByteArray(3000, 'p').constData(), 3000), ssize_t(3000));
    ::close(fd);
    const QStringList row = ResultRowTexts(path);
    QCOMPARE(row.at(0), dir.path() + '/' + shown);
    QCOMPARE(row.at(1), QStringLiteral("2 KB"));
    QVERIFY(!row.at(4).isEmpty());
    quint64 size = 0;
    const int opened = OpenRegularFileReadOnly(PathFromBytes(path), &size);
    QVERIFY(opened >= 0);
    ::close(opened);
    QCOMPARE(size, quint64(3000));
    QVERIFY(PstFileIdentity::OfPath(PathFromBytes(path)).has_value());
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
    const QStringList row = ResultRowTexts(QFile::encodeName(path));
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
    const QStringList row = ResultRowTexts(QFile::encodeName(path));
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
    QCOMPARE(ResultRowTexts(QFile::encodeName(path)), (QStringList{path, "0 Byte", "", "", ""}));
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
