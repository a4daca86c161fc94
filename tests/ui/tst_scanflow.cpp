#include "ScanFlowHarness.h"

#include "platform/TreeRemoval.h"
#include "store/BlockEncoding.h"
#include "store/PstCrc.h"
#include "tests/engine/SyntheticStore.h"
#include "tests/support/FailingReads.h"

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
    quint64 m_mail3 = 0;  // where the block of its mail 3 starts

    // With mail3: where the block of mail 3 starts.
    template <class F>
    static void WriteStore(const QString &path, int mails, quint64 *mail3 = nullptr)
    {
        SyntheticStore<F> store;
        const quint32 inbox = store.addFolder(SyntheticStore<F>::kTopNid, QStringLiteral("Inbox"));
        const quint32 archive = store.addFolder(inbox, QStringLiteral("Archive"));
        for (int i = 0; i < mails; ++i) {
            if (mail3 && i == 3) {
                // Blocks start on 64-byte boundaries.
                store.image().skipTo((store.image().nextFreeOffset() + 63) / 64 * 64);
                *mail3 = store.image().nextFreeOffset();
            }
            store.addMail(i % 2 ? archive : inbox, QStringLiteral("Mail %1").arg(i), QStringLiteral("Body %1").arg(i));
        }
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

    // A copy of the small store with the damage named (several joined by
    // ", "): "none"; "cut": its intact header records 4096 bytes more;
    // "body": one byte of mail 3's body changed; "mail": the start of mail
    // 3's heap zeroed; "sector": the reads of a sector that nothing lies on
    // fail (FailingReads, for SetFileReadCalls).
    QString DamagedCopy(const QString &damage)
    {
        const QString path = StoreNamed(QStringLiteral("Damaged.pst"));
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadWrite))
            return {};
        QByteArray bytes = file.readAll();
        for (const QString &kind : damage.split(QStringLiteral(", "))) {
            if (kind == QLatin1String("cut")) {
                auto *h = reinterpret_cast<uchar *>(bytes.data());
                h[8] = 'S';
                h[9] = 'M';
                Format2003::writeId(h + Format2003::kHeaderFileEnd, quint64(bytes.size()) + 4096);
                qToLittleEndian<quint32>(PstCrc::compute(0, h + 8, 471), h + 4);
            } else if (kind == QLatin1String("body")) {
                // The store's blocks are permuted byte by byte.
                QByteArray body = SyntheticStore<Format2003>::text(QStringLiteral("Body 3"));
                BlockEncoding::permuteEncode(reinterpret_cast<quint8 *>(body.data()), body.size());
                const qsizetype at = bytes.indexOf(body);
                if (at < 0 || bytes.indexOf(body, at + 1) >= 0)
                    return {};
                bytes[at + 2] = char(uchar(bytes[at + 2]) ^ 0x01);
            } else if (kind == QLatin1String("mail")) {
                // The heap's page map and signature.
                bytes.replace(qsizetype(m_mail3), 4, QByteArray(4, '\0'));
            } else if (kind == QLatin1String("sector")) {
                // Between the header and the first page: the scan reads it,
                // nothing else does.
                FailingReads::set(0x1000, 0x1001, -1);
            } else if (kind != QLatin1String("none")) {
                return {};
            }
        }
        return file.seek(0) && file.write(bytes) == bytes.size() ? path : QString();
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
        WriteStore<Format2003>(m_store, 6, &m_mail3);
        QVERIFY(m_mail3 != 0);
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

    // Damage a scan and a save over a copy of the small store meet, and what
    // their reports say of it: a sentence for each kind, after "File scan
    // completed partially." in the scan's box, a line each in the save's
    // import dialog. A file cut short lacks what lay past the cut whatever
    // the store names, and a sector that cannot be read what lay on it.
    void damageInBothReports_data()
    {
        QTest::addColumn<QString>("damage"); // DamagedCopy's names
        QTest::addColumn<QString>("scanReport");
        QTest::addColumn<QStringList>("saveLines"); // none: saved successfully
        QTest::addColumn<int>("mailsSaved");

        const QString partially = QStringLiteral("File scan completed partially. ");
        const QString cut = QStringLiteral("The file is cut short: 4,096 bytes are missing from its end, and what "
                                           "they held cannot be recovered.");
        const QString readDamaged = QStringLiteral("1 item or folder was read from damaged parts of the file and may "
                                                   "be incomplete.");
        const QString writtenDamaged = QStringLiteral("1 item or folder was written from damaged parts of the file "
                                                      "and may be incomplete.");

        QTest::newRow("none") << "none" << "File scan completed successfully." << QStringList{} << 6;
        // The header, intact, records a file 4096 bytes longer: it was cut
        // at the end of its free space, and nothing the store names is lost.
        QTest::newRow("cut file") << "cut" << partially + cut << QStringList{cut} << 6;
        // Mail 3's block fails its CRC and has no other copy: read as it is,
        // the mail is listed and written, or its heap does not read.
        QTest::newRow("mail read from damaged data") << "body" << partially + readDamaged
                                                     << QStringList{writtenDamaged} << 6;
        QTest::newRow("mail that could not be read")
            << "mail" << partially + QStringLiteral("1 item or folder could not be read.")
            << QStringList{QStringLiteral("1 item or folder could not be written.")} << 5;
        // What lay on the sector is lost to the save as much as to the scan.
        const QString unreadable =
            QStringLiteral("512 bytes of the file could not be read, and what they held cannot be recovered.");
        QTest::newRow("unreadable sector") << "sector" << partially + unreadable << QStringList{unreadable} << 6;
        QTest::newRow("cut file and a damaged mail") << "cut, body" << partially + readDamaged + QLatin1Char(' ') + cut
                                                     << QStringList{writtenDamaged, cut} << 6;
    }

    void damageInBothReports()
    {
        QFETCH(QString, damage);
        QFETCH(QString, scanReport);
        QFETCH(QStringList, saveLines);
        QFETCH(int, mailsSaved);
        const QString path = DamagedCopy(damage);
        QVERIFY(!path.isEmpty());
        const auto readsBack = qScopeGuard([] { SetFileReadCalls({}); });
        if (damage.contains(QLatin1String("sector")))
            SetFileReadCalls(FailingReads::calls());

        ScanFlowHarness h;
        g_strSelectedPstPath = path;
        h.window->OnStartScanning();
        QVERIFY(h.waitForPassEnd());
        QCOMPARE(h.boxTexts(), QStringList{scanReport});
        QCOMPARE(h.boxes.first().icon, damage == QLatin1String("none") ? QMessageBox::Information : QMessageBox::Warning);
        QCOMPARE(h.boxes.first().title, QStringLiteral("Vantrel"));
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
        QCOMPARE(h.window->workerThread()->lastCounts().mails, mailsSaved);
        const QString output = destination.filePath(QStringLiteral("Damaged_(3 Mar 2011,14-05-09).mbox"));
        const QString saved = saveLines.isEmpty()
            ? QStringLiteral("\nFile saved successfully at location ") + output
            : QStringLiteral("\nFile saved partially at location ") + output + QLatin1Char('\n')
                + saveLines.join(QLatin1Char('\n'));
        QCOMPARE(h.window->m_pProgressSheet->m_pImportWindow->InfoLabels->text(), saved);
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
