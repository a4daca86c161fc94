#include "AboutTestSupport.h"

#include "about/BundleInstaller.h"
#include "about/BundleSignature.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <functional>

// Changes the new bundle after it was signed.
using Tamper = std::function<void(const QString &bundle)>;
Q_DECLARE_METATYPE(Tamper)

// Installation of an update package against a fake installed bundle.
class TestBundleInstall : public QObject {
    Q_OBJECT

private slots:
    void init();
    void signedPackageReplacesTheBundle();
    void refusedPackagesLeaveTheBundle_data();
    void refusedPackagesLeaveTheBundle();
    void runningBundleWithoutKeyInstallsNothing();
    void copyFailureHalfWayKeepsTheOldBundle();
    void failedSwapPutsTheOldBundleBack();
    void renamedBundleGetsTheNewOneBeside();
    void signScriptMakesWhatTheCheckAccepts();

private:
    // Builds, signs (with the installed key unless otherKey), tampers and
    // packs the new bundle; returns the package path.
    QString makePackage(const Tamper &tamper = {}, bool otherKey = false, bool sign = true);
    QString install(const QString &package, const InstallFileOps &ops = {});
    QMap<QString, QByteArray> snapshot(const QString &folder) const;
    QStringList leftoversBesideTarget() const;

    std::unique_ptr<TemporaryHome> m_home;
    TestSigning::KeyPair m_key;
    QString m_apps;
    QString m_installed;
    QString m_keyPath;
    QString m_work;
};

void TestBundleInstall::init()
{
    m_home = std::make_unique<TemporaryHome>();
    m_key = TestSigning::GenerateKeyPair();
    m_apps = m_home->path() + QStringLiteral("/Applications");
    m_installed = m_apps + QStringLiteral("/Tarnwick.app");
    TestSigning::MakeBundle(m_installed, {{QStringLiteral("Contents/MacOS/tarnwick"), "old program"},
                                          {QStringLiteral("Contents/Resources/Eula.pdf"), "old licence"}});
    m_keyPath = m_installed + QStringLiteral("/Contents/Resources/UpdateKey.pem");
    WriteFile(m_keyPath, m_key.publicPem);
    m_work = m_home->tempFolder() + QStringLiteral("/work");
    QVERIFY(QDir().mkpath(m_work));
}

QString TestBundleInstall::makePackage(const Tamper &tamper, bool otherKey, bool sign)
{
    const QString folder = m_home->path() + QStringLiteral("/build");
    QDir(folder).removeRecursively();
    const QString bundle = folder + QStringLiteral("/Tarnwick.app");
    TestSigning::MakeBundle(bundle, {{QStringLiteral("Contents/MacOS/tarnwick"), "new program"},
                                     {QStringLiteral("Contents/Resources/Eula.pdf"), "new licence"},
                                     {QStringLiteral("Contents/Resources/help/Tarnwick.htm"), "<p>help</p>"},
                                     {QStringLiteral("Contents/Resources/UpdateKey.pem"), m_key.publicPem}});
    QFile::setPermissions(bundle + QStringLiteral("/Contents/MacOS/tarnwick"),
                          QFile::permissions(bundle + QStringLiteral("/Contents/MacOS/tarnwick")) | QFile::ExeOwner
                              | QFile::ExeGroup | QFile::ExeOther);
    if (sign)
        TestSigning::SignBundle(bundle, otherKey ? TestSigning::GenerateKeyPair().privatePem : m_key.privatePem);
    if (tamper)
        tamper(bundle);
    const QString package = m_work + QStringLiteral("/Tarnwick.zip");
    WriteFile(package, TestSigning::MakeZip(TestSigning::BundleEntries(folder)));
    return package;
}

QString TestBundleInstall::install(const QString &package, const InstallFileOps &ops)
{
    return InstallUpdate({package, m_work, m_installed, m_keyPath}, ops);
}

QMap<QString, QByteArray> TestBundleInstall::snapshot(const QString &folder) const
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), ReadFile(path));
    }
    return files;
}

QStringList TestBundleInstall::leftoversBesideTarget() const
{
    return QDir(m_apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

void TestBundleInstall::signedPackageReplacesTheBundle()
{
    const QString package = makePackage();
    QCOMPARE(install(package), QString());

    const QMap<QString, QByteArray> files = snapshot(m_installed);
    QCOMPARE(files.value(QStringLiteral("Contents/MacOS/tarnwick")), QByteArray("new program"));
    QCOMPARE(files.value(QStringLiteral("Contents/Resources/help/Tarnwick.htm")), QByteArray("<p>help</p>"));
    QVERIFY(files.contains(QLatin1String(BundleSignature::kManifestPath)));
    QVERIFY(QFileInfo(m_installed + QStringLiteral("/Contents/MacOS/tarnwick")).isExecutable());
    QCOMPARE(leftoversBesideTarget(), QStringList{QStringLiteral("Tarnwick.app")});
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

    const Tamper none;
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
        QFile::link(QStringLiteral("/etc/passwd"), b + QStringLiteral("/Contents/Resources/link"));
    }) << false << true << "link or a special file: Contents/Resources/link" << QByteArray();
    QTest::newRow("tampered manifest") << Tamper([](const QString &b) {
        QFile manifest(b + QLatin1Char('/') + QLatin1String(BundleSignature::kManifestPath));
        QVERIFY(manifest.open(QIODevice::Append));
        manifest.write(QByteArray(64, 'a') + "  Contents/MacOS/helper\n");
    }) << false << true << "signature is not valid" << QByteArray();

    // Archives made by hand: a name that climbs out, one outside the bundle,
    // and bytes that are no archive at all.
    const QByteArray climbing = TestSigning::MakeZip(
        {{"Tarnwick.app/", {}, 040755}, {"Tarnwick.app/../evil", "x", 0100644}});
    QTest::newRow("../ entry") << none << false << true << "outside Tarnwick.app" << climbing;
    const QByteArray outside = TestSigning::MakeZip(
        {{"Tarnwick.app/", {}, 040755}, {"Other.app/x", "x", 0100644}});
    QTest::newRow("entry outside the bundle") << none << false << true << "outside Tarnwick.app" << outside;
    QTest::newRow("damaged archive") << none << false << true << "damaged" << QByteArray("PK\3\4 not a zip");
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
    if (!rawPackage.isEmpty())
        WriteFile(package, rawPackage);

    const QString failure = install(package);
    QVERIFY2(failure.contains(reason), qPrintable(failure));
    QCOMPARE(snapshot(m_installed), before);
    QCOMPARE(leftoversBesideTarget(), QStringList{QStringLiteral("Tarnwick.app")});
    QVERIFY(!QFile::exists(m_home->tempFolder() + QStringLiteral("/evil")));
    QCOMPARE(QDir(m_work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestBundleInstall::runningBundleWithoutKeyInstallsNothing()
{
    const QString package = makePackage();
    QFile::remove(m_keyPath);
    const QMap<QString, QByteArray> before = snapshot(m_installed);
    QVERIFY(install(package).contains(QStringLiteral("no update key")));
    QCOMPARE(snapshot(m_installed), before);
}

void TestBundleInstall::copyFailureHalfWayKeepsTheOldBundle()
{
    const QString package = makePackage();
    const QMap<QString, QByteArray> before = snapshot(m_installed);
    int copies = 0;
    InstallFileOps ops;
    ops.copyFile = [&copies](const QString &from, const QString &to) {
        return ++copies < 3 && QFile::copy(from, to);
    };
    QVERIFY(install(package, ops).contains(QStringLiteral("cannot be copied")));
    QCOMPARE(copies, 3);
    QCOMPARE(snapshot(m_installed), before);
    QCOMPARE(leftoversBesideTarget(), QStringList{QStringLiteral("Tarnwick.app")});
}

void TestBundleInstall::failedSwapPutsTheOldBundleBack()
{
    const QString package = makePackage();
    const QMap<QString, QByteArray> before = snapshot(m_installed);
    InstallFileOps ops;
    ops.rename = [](const QString &from, const QString &to) {
        // Moving the old bundle aside and back works; moving the new one in fails.
        return !from.contains(QStringLiteral("-new-")) && QFile::rename(from, to);
    };
    QVERIFY(install(package, ops).contains(QStringLiteral("cannot be moved into place")));
    QCOMPARE(snapshot(m_installed), before);
    QCOMPARE(leftoversBesideTarget(), QStringList{QStringLiteral("Tarnwick.app")});
}

void TestBundleInstall::renamedBundleGetsTheNewOneBeside()
{
    const QString renamed = m_apps + QStringLiteral("/My Tarnwick.app");
    QVERIFY(QFile::rename(m_installed, renamed));
    m_installed = renamed;
    m_keyPath = renamed + QStringLiteral("/Contents/Resources/UpdateKey.pem");
    const QMap<QString, QByteArray> before = snapshot(renamed);

    QCOMPARE(install(makePackage()), QString());
    QCOMPARE(snapshot(renamed), before);
    QCOMPARE(ReadFile(m_apps + QStringLiteral("/Tarnwick.app/Contents/MacOS/tarnwick")), QByteArray("new program"));
}

void TestBundleInstall::signScriptMakesWhatTheCheckAccepts()
{
    const QString script = qEnvironmentVariable("TARNWICK_SOURCE_DIR") + QStringLiteral("/scripts/sign-bundle");
    const QString bundle = m_home->path() + QStringLiteral("/script/Tarnwick.app");
    TestSigning::MakeBundle(bundle, {{QStringLiteral("Contents/MacOS/tarnwick"), "program"},
                                     {QStringLiteral("Contents/Resources/a b.txt"), "blank in the name"}});
    const QString privateKey = m_home->path() + QStringLiteral("/private.pem");
    WriteFile(privateKey, m_key.privatePem);

    QProcess sign;
    sign.start(script, {bundle, privateKey});
    QVERIFY(sign.waitForFinished());
    QVERIFY2(sign.exitCode() == 0, sign.readAllStandardError().constData());
    QCOMPARE(BundleSignature::Verify(bundle, m_keyPath), QString());
    // The signed bundle carries the key that checks its own next update.
    QCOMPARE(ReadFile(bundle + QStringLiteral("/Contents/Resources/UpdateKey.pem")), m_key.publicPem);

    WriteFile(bundle + QStringLiteral("/Contents/Resources/a b.txt"), "changed");
    QVERIFY(!BundleSignature::Verify(bundle, m_keyPath).isEmpty());
}

QTEST_GUILESS_MAIN(TestBundleInstall)
#include "tst_bundleinstall.moc"
