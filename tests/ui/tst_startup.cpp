#include "about/UpdateLeftovers.h"
#include "shell/BundlePaths.h"
#include "ui/AgreementMarker.h"
#include "ui/ProgramResources.h"
#include "ui/QLicenseAgreement.h"
#include "ui/QMboxPstPreviewWindow.h"
#include "ui/QSelectPst.h"
#include "ui/StartUp.h"
#include "ui/UiGlobals.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Once the agreement dialog is up, answer it with act.
void AnswerAgreement(std::function<void(QLicenseAgreement &)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto *dialog = qobject_cast<QLicenseAgreement *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        act(*dialog);
    });
    timer->start();
}

QApplication &App()
{
    return *static_cast<QApplication *>(QCoreApplication::instance());
}

} // namespace

class TestStartUp : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString marker() const { return m_dir.filePath(QStringLiteral("Quillmere")); }

private slots:
    void initTestCase()
    {
        InitProgramResources();
        QVERIFY(m_dir.isValid());
        // The start-up removes what killed updates left in the temporary
        // folder: a private one here.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("tmp")));
        qputenv("TMPDIR", QFile::encodeName(m_dir.filePath(QStringLiteral("tmp"))));
    }

    void init()
    {
        QFile::remove(marker());
    }

    void markerFirstLine_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("CR LF") << QByteArray("Agree\r\n") << true;
        QTest::newRow("LF") << QByteArray("Agree\n") << true;
        QTest::newRow("no line end") << QByteArray("Agree") << true;
        QTest::newRow("further lines") << QByteArray("Agree\r\nsomething else\nmore\n") << true;
        QTest::newRow("lower case") << QByteArray("agree\r\n") << false;
        QTest::newRow("blank before") << QByteArray(" Agree\r\n") << false;
        QTest::newRow("blank after") << QByteArray("Agree \r\n") << false;
        QTest::newRow("longer word") << QByteArray("Agreed\n") << false;
        QTest::newRow("second line only") << QByteArray("\nAgree\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void markerFirstLine()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        WriteBytes(marker(), content);
        QCOMPARE(AgreementMarkerSaysAgree(marker()), accepted);
    }

    void missingMarkerIsNotAccepted()
    {
        QVERIFY(!AgreementMarkerSaysAgree(marker()));
    }

    void agreeWritesExactlySevenBytes_data()
    {
        QTest::addColumn<QByteArray>("before"); // "<none>": no file
        QTest::newRow("no marker") << QByteArray("<none>");
        QTest::newRow("old marker") << QByteArray("agree\nand a much longer second line\n");
    }

    void agreeWritesExactlySevenBytes()
    {
        QFETCH(QByteArray, before);
        if (before != "<none>")
            WriteBytes(marker(), before);
        AnswerAgreement([](QLicenseAgreement &dialog) {
            QTest::mouseClick(dialog.AgreeButton, Qt::LeftButton);
        });
        QVERIFY(PassAgreementGate(marker()));
        QCOMPARE(ReadBytes(marker()), QByteArray("Agree\r\n"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(marker()).constData(), &info), 0);
        if (before == "<none>")
            QCOMPARE(int(info.st_mode & 0777), 0644);
        // The next start passes without the dialog.
        QVERIFY(PassAgreementGate(marker()));
    }

    // Disagree, Escape and the close control all end the program with status
    // 0 before any main window exists, and leave the marker as it was.
    void decliningEndsWithoutWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Disagree") << "disagree";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close control") << "close";
    }

    void decliningEndsWithoutWindow()
    {
        QFETCH(QString, how);
        WriteBytes(marker(), "agree\n");
        AnswerAgreement([how](QLicenseAgreement &dialog) {
            if (how == QLatin1String("disagree"))
                QTest::mouseClick(dialog.DisagreeButton, Qt::LeftButton);
            else if (how == QLatin1String("escape"))
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                dialog.close();
        });
        QCOMPARE(RunTarnwick(App(), marker()), 0);
        QVERIFY(!g_pPreviewWindow);
        for (QWidget *widget : QApplication::topLevelWidgets())
            QVERIFY2(!widget->isVisible(), qPrintable(widget->objectName()));
        QCOMPARE(ReadBytes(marker()), QByteArray("agree\n"));
    }

    // A marked update folder that no running program holds is what a killed
    // check or installation left (here its unpacked tree): the next start
    // removes it, whatever the user then answers. A folder of the user's
    // that is only named like one stays.
    void startRemovesWhatKilledUpdatesLeft()
    {
        const QString leftover = m_dir.filePath(QStringLiteral("tmp/Tarnwick-k1LLed"));
        QCOMPARE(::mkdir(QFile::encodeName(leftover).constData(), 0700), 0);
        {
            FolderInUse killed;
            QVERIFY(killed.hold(leftover));
            QVERIFY(killed.mark());
        }
        QVERIFY(QDir().mkpath(leftover + QStringLiteral("/unpacked/Tarnwick.app/Contents/MacOS")));
        WriteBytes(leftover + QStringLiteral("/unpacked/Tarnwick.app/Contents/MacOS/tarnwick"), "program");
        const QString users = m_dir.filePath(QStringLiteral("tmp/Tarnwick-output/Inbox.mbox"));
        QVERIFY(QDir().mkpath(QFileInfo(users).path()));
        WriteBytes(users, "From mail\n");
        AnswerAgreement([](QLicenseAgreement &dialog) { QTest::mouseClick(dialog.DisagreeButton, Qt::LeftButton); });
        QCOMPARE(RunTarnwick(App(), marker()), 0);
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(!QFileInfo::exists(leftover));
        QCOMPARE(ReadBytes(users), QByteArray("From mail\n"));
    }

    // A link planted at the marker's path, symbolic or hard, is neither read
    // nor truncated or written through after "I Agree": the file it reaches
    // is one of the user's own.
    void plantedLinkIsLeftAlone_data()
    {
        QTest::addColumn<bool>("hard");
        QTest::newRow("symbolic link") << false;
        QTest::newRow("hard link") << true;
    }

    void plantedLinkIsLeftAlone()
    {
        QFETCH(bool, hard);
        const QString target = m_dir.filePath(QStringLiteral("precious"));
        WriteBytes(target, "Agree\r\nmy own data\n");
        if (hard)
            QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(marker()).constData()), 0);
        else
            QVERIFY(QFile::link(target, marker()));
        QVERIFY(!AgreementMarkerSaysAgree(marker()));
        AnswerAgreement([](QLicenseAgreement &dialog) {
            QTest::mouseClick(dialog.AgreeButton, Qt::LeftButton);
        });
        QVERIFY(PassAgreementGate(marker())); // the window opens all the same
        QCOMPARE(ReadBytes(target), QByteArray("Agree\r\nmy own data\n"));
        QVERIFY(!WriteAgreementMarker(marker()));
        QCOMPARE(ReadBytes(target), QByteArray("Agree\r\nmy own data\n"));
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(marker()).constData(), &info), 0);
        QCOMPARE(bool(S_ISLNK(info.st_mode)), !hard);
        QVERIFY(QFile::remove(target));
    }

    void otherKindsOfFileAreNotWritten()
    {
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("Quillmere")));
        QVERIFY(!WriteAgreementMarker(marker()));
        QVERIFY(!AgreementMarkerSaysAgree(marker()));
        QVERIFY(QDir(m_dir.path()).rmdir(QStringLiteral("Quillmere")));
    }

    void agreementShowsEula()
    {
        QTemporaryDir resources;
        QFile eula(resources.filePath(QStringLiteral("Eula.txt")));
        QVERIFY(eula.open(QIODevice::WriteOnly));
        eula.write("Terms <b>not bold</b>\nSecond line\n");
        eula.close();
        const QString saved = g_strResourcesPath;
        g_strResourcesPath = resources.path();
        QLicenseAgreement dialog;
        g_strResourcesPath = saved;
        QCOMPARE(dialog.AgreementTextEdit->toPlainText(), QStringLiteral("Terms <b>not bold</b>\nSecond line\n"));
        QCOMPARE(dialog.size(), QSize(621, 421));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("License Agreement"));
        QVERIFY(dialog.AgreementTextEdit->isReadOnly());

        g_strResourcesPath = m_dir.filePath(QStringLiteral("missing"));
        QLicenseAgreement empty;
        g_strResourcesPath = saved;
        QVERIFY(empty.AgreementTextEdit->toPlainText().isEmpty());
    }

    // After "I Agree" the main window opens with the start dialog in front.
    void agreeOpensTheWindow()
    {
        AnswerAgreement([](QLicenseAgreement &dialog) {
            QTest::mouseClick(dialog.AgreeButton, Qt::LeftButton);
        });
        bool checked = false;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, [&] {
            QMboxPstPreviewWindow *window = g_pPreviewWindow;
            if (!window || !window->isVisible())
                return;
            poll.stop();
            window->resize(600, 300);
            checked = g_pSelectPstDialog && g_pSelectPstDialog->isVisible()
                   && window->windowTitle() == QStringLiteral("Tarnwick")
                   && window->minimumSize() == QSize(1000, 520)
                   && window->width() >= 1000 && window->height() >= 520;
            QCoreApplication::exit(0);
        });
        poll.start();
        QCOMPARE(RunTarnwick(App(), marker()), 0);
        QVERIFY(checked);
        QCOMPARE(ReadBytes(marker()), QByteArray("Agree\r\n"));
    }

    void bundlePaths()
    {
        QTemporaryDir bundle;
        QVERIFY(QDir(bundle.path()).mkpath(QStringLiteral("Contents/MacOS")));
        QVERIFY(QDir(bundle.path()).mkpath(QStringLiteral("Contents/Resources")));
        SetBundlePaths(bundle.filePath(QStringLiteral("Contents/MacOS")));
        QCOMPARE(g_strResourcesPath, QDir(bundle.filePath(QStringLiteral("Contents/Resources"))).absolutePath());
        QCOMPARE(g_strLinkPlistPath, g_strResourcesPath + QStringLiteral("/TarnwickLink.plist"));

        // Without a Resources folder the path stays at the executable's parent.
        QVERIFY(QDir(bundle.path()).rmdir(QStringLiteral("Contents/Resources")));
        SetBundlePaths(bundle.filePath(QStringLiteral("Contents/MacOS")));
        QCOMPARE(g_strResourcesPath, QDir(bundle.filePath(QStringLiteral("Contents"))).absolutePath());
    }
};

QTEST_MAIN(TestStartUp)
#include "tst_startup.moc"
