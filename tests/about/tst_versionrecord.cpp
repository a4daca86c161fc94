#include "AboutTestSupport.h"

#include "about/DownloadProgress.h"
#include "about/UpdateInfo.h"
#include "about/VersionRecord.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

#include <cstring>

// The version comparison, the update record and the download dialog's
// progress arithmetic: plain functions without a server.
class TestVersionRecord : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void versionLineAgainstProduct_data();
    void versionLineAgainstProduct();
    void longVersionLineIsCutAt31Bytes();
    void firstRunRecord();
    void secondRunKeepsTheRecord();
    void recordAfterAnUpdate_data();
    void recordAfterAnUpdate();
    void progressTexts_data();
    void progressTexts();

private:
    // Opens the INI file the record functions write, so tests read back exactly what
    // InitVersionRecord and SaveVersionInfo stored.
    QSettings preferences() const
    {
        return QSettings(VersionPreferencesFile(), QSettings::IniFormat);
    }

    // Lives for the whole run; firstRunRecord checks that the preferences file lies under its
    // config folder.
    std::unique_ptr<TemporaryHome> m_home;
};

void TestVersionRecord::initTestCase()
{
    m_home = std::make_unique<TemporaryHome>();
}

void TestVersionRecord::init()
{
    // Without this, a record left by an earlier test would make InitVersionRecord see a second
    // run.
    QFile::remove(VersionPreferencesFile());
    std::memset(&g_UpdateInfo, 0, sizeof g_UpdateInfo);
}

void TestVersionRecord::versionLineAgainstProduct_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::newRow("4.0.0.0") << "4.0.0.0" << int(UpdateKind::Major);
    QTest::newRow("3.1.0.0") << "3.1.0.0" << int(UpdateKind::Minor);
    QTest::newRow("3.0.0.1") << "3.0.0.1" << int(UpdateKind::Minor);
    QTest::newRow("3.10.0.0") << "3.10.0.0" << int(UpdateKind::Minor);
    QTest::newRow("2.9.0.0") << "2.9.0.0" << int(UpdateKind::None);
    QTest::newRow("3.0.0.0") << "3.0.0.0" << int(UpdateKind::None);
    QTest::newRow("empty") << "" << int(UpdateKind::None);
    QTest::newRow("not a version") << "abc" << int(UpdateKind::None);
    QTest::newRow("short 3.1") << "3.1" << int(UpdateKind::Minor);
}

void TestVersionRecord::versionLineAgainstProduct()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QCOMPARE(int(CompareWithProductVersion(line)), kind);
}

void TestVersionRecord::longVersionLineIsCutAt31Bytes()
{
    const QString line = QStringLiteral("3.1.0.0 with a long description after it");
    FillUpdateInfo(UpdateKind::Minor, line);
    QCOMPARE(UpdateInfoText(g_UpdateInfo.version), line.left(31));
    QCOMPARE(g_UpdateInfo.version[31], '\0');
    QCOMPARE(UpdateInfoText(g_UpdateInfo.kind), QStringLiteral("Minor"));
    QCOMPARE(UpdateInfoText(g_UpdateInfo.label), QStringLiteral("Minor Update"));
}

void TestVersionRecord::firstRunRecord()
{
    QVERIFY(VersionPreferencesFile().startsWith(m_home->configFolder()));
    QVERIFY(!QFile::exists(VersionPreferencesFile()));
    InitVersionRecord();
    QVERIFY(QFile::exists(VersionPreferencesFile()));
    QSettings settings = preferences();
    QCOMPARE(settings.value(QStringLiteral("VInfoType")).toString(), QStringLiteral("Major"));
    QCOMPARE(settings.value(QStringLiteral("VNo")).toString(), QStringLiteral("3.0.0.0"));
    QVERIFY(!settings.contains(QStringLiteral("VUpdate")));
    QCOMPARE(RecordedVersionNo(), QStringLiteral("3.0.0.0"));
}

void TestVersionRecord::secondRunKeepsTheRecord()
{
    FillUpdateInfo(UpdateKind::Minor, QStringLiteral("3.1.0.0"));
    SaveVersionInfo();
    InitVersionRecord();
    QSettings settings = preferences();
    QCOMPARE(settings.value(QStringLiteral("VNo")).toString(), QStringLiteral("3.1.0.0"));
    QCOMPARE(settings.value(QStringLiteral("VUpdate")).toString(), QStringLiteral("Minor Update"));
}

void TestVersionRecord::recordAfterAnUpdate_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("label");
    QTest::newRow("minor") << int(UpdateKind::Minor) << "3.1.0.0" << "Minor" << "Minor Update";
    QTest::newRow("major") << int(UpdateKind::Major) << "4.0.0.0" << "Major" << "Major Update";
}

void TestVersionRecord::recordAfterAnUpdate()
{
    QFETCH(int, kind);
    QFETCH(QString, line);
    QFETCH(QString, type);
    QFETCH(QString, label);

    InitVersionRecord();
    {
        // A key of an older record does not survive the new one.
        QSettings settings = preferences();
        // Kept in its own scope so this QSettings is destroyed, writing the key out, before
        // SaveVersionInfo opens the file.
        settings.setValue(QStringLiteral("Stale"), 1);
    }
    FillUpdateInfo(UpdateKind(kind), line);
    SaveVersionInfo();
    QSettings settings = preferences();
    QCOMPARE(settings.allKeys().size(), 3);
    QCOMPARE(settings.value(QStringLiteral("VInfoType")).toString(), type);
    QCOMPARE(settings.value(QStringLiteral("VNo")).toString(), line);
    QCOMPARE(settings.value(QStringLiteral("VUpdate")).toString(), label);
    QCOMPARE(RecordedVersionNo(), line);
}

// The rate is whole megabytes times 1024 over whole seconds: 1572864 bytes (1.5 MB, cut to 1)
// after 1 s gives 1024, and 3 MB after 4200 ms (4 s) gives 3 × 1024 / 4 = 768. It stays empty at 0
// whole seconds (999 ms) or 0 whole megabytes (1048575 bytes, shown rounded as 1.00 MB).
void TestVersionRecord::progressTexts_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("rate");
    QTest::newRow("1.5 MB after 1 s") << qint64(1572864) << qint64(10485760) << qint64(1000)
                                      << "Time Elapsed: 1 sec (1.50 MB of  10.00 MB copied) "
                                      << "Transfer Rate: 1024 KB/sec ";
    QTest::newRow("3 MB of 10 MB after 4 s") << qint64(3145728) << qint64(10485760) << qint64(4200)
                                             << "Time Elapsed: 4 sec (3.00 MB of  10.00 MB copied) "
                                             << "Transfer Rate: 768 KB/sec ";
    QTest::newRow("first second") << qint64(3145728) << qint64(10485760) << qint64(999)
                                  << "Time Elapsed: 0 sec (3.00 MB of  10.00 MB copied) " << "";
    QTest::newRow("less than a megabyte") << qint64(1048575) << qint64(10485760) << qint64(5000)
                                          << "Time Elapsed: 5 sec (1.00 MB of  10.00 MB copied) " << "";
}

void TestVersionRecord::progressTexts()
{
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, time);
    QFETCH(QString, rate);
    const DownloadProgressTexts texts = DescribeDownloadProgress(done, total, elapsedMs);
    QCOMPARE(texts.timeElapsed(), time);
    QCOMPARE(texts.transferRate, rate);
}

QTEST_GUILESS_MAIN(TestVersionRecord)
#include "tst_versionrecord.moc"
