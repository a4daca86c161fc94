#include "ScanFlowHarness.h"

#include "platform/TreeRemoval.h"
#include "store/BlockEncoding.h"
#include "store/PstCrc.h"
#include "tests/engine/SyntheticStore.h"

#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>

// The scan and save flow of the main window: what the actions, dialogs and
// reports do across scans, saves and stops.
class TestScanFlow : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_store;      // folders, mails, an appointment and a contact

    template <class F>
    static void WriteStore(const QString &path, int mails)
    {
        SyntheticStore<F> store;
        const quint32 inbox = store.addFolder(SyntheticStore<F>::kTopNid, QStringLiteral("Inbox"));
        const quint32 archive = store.addFolder(inbox, QStringLiteral("Archive"));
        for (int i = 0; i < mails; ++i)
            store.addMail(i % 2 ? archive : inbox, QStringLiteral("Mail %1").arg(i), QStringLiteral("Body %1").arg(i));
        const quint32 calendar = store.addFolder(SyntheticStore<F>::kTopNid, QStringLiteral("Calendar"), "IPF.Appointment");
        store.addAppointment(calendar, QStringLiteral("Review"), 132327576000000000ull, 132327612000000000ull);
        const quint32 contacts = store.addFolder(SyntheticStore<F>::kTopNid, QStringLiteral("Contacts"), "IPF.Contact");
        store.addContact(contacts, QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("ann@example.org"));
        QVERIFY(store.writeTo(path));
    }

    // A file of that name that is no store at all.
    QString JunkFile(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(100000, 'x')) == 100000 ? path : QString();
    }

    // A copy of the small store under another name.
    QString StoreNamed(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile::remove(path);
        return QFile::copy(m_store, path) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        m_store = m_dir.filePath(QStringLiteral("Store.pst"));
        WriteStore<Format2003>(m_store, 6);
    }

    void actionsAndScreensOfAScan()
    {
        ScanFlowHarness h;
        QCOMPARE(h.actions(), QStringLiteral("open on, save off, find on"));

        // No path: nothing happens.
        g_strSelectedPstPath.clear();
        h.window->OnStartScanning();
        QVERIFY(!h.window->m_pAnalysisDialog);
        QCOMPARE(h.actions(), QStringLiteral("open on, save off, find on"));

        g_strSelectedPstPath = m_store;
        h.window->OnStartScanning();
        QCOMPARE(h.actions(), QStringLiteral("open off, save off, find off"));
        QVERIFY(h.window->m_pAnalysisDialog && h.window->m_pAnalysisDialog->isVisible());
        QVERIFY(h.window->m_pAnalysisDialog->m_pAnalysisMovie->state() == QMovie::Running
                || !h.window->m_pAnalysisDialog->m_pAnalysisMovie->isValid());
        QVERIFY(h.waitForPassEnd());

        QCOMPARE(h.boxTexts(), QStringList{QStringLiteral("File scan completed successfully.")});
        QCOMPARE(h.boxes.first().title, QStringLiteral("Vantrel"));
        QCOMPARE(h.boxes.first().parent, h.window.get());
        QCOMPARE(h.actions(), QStringLiteral("open on, save on, find on"));
        QVERIFY(h.window->m_pAnalysisDialog->isHidden());
        QVERIFY(h.window->m_pProgressSheet && h.window->m_pProgressSheet->isHidden());
        // The overall bar ended at 5 of 5; the walk counted every node.
        QProgressInfo *sheet = h.window->m_pProgressSheet;
        QCOMPARE(sheet->progressBar2->value(), 5);
        QCOMPARE(sheet->progressBar2->maximum(), 5);
        QCOMPARE(sheet->label_6->text(), QStringLiteral("Overall Scanning progress"));
        QCOMPARE(sheet->label_4->text(), QStringLiteral("Scanning in progress. Please wait..."));
        QVERIFY(sheet->progressBar->value() > 0);
        QVERIFY(h.window->m_pCenterTreeWidget->topLevelItemCount() == 0);
        if (g_pFolderRecords2003 && g_pFolderRecords2003->treeItem)
            QCOMPARE(h.window->m_pLeftTreeWidget->currentItem(), g_pFolderRecords2003->treeItem);

        // Nothing checked after a scan: no directory dialog.
        h.boxes.clear();
        h.window->OnSavingFiles();
        QCOMPARE(h.boxTexts(), QStringList{QStringLiteral("Select a folder to save.")});
        QCOMPARE(h.boxes.first().title, QStringLiteral("Tarnwick"));
        QVERIFY(h.directoryRequests.isEmpty());
        QCOMPARE(h.actions(), QStringLiteral("open on, save on, find on"));
    }

    void fileThatIsNoStore()
    {
        const QString path = JunkFile(QStringLiteral("notes.pst"));
        QVERIFY(!path.isEmpty());

        ScanFlowHarness h;
        g_strSelectedPstPath = path;
        h.window->OnStartScanning();
        QVERIFY(h.waitForPassEnd());
        QCOMPARE(h.boxTexts(), QStringList{QStringLiteral("Scanned file is either an invalid file or heavily damaged.")});
        QVERIFY(h.boxes.first().title.isEmpty());
        QCOMPARE(h.actions(), QStringLiteral("open on, save off, find on"));
        QVERIFY(!h.window->m_pAnalysisDialog->isVisible());
    }

    // A copy of the small store whose header, intact, records a file 4096
    // bytes longer: it was cut at the end of its free space. Nothing the
    // store names is lost, and still both reports say what is missing.
    void cutFileInBothReports()
    {
        const QString path = StoreNamed(QStringLiteral("Cut.pst"));
        QVERIFY(!path.isEmpty());
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray header = file.read(512);
            auto *h = reinterpret_cast<uchar *>(header.data());
            h[8] = 'S';
            h[9] = 'M';
            Format2003::writeId(h + Format2003::kHeaderFileEnd, quint64(file.size()) + 4096);
            qToLittleEndian<quint32>(PstCrc::compute(0, h + 8, 471), h + 4);
            QVERIFY(file.seek(0) && file.write(header) == header.size());
        }
        const QString cut = QStringLiteral("The file is cut short: 4,096 bytes are missing from its end, and what they "
                                           "held cannot be recovered.");

        ScanFlowHarness h;
        g_strSelectedPstPath = path;
        h.window->OnStartScanning();
        QVERIFY(h.waitForPassEnd());
        QCOMPARE(h.boxTexts(), QStringList{QStringLiteral("File scan completed partially. ") + cut});
        QCOMPARE(h.boxes.first().icon, QMessageBox::Warning);
        QCOMPARE(h.boxes.first().parent, h.window.get());
        QCOMPARE(h.actions(), QStringLiteral("open on, save on, find on"));
        h.boxes.clear();
        if (!h.checkAll())
            QSKIP("the folder check model is not in this build");

        QTemporaryDir destination;
        h.clock = QDateTime(QDate(2011, 3, 3), QTime(14, 5, 9));
        h.directoryAnswers = {destination.path()};
        h.window->OnSavingFiles();
        QVERIFY(h.waitForPassEnd());
        QVERIFY(h.boxes.isEmpty());
        QCOMPARE(h.window->workerThread()->lastCounts().failed, 0);
        QCOMPARE(h.window->m_pProgressSheet->m_pImportWindow->InfoLabels->text(),
                 QStringLiteral("\nFile saved partially at location ")
                     + destination.filePath(QStringLiteral("Cut_(3 Mar 2011,14-05-09).mbox")) + QLatin1Char('\n') + cut);
    }

    // A copy of the small store with one byte of a mail's body changed: its
    // block fails its CRC and has no other copy. The mail is written as it
    // reads, so the save is partial for it, and its report calls it
    // damaged, not lost.
    void damagedItemInTheSaveReport()
    {
        const QString path = StoreNamed(QStringLiteral("Damaged.pst"));
        QVERIFY(!path.isEmpty());
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            // The store's blocks are permuted byte by byte.
            QByteArray body = SyntheticStore<Format2003>::text(QStringLiteral("Body 3"));
            BlockEncoding::permuteEncode(reinterpret_cast<quint8 *>(body.data()), body.size());
            const qsizetype at = bytes.indexOf(body);
            QVERIFY(at > 0 && bytes.indexOf(body, at + 1) < 0);
            bytes[at + 2] = char(uchar(bytes[at + 2]) ^ 0x01);
            QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
        }

        ScanFlowHarness h;
        g_strSelectedPstPath = path;
        h.window->OnStartScanning();
        QVERIFY(h.waitForPassEnd());
        QCOMPARE(h.boxTexts(), QStringList{QStringLiteral("File scan completed successfully.")});
        h.boxes.clear();
        if (!h.checkAll())
            QSKIP("the folder check model is not in this build");

        QTemporaryDir destination;
        h.clock = QDateTime(QDate(2011, 3, 3), QTime(14, 5, 9));
        h.directoryAnswers = {destination.path()};
        h.window->OnSavingFiles();
        QVERIFY(h.waitForPassEnd());
        QVERIFY(h.boxes.isEmpty());
        const WalkCounts &counts = h.window->workerThread()->lastCounts();
        QCOMPARE(counts.mails, 6);
        QCOMPARE(counts.failed, 0);
        QCOMPARE(counts.damaged, 1);
        QCOMPARE(h.window->workerThread()->lastOutcome(), PassOutcome::PartialSave);
        QCOMPARE(h.window->m_pProgressSheet->m_pImportWindow->InfoLabels->text(),
                 QStringLiteral("\nFile saved partially at location ")
                     + destination.filePath(QStringLiteral("Damaged_(3 Mar 2011,14-05-09).mbox"))
                     + QStringLiteral("\n1 item or folder was written from damaged parts of the file and may be "
                                      "incomplete."));
    }

    void saveRefusedOrStarted()
    {
        ScanFlowHarness h;
        g_strSelectedPstPath = StoreNamed(QStringLiteral("Backup.pst.pst"));
        QVERIFY(h.scan());
        if (!h.checkAll())
            QSKIP("the folder check model is not in this build");
        QTemporaryDir destination;

        // Cancelled: no message, nothing changes.
        h.directoryAnswers = {QString()};
        h.window->OnSavingFiles();
        QCOMPARE(h.directoryRequests.size(), 1);
        const FileDialogs::Request &asked = h.directoryRequests.first();
        QCOMPARE(asked.parent, h.window.get());
        QCOMPARE(asked.caption, QStringLiteral("Open Directory"));
        QCOMPARE(asked.dir, QDir::homePath());
        QCOMPARE(asked.options, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        QVERIFY(h.boxes.isEmpty());
        QCOMPARE(h.actions(), QStringLiteral("open on, save on, find on"));

        // Not a writable directory.
        const QString plainFile = destination.filePath(QStringLiteral("file"));
        QFile file(plainFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        h.directoryAnswers = {plainFile};
        h.window->OnSavingFiles();
        QCOMPARE(h.boxTexts(), QStringList{QStringLiteral("No write permission for selected destination. Choose another "
                                                          "location to save converted file.")});
        QCOMPARE(h.boxes.first().parent, h.window.get());
        QVERIFY(!g_bThreadRunning);
        QCOMPARE(h.actions(), QStringLiteral("open on, save on, find on"));

        // A writable one starts the save.
        h.boxes.clear();
        h.clock = QDateTime(QDate(2011, 3, 3), QTime(14, 5, 9));
        h.directoryAnswers = {destination.path()};
        h.window->OnSavingFiles();
        QCOMPARE(h.actions(), QStringLiteral("open off, save off, find off"));
        QVERIFY(h.waitForPassEnd());
        const QString output = destination.filePath(QStringLiteral("Backup_(3 Mar 2011,14-05-09).mbox"));
        QVERIFY(QFileInfo(output).isDir());
        QVERIFY(h.boxes.isEmpty());
        QImportWindow *import = h.window->m_pProgressSheet->m_pImportWindow;
        QVERIFY(import && import->isVisible());
        QCOMPARE(import->InfoLabels->text(), QStringLiteral("\nFile saved successfully at location ") + output);
        QCOMPARE(h.actions(), QStringLiteral("open on, save on, find on"));
        QVERIFY(h.window->m_pProgressSheet->isHidden());
        QVERIFY(g_bScanMode);

        // Every folder shows unchecked; a new save asks for a folder first.
        QCOMPARE(h.checkedTreeItems(), 0);
        h.window->OnSavingFiles();
        QCOMPARE(h.boxTexts(), QStringList{QStringLiteral("Select a folder to save.")});

        // The same second again: Yes replaces the first output.
        QFile stale(output + QStringLiteral("/stale.txt"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        QVERIFY(h.checkAll());
        h.boxes.clear();
        h.directoryAnswers = {destination.path()};
        h.questionAnswers = {QMessageBox::Yes};
        h.window->OnSavingFiles();
        QCOMPARE(h.boxTexts(), QStringList{QStringLiteral("MBOX file already exists at this location, Do you want to replace it?")});
        QCOMPARE(h.boxes.first().icon, QMessageBox::Warning);
        QCOMPARE(h.boxes.first().buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(h.boxes.first().defaultButton, QMessageBox::NoButton);
        QVERIFY(h.waitForPassEnd());
        QVERIFY(!stale.exists());
        QVERIFY(QFileInfo(output + QStringLiteral("/Top of Personal Folders")).isDir());
        QVERIFY(h.window->m_pProgressSheet->m_pImportWindow != import);

        // No: the directory dialog once more, and no save.
        QVERIFY(h.checkAll());
        h.boxes.clear();
        h.directoryRequests.clear();
        h.directoryAnswers = {destination.path(), destination.path()};
        h.questionAnswers = {QMessageBox::No};
        QImportWindow *before = h.window->m_pProgressSheet->m_pImportWindow;
        h.window->OnSavingFiles();
        QCOMPARE(h.directoryRequests.size(), 2);
        QVERIFY(!g_bThreadRunning);
        QVERIFY(!h.window->workerThread()->isRunning());
        QCOMPARE(h.window->m_pProgressSheet->m_pImportWindow, before);
        QCOMPARE(h.actions(), QStringLiteral("open on, save on, find on"));
    }

    // Yes to the replace question, but the old output cannot be removed
    // whole (here a link swapped in while it is removed): the user is told,
    // nothing outside it is touched and no save writes into what is left.
    void replacedFolderLeftInPlaceStartsNoSave()
    {
        ScanFlowHarness h;
        g_strSelectedPstPath = StoreNamed(QStringLiteral("Kept.pst"));
        QVERIFY(h.scan());
        if (!h.checkAll())
            QSKIP("the folder check model is not in this build");
        QTemporaryDir destination;
        const QString output = destination.filePath(QStringLiteral("Kept_(2 Jan 2020,03-04-05).mbox"));
        const QString precious = destination.filePath(QStringLiteral("precious"));
        QVERIFY(QDir().mkpath(output + QStringLiteral("/Inbox")));
        QVERIFY(QDir().mkpath(precious));
        QFile keep(precious + QStringLiteral("/keep.txt"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        bool swapped = false;
        TreeRemoval::setBeforeOpenHandler([&](const QByteArray &name) {
            if (name != "Inbox" || std::exchange(swapped, true))
                return;
            QDir().rename(output + QStringLiteral("/Inbox"), destination.filePath(QStringLiteral("aside")));
            QFile::link(precious, output + QStringLiteral("/Inbox"));
        });

        h.boxes.clear();
        h.clock = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5));
        h.directoryAnswers = {destination.path()};
        h.questionAnswers = {QMessageBox::Yes};
        h.window->OnSavingFiles();
        TreeRemoval::setBeforeOpenHandler({});
        QVERIFY(swapped);
        QCOMPARE(h.boxTexts(), (QStringList{QStringLiteral("MBOX file already exists at this location, Do you want to "
                                                           "replace it?"),
                                            QStringLiteral("The existing MBOX folder could not be removed completely. "
                                                           "Choose another location to save converted file.")}));
        QVERIFY(!g_bThreadRunning);
        QVERIFY(!h.window->workerThread()->isRunning());
        QCOMPARE(h.actions(), QStringLiteral("open on, save on, find on"));
        QVERIFY(keep.exists());
        QVERIFY(!QFileInfo::exists(output + QStringLiteral("/Top of Personal Folders")));
    }

    void upperCaseSuffixStaysInTheOutputName()
    {
        ScanFlowHarness h;
        g_strSelectedPstPath = StoreNamed(QStringLiteral("Mail.PST"));
        QVERIFY(h.scan());
        if (!h.checkAll())
            QSKIP("the folder check model is not in this build");
        QTemporaryDir destination;
        h.clock = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5));
        h.directoryAnswers = {destination.path()};
        h.window->OnSavingFiles();
        QVERIFY(h.waitForPassEnd());
        QVERIFY(QFileInfo(destination.filePath(QStringLiteral("Mail.PST_(2 Jan 2020,03-04-05).mbox"))).isDir());
    }

    void stopOfAScan_data()
    {
        QTest::addColumn<bool>("afterFolders");
        QTest::newRow("before any folder was listed") << false;
        QTest::newRow("after folders were listed") << true;
    }

    void stopOfAScan()
    {
        QFETCH(bool, afterFolders);
        ScanFlowHarness h;
        g_strSelectedPstPath = m_store;
        QMessageSavingThread *worker = h.window->workerThread();
        QString during;
        const auto stop = [&] {
            // No goes on, Yes stops.
            h.questionAnswers = {QMessageBox::No};
            h.window->m_pProgressSheet->OnStop();
            QVERIFY(!g_bAbortProcess);
            h.questionAnswers = {QMessageBox::Yes};
            h.window->m_pProgressSheet->OnStop();
            during = h.actions();
        };
        QMetaObject::Connection once;
        QSemaphore taken;
        bool held = false;
        bool heldUntilTaken = true;
        // The walk does not wait for the window at its folders, and a small
        // store is walked before its reports reach it: the walk is held
        // where the stop is to come until the window has taken it.
        if (afterFolders) {
            // A store of more reports than a batch holds, held at its first
            // batch, with the stop its first row brings.
            g_strSelectedPstPath = m_dir.filePath(QStringLiteral("Stopped.pst"));
            WriteStore<Format2003>(g_strSelectedPstPath, 2000);
            connect(worker, &QMessageSavingThread::RowsAnnounced, worker, [&] {
                if (!std::exchange(held, true))
                    heldUntilTaken = taken.tryAcquire(1, 60000);
            }, Qt::DirectConnection);
            connect(worker, &QMessageSavingThread::RowBatchEnds, this, [&] { taken.release(); });
            once = connect(worker, &QMessageSavingThread::JumpToBrowseWindowForDPTR, this, [&] {
                disconnect(once);
                stop();
            });
        } else {
            // Held as its scan starts.
            connect(&worker->m_extract2003, &CExtractAddresses2003::JumpToThreadClassForShowScanningProgBar, worker,
                    [&] { heldUntilTaken = taken.tryAcquire(1, 60000); }, Qt::DirectConnection);
            once = connect(worker, &QMessageSavingThread::OnShowingScanProgBar, this, [&] {
                disconnect(once);
                stop();
                taken.release();
            });
        }
        h.window->OnStartScanning();
        QVERIFY(h.waitForPassEnd());
        QVERIFY(heldUntilTaken);
        QCOMPARE(h.boxTexts().last(), QStringLiteral("Process aborted."));
        QCOMPARE(h.boxes.last().title, QStringLiteral("Vantrel"));
        QVERIFY(h.window->m_pProgressSheet->isHidden());
        QVERIFY(!g_bAbortProcess);
        const bool listed = g_pFolderRecords2003 != nullptr;
        if (!afterFolders) {
            QCOMPARE(during, QStringLiteral("open on, save off, find on"));
            QCOMPARE(h.actions(), QStringLiteral("open on, save off, find on"));
            return;
        }
        if (!listed)
            QSKIP("the folder tree builders are not in this build");
        QCOMPARE(during, QStringLiteral("open on, save on, find on"));
        QCOMPARE(h.actions(), QStringLiteral("open on, save on, find on"));

        // The folders listed so far save.
        if (!h.checkAll())
            QSKIP("the folder check model is not in this build");
        QTemporaryDir destination;
        h.directoryAnswers = {destination.path()};
        h.window->OnSavingFiles();
        QVERIFY(h.waitForPassEnd());
        QVERIFY(h.window->m_pProgressSheet->m_pImportWindow);
        QVERIFY(h.window->m_pProgressSheet->m_pImportWindow->InfoLabels->text().startsWith(
            QStringLiteral("\nFile saved successfully at location ")));
    }

    void stopOfASaveAndANewScanWhileItWindsDown()
    {
        // Enough mails that the save is still running when the stop comes.
        const QString bigStore = m_dir.filePath(QStringLiteral("Big.pst"));
        WriteStore<Format2003>(bigStore, 3000);
        ScanFlowHarness h;
        g_strSelectedPstPath = bigStore;
        QVERIFY(h.scan());
        if (!h.checkAll())
            QSKIP("the folder check model is not in this build");
        QTemporaryDir destination;
        QMessageSavingThread *worker = h.window->workerThread();
        QString during;
        bool modeDuring = true;
        bool deferred = false;
        bool dataKept = false;
        QImportWindow *stoppedReport = nullptr;
        QMetaObject::Connection once = connect(worker, &QMessageSavingThread::OnSettingCurrentValueForSave, this, [&] {
            disconnect(once);
            h.questionAnswers = {QMessageBox::Yes};
            h.window->m_pProgressSheet->OnStop();
            during = h.actions();
            modeDuring = g_bScanMode;
            stoppedReport = h.window->m_pProgressSheet->m_pImportWindow;
            // A new scan asked for at once waits for the save to wind down.
            QInitialProcessInfo *analysis = h.window->m_pAnalysisDialog;
            h.window->OnStartScanning();
            deferred = h.window->m_pAnalysisDialog == analysis;
            dataKept = worker->m_scanData2003.firstTopLevel() != nullptr;
        });
        h.clock = QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9));
        h.directoryAnswers = {destination.path()};
        h.window->OnSavingFiles();
        // The stopped save ends, then the scan asked for meanwhile runs; a
        // save that had already wound down lets the scan start at once.
        const QString scanned = QStringLiteral("File scan completed successfully.");
        for (int pass = 0; pass < 2 && !h.boxTexts().contains(scanned); ++pass)
            h.waitForPassEnd();
        QCOMPARE(h.boxTexts().last(), scanned);
        QCOMPARE(during, QStringLiteral("open on, save on, find on"));
        QVERIFY(!modeDuring);
        // The new scan made a new sheet; the stopped save's dialog stays open.
        QVERIFY(stoppedReport);
        QCOMPARE(stoppedReport->InfoLabels->text(),
                 QStringLiteral("\nProcess aborted. File saved partially at location ")
                     + destination.filePath(QStringLiteral("Big_(6 May 2021,07-08-09).mbox")));
        QVERIFY(stoppedReport->isVisible());
        if (deferred)
            QVERIFY(dataKept);
        QVERIFY(!g_bThreadRunning);
        QVERIFY(g_bScanMode);
        QCOMPARE(h.actions(), QStringLiteral("open on, save on, find on"));
    }

    void passReportsStayInFrontOfTheWindow_data()
    {
        QTest::addColumn<QString>("pass"); // what happens, and the report it ends with
        QTest::addColumn<QString>("report");
        QTest::newRow("scan ends") << "scan" << "File scan completed successfully.";
        QTest::newRow("file is no store") << "scan of junk" << "Scanned file is either an invalid file or heavily damaged.";
        QTest::newRow("scan stopped") << "stopped scan" << "Process aborted.";
        QTest::newRow("save ends") << "save" << "\nFile saved successfully at location ";
        QTest::newRow("save stopped") << "stopped save" << "\nProcess aborted. File saved partially at location ";
    }

    // Every report of a pass belongs to the main window, which keeps it in
    // front: the user clicks in the window while the pass runs, and a report
    // of its own would open, or go, behind it.
    void passReportsStayInFrontOfTheWindow()
    {
        QFETCH(QString, pass);
        QFETCH(QString, report);
        const bool save = pass.endsWith(QLatin1String("save"));
        const bool stopped = pass.startsWith(QLatin1String("stopped"));
        const QString junk = JunkFile(QStringLiteral("junk.pst"));
        QVERIFY(!junk.isEmpty());
        const QString big = m_dir.filePath(QStringLiteral("Reports.pst"));
        if (!QFileInfo::exists(big))
            WriteStore<Format2003>(big, 3000);

        ScanFlowHarness h;
        h.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
        g_strSelectedPstPath = pass == QLatin1String("scan of junk") ? junk : big;
        QTemporaryDir destination;
        QMessageSavingThread *worker = h.window->workerThread();
        QMetaObject::Connection once;
        if (save) {
            QVERIFY(h.scan());
            if (!h.checkAll())
                QSKIP("the folder check model is not in this build");
        }
        // A click in the window while the pass runs, and a stop if asked for.
        const auto during = [&] {
            disconnect(once);
            QWidget *tree = h.window->m_pLeftTreeWidget->viewport();
            QTest::mouseClick(tree, Qt::LeftButton, {}, QPoint(tree->width() - 2, tree->height() - 2));
            h.window->activateWindow();
            if (stopped) {
                h.questionAnswers = {QMessageBox::Yes};
                h.window->m_pProgressSheet->OnStop();
            }
        };
        if (save)
            once = connect(worker, &QMessageSavingThread::OnSettingCurrentValueForSave, this, during);
        else
            once = connect(worker, &QMessageSavingThread::OnShowingScanProgBar, this, during);
        if (save) {
            h.directoryAnswers = {destination.path()};
            h.window->OnSavingFiles();
        } else {
            h.window->OnStartScanning();
        }
        QVERIFY(h.waitForPassEnd());

        if (!save) {
            QCOMPARE(h.boxTexts().last(), report);
            QCOMPARE(h.boxes.last().parent, h.window.get());
            return;
        }
        QImportWindow *import = h.window->m_pProgressSheet->m_pImportWindow;
        QVERIFY(import);
        QVERIFY(import->isVisible());
        QVERIFY(import->InfoLabels->text().startsWith(report));
        QCOMPARE(import->parentWidget(), h.window.get());
        QVERIFY(import->isWindow());
        QVERIFY(import->windowHandle());
        QCOMPARE(import->windowHandle()->transientParent(), h.window->windowHandle());
    }

    void sheetIgnoresKeysDuringAScan()
    {
        ScanFlowHarness h;
        g_strSelectedPstPath = m_store;
        bool visible = false;
        QMetaObject::Connection once;
        once = connect(h.window->workerThread(), &QMessageSavingThread::OnShowingScanProgBar, this, [&] {
            disconnect(once);
            for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space})
                QTest::keyClick(h.window->m_pProgressSheet, key);
            visible = h.window->m_pProgressSheet->isVisible();
        });
        h.window->OnStartScanning();
        QVERIFY(h.waitForPassEnd());
        QVERIFY(visible);
        QCOMPARE(h.boxTexts(), QStringList{QStringLiteral("File scan completed successfully.")});
    }
};

QTEST_MAIN(TestScanFlow)
#include "tst_scanflow.moc"
