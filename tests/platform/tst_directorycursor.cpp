#include "platform/DirectoryCursor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

// Folders reached one level at a time: what is made, that links are never
// followed, and that going up still lands in the folder the cursor came
// down through when folders move under it.
class TestDirectoryCursor : public QObject {
    Q_OBJECT

private slots:
    void downMakesAndUpReturns();
    void linksAreNeverFollowed();
    void upAfterAMove();
    void moveToGoesUpOnlyAsFarAsNeeded();

private:
    static FileIdentity identityOf(const QString &path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? FileIdentity{st.st_dev, st.st_ino}
                                                                     : FileIdentity{};
    }
    static DirectoryCursor cursorAt(const QString &path)
    {
        return DirectoryCursor(OpenDirectory(AT_FDCWD, QFile::encodeName(path)));
    }
};

void TestDirectoryCursor::downMakesAndUpReturns()
{
    QTemporaryDir dir;
    DirectoryCursor cursor = cursorAt(dir.path());
    QVERIFY(cursor.isValid());
    QVERIFY(!cursor.down("a", false));
    QCOMPARE(cursor.depth(), 0);
    QVERIFY(cursor.down("a", true));
    QVERIFY(cursor.down("b", true));
    QVERIFY(QFileInfo(dir.path() + "/a/b").isDir());
    QCOMPARE(cursor.identity(), identityOf(dir.path() + "/a/b"));
    // Names that are no single level are refused.
    for (const QByteArray name : {"", ".", "..", "c/d"})
        QVERIFY(!cursor.down(name, true));
    QCOMPARE(cursor.depth(), 2);
    QVERIFY(cursor.up());
    QCOMPARE(cursor.identity(), identityOf(dir.path() + "/a"));
    QVERIFY(cursor.up());
    QCOMPARE(cursor.identity(), identityOf(dir.path()));
    QVERIFY(!cursor.up());
}

void TestDirectoryCursor::linksAreNeverFollowed()
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    QVERIFY(QFile::link(elsewhere.path(), dir.path() + "/link"));
    QVERIFY(QFile::link(dir.path() + "/nowhere", dir.path() + "/dangling"));
    DirectoryCursor cursor = cursorAt(dir.path());
    QVERIFY(!cursor.down("link", true));
    QVERIFY(!cursor.down("dangling", true));
    QVERIFY(!QFileInfo::exists(dir.path() + "/nowhere"));
    QFile file(dir.path() + "/file");
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(!cursor.down("file", true));
    QCOMPARE(cursor.depth(), 0);
    QVERIFY(QDir(elsewhere.path()).isEmpty());
}

// A folder moved away under the cursor: ".." then leads elsewhere, and the
// cursor finds its way from the base by the names it came down through.
void TestDirectoryCursor::upAfterAMove()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("a/b/c"));
    DirectoryCursor cursor = cursorAt(dir.path());
    QVERIFY(cursor.moveTo({"a", "b", "c"}, false));
    QVERIFY(QDir(dir.path()).rename("a/b/c", "moved"));
    QVERIFY(cursor.up());
    QCOMPARE(cursor.identity(), identityOf(dir.path() + "/a/b"));
    QCOMPARE(cursor.depth(), 2);

    // A level that is gone, or another folder now, cannot be reached.
    QVERIFY(cursor.down("d", true));
    QVERIFY(QDir(dir.path()).rename("a/b/d", "moved2"));
    QVERIFY(QDir(dir.path()).rename("a", "a2"));
    QVERIFY(QDir(dir.path()).mkpath("a/b"));
    QVERIFY(!cursor.up());
}

void TestDirectoryCursor::moveToGoesUpOnlyAsFarAsNeeded()
{
    QTemporaryDir dir;
    DirectoryCursor cursor = cursorAt(dir.path());
    QVERIFY(cursor.moveTo({"a", "b", "c"}, true));
    const FileIdentity c = cursor.identity();
    QVERIFY(cursor.moveTo({"a", "x"}, true));
    QCOMPARE(cursor.identity(), identityOf(dir.path() + "/a/x"));
    QVERIFY(cursor.moveTo({"a", "b", "c"}, false));
    QCOMPARE(cursor.identity(), c);
    QVERIFY(!cursor.moveTo({"a", "missing", "deeper"}, false));
    QVERIFY(cursor.moveTo({}, false));
    QCOMPARE(cursor.identity(), identityOf(dir.path()));
}

QTEST_GUILESS_MAIN(TestDirectoryCursor)
#include "tst_directorycursor.moc"
