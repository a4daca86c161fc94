/*
 * Checks how StoreCodePage picks one code page for a whole ANSI store from the code pages of its
 * messages. It also checks that a Save walk records that choice in g_nStoreCodePage and uses it to
 * turn a folder's ANSI name into its directory name. AddStore builds every store here, so the
 * message code pages are the only thing the data rows vary.
 */
#include "FakeStore.h"

#include "engine/CImportMails2002.h"
#include "engine/RunState.h"
#include "engine/StoreCodePage.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An ANSI store: the root folder, a folder named in Shift-JIS and under it
// messages stored in the given code pages.
void AddStore(FakeStore<Format2002> &s, const QList<quint32> &codePages)
{
    auto *root = s.add(0x122, 0, nullptr, [] { return FolderItem<Format2002>(QString()); });
    auto *top = s.add(0x8022, 0x122, root, [] { return FolderItem<Format2002>("Top"); });
    auto *folder = s.add(0x8042, 0x8022, top, [] {
        auto item = FolderItem<Format2002>(QString(), ItemKind::Contact);
        item->displayName = QByteArray("\x98\x41\x97\x8D\x90\xE6");   // 連絡先
        return item;
    });
    // Message node ids start at 0x200004 and step by 0x20, so each entry of codePages becomes its
    // own node under the Shift-JIS folder.
    quint32 nid = 0x200004;
    for (quint32 page : codePages) {
        s.add(nid, 0x8042, folder, [page] {
            auto item = ContactItem<Format2002>("Sato");
            item->codePage = page;
            return item;
        });
        nid += 0x20;
    }
}

} // namespace

class TestStoreCodePage : public QObject {
    Q_OBJECT

private slots:
    void decidedByTheMessages_data();
    void decidedByTheMessages();
    void walkNamesFoldersInTheStoreCodePage();
};

void TestStoreCodePage::decidedByTheMessages_data()
{
    QTest::addColumn<QList<quint32>>("codePages");
    QTest::addColumn<quint32>("expected");
    QTest::newRow("no messages") << QList<quint32>{} << 1252u;
    QTest::newRow("one japanese message") << QList<quint32>{932} << 932u;
    // 1251 occurs twice and every other page once, so 1251 is the most common.
    QTest::newRow("most messages") << QList<quint32>{1252, 1251, 1251, 932} << 1251u;
    // 936 and 1252 both end with two messages; 936 reaches two at the third message and 1252 only
    // at the fourth, so 936 is chosen.
    QTest::newRow("tie: the first to reach it") << QList<quint32>{936, 1252, 936, 1252} << 936u;
    // Only the first messages count.
    QList<quint32> late(kStoreCodePageSample, 1250);
    // Over the whole list 1253 would lead 1250 by one, so expecting 1250 shows that only the first
    // kStoreCodePageSample messages are counted.
    late += QList<quint32>(kStoreCodePageSample + 1, 1253);
    QTest::newRow("first messages") << late << 1250u;
}

void TestStoreCodePage::decidedByTheMessages()
{
    QFETCH(QList<quint32>, codePages);
    QFETCH(quint32, expected);
    FakeStore<Format2002> store;
    AddStore(store, codePages);
    QCOMPARE(StoreCodePage(store.data, store), expected);
}

void TestStoreCodePage::walkNamesFoldersInTheStoreCodePage()
{
    FakeStore<Format2002> store;
    AddStore(store, {932});
    QTemporaryDir dest;
    CImportMails2002 walker;
    PassSettings settings;
    settings.mode = WriterMode::Save;
    settings.pstPath = "/x/Outlook.pst";
    settings.outputRoot = dest.path() + QStringLiteral("/Outlook.mbox");
    walker.Walk(store.data, store, settings);

    QCOMPARE(g_nStoreCodePage, 932u);
    QVERIFY2(QDir(settings.outputRoot + "/Top").exists(QString::fromUtf8("連絡先")),
             qPrintable(QDir(settings.outputRoot + "/Top").entryList().join(',')));
    // g_nStoreCodePage is global and the walk left it at 932; setting it back to 1252 keeps that
    // value out of later tests.
    g_nStoreCodePage = 1252;
}

QTEST_GUILESS_MAIN(TestStoreCodePage)
#include "tst_storecodepage.moc"
