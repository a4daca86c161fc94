#include "PassRunner.h"
#include "SyntheticStore.h"

#include "browse/FolderRecords.h"
#include "browse/PreviewBuffers.h"
#include "engine/QMessageSavingThread.h"
#include "engine/RunState.h"
#include "tests/support/EventWait.h"
#include "tests/writers/FileBytes.h"
#include "writers/WriterGlobals.h"

#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

int g_samples[2];

// Emits a signal through its meta-method, with an argument of each
// parameter's type; the n-th pointer argument points at g_samples[n].
void EmitWithSampleArguments(QObject *emitter, const QMetaMethod &signal)
{
    const int five = 5;
    const QString text = QStringLiteral("text");
    const bool flag = true;
    const uint count = 7;
    void *pointers[2] = {&g_samples[0], &g_samples[1]};
    QByteArray typeNames[2];
    QGenericArgument args[2];
    for (int i = 0; i < signal.parameterCount(); ++i) {
        switch (signal.parameterType(i)) {
        case QMetaType::Int: args[i] = Q_ARG(int, five); break;
        case QMetaType::UInt: args[i] = Q_ARG(uint, count); break;
        case QMetaType::QString: args[i] = Q_ARG(QString, text); break;
        case QMetaType::Bool: args[i] = Q_ARG(bool, flag); break;
        default:
            QVERIFY2(signal.parameterMetaType(i).flags() & QMetaType::IsPointer, signal.methodSignature());
            typeNames[i] = signal.parameterTypeName(i);
            args[i] = QGenericArgument(typeNames[i].constData(), &pointers[i]);
        }
    }
    QVERIFY(signal.invoke(emitter, Qt::DirectConnection, args[0], args[1]));
}

// A window's folder tree builders: each report noted as "f" and its node,
// and whether every one came on the thread this object belongs to.
class NotingBuilder : public QObject, public FolderTreeBuilder {
public:
    void AddRootFolderItem2003(const FolderReport2003 &r) override { note(r.nodeId); }
    void AddFolderItem2003(const FolderReport2003 &r) override { note(r.nodeId); }
    void AddLostAndFoundItem2003(const FolderReport2003 &r) override { note(r.nodeId); }
    void AddRootFolderItem2002(const FolderReport2002 &r) override { note(r.nodeId); }
    void AddFolderItem2002(const FolderReport2002 &r) override { note(r.nodeId); }
    void AddLostAndFoundItem2002(const FolderReport2002 &r) override { note(r.nodeId); }

    QStringList heard;
    bool onOwnThread = true;

private:
    void note(quint64 nodeId)
    {
        onOwnThread = onOwnThread && QThread::currentThread() == thread();
        heard << "f" + QString::number(nodeId, 16);
    }
};

} // namespace

// The worker thread object: the relays of the worker objects' reports, how
// they are delivered, the outcome of each pass, stops, and the format probe.
class TestWorkerThread : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void relays_data();
    void relays();
    void probe_data();
    void probe();
    void invalidFilesEndAtOnce_data();
    void invalidFilesEndAtOnce();
    void scanAndSave_data();
    void scanAndSave();
    void stopDuringScan();
    void stopDuringSave();
    void changedFileIsRefused();
    void failuresMakeAPartialSave();
    void previewWritesNoFile();
    void reportsArriveWholeAndInOrder();
    void walkNeverWaitsForTheWindow();
    void walkStaysTwoBatchesAhead();

private:
    struct Nids {
        quint32 mail = 0;
        quint32 appointment = 0;
        quint32 contact = 0;
    };
    template <class F>
    QString writeStore(Nids &nids);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestWorkerThread::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    g_bAbortProcess = false;
    g_nNodeCounter = 0;
}

void TestWorkerThread::cleanup()
{
    for (int type : {1, 2}) {
        g_nPstType = type;
        ClearFolderRecords();
    }
    g_listCalendarFiles.clear();
    g_listContactFiles.clear();
    g_nPstType = 0;
    g_strSelectedPstPath.clear();
}

void TestWorkerThread::relays_data()
{
    QTest::addColumn<QString>("emitter");
    QTest::addColumn<QByteArray>("workerSignal");
    QTest::addColumn<QByteArray>("relaySlot");
    QTest::addColumn<QByteArray>("relayedSignal");
    QTest::addColumn<QString>("delivery");

    const struct Row {
        const char *emitter, *workerSignal, *relaySlot, *relayedSignal;
        // plain: passed on queued as it is; paced: a progress step, passed on
        // queued with the count of steps; batched: an item row, held until
        // the walker says its reports are due.
        const char *delivery;
    } rows[] = {
        {"extract2003", "JumpToThreadClassForShowScanningProgBar()", "JumpToGUIClassForShowScanningProgBar()", "OnShowingScanProgBar()", "plain"},
        {"extract2003", "JumpToThreadClassForPrgBarSettingPB2(int,QString)", "JumpToGUIClassForPrgBarSettingPB2(int,QString)", "OnSettingsForPrgBarPB2(int,QString)", "plain"},
        {"extract2003", "JumpToThreadClassPB2(QString)", "JumpToGUIClassPB2(QString)", "SetCurrentValuePB2(QString)", "plain"},
        {"extract2003", "JumpToThreadClassForPrgBarSetting(int)", "JumpToGUIClassForPrgBarSetting(int)", "OnSettingsForPrgBar(int)", "plain"},
        {"extract2003", "JumpToThreadClass()", "JumpToGUIClass(int)", "SetCurrentValue(int)", "paced"},
        {"extract2002", "JumpToThreadClassForShowScanningProgBar2002()", "JumpToGUIClassForShowScanningProgBar2002()", "OnShowingScanProgBar()", "plain"},
        {"extract2002", "JumpToThreadClassForPrgBarSettingPB22002(int,QString)", "JumpToGUIClassForPrgBarSettingPB22002(int,QString)", "OnSettingsForPrgBarPB22002(int,QString)", "plain"},
        {"extract2002", "JumpToThreadClassPB22002(QString)", "JumpToGUIClassPB22002(QString)", "SetCurrentValuePB22002(QString)", "plain"},
        {"extract2002", "JumpToThreadClassForPrgBarSetting2002(int)", "JumpToGUIClassForPrgBarSetting2002(int)", "OnSettingsForPrgBar2002(int)", "plain"},
        {"extract2002", "JumpToThreadClass2002()", "JumpToGUIClass2002(int)", "SetCurrentValue2002(int)", "paced"},
        {"import2003", "JumpToThreadClassForSave(uint,QString)", "JumpToGUIClassForSave(uint,QString)", "OnSettingsForPrgBarToSave(uint,QString)", "plain"},
        {"import2003", "JumpToThreadClassForSavingProgress()", "JumpToGUIClassForPrgBarSettingToSave(int)", "OnSettingCurrentValueForSave(int)", "paced"},
        {"import2002", "JumpToThreadClassForSave2002(uint,QString)", "JumpToGUIClassForSave2002(uint,QString)", "OnSettingsForPrgBarToSave2002(uint,QString)", "plain"},
        {"import2002", "JumpToThreadClassForSavingProgress2002()", "JumpToGUIClassForPrgBarSettingToSave2002(int)", "OnSettingCurrentValueForSave2002(int)", "paced"},
        {"import2003", "SenddptrPointer(FolderRecord2003*,MailListEntry2003*)", "OndptrPointerintoThread(FolderRecord2003*,MailListEntry2003*)", "JumpToBrowseWindowForDPTR(FolderRecord2003*,MailListEntry2003*)", "batched"},
        {"import2003", "SendCalenderData(FolderRecord2003*,AppointmentListEntry2003*)", "OnCalDataintoThread(FolderRecord2003*,AppointmentListEntry2003*)", "JumpToBrowseWindowForDCalData(FolderRecord2003*,AppointmentListEntry2003*)", "batched"},
        {"import2003", "SendContactData(FolderRecord2003*,ContactListEntry2003*)", "OnContDataintoThread(FolderRecord2003*,ContactListEntry2003*)", "JumpToBrowseWindowForContData(FolderRecord2003*,ContactListEntry2003*)", "batched"},
        {"import2003", "ParentIsChanged(bool)", "OnParentChangedinThread(bool)", "ToBrowseWindowForParentChanged(bool)", "batched"},
        {"import2002", "SenddptrPointer2(FolderRecord2002*,MailListEntry2002*)", "OndptrPointerintoThread2(FolderRecord2002*,MailListEntry2002*)", "JumpToBrowseWindowForDPTR2(FolderRecord2002*,MailListEntry2002*)", "batched"},
        {"import2002", "SendCalenderData2(FolderRecord2002*,AppointmentListEntry2002*)", "OnCalDataintoThread2(FolderRecord2002*,AppointmentListEntry2002*)", "JumpToBrowseWindowForDCalData2(FolderRecord2002*,AppointmentListEntry2002*)", "batched"},
        {"import2002", "SendContactData2(FolderRecord2002*,ContactListEntry2002*)", "OnContDataintoThread2(FolderRecord2002*,ContactListEntry2002*)", "JumpToBrowseWindowForContData2(FolderRecord2002*,ContactListEntry2002*)", "batched"},
        {"import2002", "ParentIsChanged2(bool)", "OnParentChangedinThread2(bool)", "ToBrowseWindowForParentChanged2(bool)", "batched"},
    };
    int n = 0;
    for (const Row &r : rows)
        QTest::addRow("%d %s", ++n, r.workerSignal) << r.emitter << QByteArray(r.workerSignal) << QByteArray(r.relaySlot)
                                                    << QByteArray(r.relayedSignal) << QString(r.delivery);
}

void TestWorkerThread::relays()
{
    QFETCH(QString, emitter);
    QFETCH(QByteArray, workerSignal);
    QFETCH(QByteArray, relaySlot);
    QFETCH(QByteArray, relayedSignal);
    QFETCH(QString, delivery);

    QMessageSavingThread thread;
    QObject *worker = emitter == "extract2003" ? static_cast<QObject *>(&thread.m_extract2003)
                    : emitter == "extract2002" ? static_cast<QObject *>(&thread.m_extract2002)
                    : emitter == "import2003"  ? static_cast<QObject *>(&thread.m_import2003)
                                               : static_cast<QObject *>(&thread.m_import2002);
    const QMetaObject *threadMeta = thread.metaObject();
    const int signalIndex = worker->metaObject()->indexOfSignal(workerSignal);
    QVERIFY2(signalIndex >= 0, workerSignal);
    QVERIFY2(threadMeta->indexOfSlot(relaySlot) >= 0, relaySlot);
    QVERIFY2(threadMeta->indexOfSignal(relayedSignal) >= 0, relayedSignal);
    QVERIFY(threadMeta->indexOfSignal("FinishScaning()") >= 0);

    // Emitted on another thread, as a pass does: no report waits for the
    // relay to run here. A row goes out once the walker says reports are due.
    QSignalSpy spy(&thread, threadMeta->method(threadMeta->indexOfSignal(relayedSignal)));
    const auto onOtherThread = [](const std::function<void()> &call) {
        std::unique_ptr<QThread> emitting(QThread::create(call));
        emitting->start();
        return emitting->wait(kEventWaitMs);
    };
    std::atomic<int> seenAtReturn{-1};
    QVERIFY(onOtherThread([&] {
        EmitWithSampleArguments(worker, worker->metaObject()->method(signalIndex));
        seenAtReturn = spy.count();
    }));
    QCOMPARE(seenAtReturn, 0);
    if (delivery == "batched") {
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 0);
        const QByteArray due = emitter == "import2003" ? "ReportsDue()" : "ReportsDue2()";
        const QMetaMethod dueSignal = worker->metaObject()->method(worker->metaObject()->indexOfSignal(due));
        QVERIFY(onOtherThread([&] { dueSignal.invoke(worker, Qt::DirectConnection); }));
    }
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kEventWaitMs);

    const QMetaMethod source = worker->metaObject()->method(signalIndex);
    if (delivery == "paced") {
        QCOMPARE(spy.first().size(), 1);
        QCOMPARE(spy.first().at(0).toInt(), 1);
        return;
    }
    // Every argument is passed on as it was.
    QCOMPARE(spy.first().size(), source.parameterCount());
    for (int i = 0; i < source.parameterCount(); ++i) {
        if (source.parameterType(i) == QMetaType::QString)
            QCOMPARE(spy.first().at(i).toString(), QString("text"));
        else if (source.parameterType(i) == QMetaType::Int)
            QCOMPARE(spy.first().at(i).toInt(), 5);
        else if (source.parameterType(i) == QMetaType::UInt)
            QCOMPARE(spy.first().at(i).toUInt(), 7u);
        else if (source.parameterType(i) == QMetaType::Bool)
            QCOMPARE(spy.first().at(i).toBool(), true);
        else
            QCOMPARE(*static_cast<void *const *>(spy.first().at(i).constData()), static_cast<void *>(&g_samples[i]));
    }
}

void TestWorkerThread::probe_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("expected");
    // a: an ANSI page trailer window, u: a Unicode one, b: one matching both
    // layouts.
    QTest::newRow("more ANSI") << "aauaau" << 1;
    QTest::newRow("equal") << "auauau" << 2;
    QTest::newRow("none") << "" << 2;
    QTest::newRow("a window of both layouts is Unicode") << "ba" << 2;
    QTest::newRow("only the first six count") << "uuuuuuaaaaaaa" << 2;
    QTest::newRow("ANSI alone") << "a" << 1;
}

void TestWorkerThread::probe()
{
    QFETCH(QString, layout);
    QFETCH(int, expected);
    QByteArray image(0x4800 + 512 * layout.size() + 512, '\0');
    for (int i = 0; i < layout.size(); ++i) {
        uchar *w = reinterpret_cast<uchar *>(image.data()) + 0x4800 + 512 * i + 480;
        const QChar c = layout.at(i);
        if (c == 'u' || c == 'b') {
            w[8] = 3;
            w[9] = 0x0F;
            w[10] = 0x20;
            w[16] = w[17] = 0x81;
        }
        if (c == 'a' || c == 'b') {
            w[0] = 3;
            w[1] = 0x1F;
            w[2] = 0x10;
            w[3] = 0;
            w[4] = w[5] = 0x81;
        }
    }
    const QString path = m_dir->filePath("probe.pst");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    g_strSelectedPstPath = path;
    QMessageSavingThread thread;
    QCOMPARE(thread.DetectPstFormat(0x47F0), expected);
    QCOMPARE(thread.m_nPstSize, qint64(image.size()));
}

void TestWorkerThread::invalidFilesEndAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("directory") << "directory";
    QTest::newRow("missing") << "missing";
    QTest::newRow("shorter than the scan start") << "short";
    QTest::newRow("random bytes") << "random";
}

void TestWorkerThread::invalidFilesEndAtOnce()
{
    QFETCH(QString, kind);
    QString path = m_dir->filePath("file.pst");
    if (kind == "directory") {
        path = m_dir->path();
    } else if (kind != "missing") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes(kind == "short" ? 0x4000 : 0x40000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 2654435761u) >> 13);
        file.write(bytes);
    }
    g_strSelectedPstPath = path;
    QMessageSavingThread thread;
    QSignalSpy finished(&thread, &QMessageSavingThread::FinishScaning);
    QSignalSpy stopped(&thread, &QMessageSavingThread::PassStopped);
    QSignalSpy shown(&thread, &QMessageSavingThread::OnShowingScanProgBar);
    QVERIFY(thread.StartThread(PassKind::Scan));
    // It may well have ended before this thread looks. The window hears of
    // the scan even for a file that cannot be read, through its queue.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, kEventWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kEventWaitMs);
    QVERIFY(thread.wait(kEventWaitMs));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(stopped.count(), 0);
    QCOMPARE(thread.lastOutcome(), PassOutcome::InvalidFile);
    QVERIFY(!g_bFolderTreeFound);
    QVERIFY(!g_bThreadRunning);
    QVERIFY(!g_bAbortProcess);
    QVERIFY(g_bAddRootItem);

    // A save after such a scan writes nothing.
    g_strDestinationFolder = m_dir->filePath("out");
    QVERIFY(thread.StartThread(PassKind::Save));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kEventWaitMs);
    QVERIFY(thread.wait(kEventWaitMs));
    QCOMPARE(thread.lastOutcome(), PassOutcome::InvalidFile);
    QVERIFY(!QFileInfo::exists(g_strDestinationFolder));
}

// A small store of both formats: nested mail folders, a calendar and contacts.
template <class F>
QString TestWorkerThread::writeStore(Nids &nids)
{
    SyntheticStore<F> store;
    const quint32 inbox = store.addFolder(SyntheticStore<F>::kTopNid, "Inbox");
    for (int i = 1; i <= 3; ++i)
        nids.mail = store.addMail(inbox, QStringLiteral("inbox %1").arg(i), "body");
    const quint32 sub = store.addFolder(inbox, "Sub");
    for (int i = 1; i <= 2; ++i)
        store.addMail(sub, QStringLiteral("sub %1").arg(i), "body");
    const quint32 calendar = store.addFolder(SyntheticStore<F>::kTopNid, "Calendar", "IPF.Appointment");
    nids.appointment = store.addAppointment(calendar, "meeting", 132327576000000000ull, 132327612000000000ull);
    store.addAppointment(calendar, "lunch", 132327612000000000ull, 132327648000000000ull);
    const quint32 contacts = store.addFolder(SyntheticStore<F>::kTopNid, "Contacts", "IPF.Contact");
    nids.contact = store.addContact(contacts, "Ann", "Archer", "ann@example.com");
    store.addContact(contacts, "Bob", "Baker", "bob@example.com");
    const QString path = m_dir->filePath(F::kUnicode ? "unicode.pst" : "ansi.pst");
    return store.writeTo(path) ? path : QString();
}

void TestWorkerThread::scanAndSave_data()
{
    QTest::addColumn<bool>("unicode");
    // The scan starts in the format the header names and checks it with the
    // format probe: a header that names the other format or none changes
    // nothing found.
    QTest::addColumn<QString>("header");
    QTest::newRow("unicode") << true << "";
    QTest::newRow("ansi") << false << "";
    QTest::newRow("unicode, header names ANSI") << true << "other";
    QTest::newRow("ansi, header names Unicode") << false << "other";
    QTest::newRow("unicode, no header") << true << "none";
    QTest::newRow("ansi, no header") << false << "none";
}

void TestWorkerThread::scanAndSave()
{
    QFETCH(bool, unicode);
    QFETCH(QString, header);
    Nids nids;
    const QString path = unicode ? writeStore<Format2003>(nids) : writeStore<Format2002>(nids);
    QVERIFY(!path.isEmpty());
    if (!header.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(header == "none" ? 0 : 10));
        const char other[2] = {char(unicode ? 14 : 23), 0};
        QVERIFY(header == "none" ? file.write("ZZZZ", 4) == 4 : file.write(other, 2) == 2);
    }
    QMessageSavingThread thread;
    PassRunner runner(thread);
    QSignalSpy walkStart(&thread, unicode ? &QMessageSavingThread::OnSettingsForPrgBarToSave
                                          : &QMessageSavingThread::OnSettingsForPrgBarToSave2002);
    // The rows cross to this thread by name, as a window may connect them.
    QSignalSpy mailRows(&thread, unicode ? SIGNAL(JumpToBrowseWindowForDPTR(FolderRecord2003*,MailListEntry2003*))
                                         : SIGNAL(JumpToBrowseWindowForDPTR2(FolderRecord2002*,MailListEntry2002*)));
    QSignalSpy appointmentRows(&thread, unicode ? SIGNAL(JumpToBrowseWindowForDCalData(FolderRecord2003*,AppointmentListEntry2003*))
                                                : SIGNAL(JumpToBrowseWindowForDCalData2(FolderRecord2002*,AppointmentListEntry2002*)));
    QSignalSpy contactRows(&thread, unicode ? SIGNAL(JumpToBrowseWindowForContData(FolderRecord2003*,ContactListEntry2003*))
                                            : SIGNAL(JumpToBrowseWindowForContData2(FolderRecord2002*,ContactListEntry2002*)));
    QVERIFY(mailRows.isValid() && appointmentRows.isValid() && contactRows.isValid());
    QVERIFY(runner.scan(path));
    QCOMPARE(runner.finishedCount(), 1);
    QCOMPARE(thread.lastOutcome(), PassOutcome::Finished);
    QCOMPARE(g_nPstType, unicode ? 2 : 1);
    QVERIFY(g_bFolderTreeFound);
    QCOMPARE(thread.lastCounts().folders, 5);
    QCOMPARE(thread.lastCounts().mails, 5);
    QCOMPARE(thread.lastCounts().appointments, 2);
    QCOMPARE(thread.lastCounts().contacts, 2);
    QCOMPARE(walkStart.count(), 1);
    QVERIFY(unicode ? g_pFolderRecords2003 != nullptr : g_pFolderRecords2002 != nullptr);
    QCOMPARE(mailRows.count(), 5);
    QCOMPARE(appointmentRows.count(), 2);
    QCOMPARE(contactRows.count(), 2);
    for (const QSignalSpy *rows : {&mailRows, &appointmentRows, &contactRows}) {
        for (const QList<QVariant> &args : *rows) {
            QVERIFY(*static_cast<void *const *>(args.at(0).constData()));
            QVERIFY(*static_cast<void *const *>(args.at(1).constData()));
        }
    }

    QVERIFY(runner.save(m_dir->filePath("out")));
    QCOMPARE(runner.finishedCount(), 2);
    QCOMPARE(runner.stoppedCount(), 0);
    QCOMPARE(thread.lastOutcome(), PassOutcome::Finished);
    const QString root = thread.lastOutputFolder();
    QCOMPARE(root, m_dir->filePath(QStringLiteral("out/%1_(1 Jan 2020,00-00-00).mbox").arg(unicode ? "unicode" : "ansi")));
    const QString top = root + "/Top of Personal Folders";
    QCOMPARE(ReadAll(top + "/Inbox/Inbox.mbox").count("\nFrom ") + 1, 3);
    QCOMPARE(ReadAll(top + "/Inbox/Sub/Sub.mbox").count("\nFrom ") + 1, 2);
    const QByteArray calendar = ReadAll(root + "/Calendar/Calendar.ics");
    QVERIFY(calendar.endsWith("END:VEVENT\r\nEND:VCALENDAR\r\n"));
    QVERIFY(!calendar.contains("\r\n\r\n"));
    QCOMPARE(calendar.count("BEGIN:VEVENT"), 2);
    QCOMPARE(ReadAll(root + "/Contact/Contacts.vcf").toUpper().count("BEGIN:VCARD"), 2);
    QVERIFY(!g_bSaveCheckedOnly && !g_bThreadRunning && !g_bAbortProcess);
}

void TestWorkerThread::stopDuringScan()
{
    Nids nids;
    const QString path = writeStore<Format2003>(nids);
    QMessageSavingThread thread;
    PassRunner runner(thread);
    // A start request while the walk runs (here as it reports its first
    // folder) turns into a stop request.
    bool asked = false;
    bool refused = false;
    bool stopRaised = false;
    connect(&thread.m_import2003, &CImportMails2003::SendFolderData, &thread.m_import2003,
            [&](const FolderReport2003 &) {
                if (asked)
                    return;
                asked = true;
                refused = !thread.StartThread(PassKind::Scan);
                stopRaised = g_bAbortProcess;
            }, Qt::DirectConnection);
    QVERIFY(runner.scan(path));
    QVERIFY(asked);
    QVERIFY(refused);
    QVERIFY(stopRaised);
    QCOMPARE(runner.stoppedCount(), 1);
    QCOMPARE(runner.finishedCount(), 0);
    QCOMPARE(thread.lastOutcome(), PassOutcome::Stopped);
    QVERIFY(!g_bAbortProcess);
    QVERIFY(!g_bThreadRunning);
    QVERIFY(g_bAddRootItem);
    // The folders listed before the stop stay.
    QVERIFY(g_pFolderRecords2003);

    // The next start runs a whole pass.
    ClearFolderRecords();
    QVERIFY(runner.scan(path));
    QCOMPARE(runner.finishedCount(), 1);
    QCOMPARE(thread.lastOutcome(), PassOutcome::Finished);
    QCOMPARE(thread.lastCounts().mails, 5);
}

void TestWorkerThread::stopDuringSave()
{
    Nids nids;
    const QString path = writeStore<Format2003>(nids);
    QMessageSavingThread thread;
    PassRunner runner(thread);
    QVERIFY(runner.scan(path));
    // The stop request raised while the walk is at its eighth node, the
    // first mail of Inbox after the folder Sub and its two mails: that mail
    // is still written, then the pass ends.
    int steps = 0;
    connect(&thread.m_import2003, &CImportMails2003::JumpToThreadClassForSavingProgress, &thread.m_import2003,
            [&] { if (++steps == 8) g_bAbortProcess = true; }, Qt::DirectConnection);
    QVERIFY(runner.save(m_dir->filePath("out"), "(1 Jan 2020,00-00-00)", false));
    QCOMPARE(runner.stoppedCount(), 1);
    QCOMPARE(runner.finishedCount(), 1);
    QCOMPARE(thread.lastOutcome(), PassOutcome::Stopped);
    QCOMPARE(steps, 8);
    const QString root = thread.lastOutputFolder();
    const QByteArray inbox = ReadAll(root + "/Top of Personal Folders/Inbox/Inbox.mbox");
    QVERIFY(inbox.startsWith("From "));
    QCOMPARE(inbox.count("\nFrom "), 0);
    QCOMPARE(ReadAll(root + "/Top of Personal Folders/Inbox/Sub/Sub.mbox").count("\nFrom ") + 1, 2);
    QVERIFY(!QFileInfo::exists(root + "/Top of Personal Folders/Calendar"));
    QVERIFY(!QFileInfo::exists(root + "/Contact"));
    QVERIFY(g_listCalendarFiles.isEmpty() && g_listContactFiles.isEmpty());
    QVERIFY(!g_bAbortProcess && !g_bThreadRunning && !g_bSaveCheckedOnly);
}

void TestWorkerThread::changedFileIsRefused()
{
    Nids nids;
    const QString path = writeStore<Format2003>(nids);
    QMessageSavingThread thread;
    PassRunner runner(thread);
    QVERIFY(runner.scan(path));
    FolderTreeNode2003 *mail = thread.m_scanData2003.tree.findFirst(nids.mail);
    QVERIFY(mail);
    thread.m_import2003.LoadItemForPreview(thread.m_scanData2003, mail);
    QCOMPARE(thread.m_import2003.m_pCurrentNode, mail);

    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("more");
    file.close();

    thread.m_import2003.m_pCurrentNode = nullptr;
    thread.m_import2003.LoadItemForPreview(thread.m_scanData2003, mail);
    QCOMPARE(thread.m_import2003.m_pCurrentNode, nullptr);

    QVERIFY(runner.save(m_dir->filePath("out")));
    QCOMPARE(thread.lastOutcome(), PassOutcome::InvalidFile);
    QVERIFY(!QFileInfo::exists(m_dir->filePath("out")));
}

void TestWorkerThread::failuresMakeAPartialSave()
{
    Nids nids;
    const QString path = writeStore<Format2003>(nids);
    QMessageSavingThread thread;
    PassRunner runner(thread);
    QVERIFY(runner.scan(path));

    // A file where the output folder should go: the save takes the next name.
    const QString dest = m_dir->filePath("out");
    QDir().mkpath(dest);
    QFile blocker(dest + "/unicode_(1 Jan 2020,00-00-00).mbox");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(runner.save(dest));
    QCOMPARE(thread.lastOutcome(), PassOutcome::Finished);
    QCOMPARE(thread.lastOutputFolder(), dest + "/unicode_(1 Jan 2020,00-00-00) (2).mbox");

    // A file where the destination should be: no directory can be made.
    QFile file(m_dir->filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(runner.save(file.fileName()));
    QCOMPARE(thread.lastOutcome(), PassOutcome::PartialSave);
    QCOMPARE(thread.lastCounts().mails, 0);
    QVERIFY(thread.lastCounts().failed >= 9);
    QVERIFY(g_listCalendarFiles.isEmpty() && g_listContactFiles.isEmpty());

    // A destination that is not an absolute folder writes nothing at all.
    QVERIFY(runner.save("relative/folder"));
    QCOMPARE(thread.lastOutcome(), PassOutcome::PartialSave);
    QVERIFY(!QFileInfo::exists("relative"));
}

void TestWorkerThread::previewWritesNoFile()
{
    Nids nids;
    const QString path = writeStore<Format2003>(nids);
    QMessageSavingThread thread;
    PassRunner runner(thread);
    QVERIFY(runner.scan(path));
    // Even with the run state of a save, a preview never writes.
    g_bScanMode = false;
    g_strDestinationFolder = m_dir->filePath("out");
    QDir().mkpath(g_strDestinationFolder);
    const auto utf16 = [](const QString &text) {
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    const std::pair<quint32, QByteArray> bodies[] = {
        {nids.mail, utf16("body")}, {nids.appointment, utf16("Agenda: meeting")}, {nids.contact, QByteArray()}};
    for (const auto &[nid, body] : bodies) {
        FolderTreeNode2003 *node = thread.m_scanData2003.tree.findFirst(nid);
        QVERIFY(node);
        g_bWalkBatch = true;
        // The same node twice fills the same buffers.
        for (int load = 0; load < 2; ++load) {
            ClearPreviewBuffers();
            thread.m_import2003.LoadItemForPreview(thread.m_scanData2003, node);
            QCOMPARE(g_pPreviewBody, body);
            QCOMPARE(g_nPreviewBodyLen, body.size());
            QVERIFY(g_pPreviewHtml.isNull());
            QVERIFY(g_listAttachmentNames.isEmpty());
        }
        QCOMPARE(thread.m_import2003.m_pCurrentNode, node);
        // Mails and appointments go to their writer's preview; a contact's
        // preview is made from its row, so no writer is called.
        QCOMPARE(g_bWalkBatch, nid == nids.contact);
    }
    QVERIFY(QDir(g_strDestinationFolder).isEmpty());
    QVERIFY(g_listCalendarFiles.isEmpty());
    g_bScanMode = true;

    // After the file is gone a preview reads nothing and leaves the buffers.
    QVERIFY(QFile::remove(path));
    thread.m_import2003.m_pCurrentNode = nullptr;
    g_pPreviewBody = "shown before";
    thread.m_import2003.LoadItemForPreview(thread.m_scanData2003, thread.m_scanData2003.tree.findFirst(nids.mail));
    QCOMPARE(thread.m_import2003.m_pCurrentNode, nullptr);
    QCOMPARE(g_pPreviewBody, QByteArray("shown before"));
    ClearPreviewBuffers();
}

// However the reports are gathered on the way, the window hears every row
// and folder change once, in the order the walk made them, and each bar
// ends where one step per node takes it.
void TestWorkerThread::reportsArriveWholeAndInOrder()
{
    SyntheticStore<Format2003> store;
    for (int f = 0; f < 3; ++f) {
        const quint32 folder = store.addFolder(SyntheticStore<Format2003>::kTopNid, QStringLiteral("F%1").arg(f));
        for (int i = 0; i < 300; ++i)
            store.addMail(folder, QStringLiteral("m%1").arg(i), QStringLiteral("body"));
        store.addAppointment(folder, QStringLiteral("a"), 132327576000000000ull, 132327612000000000ull);
        store.addContact(folder, QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("ann@example.com"));
    }
    const QString path = m_dir->filePath(QStringLiteral("many.pst"));
    QVERIFY(store.writeTo(path));

    QMessageSavingThread thread;
    NotingBuilder builder;
    thread.SetFolderTreeBuilder(&builder);
    PassRunner runner(thread);
    // What the walk emits, on its own thread, and what reaches this one.
    QMutex lock;
    QStringList emitted;
    const auto note = [&](QStringList &list, const QString &what) {
        QMutexLocker locked(&lock);
        list << what;
    };
    const auto d = Qt::DirectConnection;
    using I = CImportMails2003;
    using T = QMessageSavingThread;
    int walkSteps = 0;
    connect(&thread.m_import2003, &I::SenddptrPointer, this, [&](auto *, auto *e) { note(emitted, "m" + QString::number(quintptr(e))); }, d);
    connect(&thread.m_import2003, &I::SendCalenderData, this, [&](auto *, auto *e) { note(emitted, "a" + QString::number(quintptr(e))); }, d);
    connect(&thread.m_import2003, &I::SendContactData, this, [&](auto *, auto *e) { note(emitted, "c" + QString::number(quintptr(e))); }, d);
    connect(&thread.m_import2003, &I::ParentIsChanged, this, [&](bool) { note(emitted, "up"); }, d);
    connect(&thread.m_import2003, &I::SendFolderData, this,
            [&](const FolderReport2003 &r) { note(emitted, "f" + QString::number(r.nodeId, 16)); }, d);
    connect(&thread.m_import2003, &I::JumpToThreadClassForSavingProgress, this, [&] { ++walkSteps; }, d);
    QStringList &heard = builder.heard;
    int heardSteps = 0;
    int stepReports = 0;
    connect(&thread, &T::JumpToBrowseWindowForDPTR, this, [&](auto *, auto *e) { heard << "m" + QString::number(quintptr(e)); });
    connect(&thread, &T::JumpToBrowseWindowForDCalData, this, [&](auto *, auto *e) { heard << "a" + QString::number(quintptr(e)); });
    connect(&thread, &T::JumpToBrowseWindowForContData, this, [&](auto *, auto *e) { heard << "c" + QString::number(quintptr(e)); });
    connect(&thread, &T::ToBrowseWindowForParentChanged, this, [&](bool) { heard << "up"; });
    connect(&thread, &T::OnSettingCurrentValueForSave, this, [&](int steps) {
        heardSteps += steps;
        ++stepReports;
    });
    QVERIFY(runner.scan(path));
    QCOMPARE(thread.lastCounts().mails, 900);
    // The root, the top folder and the three folders among the rows, and
    // Lost&Found at the end.
    QCOMPARE(emitted.size(), 900 + 3 + 3 + emitted.count("up") + 6);
    QCOMPARE(emitted.mid(0, 3), (QStringList{"f122", "f8022", "f8042"}));
    QCOMPARE(heard, emitted);
    QVERIFY(builder.onOwnThread);
    QVERIFY(walkSteps > 900);
    QCOMPARE(heardSteps, walkSteps);
    QVERIFY(stepReports >= 1);
}

// The scan's walk does not wait for the window at its folders: it makes the
// folder records itself and sends the folders with the rows, running ahead
// of a window that takes no events for two batches of reports, and so for
// three folders at the least; the window's builders hear of every folder
// afterwards, in walk order, and the walk ends once they have.
void TestWorkerThread::walkNeverWaitsForTheWindow()
{
    SyntheticStore<Format2003> store;
    for (int f = 0; f < 50; ++f) {
        const quint32 folder = store.addFolder(SyntheticStore<Format2003>::kTopNid, QStringLiteral("F%1").arg(f));
        store.addMail(folder, QStringLiteral("m%1").arg(f), QStringLiteral("body"));
    }
    const QString path = m_dir->filePath(QStringLiteral("wide.pst"));
    QVERIFY(store.writeTo(path));

    QMessageSavingThread thread;
    NotingBuilder builder;
    thread.SetFolderTreeBuilder(&builder);
    QSemaphore reported;
    connect(&thread.m_import2003, &CImportMails2003::SendFolderData, this,
            [&](const FolderReport2003 &) { reported.release(); }, Qt::DirectConnection);
    g_strSelectedPstPath = path;
    QVERIFY(thread.StartThread(PassKind::Scan));
    // This thread takes no event meanwhile.
    const bool ranAhead = reported.tryAcquire(3, kEventWaitMs);
    QVERIFY(ranAhead);
    QVERIFY(builder.heard.isEmpty());

    // The root, the top, the fifty and Lost&Found.
    QTRY_COMPARE_WITH_TIMEOUT(builder.heard.size(), 53, kEventWaitMs);
    QCOMPARE(builder.heard.mid(0, 3), (QStringList{"f122", "f8022", "f8042"}));
    QVERIFY(builder.onOwnThread);
    QVERIFY(thread.wait(kEventWaitMs));
    QCOMPARE(thread.lastCounts().mails, 50);
    QCOMPARE(thread.lastCounts().folders, 51);
    int records = 0;
    for (const FolderRecord2003 *r = g_pFolderRecords2003; r; r = r->next)
        ++records;
    QCOMPARE(records, 52);   // the root's, the top folder's and the fifty
}

// However fast the walk, the window has at most two batches of reports to
// work through at a time, so that its event loop turns between them: the
// walk waits for it, and goes on as it takes them. A stop ends the wait.
void TestWorkerThread::walkStaysTwoBatchesAhead()
{
    SyntheticStore<Format2003> store;
    const quint32 folder = store.addFolder(SyntheticStore<Format2003>::kTopNid, QStringLiteral("Inbox"));
    for (int i = 0; i < 5000; ++i)
        store.addMail(folder, QStringLiteral("m%1").arg(i), QStringLiteral("body"));
    const QString path = m_dir->filePath(QStringLiteral("many.pst"));
    QVERIFY(store.writeTo(path));

    QMessageSavingThread thread;
    QSemaphore sent;
    connect(&thread, &QMessageSavingThread::RowsAnnounced, this, [&] { sent.release(); }, Qt::DirectConnection);
    int taken = 0;
    connect(&thread, &QMessageSavingThread::RowBatchEnds, this, [&] { ++taken; });
    g_strSelectedPstPath = path;
    for (const bool stop : {false, true}) {
        ClearFolderRecords();
        taken = 0;
        QVERIFY(thread.StartThread(PassKind::Scan));
        // This thread takes no event: two batches go out, then the walk waits.
        QVERIFY(sent.tryAcquire(2, kEventWaitMs));
        QVERIFY(!sent.tryAcquire(1, 200));
        QVERIFY(thread.isRunning());
        if (stop) {
            g_bAbortProcess = true;
            QVERIFY(thread.wait(kEventWaitMs));
            QCoreApplication::processEvents();
            QCOMPARE(thread.lastOutcome(), PassOutcome::Stopped);
            break;
        }
        // Taking them, this thread lets the walk go on to its end.
        while (!thread.wait(1))
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(taken, sent.available() + 2);
        QVERIFY(taken >= 5);   // 5,000 rows, at most 1,024 to a batch
        QCOMPARE(thread.lastCounts().mails, 5000);
        sent.acquire(sent.available());
    }
}

QTEST_GUILESS_MAIN(TestWorkerThread)
#include "tst_workerthread.moc"
