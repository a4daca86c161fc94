/*
 * Drives a real QMboxPstPreviewWindow through its item list and preview pane, using folder records
 * built by hand or by one scan of a sample. Each test gets a new shown window from init and fills
 * records for g_nPstType 2 unless it sets 1. It adds folder items carrying the columns the window
 * reads to the left tree, then calls the window's slots or sends real mouse and key events.
 * Message boxes and URL opening go through replaceable handlers that record what they get in
 * m_boxes and m_opened; cleanup clears the records of both formats and drops the window, so no
 * state passes between tests.
 */
#include "tests/engine/PassRunner.h"
#include "tests/support/TestPaths.h"
#include "tests/ui/PreviewTestEntries.h"

#include "browse/PreviewAttachmentFolder.h"
#include "engine/QMessageSavingThread.h"
#include "engine/RunState.h"
#include "shell/DialogSeams.h"
#include "shell/UrlOpener.h"
#include "ui/DefaultApplication.h"
#include "ui/ItemListRows.h"
#include "ui/ItemPreviewContent.h"
#include "ui/QMboxPstPreviewWindow.h"
#include "ui/QTextBrowserWindow.h"
#include "ui/UiGlobals.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QTextBrowser>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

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
    void previewReadsTheListedFolder_data();
    void previewReadsTheListedFolder();
    void headerFollowsTheSplitter();
    void ansiHeaderLabels();
    void attachmentsOpenTheirFiles();
    void cleanedNameOpensItsFile();
    void attachmentOpensOnlyOnAPick_data();
    void attachmentOpensOnlyOnAPick();
    void openerFailureIsReported();

private:
    // Serves as TMPDIR and HOME for the whole run, so it must outlive every window.
    QTemporaryDir m_temp;
    std::unique_ptr<QMboxPstPreviewWindow> m_window;
    // URLs given to the opener, in order; the handler reports success unless a test swaps it.
    QList<QUrl> m_opened;
    // One entry per message box, with title and text joined by '|'.
    QStringList m_boxes;
    // These hand out entry nodes for each format; the Node column shows their ids.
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
    // The item is added as a top-level item of the tree. Columns 1, 2 and 5 hold node id, parent
    // id and the Lost&Found flag in decimal, where the window reads them back.
    auto *item = new QTreeWidgetItem(tree());
    item->setText(0, name);
    item->setText(1, QString::number(nid));
    item->setText(2, QString::number(parent));
    item->setText(5, QString::number(lostAndFound));
    // Column 7 holds "3", the value a scan leaves on an unchecked folder.
    item->setText(7, "3");
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

void TestItemListWindow::selectRow(int index)
{
    // Clearing first leaves exactly one row selected; the change of selection is what makes the
    // window preview the row.
    list()->clearSelection();
    list()->topLevelItem(index)->setSelected(true);
}

void TestItemListWindow::initTestCase()
{
    QVERIFY(m_temp.isValid());
    // These are set before any window exists, so whatever the window writes under them lands in
    // the test's own directory.
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    qputenv("HOME", QFile::encodeName(m_temp.path()));
    // Boxes are answered Ok without being shown, so no test blocks on a modal dialog.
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
    // Each test gets a fresh window, shown so that geometry, focus and mouse clicks work.
    m_window = std::make_unique<QMboxPstPreviewWindow>();
    m_window->resize(1200, 700);
    m_window->show();
    m_opened.clear();
    m_boxes.clear();
    // Records default to the 2003 format; tests of the 2002 one set g_nPstType to 1 themselves.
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
    // The window is dropped before the lookup is reset; an empty function removes any lookup a
    // test installed.
    m_window.reset();
    DefaultApplication::setLookup({});
}

// A folder's mails, appointments and contacts in that order, with column 6
// naming the record's list; the root item lists nothing.
void TestItemListWindow::folderClickListsItsRecord()
{
    using F = Format2003;
    // The root record has parent 0; the inbox hangs under 0x8022 with id 0x8062, matching the tree
    // item made below.
    AddRootFolderRecord<F>(0, 0x122, 0);
    FolderRecord<F> *inbox = AddFolderRecord<F>(0x8022, 0x8062, 1);
    for (const char *subject : {"one", "two"}) {
        auto &mail = inbox->appendMail();
        mail.subject = Stored<F>(subject);
        // Node ids step by 0x20 with the inbox's running itemCount, so each mail gets its own
        // node.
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
    // The flag is set only around this one AddFolderRecord call, so this record alone goes to the
    // Lost&Found list.
    g_bLostAndFoundItem = true;
    FolderRecord<F> *lost = AddFolderRecord<F>(0x8022, 0x9000, 1);
    g_bLostAndFoundItem = false;
    auto &found = lost->appendMail();
    found.node = m_nodes.node(0x500024);
    found.kind = ItemKind::Mail;

    QTreeWidgetItem *root = folderItem("store.pst", 0x122, 0, 0);
    QTreeWidgetItem *inboxItem = folderItem("Inbox", 0x8062, 0x8022, 0);
    // A Lost&Found item carries node id 4, parent 6 and flag 1, whatever ids its record was added
    // with.
    QTreeWidgetItem *lostItem = folderItem("Lost&Found(1)", 4, 6, 1);

    // The pane is shown and filled beforehand, so the test can see the folder click hide the
    // header frame and empty the body.
    pane()->frame->show();
    pane()->m_pRightTextEdit->setPlainText("old");
    m_window->ShowindivisualMailItemsInfo(inboxItem, 0);
    // The contact with only a given name shows it with a trailing blank.
    QCOMPARE(rowTexts(ItemListColumn::Text), (QStringList{"one", "two", "meet", "Ann "}));
    QCOMPARE(rowTexts(ItemListColumn::ItemKind), (QStringList{"1", "1", "8", "9"}));
    QCOMPARE(rowTexts(ItemListColumn::RecordList), (QStringList{"0", "0", "0", "0"}));
    QVERIFY(pane()->frame->isHidden());
    QVERIFY(pane()->m_pRightTextEdit->toPlainText().isEmpty());

    m_window->ShowindivisualMailItemsInfo(lostItem, 0);
    QCOMPARE(rowTexts(ItemListColumn::Text), QStringList{"Unknown"});
    QCOMPARE(rowTexts(ItemListColumn::RecordList), QStringList{"1"});

    // The root item, with parent 0, lists nothing and leaves the list empty.
    m_window->ShowindivisualMailItemsInfo(root, 0);
    QCOMPARE(list()->topLevelItemCount(), 0);

    // A folder selected in the tree is clicked through the selection.
    inboxItem->setSelected(true);
    // OnFolderSelectionChanged takes the selected item and lists it as a click would.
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
    FolderRecord<F> *inbox = AddFolderRecord<F>(0x8022, 0x8062, 1);
    inbox->appendMail().node = m_nodes.node(0x200024);
    QTreeWidgetItem *item = folderItem("Inbox", 0x8062, 0x8022, 0);
    // A row with text in column 3 stands for an earlier listing, which must survive the refused
    // click.
    new QTreeWidgetItem(list(), QStringList{"", "", "", "kept"});
    pane()->m_pRightTextEdit->setPlainText("shown");
    pane()->frame->show();

    // While g_bThreadRunning is set, folder clicks and row selections leave both list and pane
    // untouched.
    g_bThreadRunning = true;
    m_window->ShowindivisualMailItemsInfo(item, 0);
    QCOMPARE(rowTexts(ItemListColumn::Text), QStringList{"kept"});
    QCOMPARE(pane()->m_pRightTextEdit->toPlainText(), QString("shown"));
    // An item click leaves the pane as it is too.
    list()->topLevelItem(0)->setSelected(true);
    QCOMPARE(pane()->m_pRightTextEdit->toPlainText(), QString("shown"));
    g_bThreadRunning = false;

    // g_nPstType 0, with no store type set, refuses the click as well.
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
    // Folder items and records share ids, and treeItem binds each record to its item so the window
    // can rename that item with the count.
    QTreeWidgetItem *inboxItem = folderItem("Inbox", 0x8062, 0x8022, 0);
    QTreeWidgetItem *workItem = folderItem("Work (old)", 0x8082, 0x8022, 0);
    FolderRecord<F> *inbox = AddFolderRecord<F>(0x8022, 0x8062, 1);
    FolderRecord<F> *work = AddFolderRecord<F>(0x8022, 0x8082, 8);
    inbox->treeItem = inboxItem;
    work->treeItem = workItem;
    QList<MailListEntry<F> *> mails;
    for (const char *subject : {"a", "b", "c"}) {
        MailListEntry<F> &mail = inbox->appendMail();
        mail.subject = Stored<F>(subject);
        mails.append(&mail);
    }
    QStringList texts;
    for (MailListEntry<F> *mail : mails) {
        // Each call adds one row, renames the inbox with the new count and makes it the tree's
        // current item.
        m_window->OnAcceptDptrPointer(inbox, mail);
        texts.append(inboxItem->text(0));
    }
    QCOMPARE(texts, (QStringList{"Inbox(1)", "Inbox(2)", "Inbox(3)"}));
    QCOMPARE(tree()->currentItem(), inboxItem);
    QCOMPARE(rowTexts(ItemListColumn::Text), (QStringList{"a", "b", "c"}));
    QCOMPARE(rowTexts(ItemListColumn::Node), (QStringList{"", "", ""}));

    // false keeps the rows; true, a climb of the walk to another parent, empties the list.
    m_window->OnParentChangeClearRTree(false);
    QCOMPARE(list()->topLevelItemCount(), 3);
    m_window->OnParentChangeClearRTree(true);
    QCOMPARE(list()->topLevelItemCount(), 0);

    AppointmentListEntry<F> &meeting = work->appendAppointment();
    meeting.subject = Stored<F>("Review");
    // Appointment and contact counts replace the name's last bracket: "Work (old)" becomes "Work
    // (1)" and then "Work (2)".
    m_window->OnAcceptCalData(work, &meeting);
    m_window->OnAcceptContData(work, &work->appendContact());
    QCOMPARE(workItem->text(0), QString("Work (2)"));
    QCOMPARE(tree()->currentItem(), workItem);
    // The contact without a name shows "Unknown".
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
    FolderRecord<F> *inbox = AddFolderRecord<F>(0x8022, 0x8062, 1);
    FolderRecord<F> *work = AddFolderRecord<F>(0x8022, 0x8082, 8);
    inbox->treeItem = inboxItem;
    work->treeItem = workItem;
    QStringList cleared;
    // Records the rows present at the moment the list model is about to reset, which is when the
    // rows are cleared.
    const QMetaObject::Connection clears = connect(list()->model(), &QAbstractItemModel::modelAboutToBeReset, this,
                                                   [&] { cleared += rowTexts(ItemListColumn::Text); });

    // Between OnRowBatchBegins and OnRowBatchEnds the reports are held: no rows appear and folder
    // names keep their text.
    m_window->OnRowBatchBegins();
    for (const char *subject : {"a", "b"}) {
        MailListEntry<F> &mail = inbox->appendMail();
        mail.subject = Stored<F>(subject);
        m_window->OnAcceptDptrPointer(inbox, &mail);
    }
    QCOMPARE(list()->topLevelItemCount(), 0);
    QCOMPARE(inboxItem->text(0), QString("Inbox"));
    // The climb inside the batch first puts out the held rows "a" and "b" and then clears them, so
    // the reset sees exactly those two.
    m_window->OnParentChangeClearRTree(true);
    QCOMPARE(cleared, (QStringList{"a", "b"}));
    // Disconnected so that the resets of later steps are not recorded.
    disconnect(clears);
    AppointmentListEntry<F> &meeting = work->appendAppointment();
    meeting.subject = Stored<F>("Review");
    m_window->OnAcceptCalData(work, &meeting);
    MailListEntry<F> &mail = work->appendMail();
    mail.subject = Stored<F>("c");
    m_window->OnAcceptDptrPointer(work, &mail);
    m_window->OnAcceptDptrPointer(work, &work->appendMail());
    QCOMPARE(list()->topLevelItemCount(), 0);
    // Ending the batch shows the rows and counts the held reports leave and makes the last
    // reported folder current.
    m_window->OnRowBatchEnds();

    QCOMPARE(inboxItem->text(0), QString("Inbox(2)"));
    // Each count is worked on the text the one before left: Work (1), then
    // Work (1)(2), then Work (1)(3).
    QCOMPARE(workItem->text(0), QString("Work (1)(3)"));
    QCOMPARE(tree()->currentItem(), workItem);
    QCOMPARE(rowTexts(ItemListColumn::Text), (QStringList{"Review", "c", "Unknown"}));

    // After the batch each report shows at once again.
    m_window->OnAcceptDptrPointer(work, &work->appendMail());
    // The fourth mail of the folder turns "(3)" into "(4)".
    QCOMPARE(workItem->text(0), QString("Work (1)(4)"));
    QCOMPARE(list()->topLevelItemCount(), 4);
}

// A mail shows its header block; an appointment or contact hides it and
// fills the body view.
void TestItemListWindow::itemClickShowsTheEntry()
{
    using F = Format2003;
    FolderRecord<F> *inbox = AddFolderRecord<F>(0x8022, 0x8062, 1);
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
    // Two mails and a contact give three rows.
    QCOMPARE(list()->topLevelItemCount(), 3);

    selectRow(0);
    QVERIFY(!pane()->frame->isHidden());
    // The mail's header lines carry the labels "From: " and "To: "; a mail without a subject shows
    // "Unknown" with no label.
    QCOMPARE(pane()->fromBrowser->toPlainText(), QString("From: Ann Lee <ann@example.com>"));
    QCOMPARE(pane()->toBrowser->toPlainText(), QString("To: Bob"));
    QCOMPARE(pane()->subjBrowser->toPlainText(), QString("Unknown"));
    QCOMPARE(pane()->dateBrowser->toPlainText(), QString("05 June 2025 09:03 AM"));
    // A mail without attachments hides the attachment list.
    QVERIFY(pane()->comBoxAttch->isHidden());

    // The subject stays "Unknown" through a resize.
    m_window->resize(1100, 650);
    QCoreApplication::processEvents();
    QCOMPARE(pane()->subjBrowser->toPlainText(), QString("Unknown"));

    selectRow(2);
    // A contact hides the header frame, clears the From line and writes its fields into the body
    // view.
    QVERIFY(pane()->frame->isHidden());
    QVERIFY(pane()->fromBrowser->toPlainText().isEmpty());
    QVERIFY(pane()->m_pRightTextEdit->toPlainText().contains("First Name : Ann"));

    // With several rows selected, the first in list order is shown.
    list()->topLevelItem(2)->setSelected(true);
    list()->topLevelItem(0)->setSelected(true);
    // OnMessageSubjectChanged is called with rows 2 and 0 both selected, row 2 selected first.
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
    FolderRecord<F> *inbox = AddFolderRecord<F>(0x8022, 0x8062, 1);
    auto &mail = inbox->appendMail();
    mail.subject = Stored<F>("Hello");
    mail.node = m_nodes.node(0x200024);
    mail.kind = ItemKind::Mail;
    QTreeWidgetItem *folder = folderItem("Inbox", 0x8062, 0x8022, 0);
    tree()->setCurrentItem(folder);

    // The cases are: kind 13, which is none of mail 1, appointment 8 or contact 9; empty hidden
    // columns; node 0x200044 (2097220), which no entry of the record has; and list flag 2, which
    // names neither list.
    const struct {
        const char *name;
        QStringList columns;   // columns 4 to 6
    } rows[] = {
        {"a kind other than 1, 8 or 9", {"2097188", "13", "0"}},
        {"no hidden columns", {"", "", ""}},
        {"no such entry", {"2097220", "1", "0"}},
        {"a list flag of 2", {"2097188", "1", "2"}},
    };
    // Pane and subject are filled beforehand and must be empty afterwards, so an unusable row
    // clears the old preview rather than keeping it.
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

    // Rows that no folder click listed name no folder.
    list()->clear();
    auto *row = AppendItemRow(list());
    row->setText(ItemListColumn::Node, "2097188");
    row->setText(ItemListColumn::ItemKind, "1");
    row->setText(ItemListColumn::RecordList, "0");
    // The folder is current but was never listed, so even a row that looks valid shows nothing.
    selectRow(0);
    QVERIFY(pane()->subjBrowser->toPlainText().isEmpty());
}

void TestItemListWindow::previewReadsTheListedFolder_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("check box of another folder clicked") << false;
    QTest::newRow("key move in the tree") << true;
}

// The preview shows the rows' folder, whichever folder the tree has made
// current since: a click on a check box lists that folder without making
// it current, and a key moves the current item without listing.
void TestItemListWindow::previewReadsTheListedFolder()
{
    QFETCH(bool, byKey);
    using F = Format2003;
    // Two folders, 0x8062 and 0x8082, each hold one mail whose subject names its folder.
    quint64 nid = 0x200024;
    QList<QTreeWidgetItem *> items;
    for (const char *name : {"Inbox", "Sent"}) {
        const quint64 folderId = 0x8062 + items.size() * 0x20;
        FolderRecord<F> *record = AddFolderRecord<F>(0x8022, folderId, 1);
        auto &mail = record->appendMail();
        mail.subject = Stored<F>(QString("in ") + name);
        mail.node = m_nodes.node(nid);
        mail.kind = ItemKind::Mail;
        nid += 0x20;
        items.append(folderItem(name, folderId, 0x8022, 0));
    }
    // The tree takes focus so that key presses reach it.
    tree()->setFocus();
    QTreeWidgetItem *inbox = items[0];
    QTreeWidgetItem *sent = items[1];
    auto clickName = [this](QTreeWidgetItem *item) {
        QRect name = tree()->visualItemRect(item);
        name.setLeft(name.left() + 40);   // past the check box
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, name.center());
    };
    if (byKey) {
        // A click on Sent's name lists Sent and makes it current; Key_Up then moves the current
        // item to Inbox without listing it.
        clickName(sent);
        QCOMPARE(tree()->currentItem(), sent);
        QTest::keyClick(tree(), Qt::Key_Up);
        QCOMPARE(tree()->currentItem(), inbox);
    } else {
        clickName(inbox);
        QCOMPARE(tree()->currentItem(), inbox);
        // A click on the check box of Sent toggles it and clicks the folder;
        // the current item stays.
        QStyleOptionViewItem box;
        box.initFrom(tree()->viewport());
        box.rect = tree()->visualItemRect(sent);
        // Same option the delegate builds, so the style reports where the indicator is drawn.
        box.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        const QRect check = tree()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &box, tree());
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, check.center());
        QCOMPARE(sent->checkState(0), Qt::Checked);
        QCOMPARE(tree()->currentItem(), inbox);
    }
    // In both cases the list holds Sent's row while Inbox is current, and the preview reads Sent's
    // record.
    QCOMPARE(rowTexts(ItemListColumn::Text), QStringList{"in Sent"});
    selectRow(0);
    // A mail with a subject shows it after the "Subject: " label.
    QCOMPARE(pane()->subjBrowser->toPlainText(), QString("Subject: in Sent"));
}

// The header lines are cut to the preview's width after a splitter drag as
// after a resize of the window.
void TestItemListWindow::headerFollowsTheSplitter()
{
    using F = Format2003;
    FolderRecord<F> *inbox = AddFolderRecord<F>(0x8022, 0x8062, 1);
    auto &mail = inbox->appendMail();
    mail.sender = "A sender whose name goes on and on and on <somebody.with.a.long.address@example.com>";
    mail.subject = Stored<F>("A subject that is long enough to need a wide pane to show in full");
    mail.node = m_nodes.node(0x200024);
    mail.kind = ItemKind::Mail;
    QTreeWidgetItem *folder = folderItem("Inbox", 0x8062, 0x8022, 0);
    tree()->setCurrentItem(folder);
    m_window->ShowindivisualMailItemsInfo(folder, 0);
    selectRow(0);
    // The window must be exposed before measuring, so the splitter has real sizes to share out.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The pane's parent is the inner splitter, whose first two sizes are shared out again below.
    auto *inner = qobject_cast<QSplitter *>(pane()->parentWidget());
    QVERIFY(inner);
    // total keeps the width of both panes, so each setSizes call only moves the split.
    const int total = inner->sizes().value(0) + inner->sizes().value(1);

    // Each line is the whole text cut to the browser's width of the moment.
    auto fitted = [this](QTextBrowser *browser, const QString &text) {
        // ElidedLine gets the full text kept in the globals, the browser and the window's font.
        return browser->toPlainText() == ElidedLine(text, browser, m_window->font());
    };
    // 250 pixels for the preview is narrow enough that the sender is cut and ends in an ellipsis.
    inner->setSizes({total - 250, 250});
    QCoreApplication::processEvents();
    const QString cut = pane()->fromBrowser->toPlainText();
    QVERIFY2(cut.endsWith(QChar(0x2026)), qPrintable(cut));
    QVERIFY(fitted(pane()->fromBrowser, g_strFromText));
    QVERIFY(fitted(pane()->subjBrowser, g_strSubjectText));
    QVERIFY(fitted(pane()->toBrowser, g_strToText));

    // Giving the preview all but 100 pixels makes the From line longer than the cut one.
    inner->setSizes({100, total - 100});
    QCoreApplication::processEvents();
    QVERIFY(pane()->fromBrowser->toPlainText().size() > cut.size());
    QVERIFY(fitted(pane()->fromBrowser, g_strFromText));
    QVERIFY(fitted(pane()->subjBrowser, g_strSubjectText));
}

// An ANSI store's sender and subject come without labels, its To line with
// one; texts read in the item's code page.
void TestItemListWindow::ansiHeaderLabels()
{
    using F = Format2002;
    // g_nPstType 1 makes the records and the preview use the 2002 format.
    g_nPstType = 1;
    FolderRecord<F> *inbox = AddFolderRecord<F>(0x8022, 0x8062, 1);
    auto &mail = inbox->appendMail();
    mail.sender = "Ann Lee[ann@example.com]";
    mail.displayTo = "Bob";
    // The subject bytes are stored raw and must be read in code page 1252.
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
    // The decoded subject is also kept in g_strSubjectText, which is the text the header line is
    // elided from.
    QCOMPARE(g_strSubjectText, QString::fromUtf8("Grüße"));
}

// The attachments of a real mail: the list, the files holding their bytes,
// the opener given the file made, and "Unknown file format." once per pick
// when no application takes the type.
void TestItemListWindow::attachmentsOpenTheirFiles()
{
    // Skipped when the sample store is not present.
    const QString path = TestPaths::fixture("libyal-outlook.pst");
    if (!QFile::exists(path))
        QSKIP("sample file missing");
    QMessageSavingThread *worker = m_window->workerThread();
    // The window is taken off as the scan's tree builder, so the scan fills only records; it is
    // put back at the end of the test.
    worker->SetFolderTreeBuilder(nullptr);
    PassRunner runner(*worker);
    QVERIFY(runner.scan(path));
    m_boxes.clear();   // the window's report of the finished scan

    const FolderRecord2003 *record = nullptr;
    // Finds the first record holding a mail with more than one attachment; the outer loop stops as
    // soon as one is found.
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
    // Mails are listed first and in record order, so the row of the first mail with several
    // attachments is its place among the mails.
    for (const MailListEntry2003 *mail = record->mailHead; mail->attachmentCount <= 1; mail = mail->next)
        ++row;
    selectRow(row);

    QComboBox *box = pane()->comBoxAttch;
    QVERIFY(!box->isHidden());
    // Entry 0 is the heading, so more than two entries means at least two attachments.
    QVERIFY(box->count() > 2);
    QCOMPARE(box->itemText(0), QString("Attachment List"));
    QCOMPARE(box->currentIndex(), 0);
    QVERIFY(!pane()->m_pRightTextEdit->toPlainText().isEmpty());

    // Entry 0, the heading, opens nothing.
    m_window->OnIndexChange(0);
    QVERIFY(m_opened.isEmpty());
    // Once the lookup reports an application, entry 2 opens the second attachment's file, whose
    // name starts with its zero-based index 1.
    DefaultApplication::setLookup([](const QString &) { return true; });
    m_window->OnIndexChange(2);
    QCOMPARE(m_opened.size(), 1);
    const QString opened = m_opened.first().toLocalFile();
    QVERIFY2(opened.startsWith(PreviewAttachmentFolder() + "/1"), qPrintable(opened));
    QFile file(opened);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("\xff\xd8\xff"));   // a JPEG
    // A successful open shows no box.
    QVERIFY(m_boxes.isEmpty());

    // When no application takes the type, each pick shows one box and opens nothing, even when the
    // same entry is picked twice.
    DefaultApplication::setLookup([](const QString &) { return false; });
    m_window->OnIndexChange(1);
    m_window->OnIndexChange(1);
    QCOMPARE(m_boxes, (QStringList{"Tarnwick|Unknown file format.", "Tarnwick|Unknown file format."}));
    QCOMPARE(m_opened.size(), 1);

    // A folder click removes the attachment files.
    m_window->ShowindivisualMailItemsInfo(folder, 0);
    QVERIFY(!QFile::exists(opened));
    // The builder is restored, leaving the window as init made it.
    worker->SetFolderTreeBuilder(m_window.get());
}

// An entry opens the file made for it, whatever its listed name.
void TestItemListWindow::cleanedNameOpensItsFile()
{
    DefaultApplication::setLookup([](const QString &) { return true; });
    // Entry 1 is listed as "docs/plan.txt" but opens paths[0], the file made for it, found by
    // position rather than by name.
    pane()->comBoxAttch->addItems({"Attachment List", "docs/plan.txt"});
    m_window->m_listPreviewAttachmentPaths = {PreviewAttachmentFolder() + "/0plan.txt"};
    m_window->OnIndexChange(1);
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(PreviewAttachmentFolder() + "/0plan.txt")});
    // An entry whose file could not be made opens nothing.
    m_window->m_listPreviewAttachmentPaths = {QString()};
    m_window->OnIndexChange(1);
    // The count stays at the single earlier open.
    QCOMPARE(m_opened.size(), 1);
}

void TestItemListWindow::attachmentOpensOnlyOnAPick_data()
{
    // Gestures that only browse must open nothing. Return on the closed list picks its current
    // entry, 2, and Return in the open list picks the entry made current there, 1.
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("opened");   // the entry opened, 0 for none
    QTest::newRow("wheel steps over the closed list") << "wheel" << 0;
    QTest::newRow("arrow keys over the closed list") << "arrows" << 0;
    QTest::newRow("typing over the closed list") << "letter" << 0;
    QTest::newRow("Return on the closed list") << "arrows+return" << 2;
    QTest::newRow("click in the open list") << "click" << 2;
    QTest::newRow("Return in the open list") << "open+return" << 1;
}

// Browsing the attachment list moves its current entry; only a pick opens
// the entry's file.
void TestItemListWindow::attachmentOpensOnlyOnAPick()
{
    QFETCH(QString, gesture);
    QFETCH(int, opened);
    DefaultApplication::setLookup([](const QString &) { return true; });
    QComboBox *box = pane()->comBoxAttch;
    // Entry 0 is the heading; entries 1 and 2 open paths[0] and paths[1].
    box->addItems({"Attachment List", "a.txt", "b.txt"});
    box->show();
    const QStringList paths{"/tmp/x/0a.txt", "/tmp/x/1b.txt"};
    m_window->m_listPreviewAttachmentPaths = paths;
    box->setFocus();
    // Key events reach the box only once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    if (gesture == "wheel") {
        for (int step = 0; step < 2; ++step) {
            // Two steps of -120, one wheel notch down each, move the current entry from 0 to 2
            // without a pick.
            const QPointF at = QRectF(box->rect()).center();
            QWheelEvent wheel(at, box->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(box, &wheel);
        }
        QCOMPARE(box->currentIndex(), 2);
    } else if (gesture.startsWith("arrows")) {
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentIndex(), 2);
        if (gesture.endsWith("return"))
            QTest::keyClick(box, Qt::Key_Return);
    } else if (gesture == "letter") {
        // Typing B jumps to "b.txt", entry 2, by the box's keyboard search.
        QTest::keyClick(box, Qt::Key_B);
        QCOMPARE(box->currentIndex(), 2);
    } else {
        box->showPopup();
        QAbstractItemView *open = box->view();
        QVERIFY(QTest::qWaitForWindowExposed(open->window()));
        const QModelIndex first = box->model()->index(1, 0);
        // Entry 1 is made current in the open list; Return picks it, while a click picks the entry
        // clicked.
        open->setCurrentIndex(first);
        if (gesture == "click") {
            // The release that ends the click opening the list does not pick.
            QTest::qWait(QApplication::doubleClickInterval() + 50);
            const QRect second = open->visualRect(box->model()->index(2, 0));
            QTest::mouseMove(open->viewport(), second.center());
            QTest::mouseClick(open->viewport(), Qt::LeftButton, {}, second.center());
        } else {
            // Return goes to the popup's window, where the open list handles it.
            QTest::keyClick(open->window()->windowHandle(), Qt::Key_Return);
        }
        // The popup closes after a pick; QTRY_VERIFY waits for that.
        QTRY_VERIFY(!open->window()->isVisible());
    }
    // opened counts from one: entry n opens paths[n - 1], and 0 expects no open.
    const QList<QUrl> expected = opened ? QList<QUrl>{QUrl::fromLocalFile(paths[opened - 1])} : QList<QUrl>{};
    QCOMPARE(m_opened, expected);
}

// A desktop without an opener (no xdg-open) opens nothing: the user hears
// of it.
void TestItemListWindow::openerFailureIsReported()
{
    DefaultApplication::setLookup([](const QString &) { return true; });
    // The opener reports failure, as on a desktop that cannot open the file.
    UrlOpener::setHandler([](const QUrl &) { return false; });
    pane()->comBoxAttch->addItems({"Attachment List", "a.txt"});
    m_window->m_listPreviewAttachmentPaths = {"/tmp/x/0a.txt"};
    m_window->OnIndexChange(1);
    // The recording opener is put back before the check, so a failing comparison cannot leave the
    // failing opener in place for later tests.
    UrlOpener::setHandler([this](const QUrl &url) {
        m_opened.append(url);
        return true;
    });
    // The failure is reported with the same box as an unknown type.
    QCOMPARE(m_boxes, QStringList{"Tarnwick|Unknown file format."});
}

QTEST_MAIN(TestItemListWindow)
#include "tst_itemlistwindow.moc"
