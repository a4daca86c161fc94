#include "tests/engine/PassRunner.h"
#include "tests/support/TestPaths.h"
#include "tests/ui/PreviewTestEntries.h"

#include "browse/PreviewAttachmentFolder.h"
#include "engine/HeadlessFolderTreeBuilder.h"
#include "engine/QMessageSavingThread.h"
#include "engine/RunState.h"
#include "ui/DefaultApplication.h"
#include "ui/DialogSeams.h"
#include "ui/ItemListRows.h"
#include "ui/QMboxPstPreviewWindow.h"
#include "ui/QTextBrowserWindow.h"
#include "ui/UiGlobals.h"
#include "ui/UrlOpener.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

// The item list and the preview in the main window: folder clicks, scan
// rows, item clicks and picking an attachment.
class TestItemListWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void folderClickListsItsRecord();
    void folderClickIgnoredWhileAPassRuns();
    void scanRowsAndCounts();
    void batchOfScanRowsShownAtItsEnd();
    void itemClickShowsTheEntry();
    void itemClickEdgeCases();
    void ansiHeaderLabels();
    void attachmentsOpenTheirFiles();
    void cleanedNameOpensItsFile();

private:
    QTemporaryDir m_temp;
    std::unique_ptr<QMboxPstPreviewWindow> m_window;
    QList<QUrl> m_opened;
    QStringList m_boxes;
    TestNodes<Format2003> m_nodes;
    TestNodes<Format2002> m_nodes2002;

    QTreeWidget *list() { return m_window->m_pCenterTreeWidget; }
    QTreeWidget *tree() { return m_window->m_pLeftTreeWidget; }
    QTextBrowserWindow *pane() { return m_window->m_pPreviewPane; }
    QStringList rowTexts(int column);
    QTreeWidgetItem *folderItem(const QString &name, quint64 nid, quint64 parent, int lostAndFound);
    void selectRow(int index);
};

QStringList TestItemListWindow::rowTexts(int column)
{
    QStringList texts;
    for (int i = 0; i < list()->topLevelItemCount(); ++i)
        texts.append(list()->topLevelItem(i)->text(column));
    return texts;
}

QTreeWidgetItem *TestItemListWindow::folderItem(const QString &name, quint64 nid, quint64 parent, int lostAndFound)
{
    auto *item = new QTreeWidgetItem(tree());
    item->setText(0, name);
    item->setText(1, QString::number(nid));
    item->setText(2, QString::number(parent));
    item->setText(5, QString::number(lostAndFound));
    item->setText(7, "3");
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

void TestItemListWindow::selectRow(int index)
{
    list()->clearSelection();
    list()->topLevelItem(index)->setSelected(true);
}

void TestItemListWindow::initTestCase()
{
    QVERIFY(m_temp.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    qputenv("HOME", QFile::encodeName(m_temp.path()));
    MessageBoxes::setHandler([this](const MessageBoxes::Request &request) {
        m_boxes.append(request.title + '|' + request.text);
        return QMessageBox::Ok;
    });
    UrlOpener::setHandler([this](const QUrl &url) {
        m_opened.append(url);
        return true;
    });
}

void TestItemListWindow::init()
{
    m_window = std::make_unique<QMboxPstPreviewWindow>();
    m_window->resize(1200, 700);
    m_window->show();
    m_opened.clear();
    m_boxes.clear();
    g_nPstType = 2;
    g_bThreadRunning = false;
    g_bLostAndFoundItem = false;
}

void TestItemListWindow::cleanup()
{
    for (int type : {1, 2}) {
        g_nPstType = type;
        ClearFolderRecords();
    }
    g_nPstType = 0;
    g_bThreadRunning = false;
    m_window.reset();
    DefaultApplication::setLookup({});
}

// A folder's mails, appointments and contacts in that order, with column 6
// naming the record's list; the root item lists nothing.
void TestItemListWindow::folderClickListsItsRecord()
{
    using F = Format2003;
    AddRootFolderRecord<F>(0, 0x122, 0, nullptr);
    FolderRecord<F> *inbox = AddFolderRecord<F>(0x8022, 0x8062, 1, nullptr);
    for (const char *subject : {"one", "two"}) {
        auto &mail = inbox->appendMail();
        mail.subject = Stored<F>(subject);
        mail.node = m_nodes.node(0x200024 + inbox->itemCount * 0x20);
        mail.kind = ItemKind::Mail;
    }
    auto &appointment = inbox->appendAppointment();
    appointment.subject = Stored<F>("meet");
    appointment.node = m_nodes.node(0x300024);
    appointment.kind = ItemKind::Appointment;
    auto &contact = inbox->appendContact();
    contact.givenName = Stored<F>("Ann");
    contact.node = m_nodes.node(0x400024);
    contact.kind = ItemKind::Contact;
    g_bLostAndFoundItem = true;
    FolderRecord<F> *lost = AddFolderRecord<F>(0x8022, 0x9000, 1, nullptr);
    g_bLostAndFoundItem = false;
    auto &found = lost->appendMail();
    found.node = m_nodes.node(0x500024);
    found.kind = ItemKind::Mail;

    QTreeWidgetItem *root = folderItem("store.pst", 0x122, 0, 0);
    QTreeWidgetItem *inboxItem = folderItem("Inbox", 0x8062, 0x8022, 0);
    QTreeWidgetItem *lostItem = folderItem("Lost&Found(1)", 4, 6, 1);

    pane()->frame->show();
    pane()->m_pRightTextEdit->setPlainText("old");
    m_window->ShowindivisualMailItemsInfo(inboxItem, 0);
    QCOMPARE(rowTexts(ItemListColumn::Text), (QStringList{"one", "two", "meet", "Ann "}));
    QCOMPARE(rowTexts(ItemListColumn::ItemKind), (QStringList{"1", "1", "8", "9"}));
    QCOMPARE(rowTexts(ItemListColumn::RecordList), (QStringList{"0", "0", "0", "0"}));
    QVERIFY(pane()->frame->isHidden());
    QVERIFY(pane()->m_pRightTextEdit->toPlainText().isEmpty());

    m_window->ShowindivisualMailItemsInfo(lostItem, 0);
    QCOMPARE(rowTexts(ItemListColumn::Text), QStringList{"Unknown"});
    QCOMPARE(rowTexts(ItemListColumn::RecordList), QStringList{"1"});

    m_window->ShowindivisualMailItemsInfo(root, 0);
    QCOMPARE(list()->topLevelItemCount(), 0);

    // A folder selected in the tree is clicked through the selection.
    inboxItem->setSelected(true);
    m_window->OnFolderSelectionChanged();
    QCOMPARE(list()->topLevelItemCount(), 4);
    // A list flag other than 0 and 1 names no record.
    inboxItem->setText(5, "2");
    m_window->ShowindivisualMailItemsInfo(inboxItem, 0);
    QCOMPARE(list()->topLevelItemCount(), 0);
}

void TestItemListWindow::folderClickIgnoredWhileAPassRuns()
{
    using F = Format2003;
    FolderRecord<F> *inbox = AddFolderRecord<F>(0x8022, 0x8062, 1, nullptr);
    inbox->appendMail().node = m_nodes.node(0x200024);
    QTreeWidgetItem *item = folderItem("Inbox", 0x8062, 0x8022, 0);
    new QTreeWidgetItem(list(), QStringList{"", "", "", "kept"});
    pane()->m_pRightTextEdit->setPlainText("shown");
    pane()->frame->show();

    g_bThreadRunning = true;
    m_window->ShowindivisualMailItemsInfo(item, 0);
    QCOMPARE(rowTexts(ItemListColumn::Text), QStringList{"kept"});
    QCOMPARE(pane()->m_pRightTextEdit->toPlainText(), QString("shown"));
    // An item click leaves the pane as it is too.
    list()->topLevelItem(0)->setSelected(true);
    QCOMPARE(pane()->m_pRightTextEdit->toPlainText(), QString("shown"));
    g_bThreadRunning = false;

    g_nPstType = 0;
    m_window->ShowindivisualMailItemsInfo(item, 0);
    QCOMPARE(rowTexts(ItemListColumn::Text), QStringList{"kept"});
}

// Rows arrive one by one during a scan; the folder shows its growing count
// and becomes current. The walk runs ahead of the window: when a row is
// announced its record may hold newer ones already, and the window still
// shows the announced row with the count up to it.
void TestItemListWindow::scanRowsAndCounts()
{
    using F = Format2003;
    QTreeWidgetItem *inboxItem = folderItem("Inbox", 0x8062, 0x8022, 0);
    QTreeWidgetItem *workItem = folderItem("Work (old)", 0x8082, 0x8022, 0);
    FolderRecord<F> *inbox = AddFolderRecord<F>(0x8022, 0x8062, 1, inboxItem);
    FolderRecord<F> *work = AddFolderRecord<F>(0x8022, 0x8082, 8, workItem);
    QList<MailListEntry<F> *> mails;
    for (const char *subject : {"a", "b", "c"}) {
        MailListEntry<F> &mail = inbox->appendMail();
        mail.subject = Stored<F>(subject);
        mails.append(&mail);
    }
    QStringList texts;
    for (MailListEntry<F> *mail : mails) {
        m_window->OnAcceptDptrPointer(inbox, mail);
        texts.append(inboxItem->text(0));
    }
    QCOMPARE(texts, (QStringList{"Inbox(1)", "Inbox(2)", "Inbox(3)"}));
    QCOMPARE(tree()->currentItem(), inboxItem);
    QCOMPARE(rowTexts(ItemListColumn::Text), (QStringList{"a", "b", "c"}));
    QCOMPARE(rowTexts(ItemListColumn::Node), (QStringList{"", "", ""}));

    m_window->OnParentChangeClearRTree(false);
    QCOMPARE(list()->topLevelItemCount(), 3);
    m_window->OnParentChangeClearRTree(true);
    QCOMPARE(list()->topLevelItemCount(), 0);

    AppointmentListEntry<F> &meeting = work->appendAppointment();
    meeting.subject = Stored<F>("Review");
    m_window->OnAcceptCalData(work, &meeting);
    m_window->OnAcceptContData(work, &work->appendContact());
    QCOMPARE(workItem->text(0), QString("Work (2)"));
    QCOMPARE(tree()->currentItem(), workItem);
    QCOMPARE(rowTexts(ItemListColumn::Text), (QStringList{"Review", "Unknown"}));

    // No record: no row.
    m_window->OnAcceptDptrPointer(nullptr, nullptr);
    m_window->OnAcceptCalData2(nullptr, nullptr);
    QCOMPARE(list()->topLevelItemCount(), 2);
}

// Inside a batch of reports the rows and counts are shown at its end, as
// one report at a time would have left them; a climb of the walk within
// the batch clears the rows that came before it, not fewer.
void TestItemListWindow::batchOfScanRowsShownAtItsEnd()
{
    using F = Format2003;
    QTreeWidgetItem *inboxItem = folderItem("Inbox", 0x8062, 0x8022, 0);
    QTreeWidgetItem *workItem = folderItem("Work (old)", 0x8082, 0x8022, 0);
    FolderRecord<F> *inbox = AddFolderRecord<F>(0x8022, 0x8062, 1, inboxItem);
    FolderRecord<F> *work = AddFolderRecord<F>(0x8022, 0x8082, 8, workItem);
    QStringList cleared;
    const QMetaObject::Connection clears = connect(list()->model(), &QAbstractItemModel::modelAboutToBeReset, this,
                                                   [&] { cleared += rowTexts(ItemListColumn::Text); });

    m_window->OnRowBatchBegins();
    for (const char *subject : {"a", "b"}) {
        MailListEntry<F> &mail = inbox->appendMail();
        mail.subject = Stored<F>(subject);
        m_window->OnAcceptDptrPointer(inbox, &mail);
    }
    QCOMPARE(list()->topLevelItemCount(), 0);
    QCOMPARE(inboxItem->text(0), QString("Inbox"));
    m_window->OnParentChangeClearRTree(true);
    QCOMPARE(cleared, (QStringList{"a", "b"}));
    disconnect(clears);
    AppointmentListEntry<F> &meeting = work->appendAppointment();
    meeting.subject = Stored<F>("Review");
    m_window->OnAcceptCalData(work, &meeting);
    MailListEntry<F> &mail = work->appendMail();
    mail.subject = Stored<F>("c");
    m_window->OnAcceptDptrPointer(work, &mail);
    m_window->OnAcceptDptrPointer(work, &work->appendMail());
    QCOMPARE(list()->topLevelItemCount(), 0);
    m_window->OnRowBatchEnds();

    QCOMPARE(inboxItem->text(0), QString("Inbox(2)"));
    // Each count is worked on the text the one before left: Work (1), then
    // Work (1)(2), then Work (1)(3).
    QCOMPARE(workItem->text(0), QString("Work (1)(3)"));
    QCOMPARE(tree()->currentItem(), workItem);
    QCOMPARE(rowTexts(ItemListColumn::Text), (QStringList{"Review", "c", "Unknown"}));

    // After the batch each report shows at once again.
    m_window->OnAcceptDptrPointer(work, &work->appendMail());
    QCOMPARE(workItem->text(0), QString("Work (1)(4)"));
    QCOMPARE(list()->topLevelItemCount(), 4);
}

// A mail shows its header block; an appointment or contact hides it and
// fills the body view.
void TestItemListWindow::itemClickShowsTheEntry()
{
    using F = Format2003;
    FolderRecord<F> *inbox = AddFolderRecord<F>(0x8022, 0x8062, 1, nullptr);
    auto &mail = inbox->appendMail();
    mail.sender = "Ann Lee <ann@example.com>";
    mail.displayTo = Stored<F>("Bob");
    mail.date = "05 June 2025 09:03 AM";
    mail.node = m_nodes.node(0x200024);
    mail.kind = ItemKind::Mail;
    auto &untitled = inbox->appendMail();
    untitled.node = m_nodes.node(0x200044);
    untitled.kind = ItemKind::Mail;
    auto &contact = inbox->appendContact();
    contact.givenName = Stored<F>("Ann");
    contact.surname = Stored<F>("Lee");
    contact.node = m_nodes.node(0x400024);
    contact.kind = ItemKind::Contact;
    QTreeWidgetItem *folder = folderItem("Inbox", 0x8062, 0x8022, 0);
    tree()->setCurrentItem(folder);
    m_window->ShowindivisualMailItemsInfo(folder, 0);
    QCOMPARE(list()->topLevelItemCount(), 3);

    selectRow(0);
    QVERIFY(!pane()->frame->isHidden());
    QCOMPARE(pane()->fromBrowser->toPlainText(), QString("From: Ann Lee <ann@example.com>"));
    QCOMPARE(pane()->toBrowser->toPlainText(), QString("To: Bob"));
    QCOMPARE(pane()->subjBrowser->toPlainText(), QString("Unknown"));
    QCOMPARE(pane()->dateBrowser->toPlainText(), QString("05 June 2025 09:03 AM"));
    QVERIFY(pane()->comBoxAttch->isHidden());

    // The subject stays "Unknown" through a resize.
    m_window->resize(1100, 650);
    QCoreApplication::processEvents();
    QCOMPARE(pane()->subjBrowser->toPlainText(), QString("Unknown"));

    selectRow(2);
    QVERIFY(pane()->frame->isHidden());
    QVERIFY(pane()->fromBrowser->toPlainText().isEmpty());
    QVERIFY(pane()->m_pRightTextEdit->toPlainText().contains("First Name : Ann"));

    // With several rows selected, the first in list order is shown.
    list()->topLevelItem(2)->setSelected(true);
    list()->topLevelItem(0)->setSelected(true);
    m_window->OnMessageSubjectChanged();
    QVERIFY(!pane()->frame->isHidden());
    QCOMPARE(pane()->toBrowser->toPlainText(), QString("To: Bob"));
    // The header lines of the last mail are elided again while a contact
    // shows.
    selectRow(2);
    m_window->resize(1000, 600);
    QCoreApplication::processEvents();
    QCOMPARE(pane()->toBrowser->toPlainText(), QString("To: Bob"));
}

void TestItemListWindow::itemClickEdgeCases()
{
    using F = Format2003;
    FolderRecord<F> *inbox = AddFolderRecord<F>(0x8022, 0x8062, 1, nullptr);
    auto &mail = inbox->appendMail();
    mail.subject = Stored<F>("Hello");
    mail.node = m_nodes.node(0x200024);
    mail.kind = ItemKind::Mail;
    QTreeWidgetItem *folder = folderItem("Inbox", 0x8062, 0x8022, 0);
    tree()->setCurrentItem(folder);

    const struct {
        const char *name;
        QStringList columns;   // columns 4 to 6
    } rows[] = {
        {"a kind other than 1, 8 or 9", {"2097188", "13", "0"}},
        {"no hidden columns", {"", "", ""}},
        {"no such entry", {"2097220", "1", "0"}},
        {"a list flag of 2", {"2097188", "1", "2"}},
    };
    for (const auto &row : rows) {
        list()->clear();
        auto *item = AppendItemRow(list());
        for (int c = 0; c < 3; ++c)
            item->setText(4 + c, row.columns[c]);
        pane()->m_pRightTextEdit->setPlainText("old");
        pane()->subjBrowser->setPlainText("old");
        item->setSelected(true);
        QVERIFY2(pane()->m_pRightTextEdit->toPlainText().isEmpty(), row.name);
        QVERIFY2(pane()->subjBrowser->toPlainText().isEmpty(), row.name);
    }

    // Without a current folder nothing is found.
    list()->clear();
    m_window->ShowindivisualMailItemsInfo(folder, 0);
    tree()->setCurrentItem(nullptr);
    selectRow(0);
    QVERIFY(pane()->subjBrowser->toPlainText().isEmpty());
    tree()->setCurrentItem(folder);
    selectRow(0);
    QCOMPARE(pane()->subjBrowser->toPlainText(), QString("Subject: Hello"));
}

// An ANSI store's sender and subject come without labels, its To line with
// one; texts read in the item's code page.
void TestItemListWindow::ansiHeaderLabels()
{
    using F = Format2002;
    g_nPstType = 1;
    FolderRecord<F> *inbox = AddFolderRecord<F>(0x8022, 0x8062, 1, nullptr);
    auto &mail = inbox->appendMail();
    mail.sender = "Ann Lee[ann@example.com]";
    mail.displayTo = "Bob";
    mail.subject = "Gr\xfc\xdf" "e";
    mail.codePage = 1252;
    mail.node = m_nodes2002.node(0x200024);
    mail.kind = ItemKind::Mail;
    QTreeWidgetItem *folder = folderItem("Inbox", 0x8062, 0x8022, 0);
    tree()->setCurrentItem(folder);
    m_window->ShowindivisualMailItemsInfo(folder, 0);
    selectRow(0);
    QCOMPARE(pane()->fromBrowser->toPlainText(), QString("Ann Lee[ann@example.com]"));
    QCOMPARE(pane()->toBrowser->toPlainText(), QString("To: Bob"));
    QCOMPARE(pane()->subjBrowser->toPlainText(), QString::fromUtf8("Grüße"));
    QCOMPARE(g_strSubjectText, QString::fromUtf8("Grüße"));
}

// The attachments of a real mail: the list, the files holding their bytes,
// the opener given the file made, and "Unknown file format." once per pick
// when no application takes the type.
void TestItemListWindow::attachmentsOpenTheirFiles()
{
    const QString path = TestPaths::fixture("libyal-outlook.pst");
    if (!QFile::exists(path))
        QSKIP("sample file missing");
    QMessageSavingThread *worker = m_window->workerThread();
    HeadlessFolderTreeBuilder headless;
    worker->SetFolderTreeBuilder(&headless);
    PassRunner runner(*worker);
    QVERIFY(runner.scan(path));
    m_boxes.clear();   // the window's report of the finished scan

    const FolderRecord2003 *record = nullptr;
    for (const FolderRecord2003 *r = g_pFolderRecords2003; r && !record; r = r->next) {
        for (const MailListEntry2003 *mail = r->mailHead; mail; mail = mail->next) {
            if (mail->attachmentCount > 1)
                record = r;
        }
    }
    QVERIFY(record);
    QTreeWidgetItem *folder = folderItem("Inbox", record->nodeId, record->parentId, 0);
    tree()->setCurrentItem(folder);
    m_window->ShowindivisualMailItemsInfo(folder, 0);
    int row = 0;
    for (const MailListEntry2003 *mail = record->mailHead; mail->attachmentCount <= 1; mail = mail->next)
        ++row;
    selectRow(row);

    QComboBox *box = pane()->comBoxAttch;
    QVERIFY(!box->isHidden());
    QVERIFY(box->count() > 2);
    QCOMPARE(box->itemText(0), QString("Attachment List"));
    QCOMPARE(box->currentIndex(), 0);
    QVERIFY(!pane()->m_pRightTextEdit->toPlainText().isEmpty());

    m_window->OnIndexChange(0);
    QVERIFY(m_opened.isEmpty());
    DefaultApplication::setLookup([](const QString &) { return true; });
    m_window->OnIndexChange(2);
    QCOMPARE(m_opened.size(), 1);
    const QString opened = m_opened.first().toLocalFile();
    QVERIFY2(opened.startsWith(PreviewAttachmentFolder() + "/1"), qPrintable(opened));
    QFile file(opened);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("\xff\xd8\xff"));   // a JPEG
    QVERIFY(m_boxes.isEmpty());

    DefaultApplication::setLookup([](const QString &) { return false; });
    m_window->OnIndexChange(1);
    m_window->OnIndexChange(1);
    QCOMPARE(m_boxes, (QStringList{"Tarnwick|Unknown file format.", "Tarnwick|Unknown file format."}));
    QCOMPARE(m_opened.size(), 1);

    // A folder click removes the attachment files.
    m_window->ShowindivisualMailItemsInfo(folder, 0);
    QVERIFY(!QFile::exists(opened));
    worker->SetFolderTreeBuilder(m_window.get());
}

// An entry opens the file made for it, whatever its listed name.
void TestItemListWindow::cleanedNameOpensItsFile()
{
    DefaultApplication::setLookup([](const QString &) { return true; });
    pane()->comBoxAttch->addItems({"Attachment List", "docs/plan.txt"});
    m_window->m_listPreviewAttachmentPaths = {PreviewAttachmentFolder() + "/0plan.txt"};
    m_window->OnIndexChange(1);
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(PreviewAttachmentFolder() + "/0plan.txt")});
    // An entry whose file could not be made opens nothing.
    m_window->m_listPreviewAttachmentPaths = {QString()};
    m_window->OnIndexChange(1);
    QCOMPARE(m_opened.size(), 1);
}

QTEST_MAIN(TestItemListWindow)
#include "tst_itemlistwindow.moc"
