/*
 * Tests installing a signed update package over a fake installed bundle, and removing the work
 * folders that updates leave behind. Before each test, init makes a fresh home folder, a key pair,
 * the old bundle and a work folder. makePackage builds, signs, optionally tampers with and zips a
 * new bundle. install hands it to InstallUpdate. snapshot, leftoversBesideTarget and updateFolders
 * then check the bundle, its neighbours and the temporary folder. Some tests replace file
 * operations through InstallFileOps, set hooks on TreeRemoval or FolderInUse, or run the
 * install_and_stop helper and kill it. Each test clears the hooks it sets and resets UpdatePaths,
 * because these hold process-wide state.
 */
#include "AboutTestSupport.h"

#include "about/BundleInstaller.h"
#include "about/BundleSignature.h"
#include "about/InstallControl.h"
#include "about/PackageArchive.h"
#include "about/ProductVersion.h"
#include "about/UpdateLeftovers.h"
#include "about/UpdatePaths.h"
#include "platform/TreeRemoval.h"
#include "tests/support/EventWait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Changes the new bundle after it was signed.
using Tamper = std::function<void(const QString &bundle)>;
// Registers the function type with the meta-type system so that QTest::addColumn and QFETCH can
// carry it in data rows.
Q_DECLARE_METATYPE(Tamper)
// The mode an archive stores for a path of the bundle (a folder's path ends
// in '/').
using StoredMode = std::function<quint32(const QByteArray &name)>;
// Lets rows carry a different mode rule for each test case; makePackage applies it to every entry
// after signing.
Q_DECLARE_METATYPE(StoredMode)
using ZipEntries = QList<TestSigning::ZipEntry>;
// Lets the rows of hand-made archives carry their whole entry list as one data column.
Q_DECLARE_METATYPE(ZipEntries)

// Installation of an update package against a fake installed bundle.
class TestBundleInstall : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this before every test slot, so each test starts with a new home, a new key and
    // an untouched old bundle.
    void init();
    void signedPackageReplacesTheBundle();
    void refusedPackagesLeaveTheBundle_data();
    void refusedPackagesLeaveTheBundle();
    void installedModesIgnoreTheArchive_data();
    void installedModesIgnoreTheArchive();
    void archivesRefusedWithinTheirBounds_data();
    void archivesRefusedWithinTheirBounds();
    void onlyNewerSignedVersionsInstall_data();
    void onlyNewerSignedVersionsInstall();
    void runningBundleWithoutKeyInstallsNothing();
    void copyFailureHalfWayKeepsTheOldBundle();
    void failedSwapPutsTheOldBundleBack();
    void swapLeavesNoMomentWithoutTheBundle_data();
    void swapLeavesNoMomentWithoutTheBundle();
    void cancelledInstallationKeepsTheBundle();
    void renamedBundleGetsTheNewOneBeside();
    void signScriptMakesWhatTheCheckAccepts();
    void killedInstallationLeavesNothingForLong_data();
    void killedInstallationLeavesNothingForLong();
    void leftoversThatGoAndThatStay_data();
    void leftoversThatGoAndThatStay();
    void userFoldersNamedLikeLeftoversStay_data();
    void userFoldersNamedLikeLeftoversStay();
    void removalNeverFollowsASwappedLink_data();
    void removalNeverFollowsASwappedLink();
    void killAfterAnyStepLeavesOnlyMarkedLeftovers_data();
    void killAfterAnyStepLeavesOnlyMarkedLeftovers();
    void makingAWorkFolderRacesARemovalOfLeftovers_data();
    void makingAWorkFolderRacesARemovalOfLeftovers();
    void markerOfAnotherKindIsNeverOpened_data();
    void markerOfAnotherKindIsNeverOpened();
    void removalStaysOnItsFileSystem_data();
    void removalStaysOnItsFileSystem();

private:
    // Builds, signs (with the installed key unless otherKey), tampers and
    // packs the new bundle carrying the version (none when null) with the
    // modes the archive stores (those on disk without storedMode); returns
    // the package path.
    QString makePackage(const Tamper &tamper = {}, bool otherKey = false, bool sign = true,
                        const QByteArray &version = "3.1.0.0", const StoredMode &storedMode = {});
    // Runs InstallUpdate on the package against m_installed. The result's failure is empty on
    // success, and its version is filled only then.
    InstallResult install(const QString &package, const InstallFileOps &ops = {});
    // Shorthand for tests that only check the failure text: an empty string means the bundle was
    // replaced.
    QString failure(const QString &package, const InstallFileOps &ops = {}) { return install(package, ops).failure; }
    // Maps the path of every file (hidden ones included) relative to the folder to its bytes, so
    // two bundles compare byte for byte. Folders hold no entry of their own, so an empty folder
    // does not show.
    QMap<QString, QByteArray> snapshot(const QString &folder) const;
    // Everything in the Applications folder, hidden names included. After a clean run the only
    // entry is Tarnwick.app, with no hidden copy and no old bundle.
    QStringList leftoversBesideTarget() const;
    QStringList updateFolders() const
    {
        // Matches update work folders and a user's folders of that form alike. Tests that expect
        // an empty list therefore also check that no work folder survived.
        return QDir(m_home->tempFolder()).entryList({QStringLiteral("Tarnwick-*")}, QDir::Dirs);
    }
    // What a start-up does.
    void removeLeftoversAtStart();
    // The installed bundle of every test to begin with.
    void putOldBundle();

    // Replaced in each init, so the previous test's home is released when the next one is made.
    std::unique_ptr<TemporaryHome> m_home;
    // A new pair for each test. Its public half is the installed update key and is also packed
    // into each new bundle; its private half signs the packages.
    TestSigning::KeyPair m_key;
    // The folder that holds the bundle; leftoversBesideTarget lists it.
    QString m_apps;
    // The bundle being replaced. renamedBundleGetsTheNewOneBeside points it at another name.
    QString m_installed;
    // The key InstallUpdate checks signatures with. It lies inside the installed bundle, so
    // replacing the bundle replaces the key.
    QString m_keyPath;
    // The package is written here, and the same folder is InstallUpdate's work folder. Tests
    // expect it to be empty after success and after refusal.
    QString m_work;
};

void TestBundleInstall::init()
{
    m_home = std::make_unique<TemporaryHome>();
    m_key = TestSigning::GenerateKeyPair();
    m_apps = m_home->path() + QStringLiteral("/Applications");
    m_installed = m_apps + QStringLiteral("/Tarnwick.app");
    m_keyPath = m_installed + QStringLiteral("/Contents/Resources/UpdateKey.pem");
    // Needs m_installed and m_keyPath, which is why it runs after they are set.
    putOldBundle();
    m_work = m_home->tempFolder() + QStringLiteral("/work");
    // The work folder must exist before makePackage writes a package into it.
    QVERIFY(QDir().mkpath(m_work));
}

void TestBundleInstall::putOldBundle()
{
    // The old bundle has only two files and the key. Its snapshot therefore differs from the new
    // bundle's in both content and file count, which makes a half-done swap easy to tell apart.
    TestSigning::MakeBundle(m_installed, {{QStringLiteral("Contents/MacOS/tarnwick"), "old program"},
                                          {QStringLiteral("Contents/Resources/Eula.pdf"), "old licence"}});
    // Writing the public key here makes the old bundle accept only packages signed with
    // m_key.privatePem.
    WriteFile(m_keyPath, m_key.publicPem);
}

QString TestBundleInstall::makePackage(const Tamper &tamper, bool otherKey, bool sign, const QByteArray &version,
                                       const StoredMode &storedMode)
{
    const QString folder = m_home->path() + QStringLiteral("/build");
    // The build folder is emptied on each call, so nothing an earlier package or tamper added
    // carries over. killAfterAnyStepLeavesOnlyMarkedLeftovers reads the bundle kept here as the
    // expected new files.
    QDir(folder).removeRecursively();
    const QString bundle = folder + QStringLiteral("/Tarnwick.app");
    // The new bundle has four files, one of them the same public key, so the installed result can
    // check the next update.
    TestSigning::MakeBundle(bundle, {{QStringLiteral("Contents/MacOS/tarnwick"), "new program"},
                                     {QStringLiteral("Contents/Resources/Eula.pdf"), "new licence"},
                                     {QStringLiteral("Contents/Resources/help/Tarnwick.htm"), "<p>help</p>"},
                                     {QStringLiteral("Contents/Resources/UpdateKey.pem"), m_key.publicPem}});
    // A null version writes no Info.plist (the "no Info.plist" row). An empty but non-null
    // QByteArray still writes one.
    if (!version.isNull())
        WriteFile(bundle + QLatin1Char('/') + QLatin1String(kBundleInfoPath), TestSigning::InfoPlist(version));
    // Sets the execute bits on disk so that the modes packed from disk, when no storedMode is
    // given, mark the program executable.
    QFile::setPermissions(bundle + QStringLiteral("/Contents/MacOS/tarnwick"),
                          QFile::permissions(bundle + QStringLiteral("/Contents/MacOS/tarnwick")) | QFile::ExeOwner
                              | QFile::ExeGroup | QFile::ExeOther);
    // Signing comes before the tamper, so the tamper changes the bundle after its manifest was
    // made. otherKey signs with a freshly made pair that the installed key does not match.
    if (sign)
        TestSigning::SignBundle(bundle, otherKey ? TestSigning::GenerateKeyPair().privatePem : m_key.privatePem);
    if (tamper)
        tamper(bundle);
    // Entries come from the build folder, which holds only the bundle after the removal at the
    // start.
    QList<TestSigning::ZipEntry> entries = TestSigning::BundleEntries(folder);
    // Mode overrides are applied after signing, so a changed mode never changes what the signature
    // covers.
    if (storedMode) {
        for (TestSigning::ZipEntry &entry : entries)
            entry.mode = storedMode(entry.name);
    }
    // The package is always at this one path. A successful install deletes it, as
    // signedPackageReplacesTheBundle checks.
    const QString package = m_work + QStringLiteral("/Tarnwick.zip");
    WriteFile(package, TestSigning::MakeZip(entries));
    return package;
}

InstallResult TestBundleInstall::install(const QString &package, const InstallFileOps &ops)
{
    // The installed version compared against is kProductVersion, not anything read from the old
    // bundle; the "older" row's message names it as 3.0.0.0. No InstallControl is passed, so this
    // path cannot be cancelled.
    return InstallUpdate({package, m_work, m_installed, m_keyPath, QString::fromLatin1(kProductVersion)}, ops);
}

QMap<QString, QByteArray> TestBundleInstall::snapshot(const QString &folder) const
{
    QMap<QString, QByteArray> files;
    // Only files are listed, with hidden and system entries included, through every subfolder.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), ReadFile(path));
    }
    return files;
}

QStringList TestBundleInstall::leftoversBesideTarget() const
{
    // Hidden entries are included so that dot-named copies such as .Tarnwick.app-new-… and
    // .Tarnwick.app-old-… show up.
    return QDir(m_apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

void TestBundleInstall::removeLeftoversAtStart()
{
    // RemoveAll finds the copies beside the bundle through these paths. They are cleared
    // afterwards so the global setting does not reach later steps or tests.
    UpdatePaths::setInstalledBundle(m_installed, m_keyPath);
    UpdateLeftovers::RemoveAll();
    UpdatePaths::setInstalledBundle({}, {});
}

// A work folder as an update makes it, with part of a program in it, let go
// as a killed update lets it go.
static void MakeAbandonedWorkFolder(const QString &path)
{
    // The parent is made with mkpath, but the folder itself with ::mkdir at 0700. That gives it
    // the private mode of a work folder; the "opened to others" row shows that 0755 stops it from
    // counting. The comparison with 0 requires the path to be new.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QCOMPARE(::mkdir(QFile::encodeName(path).constData(), 0700), 0);
    // The holder lives only in this function, so once it returns the folder is marked but held by
    // nobody.
    FolderInUse folder;
    QVERIFY(folder.hold(path));
    QVERIFY(folder.mark());
    // The program part is written after marking, so the marker is the folder's only entry besides
    // Contents, which is what MarkerOf relies on.
    WriteFile(path + QStringLiteral("/Contents/MacOS/tarnwick"), "part of a program");
}

// The marker in a work folder: its one entry besides Contents.
static QString MarkerOf(const QString &folder)
{
    // Hidden and system entries are included because the marker may be either.
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.removeAll(QStringLiteral("Contents"));
    // Returns an empty string unless exactly one entry is left, so callers check the result is not
    // empty before using it.
    return entries.size() == 1 ? folder + QLatin1Char('/') + entries.first() : QString();
}

void TestBundleInstall::signedPackageReplacesTheBundle()
{
    const QString package = makePackage();
    const InstallResult result = install(package);
    QCOMPARE(result.failure, QString());
    QCOMPARE(result.version, QStringLiteral("3.1.0.0"));

    const QMap<QString, QByteArray> files = snapshot(m_installed);
    QCOMPARE(files.value(QStringLiteral("Contents/MacOS/tarnwick")), QByteArray("new program"));
    QCOMPARE(files.value(QStringLiteral("Contents/Resources/help/Tarnwick.htm")), QByteArray("<p>help</p>"));
    // The signed manifest stays in the installed bundle.
    QVERIFY(files.contains(QLatin1String(BundleSignature::kManifestPath)));
    QVERIFY(QFileInfo(m_installed + QStringLiteral("/Contents/MacOS/tarnwick")).isExecutable());
    // Neither the new copy nor the old bundle moved aside remains beside the bundle.
    QCOMPARE(leftoversBesideTarget(), QStringList{QStringLiteral("Tarnwick.app")});
    // The package is deleted once installed.
    QVERIFY(!QFile::exists(package));
    QCOMPARE(QDir(m_work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestBundleInstall::refusedPackagesLeaveTheBundle_data()
{
    QTest::addColumn<Tamper>("tamper");
    QTest::addColumn<bool>("otherKey");
    QTest::addColumn<bool>("sign");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("rawPackage");

    // An empty function, which makePackage skips.
    const Tamper none;
    // rawPackage is empty in the signed rows, so the built package is used as is.
    QTest::newRow("unsigned") << none << false << false << "not signed" << QByteArray();
    QTest::newRow("wrong key") << none << true << true << "signature is not valid" << QByteArray();
    QTest::newRow("tampered file") << Tamper([](const QString &b) {
        WriteFile(b + QStringLiteral("/Contents/MacOS/tarnwick"), "evil program");
    }) << false << true << "damaged: Contents/MacOS/tarnwick" << QByteArray();
    QTest::newRow("extra file") << Tamper([](const QString &b) {
        WriteFile(b + QStringLiteral("/Contents/MacOS/helper"), "extra");
    }) << false << true << "not in its manifest: Contents/MacOS/helper" << QByteArray();
    QTest::newRow("missing file") << Tamper([](const QString &b) {
        QFile::remove(b + QStringLiteral("/Contents/Resources/Eula.pdf"));
    }) << false << true << "missing: Contents/Resources/Eula.pdf" << QByteArray();
    QTest::newRow("symbolic link") << Tamper([](const QString &b) {
        // The link is added after signing, so its name is not in the manifest either. The expected
        // reason shows it is reported as a link rather than as an unlisted entry.
        QFile::link(QStringLiteral("/etc/passwd"), b + QStringLiteral("/Contents/Resources/link"));
    }) << false << true << "link or a special file: Contents/Resources/link" << QByteArray();
    // The manifest names folders only as parents of its files: any other
    // folder is not signed, however empty.
    QTest::newRow("added empty folder") << Tamper([](const QString &b) {
        QDir().mkpath(b + QStringLiteral("/Contents/MacOS/plugins"));
    }) << false << true << "folder that is not in its manifest: Contents/MacOS/plugins" << QByteArray();
    // Only the topmost unlisted folder is named: the reason ends at injected, not at
    // injected/deep.
    QTest::newRow("added nested folders") << Tamper([](const QString &b) {
        QDir().mkpath(b + QStringLiteral("/Contents/Resources/injected/deep"));
    }) << false << true << "folder that is not in its manifest: Contents/Resources/injected" << QByteArray();
    QTest::newRow("tampered manifest") << Tamper([](const QString &b) {
        QFile manifest(b + QLatin1Char('/') + QLatin1String(BundleSignature::kManifestPath));
        QVERIFY(manifest.open(QIODevice::Append));
        // Appending any line changes the signed manifest, so the check fails on the signature,
        // before any listed name is looked at.
        manifest.write(QByteArray(64, 'a') + "  Contents/MacOS/helper\n");
    }) << false << true << "signature is not valid" << QByteArray();

    // Archives made by hand: a name that climbs out, one outside the bundle,
    // and bytes that are no archive at all.
    const QByteArray climbing = TestSigning::MakeZip(
        {{"Tarnwick.app/", {}, 040755}, {"Tarnwick.app/../evil", "x", 0100644}});
    // For these rows the built package's bytes are replaced by the hand-made archive, so the sign
    // and tamper columns do not matter.
    QTest::newRow("../ entry") << none << false << true << "outside Tarnwick.app" << climbing;
    const QByteArray outside = TestSigning::MakeZip(
        {{"Tarnwick.app/", {}, 040755}, {"Other.app/x", "x", 0100644}});
    QTest::newRow("entry outside the bundle") << none << false << true << "outside Tarnwick.app" << outside;
    // Begins with the zip local-header signature but holds nothing valid after it, so it is
    // refused as damaged rather than as unknown.
    QTest::newRow("damaged archive") << none << false << true << "damaged" << QByteArray("PK\3\4 not a zip");
    // The only entry is a file named Tarnwick.app, not a folder, so the archive has no bundle.
    QTest::newRow("no bundle") << none << false << true << "no Tarnwick.app"
                               << TestSigning::MakeZip({{"Tarnwick.app", "a file", 0100644}});
}

void TestBundleInstall::refusedPackagesLeaveTheBundle()
{
    QFETCH(Tamper, tamper);
    QFETCH(bool, otherKey);
    QFETCH(bool, sign);
    QFETCH(QString, reason);
    QFETCH(QByteArray, rawPackage);

    const QMap<QString, QByteArray> before = snapshot(m_installed);
    QString package = makePackage(tamper, otherKey, sign);
    // Overwrites the built package at the same path, so install reads the hand-made bytes.
    if (!rawPackage.isEmpty())
        WriteFile(package, rawPackage);

    const InstallResult result = install(package);
    // Checks a part of the failure text, which may say more; the full text is printed when it
    // fails.
    QVERIFY2(result.failure.contains(reason), qPrintable(result.failure));
    QCOMPARE(result.version, QString());
    QCOMPARE(snapshot(m_installed), before);
    QCOMPARE(leftoversBesideTarget(), QStringList{QStringLiteral("Tarnwick.app")});
    // A climbing entry must not have been written above the unpacking folder.
    QVERIFY(!QFile::exists(m_home->tempFolder() + QStringLiteral("/evil")));
    // The package itself was in the work folder too, so even a refused package is deleted.
    QCOMPARE(QDir(m_work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestBundleInstall::installedModesIgnoreTheArchive_data()
{
    QTest::addColumn<StoredMode>("storedMode");
    // Keeps the type bits by the trailing slash (040000 folder, 0100000 file) and ORs in the
    // permissions. For example, "Tarnwick.app/Contents/" with 0777 gives 040777.
    const auto keepType = [](const QByteArray &name, quint32 permissions) {
        return (name.endsWith('/') ? 040000u : 0100000u) | permissions;
    };
    QTest::newRow("everything 0777") << StoredMode([keepType](const QByteArray &name) {
        return keepType(name, 0777);
    });
    QTest::newRow("program 0644") << StoredMode([keepType](const QByteArray &name) {
        // Folders stay 0755 while files, the program included, lose their execute bits.
        return keepType(name, name.endsWith('/') ? 0755 : 0644);
    });
    QTest::newRow("set-user-id and sticky") << StoredMode([keepType](const QByteArray &name) {
        // 07777 also sets the set-user-id, set-group-id and sticky bits on every entry.
        return keepType(name, 07777);
    });
    QTest::newRow("nothing readable") << StoredMode([keepType](const QByteArray &name) {
        // Files 0 and folders 0700, so nothing would be readable by others.
        return keepType(name, name.endsWith('/') ? 0700 : 0);
    });
}

// The modes come from the installer, never from the archive: the signature
// does not cover them.
void TestBundleInstall::installedModesIgnoreTheArchive()
{
    QFETCH(StoredMode, storedMode);
    const QString package = makePackage({}, false, true, "3.1.0.0", storedMode);
    // Every stored mode still installs, which shows the modes play no part in the check.
    QCOMPARE(failure(package), QString());

    // The bundle folder itself is checked too, since the iterator lists only what is inside it.
    QStringList paths{m_installed};
    QDirIterator it(m_installed, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    // The count fails if the installer adds or drops any entry.
    QCOMPARE(paths.size(), 13); // the bundle, 5 folders, 7 files
    for (const QString &path : paths) {
        struct stat info;
        QVERIFY(::lstat(QFile::encodeName(path).constData(), &info) == 0);
        const QString relative = QDir(m_installed).relativeFilePath(path);
        // Folders and everything under Contents/MacOS get 0755; every other file gets 0644.
        // Masking with 07777 keeps the special bits, so a set-user-id bit carried over from the
        // archive fails the comparison.
        const mode_t expected = S_ISDIR(info.st_mode) || relative.startsWith(QLatin1String("Contents/MacOS/"))
            ? 0755 : 0644;
        QVERIFY2((info.st_mode & 07777) == expected,
                 qPrintable(QStringLiteral("%1: %2").arg(relative).arg(info.st_mode & 07777, 0, 8)));
    }
    QVERIFY(QFileInfo(m_installed + QStringLiteral("/Contents/MacOS/tarnwick")).isExecutable());
}

void TestBundleInstall::archivesRefusedWithinTheirBounds_data()
{
    QTest::addColumn<ZipEntries>("entries");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<qint64>("mostWritten"); // bytes the folder may hold after the refusal

    using E = TestSigning::ZipEntry;
    const E folder{"Tarnwick.app/", {}, 040755};
    // 4 MiB of zeros, which deflates to very little: an entry whose compressed data is far larger
    // once unpacked than it states.
    const QByteArray zeros(4 * 1024 * 1024, '\0');
    // Sizes from the central directory alone refuse these before anything
    // is written: what a zip bomb of honest sizes looks like.
    QTest::newRow("2 GiB in one entry") << ZipEntries{folder, {"Tarnwick.app/big", "x", 0100644, 8, 2147483648LL}}
                                        << "unpacks to more than 1024 MB" << qint64(0);
    // Each entry is 400 MiB, under the limit alone, but together they make 1200 MiB. The refusal
    // shows the stated sizes are summed.
    QTest::newRow("three entries over 1 GiB")
        << ZipEntries{folder, {"Tarnwick.app/a", "x", 0100644, 8, 400LL << 20},
                      {"Tarnwick.app/b", "x", 0100644, 8, 400LL << 20}, {"Tarnwick.app/c", "x", 0100644, 8, 400LL << 20}}
        << "unpacks to more than 1024 MB" << qint64(0);
    // Sizes that lie: unpacking stops at the stated size.
    QTest::newRow("inflates past its size") << ZipEntries{folder, {"Tarnwick.app/bomb", zeros, 0100644, 8, 100}}
                                            << "bomb does not unpack to its stated size" << qint64(100);
    // Method 0 (stored) with more data than its stated size is refused as damaged, again after at
    // most 100 bytes.
    QTest::newRow("stored past its size") << ZipEntries{folder, {"Tarnwick.app/long", zeros, 0100644, 0, 100}}
                                          << "damaged" << qint64(100);
    // Three bytes whose stated size is 1000. The bound of 1000 allows anything up to the stated
    // size to have been written before the refusal.
    QTest::newRow("shorter than its size") << ZipEntries{folder, {"Tarnwick.app/short", "abc", 0100644, 8, 1000}}
                                           << "short does not unpack to its stated size" << qint64(1000);
    // 010644 carries the FIFO type bits, so the entry would make a pipe.
    QTest::newRow("fifo") << ZipEntries{folder, {"Tarnwick.app/pipe", {}, 010644}}
                          << "link or a special file: pipe" << qint64(0);
    QTest::newRow("encrypted") << ZipEntries{folder, {"Tarnwick.app/secret", "abc", 0100644, 0, -1, 1}}
                               << "encrypted" << qint64(0);
    // Method 12 is neither stored (0) nor deflate (8), the two the rows above use.
    QTest::newRow("unknown method") << ZipEntries{folder, {"Tarnwick.app/odd", "abc", 0100644, 12}} << "damaged"
                                    << qint64(0);
    // The same name as a file and then as a folder.
    QTest::newRow("a file twice") << ZipEntries{folder, {"Tarnwick.app/a", "1"}, {"Tarnwick.app/a/", {}, 040755}}
                                  << "twice" << qint64(0);
    // A newline inside a name is refused the same way as a name that climbs out.
    QTest::newRow("control character") << ZipEntries{folder, {"Tarnwick.app/a\nb", "1"}} << "outside Tarnwick.app"
                                       << qint64(0);
}

void TestBundleInstall::archivesRefusedWithinTheirBounds()
{
    QFETCH(ZipEntries, entries);
    QFETCH(QString, reason);
    QFETCH(qint64, mostWritten);
    // The hand-made archive is written straight to the package path, without makePackage.
    const QString package = m_work + QStringLiteral("/Tarnwick.zip");
    WriteFile(package, TestSigning::MakeZip(entries));
    const QString folder = m_work + QStringLiteral("/unpacked");
    // The unpacking folder lies inside the work folder and is removed further down, before the
    // work folder is checked for emptiness.
    QVERIFY(QDir().mkdir(folder));

    // Unpacks directly so that the bytes written before the refusal can be measured.
    const QString failure = PackageArchive::Unpack(package, folder);
    QVERIFY2(failure.contains(reason), qPrintable(failure));
    qint64 written = 0;
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(it.next());
        written += QFileInfo(files.last()).size();
    }
    QVERIFY2(written <= mostWritten, qPrintable(QString::number(written)));
    // A limit of 0 allows not even an empty file.
    if (mostWritten == 0)
        QCOMPARE(files, QStringList());

    // The installer refuses it the same way and leaves nothing behind.
    const QMap<QString, QByteArray> before = snapshot(m_installed);
    // Removes the partly unpacked tree so that the work folder holds only the package when install
    // runs.
    QVERIFY(QDir(folder).removeRecursively());
    // this-> is needed because the local QString named failure hides the member function.
    QVERIFY(this->failure(package).contains(reason));
    QCOMPARE(snapshot(m_installed), before);
    QCOMPARE(QDir(m_work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestBundleInstall::onlyNewerSignedVersionsInstall_data()
{
    QTest::addColumn<QByteArray>("version"); // null: no Info.plist
    QTest::addColumn<QString>("reason");     // empty: installed
    QTest::newRow("older") << QByteArray("2.9.0.0") << "version 2.9.0.0 is not newer than the installed 3.0.0.0";
    QTest::newRow("same") << QByteArray("3.0.0.0") << "not newer";
    QTest::newRow("same, shorter") << QByteArray("3") << "not newer";
    QTest::newRow("next build") << QByteArray("3.0.0.1") << "";
    QTest::newRow("two-digit part") << QByteArray("3.10") << "";
    QTest::newRow("major") << QByteArray("10.0.0.0") << "";
    // Trailing words make the text no version at all, rather than version 4.
    QTest::newRow("not a version") << QByteArray("4.0.0.0 beta") << "carries no version";
    QTest::newRow("no Info.plist") << QByteArray() << "carries no version";
}

void TestBundleInstall::onlyNewerSignedVersionsInstall()
{
    QFETCH(QByteArray, version);
    QFETCH(QString, reason);
    const QMap<QString, QByteArray> before = snapshot(m_installed);
    // Signed with the right key, so only the version decides.
    const InstallResult result = install(makePackage({}, false, true, version));
    if (reason.isEmpty()) {
        QCOMPARE(result.failure, QString());
        // On success the result carries the package's version as written in its Info.plist.
        QCOMPARE(result.version, QString::fromLatin1(version));
        QCOMPARE(ReadFile(m_installed + QStringLiteral("/Contents/MacOS/tarnwick")), QByteArray("new program"));
        return;
    }
    QVERIFY2(result.failure.contains(reason), qPrintable(result.failure));
    QCOMPARE(result.version, QString());
    QCOMPARE(snapshot(m_installed), before);
}

void TestBundleInstall::runningBundleWithoutKeyInstallsNothing()
{
    const QString package = makePackage();
    // The key is removed after the package was built, so the package itself still carries it. Only
    // the installed key is missing.
    QFile::remove(m_keyPath);
    const QMap<QString, QByteArray> before = snapshot(m_installed);
    QVERIFY(failure(package).contains(QStringLiteral("no update key")));
    QCOMPARE(snapshot(m_installed), before);
}

void TestBundleInstall::copyFailureHalfWayKeepsTheOldBundle()
{
    const QString package = makePackage();
    const QMap<QString, QByteArray> before = snapshot(m_installed);
    int copies = 0;
    InstallFileOps ops;
    ops.copyFile = [&copies](const QString &from, const QString &to) {
        // The first two calls really copy. On the third, ++copies < 3 is false, so the && skips
        // the copy and the call fails.
        return ++copies < 3 && QFile::copy(from, to);
    };
    QVERIFY(failure(package, ops).contains(QStringLiteral("cannot be copied")));
    // Exactly three calls: the installer stops at the first failed copy.
    QCOMPARE(copies, 3);
    QCOMPARE(snapshot(m_installed), before);
    // The half-made copy beside the bundle is removed too.
    QCOMPARE(leftoversBesideTarget(), QStringList{QStringLiteral("Tarnwick.app")});
}

void TestBundleInstall::failedSwapPutsTheOldBundleBack()
{
    const QString package = makePackage();
    const QMap<QString, QByteArray> before = snapshot(m_installed);
    InstallFileOps ops;
    // A file system without the exchange of two names: the old bundle is
    // moved aside and back, moving the new one in fails.
    ops.exchange = [](const QString &, const QString &) { return false; };
    // Fails only for the copy, whose name contains "-new-". The old bundle can still be moved out
    // and back, so the failure comes while moving the new one in.
    ops.rename = [](const QString &from, const QString &to) {
        return !from.contains(QStringLiteral("-new-")) && QFile::rename(from, to);
    };
    QVERIFY(failure(package, ops).contains(QStringLiteral("cannot be moved into place")));
    // The old bundle is back in place, unchanged.
    QCOMPARE(snapshot(m_installed), before);
    QCOMPARE(leftoversBesideTarget(), QStringList{QStringLiteral("Tarnwick.app")});
}

void TestBundleInstall::swapLeavesNoMomentWithoutTheBundle_data()
{
    QTest::addColumn<bool>("exchangeWorks");
    QTest::addColumn<int>("momentsWithout");
    QTest::newRow("exchange of names") << true << 0;
    // The fallback's one gap, between moving the old bundle out and the new
    // one in.
    QTest::newRow("no exchange on this file system") << false << 1;
}

void TestBundleInstall::swapLeavesNoMomentWithoutTheBundle()
{
    QFETCH(bool, exchangeWorks);
    QFETCH(int, momentsWithout);
    const QString package = makePackage();
    const QString program = m_installed + QStringLiteral("/Contents/MacOS/tarnwick");
    int without = 0;
    int renames = 0;
    // Called after each file operation. It counts the calls after which the program is missing and
    // passes the operation's result through.
    const auto watch = [&without, &program](bool done) {
        if (!QFile::exists(program))
            ++without;
        return done;
    };
    InstallFileOps ops;
    ops.rename = [&](const QString &from, const QString &to) {
        ++renames;
        return watch(QFile::rename(from, to));
    };
    if (!exchangeWorks)
        ops.exchange = [](const QString &, const QString &) { return false; };
    else
        ops.exchange = [&](const QString &first, const QString &second) {
            // Uses the real exchange, observed after it returns.
            return watch(RealInstallFileOps().exchange(first, second));
        };

    QCOMPARE(failure(package, ops), QString());
    QCOMPARE(without, momentsWithout);
    // With the exchange, no rename happens. Without it, there are two renames: the old bundle out
    // (the program is missing afterwards, which counts one moment) and the new one in (it is
    // back).
    QCOMPARE(renames, exchangeWorks ? 0 : 2);
    QCOMPARE(ReadFile(program), QByteArray("new program"));
    // No old bundle or copy remains after either route.
    QCOMPARE(leftoversBesideTarget(), QStringList{QStringLiteral("Tarnwick.app")});
}

void TestBundleInstall::cancelledInstallationKeepsTheBundle()
{
    const QString package = makePackage();
    const QMap<QString, QByteArray> before = snapshot(m_installed);
    InstallControl control;
    InstallFileOps ops;
    // Stopped while the new bundle is copied beside the old one.
    ops.copyFile = [&control](const QString &from, const QString &to) {
        control.cancel();
        return QFile::copy(from, to);
    };
    // The sixth field hands the control to the installer. The failure text must be exactly
    // "cancelled".
    QCOMPARE(InstallUpdate({package, m_work, m_installed, m_keyPath, QString::fromLatin1(kProductVersion), &control},
                           ops)
                 .failure,
             QStringLiteral("cancelled"));
    QCOMPARE(snapshot(m_installed), before);
    QCOMPARE(leftoversBesideTarget(), QStringList{QStringLiteral("Tarnwick.app")});
    // Once the replacement has begun it can no longer be stopped.
    InstallControl committed;
    // After commit, cancel returns false.
    QVERIFY(committed.commit());
    QVERIFY(!committed.cancel());
}

void TestBundleInstall::renamedBundleGetsTheNewOneBeside()
{
    const QString renamed = m_apps + QStringLiteral("/My Tarnwick.app");
    // The user has renamed the installed bundle, and all paths now point at the new name.
    QVERIFY(QFile::rename(m_installed, renamed));
    m_installed = renamed;
    m_keyPath = renamed + QStringLiteral("/Contents/Resources/UpdateKey.pem");
    const QMap<QString, QByteArray> before = snapshot(renamed);

    QCOMPARE(failure(makePackage()), QString());
    // The renamed bundle is left as it was.
    QCOMPARE(snapshot(renamed), before);
    // The new bundle goes beside it under Tarnwick.app.
    QCOMPARE(ReadFile(m_apps + QStringLiteral("/Tarnwick.app/Contents/MacOS/tarnwick")), QByteArray("new program"));
}

void TestBundleInstall::signScriptMakesWhatTheCheckAccepts()
{
    // The script is found through the TARNWICK_SOURCE_DIR environment variable.
    const QString script = qEnvironmentVariable("TARNWICK_SOURCE_DIR") + QStringLiteral("/scripts/sign-bundle");
    const QString bundle = m_home->path() + QStringLiteral("/script/Tarnwick.app");
    TestSigning::MakeBundle(bundle, {{QStringLiteral("Contents/MacOS/tarnwick"), "program"},
                                     {QLatin1String(kBundleInfoPath), TestSigning::InfoPlist("3.1.0.0")},
                                     {QStringLiteral("Contents/Resources/a b.txt"), "blank in the name"}});
    const QString privateKey = m_home->path() + QStringLiteral("/private.pem");
    WriteFile(privateKey, m_key.privatePem);

    QProcess sign;
    sign.start(script, {bundle, privateKey});
    QVERIFY(sign.waitForFinished());
    QVERIFY2(sign.exitCode() == 0, sign.readAllStandardError().constData());
    // Verify returns an empty string when the bundle passes against the installed key.
    QCOMPARE(BundleSignature::Verify(bundle, m_keyPath), QString());
    // The signed bundle carries the key that checks its own next update.
    QCOMPARE(ReadFile(bundle + QStringLiteral("/Contents/Resources/UpdateKey.pem")), m_key.publicPem);

    // Changing a signed file after signing makes Verify report a failure.
    WriteFile(bundle + QStringLiteral("/Contents/Resources/a b.txt"), "changed");
    QVERIFY(!BundleSignature::Verify(bundle, m_keyPath).isEmpty());

    // An empty folder cannot be named by the manifest: the script refuses it
    // rather than sign what the installer refuses.
    QVERIFY(QDir().mkpath(bundle + QStringLiteral("/Contents/PlugIns")));
    // The same QProcess is started again for the second run.
    sign.start(script, {bundle, privateKey});
    QVERIFY(sign.waitForFinished());
    // Exit code 1 together with the message on standard error is how the script refuses.
    QCOMPARE(sign.exitCode(), 1);
    QVERIFY(sign.readAllStandardError().contains("empty folder"));
}

void TestBundleInstall::killedInstallationLeavesNothingForLong_data()
{
    QTest::addColumn<bool>("atStart"); // else at the next installation
    QTest::newRow("next installation") << false;
    QTest::newRow("next start") << true;
}

// An installation killed while it copies the new bundle beside the old one
// leaves that copy and its unpacked tree; while it runs, nobody takes them,
// and once it is dead the next installation or start removes them.
void TestBundleInstall::killedInstallationLeavesNothingForLong()
{
    QFETCH(bool, atStart);
    const QString package = makePackage();
    const QMap<QString, QByteArray> before = snapshot(m_installed);
    QProcess installation;
    installation.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The helper runs InstallUpdate in its own process. "hang" makes it stop once it is copying,
    // so it can be killed there.
    installation.start(QCoreApplication::applicationDirPath() + QStringLiteral("/install_and_stop"),
                       {package, m_installed, m_keyPath, QStringLiteral("hang")});
    QVERIFY(installation.waitForStarted());
    QByteArray said;
    // Output is gathered into said until "copying" appears, since it may arrive in pieces.
    QTRY_VERIFY_WITH_TIMEOUT((said += installation.readAllStandardOutput()).contains("copying"), kEventWaitMs);
    // The bundle and the copy beside it.
    QCOMPARE(leftoversBesideTarget().size(), 2);
    QCOMPARE(updateFolders().size(), 1);

    // Running: a start-up's removal leaves its folders alone.
    UpdatePaths::setInstalledBundle(m_installed, m_keyPath);
    UpdateLeftovers::RemoveAll();
    // The running installation holds its folders, so nothing is removed.
    QCOMPARE(leftoversBesideTarget().size(), 2);
    QCOMPARE(updateFolders().size(), 1);

    installation.kill();
    QVERIFY(installation.waitForFinished());
    QCOMPARE(snapshot(m_installed), before);
    QCOMPARE(leftoversBesideTarget().size(), 2);
    // Entries are sorted by name, so the dot-named copy comes before Tarnwick.app.
    QVERIFY(leftoversBesideTarget().constFirst().startsWith(QStringLiteral(".Tarnwick.app-new-")));
    // The killed process also left the package unpacked in its update folder.
    QVERIFY(QFileInfo::exists(m_home->tempFolder() + QLatin1Char('/') + updateFolders().value(0)
                              + QStringLiteral("/unpacked/Tarnwick.app/Contents/MacOS/tarnwick")));

    if (atStart)
        UpdateLeftovers::RemoveAll();
    else
        QCOMPARE(failure(makePackage()), QString());
    UpdatePaths::setInstalledBundle({}, {});
    QCOMPARE(leftoversBesideTarget(), QStringList{QStringLiteral("Tarnwick.app")});
    QCOMPARE(updateFolders(), QStringList());
}

void TestBundleInstall::leftoversThatGoAndThatStay_data()
{
    QTest::addColumn<QString>("path"); // under the home folder
    QTest::addColumn<QString>("made"); // how the folder came to be
    QTest::addColumn<bool>("held");    // by a running check or installation
    QTest::addColumn<bool>("withBundle");
    QTest::addColumn<bool>("goes");

    const QString copy = QStringLiteral("Applications/.Tarnwick.app-new-0123456789ab");
    const QString folder = QStringLiteral("tmp/Tarnwick-Ab3dE9");
    const QString abandoned = QStringLiteral("abandoned");
    // Columns: the path, how it was made, whether it is held, whether Tarnwick.app exists, and
    // whether it is removed.
    QTest::newRow("copy beside the bundle") << copy << abandoned << false << true << true;
    QTest::newRow("old bundle moved aside") << QStringLiteral("Applications/.Tarnwick.app-old-00ff00ff00ff")
                                            << abandoned << false << true << true;
    QTest::newRow("update folder") << folder << abandoned << false << true << true;
    // Held by a running FolderInUse, as a live installation holds its copy.
    QTest::newRow("copy of a running installation") << copy << abandoned << true << true << false;
    QTest::newRow("folder of a running check") << folder << abandoned << true << true << false;
    // Without a Tarnwick.app, a copy may be the only program left.
    QTest::newRow("copy, no bundle") << copy << abandoned << false << false << false;
    QTest::newRow("update folder, no bundle") << folder << abandoned << false << false << true;
    // The suffix does not have the form of an update's copy, so it stays.
    QTest::newRow("other hidden folder") << QStringLiteral("Applications/.Tarnwick.app-mine") << abandoned << false
                                         << true << false;
    // Named like an update folder, but it stays.
    QTest::newRow("other temporary folder") << QStringLiteral("tmp/Tarnwick-notes") << abandoned << false << true
                                            << false;
    // Marked once, but no longer what an update leaves.
    QTest::newRow("opened to others") << folder << QStringLiteral("opened to others") << false << true << false;
    QTest::newRow("marker changed") << folder << QStringLiteral("marker changed") << false << true << false;
    QTest::newRow("copied with its marker") << folder << QStringLiteral("copied") << false << true << false;
    QTest::newRow("copy beside the bundle, copied") << copy << QStringLiteral("copied") << false << true << false;
}

void TestBundleInstall::leftoversThatGoAndThatStay()
{
    QFETCH(QString, path);
    QFETCH(QString, made);
    QFETCH(bool, held);
    QFETCH(bool, withBundle);
    QFETCH(bool, goes);
    const QString leftover = m_home->path() + QLatin1Char('/') + path;
    // The marker's bytes are copied into a new 0700 folder that was never marked itself, so it
    // does not count as a leftover.
    if (made == QLatin1String("copied")) {
        // What cp -a makes of an abandoned folder kept elsewhere.
        const QString original = m_home->path() + QStringLiteral("/kept");
        MakeAbandonedWorkFolder(original);
        QVERIFY(QDir().mkpath(QFileInfo(leftover).absolutePath()));
        QCOMPARE(::mkdir(QFile::encodeName(leftover).constData(), 0700), 0);
        const QString marker = MarkerOf(original);
        QVERIFY(!marker.isEmpty());
        WriteFile(leftover + QLatin1Char('/') + QFileInfo(marker).fileName(), ReadFile(marker));
        WriteFile(leftover + QStringLiteral("/Contents/MacOS/tarnwick"), "part of a program");
    } else {
        MakeAbandonedWorkFolder(leftover);
    }
    if (made == QLatin1String("opened to others"))
        QCOMPARE(::chmod(QFile::encodeName(leftover).constData(), 0755), 0);
    if (made == QLatin1String("marker changed")) {
        QFile marker(MarkerOf(leftover));
        QVERIFY(marker.open(QIODevice::ReadWrite));
        const QByteArray text = marker.readAll();
        QVERIFY(marker.seek(0));
        // "Tarnwicc" has the same length, so writing text.size() bytes from the start rewrites the
        // whole marker.
        QVERIFY(marker.write(QByteArray(text).replace("Tarnwick", "Tarnwicc")) == text.size());
    }
    // Declared outside the if so that its hold lasts through the removal below.
    FolderInUse running;
    if (held)
        QVERIFY(running.hold(leftover));
    if (!withBundle)
        QVERIFY(QDir(m_installed).removeRecursively());
    // A link named like a copy is never followed.
    const QString outside = m_home->path() + QStringLiteral("/outside");
    WriteFile(outside + QStringLiteral("/keep"), "keep");
    // A link with a copy's name that points outside. It must stay a link, and its target must keep
    // its file.
    QVERIFY(QFile::link(outside, m_apps + QStringLiteral("/.Tarnwick.app-new-aaaaaaaaaaaa")));

    // Called with explicit paths rather than through UpdatePaths.
    UpdateLeftovers::Remove(m_home->tempFolder(), m_installed);
    QCOMPARE(QFileInfo::exists(leftover), !goes);
    if (!goes)
        QCOMPARE(ReadFile(leftover + QStringLiteral("/Contents/MacOS/tarnwick")), QByteArray("part of a program"));
    QCOMPARE(QFileInfo(m_apps + QStringLiteral("/.Tarnwick.app-new-aaaaaaaaaaaa")).isSymLink(), true);
    QCOMPARE(ReadFile(outside + QStringLiteral("/keep")), QByteArray("keep"));
}

void TestBundleInstall::userFoldersNamedLikeLeftoversStay_data()
{
    QTest::addColumn<QString>("file"); // under the home folder
    QTest::addColumn<int>("mode");     // of its folder
    QTest::newRow("Tarnwick-Export") << QStringLiteral("tmp/Tarnwick-Export/notes.txt") << 0755;
    QTest::newRow("Tarnwick-Backup") << QStringLiteral("tmp/Tarnwick-Backup/Mail.pst") << 0755;
    QTest::newRow("Tarnwick-output") << QStringLiteral("tmp/Tarnwick-output/Inbox.mbox") << 0755;
    QTest::newRow("private Tarnwick-Mail01") << QStringLiteral("tmp/Tarnwick-Mail01/Inbox.mbox") << 0700;
    QTest::newRow(".Tarnwick.app-new-") << QStringLiteral("Applications/.Tarnwick.app-new-0123456789ab/notes.txt")
                                        << 0755;
    QTest::newRow("private .Tarnwick.app-old-")
        << QStringLiteral("Applications/.Tarnwick.app-old-00ff00ff00ff/notes.txt") << 0700;
}

// A folder of the user's whose name reads like an update's survives a start
// and an installation with everything in it.
void TestBundleInstall::userFoldersNamedLikeLeftoversStay()
{
    QFETCH(QString, file);
    QFETCH(int, mode);
    const QString path = m_home->path() + QLatin1Char('/') + file;
    WriteFile(path, "the user's own");
    // Sets the mode of the folder that holds the file, since rows differ between open and private
    // folders.
    QCOMPARE(::chmod(QFile::encodeName(QFileInfo(path).path()).constData(), mode_t(mode)), 0);

    // First a start's removal, then a full installation; the file must survive both.
    removeLeftoversAtStart();
    QCOMPARE(ReadFile(path), QByteArray("the user's own"));
    QCOMPARE(failure(makePackage()), QString());
    QCOMPARE(ReadFile(path), QByteArray("the user's own"));
}

void TestBundleInstall::removalNeverFollowsASwappedLink_data()
{
    QTest::addColumn<QString>("removal");
    QTest::newRow("abandoned update folder, at start") << QStringLiteral("update folder");
    QTest::newRow("abandoned copy beside the bundle, at start") << QStringLiteral("copy");
    QTest::newRow("update folder at its end") << QStringLiteral("own folder");
    QTest::newRow("old bundle after an installation") << QStringLiteral("installation");
}

// Each removal looks at a folder and then opens it; a link put in its place
// between the two is never followed. A removal cut short that way leaves a
// folder the next start takes whole.
void TestBundleInstall::removalNeverFollowsASwappedLink()
{
    QFETCH(QString, removal);
    const QString outside = m_home->path() + QStringLiteral("/outside");
    WriteFile(outside + QStringLiteral("/keep"), "keep");
    // A removal that followed the link would find files to delete here, including one named like
    // the program.
    WriteFile(outside + QStringLiteral("/MacOS/tarnwick"), "the user's");
    QString folder; // whose Contents is swapped
    if (removal == QLatin1String("update folder"))
        folder = m_home->tempFolder() + QStringLiteral("/Tarnwick-Ab3dE9");
    else if (removal == QLatin1String("copy"))
        folder = m_apps + QStringLiteral("/.Tarnwick.app-new-0123456789ab");
    bool swapped = false;
    // Runs before each open. std::exchange returns the old value and sets swapped, so only the
    // first open of a Contents entry triggers the swap.
    TreeRemoval::setBeforeOpenHandler([&](const QByteArray &name) {
        if (name != "Contents" || std::exchange(swapped, true))
            return;
        if (folder.isEmpty()) // the old bundle, in the copy's folder now
            folder = m_apps + QLatin1Char('/')
                + QDir(m_apps).entryList({QStringLiteral(".Tarnwick.app-*")}, QDir::Dirs | QDir::Hidden).value(0)
                + QStringLiteral("/Tarnwick.app");
        // The real Contents is moved aside into the home folder and a link to outside takes its
        // name.
        QVERIFY(QDir().rename(folder + QStringLiteral("/Contents"), m_home->path() + QStringLiteral("/aside")));
        QVERIFY(QFile::link(outside, folder + QStringLiteral("/Contents")));
    });

    // own goes out of scope at the end of this block. Its removal runs then, which is why swapped
    // is already set when checked below.
    if (removal == QLatin1String("own folder")) {
        std::unique_ptr<UpdateFolder> own = UpdateFolder::Make();
        QVERIFY(own);
        folder = own->path();
        WriteFile(own->filePath(QStringLiteral("Contents/MacOS/tarnwick")), "part of a program");
    } else if (removal == QLatin1String("installation")) {
        QCOMPARE(failure(makePackage()), QString());
    } else {
        MakeAbandonedWorkFolder(folder);
        removeLeftoversAtStart();
    }
    // The handler is cleared so that the second removal below runs unhooked.
    TreeRemoval::setBeforeOpenHandler({});
    QVERIFY(swapped);
    QCOMPARE(ReadFile(outside + QStringLiteral("/keep")), QByteArray("keep"));
    QCOMPARE(ReadFile(outside + QStringLiteral("/MacOS/tarnwick")), QByteArray("the user's"));

    // A second start removes the cut-short folder whole, the link included, without touching
    // outside.
    removeLeftoversAtStart();
    QVERIFY(!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink());
    QCOMPARE(leftoversBesideTarget(), QStringList{QStringLiteral("Tarnwick.app")});
    QCOMPARE(updateFolders(), QStringList());
    QCOMPARE(ReadFile(outside + QStringLiteral("/keep")), QByteArray("keep"));
    QCOMPARE(ReadFile(outside + QStringLiteral("/MacOS/tarnwick")), QByteArray("the user's"));
}

// momentsWithout: kills that leave no Tarnwick.app.
void TestBundleInstall::killAfterAnyStepLeavesOnlyMarkedLeftovers_data()
{
    // The same rows: whether the exchange works, and how many kills leave no Tarnwick.app.
    swapLeavesNoMomentWithoutTheBundle_data();
}

// An installation killed right after any one of its steps (each file
// operation of the copy and the swap, and as a removal goes into a bundle)
// leaves a whole bundle named Tarnwick.app, the old one or the new, and
// else only marked work folders, beside it and in the temporary folder,
// which the next start removes. Each round begins with the old bundle.
void TestBundleInstall::killAfterAnyStepLeavesOnlyMarkedLeftovers()
{
    QFETCH(bool, exchangeWorks);
    QFETCH(int, momentsWithout);
    const QString package = makePackage();
    // The bundle still in the build folder is the expected new content.
    const QMap<QString, QByteArray> newFiles = snapshot(m_home->path() + QStringLiteral("/build/Tarnwick.app"));
    const QMap<QString, QByteArray> oldFiles = snapshot(m_installed);
    int without = 0;
    int keptOld = 0;
    int keptNew = 0;
    // Each round kills the helper after one more step, until a round in which it finishes on its
    // own.
    for (int step = 1;; ++step) {
        // The bundle left by the previous round is removed, so each round begins with the old one.
        QVERIFY(RemoveTree(m_installed));
        putOldBundle();
        QStringList arguments{package, m_installed, m_keyPath, QString::number(step)};
        if (!exchangeWorks)
            arguments << QStringLiteral("no-exchange");
        QProcess installation;
        installation.setProcessChannelMode(QProcess::ForwardedChannels);
        installation.start(QCoreApplication::applicationDirPath() + QStringLiteral("/install_and_stop"), arguments);
        // A timeout fails the test instead of waiting forever.
        QVERIFY(installation.waitForFinished(kEventWaitMs));
        // A normal exit means the helper finished before reaching that step, so the installation
        // completed.
        if (installation.exitStatus() == QProcess::NormalExit) {
            // It was done before that step.
            QCOMPARE(installation.exitCode(), 0);
            QCOMPARE(snapshot(m_installed), newFiles);
            QCOMPARE(leftoversBesideTarget(), QStringList{QStringLiteral("Tarnwick.app")});
            QCOMPARE(updateFolders(), QStringList());
            break;
        }
        const QByteArray when = "killed after step " + QByteArray::number(step);
        // Only the gap without an exchange leaves no bundle.
        if (!QFileInfo::exists(m_installed)) {
            ++without;
            // The old bundle waits whole in its folder, which no start
            // removes while there is no Tarnwick.app.
            removeLeftoversAtStart();
            const QStringList aside =
                QDir(m_apps).entryList({QStringLiteral(".Tarnwick.app-old-*")}, QDir::Dirs | QDir::Hidden);
            QCOMPARE(aside.size(), 1);
            const QString kept = m_apps + QLatin1Char('/') + aside.first() + QStringLiteral("/Tarnwick.app");
            QCOMPARE(snapshot(kept), oldFiles);
            QVERIFY(QDir().rename(kept, m_installed)); // as the user puts it back
        }
        const QMap<QString, QByteArray> left = snapshot(m_installed);
        QVERIFY2(left == oldFiles || left == newFiles, when);
        // Each comparison adds 1 when true, counting the rounds that kept the old or the new
        // bundle.
        keptOld += left == oldFiles;
        keptNew += left == newFiles;
        // After a start, only the bundle is left, with no work folder anywhere, and the bundle is
        // unchanged.
        removeLeftoversAtStart();
        QVERIFY2(leftoversBesideTarget() == QStringList{QStringLiteral("Tarnwick.app")},
                 when + ": " + leftoversBesideTarget().join(QLatin1Char(' ')).toUtf8());
        QVERIFY2(updateFolders().isEmpty(), when);
        QVERIFY2(snapshot(m_installed) == left, when);
    }
    // Equals 0 with the exchange and 1 without, as in the swap test.
    QCOMPARE(without, momentsWithout);
    // Kills came on both sides of the swap.
    QVERIFY(keptOld > 0);
    QVERIFY(keptNew > 0);
}

void TestBundleInstall::makingAWorkFolderRacesARemovalOfLeftovers_data()
{
    QTest::addColumn<bool>("installation"); // the copy beside the bundle, else an update folder
    QTest::addColumn<bool>("everyName");    // each new folder is looked at in that instant
    QTest::newRow("copy beside the bundle") << true << false;
    QTest::newRow("copy beside the bundle, every name") << true << true;
    QTest::newRow("update folder") << false << false;
    QTest::newRow("update folder, every name") << false << true;
}

// A start's removal of leftovers holds a new work folder in the instant
// between its making and its holding, to look at it: that name is lost to
// the maker, whose empty folder goes, and another is made. Where every name
// meets such a look, the making fails and leaves nothing.
void TestBundleInstall::makingAWorkFolderRacesARemovalOfLeftovers()
{
    QFETCH(bool, installation);
    QFETCH(bool, everyName);
    std::vector<std::unique_ptr<FolderInUse>> looks;
    QStringList looked;
    // Runs right after each work folder is made. Without everyName only the first is held.
    FolderInUse::setAfterMakeHandler([&](const QString &path) {
        if (!everyName && !looked.isEmpty())
            return;
        looked << path;
        looks.push_back(std::make_unique<FolderInUse>());
        // The hold stands for a start's removal looking at the new folder in that instant.
        QVERIFY(looks.back()->hold(path));
    });
    const QMap<QString, QByteArray> before = snapshot(m_installed);
    std::unique_ptr<UpdateFolder> folder;
    bool made = false;
    if (installation) {
        const QString failure = this->failure(makePackage());
        made = failure.isEmpty();
        // A failed installation must fail only while copying, when no copy folder could be made.
        QVERIFY2(made || failure.contains(QStringLiteral("cannot be copied")), qPrintable(failure));
        // The bundle changed exactly when the installation succeeded.
        QCOMPARE(snapshot(m_installed) == before, !made);
    } else {
        // Make returns null when no folder could be made.
        folder = UpdateFolder::Make();
        made = bool(folder);
    }
    FolderInUse::setAfterMakeHandler({});
    // Releases the holds before the folders are checked.
    looks.clear();
    QCOMPARE(made, !everyName);
    QVERIFY(!looked.isEmpty());
    for (const QString &path : std::as_const(looked))
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
    QCOMPARE(leftoversBesideTarget(), QStringList{QStringLiteral("Tarnwick.app")});
    // Only the folder that Make returned remains.
    QCOMPARE(updateFolders(), folder ? QStringList{QFileInfo(folder->path()).fileName()} : QStringList());
}

void TestBundleInstall::markerOfAnotherKindIsNeverOpened_data()
{
    QTest::addColumn<bool>("device"); // else a pipe
    QTest::newRow("pipe") << false;
    QTest::newRow("device") << true;
}

// What has the marker's name in an abandoned folder is looked at before
// anything opens it: a pipe or a device there is never opened (a watch on
// the folder would hear of it), and the folder stays.
void TestBundleInstall::markerOfAnotherKindIsNeverOpened()
{
    QFETCH(bool, device);
    const QString folder = m_home->tempFolder() + QStringLiteral("/Tarnwick-Ab3dE9");
    MakeAbandonedWorkFolder(folder);
    const QString marker = MarkerOf(folder);
    // The marker is replaced by a pipe or a device with the same name.
    QVERIFY(QFile::remove(marker));
    const QByteArray path = QFile::encodeName(marker);
    if (!device)
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else if (::mknod(path.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0) // what /dev/null is
        QSKIP("only root can make a device");

    // Non-blocking, so read returns -1 once no events are left, which ends the loop below.
    const FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    QVERIFY(watch.isValid());
    // IN_OPEN on a folder reports opens of the entries in it, each with its name.
    QVERIFY(::inotify_add_watch(watch.get(), QFile::encodeName(folder).constData(), IN_OPEN) >= 0);
    const QByteArray markerName = QFile::encodeName(QFileInfo(marker).fileName());
    // Counts open events that name the marker. It drains the queue, so each call counts only the
    // events since the previous one.
    const auto markerOpens = [&] {
        int opens = 0;
        // The buffer is aligned for struct inotify_event, since events are read in place.
        alignas(struct inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(watch.get(), buffer, sizeof buffer)) > 0;) {
            for (const char *at = buffer; at < buffer + got;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(at);
                opens += event->len > 0 && markerName == event->name;
                // Each event is its header followed by a name of len bytes.
                at += sizeof(struct inotify_event) + event->len;
            }
        }
        return opens;
    };
    // The watch hears an open of it.
    {
        // O_NONBLOCK keeps the open from waiting for a writer on a pipe. The descriptor closes at
        // the end of the block.
        const FileDescriptor opened(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!opened.isValid())
            QSKIP("devices cannot be opened here");
    }
    // One open is heard, which shows the watch works. The count also empties the queue before the
    // removal runs.
    QCOMPARE(markerOpens(), 1);

    removeLeftoversAtStart();
    // The start's removal never opened the marker.
    QCOMPARE(markerOpens(), 0);
    // The folder stays with its content.
    QCOMPARE(ReadFile(folder + QStringLiteral("/Contents/MacOS/tarnwick")), QByteArray("part of a program"));
}

// Undoes a bind mount when it goes, so that nothing removes what it shows.
struct BindMount {
    // Empty means nothing is mounted, or the test has already unmounted it.
    QByteArray point;
    ~BindMount()
    {
        // MNT_DETACH unmounts even if the mount point is still in use.
        if (!point.isEmpty())
            ::umount2(point.constData(), MNT_DETACH);
    }
};

void TestBundleInstall::removalStaysOnItsFileSystem_data()
{
    QTest::addColumn<QString>("removal");
    QTest::addColumn<bool>("bindMount"); // else another device, as the removal is told
    QTest::newRow("abandoned update folder, at start") << QStringLiteral("update folder") << false;
    QTest::newRow("abandoned copy beside the bundle, at start") << QStringLiteral("copy") << false;
    QTest::newRow("update folder at its end") << QStringLiteral("own folder") << false;
    QTest::newRow("old bundle after an installation") << QStringLiteral("installation") << false;
    QTest::newRow("the same file system mounted again") << QStringLiteral("update folder") << true;
}

// A folder of the user's mounted inside a folder that is removed (another
// device, or the same file system mounted there again) is neither entered
// nor emptied: it stays with everything in it, and so does the marked
// folder around it, which a start removes once nothing is mounted there.
void TestBundleInstall::removalStaysOnItsFileSystem()
{
    QFETCH(QString, removal);
    QFETCH(bool, bindMount);
    const QString outside = m_home->path() + QStringLiteral("/outside");
    WriteFile(outside + QStringLiteral("/keep"), "the user's");
    // In the installation case the removed folder is the old bundle, whose path is corrected
    // below.
    QString folder = m_installed;
    std::unique_ptr<UpdateFolder> own;
    if (removal == QLatin1String("update folder")) {
        folder = m_home->tempFolder() + QStringLiteral("/Tarnwick-Ab3dE9");
        MakeAbandonedWorkFolder(folder);
    } else if (removal == QLatin1String("copy")) {
        folder = m_apps + QStringLiteral("/.Tarnwick.app-new-0123456789ab");
        MakeAbandonedWorkFolder(folder);
    } else if (removal == QLatin1String("own folder")) {
        own = UpdateFolder::Make();
        QVERIFY(own);
        folder = own->path();
        WriteFile(own->filePath(QStringLiteral("Contents/MacOS/tarnwick")), "part of a program");
    }
    // The mount point lies inside Contents, so a removal reaches it while descending.
    const QString mounted = folder + QStringLiteral("/Contents/mounted");
    QVERIFY(QDir().mkpath(mounted));
    BindMount mount;
    if (bindMount) {
        // Bind mounts usually need privileges, so the test is skipped without them.
        if (::mount(QFile::encodeName(outside).constData(), QFile::encodeName(mounted).constData(), nullptr, MS_BIND,
                    nullptr)
            != 0)
            QSKIP("no bind mounts here");
        mount.point = QFile::encodeName(mounted);
    } else {
        // Without a real mount the file lies on the same device, so the handler below must report
        // a different one.
        WriteFile(mounted + QStringLiteral("/keep"), "the user's");
        TreeRemoval::setDeviceHandler([](const QByteArray &name, dev_t device) {
            // Reports the entry named "mounted" one device higher than it really is, as if it were
            // another file system.
            return name == "mounted" ? device + 1 : device;
        });
    }

    // Destroying own is what runs its removal.
    if (removal == QLatin1String("own folder"))
        own.reset();
    else if (removal == QLatin1String("installation"))
        QCOMPARE(failure(makePackage()), QString());
    else
        removeLeftoversAtStart();
    // Cleared so that the start below sees the real devices.
    TreeRemoval::setDeviceHandler({});
    if (removal == QLatin1String("installation")) // the old bundle, in the copy's folder now
        folder = m_apps + QLatin1Char('/')
            + QDir(m_apps).entryList({QStringLiteral(".Tarnwick.app-*")}, QDir::Dirs | QDir::Hidden).value(0)
            + QStringLiteral("/Tarnwick.app");
    // The mounted folder kept its file.
    QCOMPARE(ReadFile(folder + QStringLiteral("/Contents/mounted/keep")), QByteArray("the user's"));
    // The rest of the tree was removed.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/Contents/MacOS/tarnwick")));

    if (bindMount) {
        // Unmounted before the next start so that the folder can go. point is cleared so the
        // destructor does not unmount again.
        QCOMPARE(::umount2(mount.point.constData(), 0), 0);
        mount.point.clear();
    }
    // With nothing mounted any more, the marked folder around it goes whole.
    removeLeftoversAtStart();
    QCOMPARE(leftoversBesideTarget(), QStringList{QStringLiteral("Tarnwick.app")});
    QCOMPARE(updateFolders(), QStringList());
    QCOMPARE(ReadFile(outside + QStringLiteral("/keep")), QByteArray("the user's"));
}

// Runs the tests under a QCoreApplication without a GUI. applicationDirPath, used to find the
// install_and_stop helper, comes from this application object.
QTEST_GUILESS_MAIN(TestBundleInstall)
#include "tst_bundleinstall.moc"
