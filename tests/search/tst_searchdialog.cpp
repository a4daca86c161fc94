#include "engine/PstFileIdentity.h"
#include "search/QPSTSearchingThread.h"
#include "search/QSearchPSTFile.h"
#include "search/SearchGlobals.h"
#include "shell/DialogSeams.h"
#include "store/PathBytes.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <fcntl.h>
#include <unistd.h>

// The Find PST dialog as a user drives it: the enabled states, Look In, a
// real search, stopping, closing and handing a path on.
class TestSearchDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void controlsFollowTheSearch();
    void folderChosenTwiceIsListedOnceLast();
    void startFolderFollowsTheEntry();
    void realFindOverATree();
    void rowsOfOddNamesOpenTheFilesFound();
    void rowsKeepFindsOrder();
    void missingFindToolEndsTheSearch();
    void stopAnsweredNoLeavesTheSearchRunning();
    void stopAnsweredYesEndsOnlyThisFind();
    void lateEndOfAStoppedSearchIsIgnored();
    void closeRefusesWhileASearchRuns();
    void okSendsTheLastClickedRow();

private:
    QSearchPSTFile *openDialog();
    // A stand-in for find: makes a file "started" in its start folder, prints
    // "<start>/first.pst", waits until a file "go" appears there, then prints
    // "<start>/second.pst".
    QString writeSlowFind(const QString &name = QStringLiteral("slowfind"));
    QString writeFind(const QString &name, const QByteArray &body);
    bool waitForEnd(QSearchPSTFile *dialog, int ms = 10000)
    {
        return QTest::qWaitFor([dialog] { return searchEnded(dialog); }, ms);
    }
    void chooseFolder(QSearchPSTFile *dialog, const QString &folder);
    static QString controls(QSearchPSTFile *dialog);
    static QStringList rows(QSearchPSTFile *dialog);
    static bool searchEnded(QSearchPSTFile *dialog) { return dialog->SearchButton->isEnabled(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<MessageBoxes::Request> m_boxes;
    QList<QMessageBox::StandardButton> m_answers;
    QPointer<QSearchPSTFile> m_dialog;
};

void TestSearchDialog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_boxes.clear();
    m_answers.clear();
    MessageBoxes::setHandler([this](const MessageBoxes::Request &request) {
        m_boxes.append(request);
        return m_answers.isEmpty() ? QMessageBox::Ok : m_answers.takeFirst();
    });
    QPSTSearchingThread::SetFindProgram(QStringLiteral("find"));
}

void TestSearchDialog::cleanup()
{
    // No search may outlive its test: the running flag is process-wide.
    delete m_dialog;
    QTRY_VERIFY(!g_bSearchRunning);
    MessageBoxes::setHandler({});
    FileDialogs::setHandler({});
    m_dir.reset();
}

QSearchPSTFile *TestSearchDialog::openDialog()
{
    m_dialog = new QSearchPSTFile;
    m_dialog->show();
    return m_dialog;
}

QString TestSearchDialog::writeFind(const QString &name, const QByteArray &body)
{
    const QString path = m_dir->filePath(name);
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\n" + body) < 0)
        return {};
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString TestSearchDialog::writeSlowFind(const QString &name)
{
    return writeFind(name, ": > \"$1/started\"\n"
                           "printf '%s\\0' \"$1/first.pst\"\n"
                     "while [ ! -e \"$1/go\" ]; do sleep 0.02; done\n"
                     "printf '%s\\0' \"$1/second.pst\"\n");
}

void TestSearchDialog::chooseFolder(QSearchPSTFile *dialog, const QString &folder)
{
    FileDialogs::setHandler([folder](const FileDialogs::Request &request) {
        return request.kind == FileDialogs::Kind::ExistingDirectory ? folder : QString();
    });
    dialog->SearchInFolderButton->click();
}

// Look In, Find in Folder, Start, Stop, OK, Clear List.
QString TestSearchDialog::controls(QSearchPSTFile *dialog)
{
    QStringList states;
    for (QWidget *w : {static_cast<QWidget *>(dialog->SourceComboBox),
                       static_cast<QWidget *>(dialog->SearchInFolderButton),
                       static_cast<QWidget *>(dialog->SearchButton),
                       static_cast<QWidget *>(dialog->StopButton),
                       static_cast<QWidget *>(dialog->OKButton),
                       static_cast<QWidget *>(dialog->ClearListButton)})
        states.append(w->isEnabled() ? "on" : "off");
    return states.join(' ');
}

QStringList TestSearchDialog::rows(QSearchPSTFile *dialog)
{
    QStringList names;
    for (int i = 0; i < dialog->FileTreeWidget->topLevelItemCount(); ++i)
        names.append(dialog->FileTreeWidget->topLevelItem(i)->text(0));
    return names;
}

void TestSearchDialog::controlsFollowTheSearch()
{
    const QString slowFind = writeSlowFind();
    QPSTSearchingThread::SetFindProgram(slowFind);
    const QString folder = m_dir->filePath("box");
    QVERIFY(QDir().mkpath(folder));
    QSearchPSTFile *dialog = openDialog();
    QCOMPARE(controls(dialog), "on on on off off off");
    QVERIFY(dialog->MovieLabel->isHidden());
    QCOMPARE(dialog->FileTreeWidget->columnCount(), 5);

    chooseFolder(dialog, folder);
    dialog->SearchButton->click();
    QCOMPARE(controls(dialog), "off off off on off off");
    QVERIFY(!dialog->MovieLabel->isHidden());
    QVERIFY(QFile(folder + "/go").open(QIODevice::WriteOnly));
    QVERIFY(waitForEnd(dialog));
    QCOMPARE(controls(dialog), "on on on off off on");
    QVERIFY(dialog->MovieLabel->isHidden());
    QCOMPARE(rows(dialog), (QStringList{folder + "/first.pst", folder + "/second.pst"}));

    dialog->OnItemSelection(dialog->FileTreeWidget->topLevelItem(0), 0);
    QCOMPARE(controls(dialog), "on on on off on on");

    // A new search leaves OK, Clear List and the old rows as they were.
    QVERIFY(QFile::remove(folder + "/go"));
    dialog->SearchButton->click();
    QCOMPARE(controls(dialog), "off off off on on on");
    QCOMPARE(rows(dialog).size(), 2);

    m_answers = {QMessageBox::Yes};
    dialog->StopButton->click();
    QCOMPARE(controls(dialog), "on on on off off off");
    QVERIFY(dialog->MovieLabel->isHidden());

    // A search that finds nothing says so and leaves Clear List off.
    QPSTSearchingThread::SetFindProgram(writeFind("nothing", "exit 0\n"));
    m_boxes.clear();
    dialog->SearchButton->click();
    QVERIFY(waitForEnd(dialog));
    QCOMPARE(controls(dialog), "on on on off off off");
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].parent, nullptr);
    QCOMPARE(m_boxes[0].icon, QMessageBox::Information);
    QCOMPARE(m_boxes[0].title, "Tarnwick");
    QCOMPARE(m_boxes[0].text, "Search completed. No PST mailbox found.");

    // Clear List.
    QVERIFY(QFile(folder + "/go").open(QIODevice::WriteOnly));
    QPSTSearchingThread::SetFindProgram(slowFind);
    dialog->SearchButton->click();
    QVERIFY(waitForEnd(dialog));
    dialog->OnItemSelection(dialog->FileTreeWidget->topLevelItem(1), 0);
    QCOMPARE(controls(dialog), "on on on off on on");
    dialog->ClearListButton->click();
    QCOMPARE(controls(dialog), "on on on off off off");
    QVERIFY(rows(dialog).isEmpty());
}

void TestSearchDialog::folderChosenTwiceIsListedOnceLast()
{
    QSearchPSTFile *dialog = openDialog();
    const int volumes = dialog->SourceComboBox->count();
    QCOMPARE(volumes, dialog->m_listVolumeNames.size());
    QVERIFY(g_listVolumeNames.isEmpty());

    chooseFolder(dialog, "/srv/mail");
    chooseFolder(dialog, "/srv/other");
    chooseFolder(dialog, "/srv/mail");
    QCOMPARE(dialog->SourceComboBox->count(), volumes + 2);
    QCOMPARE(dialog->SourceComboBox->itemText(volumes), "/srv/other");
    QCOMPARE(dialog->SourceComboBox->itemText(volumes + 1), "/srv/mail");
    QCOMPARE(dialog->SourceComboBox->currentIndex(), volumes + 1);

    // Cancelling the folder dialog changes nothing.
    chooseFolder(dialog, QString());
    QCOMPARE(dialog->SourceComboBox->count(), volumes + 2);
    QCOMPARE(dialog->SourceComboBox->currentText(), "/srv/mail");
}

void TestSearchDialog::startFolderFollowsTheEntry()
{
    QPSTSearchingThread::SetFindProgram(writeFind("nothing", "exit 0\n"));
    QSearchPSTFile *dialog = openDialog();
    auto startFolder = [&] {
        dialog->SearchButton->click();
        return dialog->m_pSearchThread->m_strSearchFolder;
    };
    if (dialog->SourceComboBox->count() > 0) {
        dialog->SourceComboBox->setCurrentIndex(0);
        QCOMPARE(startFolder(), dialog->SourceComboBox->itemData(0).toString());
        QVERIFY(waitForEnd(dialog));
    }
    const struct {
        QString chosen;
        QString start;
    } cases[] = {
        {"/srv/it's a folder", "/srv/it's a folder/"},
        {"/root/Mail", "/root/Mail"},
        {QDir::homePath() + "/Mail", QDir::homePath() + "/Mail"},
    };
    for (const auto &c : cases) {
        chooseFolder(dialog, c.chosen);
        QCOMPARE(startFolder(), c.start);
        QVERIFY(waitForEnd(dialog));
    }
    dialog->SourceComboBox->clear();
    QCOMPARE(startFolder(), "/");
    QVERIFY(waitForEnd(dialog));
}

void TestSearchDialog::realFindOverATree()
{
    const QString top = m_dir->filePath("tree");
    const QString odd = top + "/with blank and 'quote";
    const QString locked = top + "/locked";
    for (const QString &folder : {top + "/dir.pst", odd, locked})
        QVERIFY(QDir().mkpath(folder));
    for (const QString &file : {top + "/a.pst", top + "/b.PST", odd + "/c.pst", locked + "/d.pst"}) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'p'));
    }
    QVERIFY(QFile::setPermissions(locked, {}));
    // Root reads every folder; anyone else gets an error line from find.
    const bool lockedReadable = ::access(QFile::encodeName(locked).constData(), R_OK | X_OK) == 0;

    QSearchPSTFile *dialog = openDialog();
    chooseFolder(dialog, top);
    dialog->SearchButton->click();
    QVERIFY(waitForEnd(dialog, 20000));
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QStringList expected{top + "/a.pst", top + "/dir.pst", odd + "/c.pst"};
    if (lockedReadable)
        expected.append(locked + "/d.pst");
    QStringList found = rows(dialog);
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
    QVERIFY(m_boxes.isEmpty());
    const QTreeWidgetItem *a = dialog->FileTreeWidget->findItems(top + "/a.pst", Qt::MatchExactly).value(0);
    QVERIFY(a);
    QCOMPARE(a->text(1), "2 KB");
    QVERIFY(!a->text(4).isEmpty());

    // A folder with a blank and a quote is a start folder like any other.
    chooseFolder(dialog, odd);
    dialog->SearchButton->click();
    QVERIFY(waitForEnd(dialog, 20000));
    QCOMPARE(rows(dialog), QStringList{odd + "/c.pst"});
}

// A name with a line break, or not in UTF-8, is listed as the path of that
// very file: its size is read through it and OK sends a path that opens it,
// never a "line.pst" of the working folder.
void TestSearchDialog::rowsOfOddNamesOpenTheFilesFound()
{
    const QByteArray top = QFile::encodeName(m_dir->filePath("odd"));
    QVERIFY(QDir().mkpath(QFile::decodeName(top)));
    const QByteArray names[] = {"x\nline.pst", "\xe9t\xe9.pst"};
    // Names that do not decode are beyond the temporary folder's own removal.
    const auto removeNames = qScopeGuard([&] {
        for (const QByteArray &name : names)
            ::unlink((top + '/' + name).constData());
    });
    for (const QByteArray &name : names) {
        const int fd = ::open((top + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, QByteArray(2048, 'p').constData(), 2048), ssize_t(2048));
        ::close(fd);
    }
    const QString working = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QFile decoy(m_dir->filePath("line.pst"));
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    decoy.close();

    QSearchPSTFile *dialog = openDialog();
    QSignalSpy sent(dialog, &QSearchPSTFile::SendPathOfSelectedFile);
    chooseFolder(dialog, QFile::decodeName(top));
    dialog->SearchButton->click();
    const bool ended = waitForEnd(dialog, 20000);
    QDir::setCurrent(working);
    QVERIFY(ended);

    const QString bad(QChar::ReplacementCharacter);
    QStringList shown = rows(dialog);
    shown.sort();
    QCOMPARE(shown, (QStringList{QFile::decodeName(top) + "/x" + bad + "line.pst",
                                 QFile::decodeName(top) + "/" + bad + "t" + bad + ".pst"}));
    QTreeWidget *list = dialog->FileTreeWidget;
    for (int row = 0; row < 2; ++row)
        QCOMPARE(list->topLevelItem(row)->text(1), "2 KB");

    const QTreeWidgetItem *latin = list->findItems(shown.at(1), Qt::MatchExactly).value(0);
    QVERIFY(latin);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(latin).center());
    dialog->OKButton->click();
    QCOMPARE(sent.size(), 1);
    const QString path = sent[0][0].toString();
    QCOMPARE(PathToBytes(path), top + '/' + names[1]);
    const std::optional<PstFileIdentity> opened = PstFileIdentity::OfPath(path);
    QVERIFY(opened);
    QCOMPARE(opened->size, qint64(2048));
}

void TestSearchDialog::rowsKeepFindsOrder()
{
    QPSTSearchingThread::SetFindProgram(writeFind("ordered", "printf '%s\\0' \"$1/z.pst\";"
                                                  " echo 'find: x: Permission denied' >&2;"
                                                  " printf '%s\\0' \"$1/a.pst\" \"$1/m.pst\"\n"));
    QSearchPSTFile *dialog = openDialog();
    chooseFolder(dialog, "/nowhere");
    dialog->SearchButton->click();
    QVERIFY(waitForEnd(dialog));
    QCOMPARE(rows(dialog), (QStringList{"/nowhere/z.pst", "/nowhere/a.pst", "/nowhere/m.pst"}));
    QCOMPARE(dialog->FileTreeWidget->topLevelItem(0)->text(1), "0 Byte");
    QVERIFY(dialog->FileTreeWidget->topLevelItem(0)->text(2).isEmpty());
}

void TestSearchDialog::missingFindToolEndsTheSearch()
{
    QPSTSearchingThread::SetFindProgram(m_dir->filePath("no-such-tool"));
    QSearchPSTFile *dialog = openDialog();
    chooseFolder(dialog, m_dir->path());
    dialog->SearchButton->click();
    QVERIFY(waitForEnd(dialog));
    QCOMPARE(controls(dialog), "on on on off off off");
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, "Search completed. No PST mailbox found.");
    QVERIFY(!g_bSearchRunning);
}

void TestSearchDialog::stopAnsweredNoLeavesTheSearchRunning()
{
    QPSTSearchingThread::SetFindProgram(writeSlowFind());
    QSearchPSTFile *dialog = openDialog();
    chooseFolder(dialog, m_dir->path());
    dialog->SearchButton->click();
    QTRY_VERIFY(QFile::exists(m_dir->filePath("started")));

    m_answers = {QMessageBox::No};
    dialog->StopButton->click();
    QCOMPARE(m_boxes.size(), 1);
    const MessageBoxes::Request &question = m_boxes[0];
    QCOMPARE(question.parent, dialog);
    QCOMPARE(question.icon, QMessageBox::Warning);
    QCOMPARE(question.text, "Process can't be resumed from the current stage.");
    QCOMPARE(question.informativeText, "Do you want to abort the current process?");
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.defaultButton, QMessageBox::No);
    QCOMPARE(controls(dialog), "off off off on off off");
    QVERIFY(g_bSearchRunning);

    QVERIFY(QFile(m_dir->filePath("go")).open(QIODevice::WriteOnly));
    QVERIFY(waitForEnd(dialog));
    QCOMPARE(rows(dialog), (QStringList{m_dir->filePath("first.pst"), m_dir->filePath("second.pst")}));
}

void TestSearchDialog::stopAnsweredYesEndsOnlyThisFind()
{
    const QString slowFind = writeSlowFind();
    QPSTSearchingThread::SetFindProgram(writeFind("old", "printf '%s\\0' \"$1/old.pst\"\n"));
    QSearchPSTFile *dialog = openDialog();
    chooseFolder(dialog, m_dir->path());
    dialog->SearchButton->click();
    QVERIFY(waitForEnd(dialog));
    QCOMPARE(rows(dialog).size(), 1);

    // The same tool, started apart from the dialog, must survive the stop.
    const QString otherFolder = m_dir->filePath("other");
    QVERIFY(QDir().mkpath(otherFolder));
    QProcess other;
    other.start(slowFind, {otherFolder, "-name", "*.pst"});
    QVERIFY(other.waitForStarted());

    QPSTSearchingThread::SetFindProgram(slowFind);
    dialog->SearchButton->click();
    QTRY_VERIFY(QFile::exists(m_dir->filePath("started"))); // find runs
    QPointer<QPSTSearchingThread> search = dialog->m_pSearchThread;
    m_answers = {QMessageBox::Yes};
    dialog->StopButton->click();
    QCOMPARE(controls(dialog), "on on on off off off");
    QVERIFY(rows(dialog).isEmpty());
    QVERIFY(!g_bSearchRunning);
    QVERIFY(g_bStopSearch);

    // The search thread only ends once its find has: no "go" was made.
    QTRY_VERIFY(search.isNull());
    QVERIFY(rows(dialog).isEmpty());
    QCOMPARE(m_boxes.size(), 1); // the question; no "nothing found"
    QCOMPARE(controls(dialog), "on on on off off off");
    QCOMPARE(other.state(), QProcess::Running);

    QVERIFY(QFile(otherFolder + "/go").open(QIODevice::WriteOnly));
    QVERIFY(other.waitForFinished(10000));
    QCOMPARE(other.readAllStandardOutput(),
             (otherFolder + "/first.pst" + QChar(0) + otherFolder + "/second.pst" + QChar(0)).toUtf8());
}

void TestSearchDialog::lateEndOfAStoppedSearchIsIgnored()
{
    QPSTSearchingThread::SetFindProgram(writeSlowFind());
    const QString first = m_dir->filePath("first"), second = m_dir->filePath("second");
    QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
    QSearchPSTFile *dialog = openDialog();
    chooseFolder(dialog, first);
    dialog->SearchButton->click();
    QTRY_VERIFY(QFile::exists(first + "/started")); // find runs
    QPointer<QPSTSearchingThread> stopped = dialog->m_pSearchThread;

    // Stop and start again before the stopped search has reported its end.
    m_answers = {QMessageBox::Yes};
    dialog->StopButton->click();
    chooseFolder(dialog, second);
    dialog->SearchButton->click();
    QVERIFY(dialog->m_pSearchThread != stopped);

    QTRY_VERIFY(stopped.isNull()); // its end signal has been delivered
    QCOMPARE(controls(dialog), "off off off on off off");
    QVERIFY(!dialog->MovieLabel->isHidden());
    QVERIFY(g_bSearchRunning);
    QCOMPARE(m_boxes.size(), 1);

    QVERIFY(QFile(second + "/go").open(QIODevice::WriteOnly));
    QVERIFY(waitForEnd(dialog));
    QCOMPARE(rows(dialog), (QStringList{second + "/first.pst", second + "/second.pst"}));
}

void TestSearchDialog::closeRefusesWhileASearchRuns()
{
    QPSTSearchingThread::SetFindProgram(writeSlowFind());
    QSearchPSTFile *dialog = openDialog();
    QSignalSpy hidden(dialog, &QSearchPSTFile::HideFindWindow);
    chooseFolder(dialog, m_dir->path());
    dialog->SearchButton->click();

    dialog->CloseButton->click();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].parent, dialog);
    QCOMPARE(m_boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(m_boxes[0].title, "Vantrel Mail Converter");
    QCOMPARE(m_boxes[0].text, "First stop the currently running process.");
    QCOMPARE(m_boxes[0].buttons, QMessageBox::Ok);
    QVERIFY(dialog->isVisible());
    QVERIFY(hidden.isEmpty());

    // Escape asks the same way.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCOMPARE(m_boxes.size(), 2);
    QVERIFY(dialog->isVisible());

    m_answers = {QMessageBox::Yes};
    dialog->StopButton->click();
    dialog->CloseButton->click();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(hidden.size(), 1);
    QTRY_VERIFY(m_dialog.isNull()); // not used again
}

void TestSearchDialog::okSendsTheLastClickedRow()
{
    QPSTSearchingThread::SetFindProgram(writeFind("two", "printf '%s\\0' \"$1/one.pst\" \"$1/two.pst\"\n"));
    QSearchPSTFile *dialog = openDialog();
    QSignalSpy sent(dialog, &QSearchPSTFile::SendPathOfSelectedFile);
    QSignalSpy hidden(dialog, &QSearchPSTFile::HideFindWindow);
    chooseFolder(dialog, "/mail");
    dialog->SearchButton->click();
    QVERIFY(waitForEnd(dialog));

    QTreeWidget *list = dialog->FileTreeWidget;
    for (int row : {1, 0, 1}) {
        const QRect place = list->visualItemRect(list->topLevelItem(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
    }
    QCOMPARE(g_strFoundPstPath, "/mail/two.pst");
    QVERIFY(dialog->OKButton->isEnabled());
    dialog->OKButton->click();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0][0].toString(), "/mail/two.pst");
    QVERIFY(hidden.isEmpty());
}

QTEST_MAIN(TestSearchDialog)
#include "tst_searchdialog.moc"
