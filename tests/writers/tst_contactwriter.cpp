/*
 * Checks the contact writer's vCard text against golden cards built from items of both store
 * formats, and has Python's vobject read the cards back. Each CardRow pairs a fill lambda with the
 * card as a Unicode store gives it. cardLines renders that card through Format2003 from a
 * Unicode-spelled item and through Format2002 from an ANSI-spelled one. For the ANSI card,
 * ansiSpelling derives the expected text by lower-casing the frame and tagging the name lines with
 * a charset. Further tests cover items that give no card, an ANSI code page, per-folder .vcf
 * files, failures on a missing folder and random UUIDs.
 */
#include "tests/support/ListedFiles.h"
#include "tests/writers/ReadWithPython.h"
#include "tests/writers/WriterTestItems.h"
#include "writers/ContactWriter.h"
#include "writers/WriterGlobals.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Creates the contact record on first use; a bare call leaves an empty record, which still yields
// a card.
PstContactFields &contact(PstItem &item)
{
    if (!item.contact)
        item.contact = std::make_unique<PstContactFields>();
    return *item.contact;
}

// Appends an attachment holding the given long file name and bytes, and points currentAttachment
// at the item's first attachment.
void addAttachment(PstItem &item, const QByteArray &longFilename, const QByteArray &data)
{
    auto attachment = std::make_unique<PstAttachment>();
    attachment->longFilename = longFilename;
    attachment->data = data;
    item.attachments.push_back(std::move(attachment));
    item.currentAttachment = item.attachments.front().get();
}

// The head of a 1x1 PNG image and some padding.
const QByteArray kPng = QByteArray::fromRawData("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33)
    + QByteArray(40, '\0');

// One data row: the test name, the fill lambda, and the exact card, whose final empty entry makes
// every card end in a blank line.
struct CardRow {
    const char *name;
    Fill fill;
    QByteArray expected; // as a Unicode store's card spells it
};

// Items of every shape and the card each gives.
const QList<CardRow> &cardRows()
{
    static const QList<CardRow> rows = {
        {"full contact", [](PstItem &item, const StoreText &t) {
            PstContactFields &c = contact(item);
            // N joins surname, given name, middle name, prefix and generation in that order, while
            // FN takes the display name as it stands.
            c.displayNamePrefix = t(QStringLiteral("Dr."));
            c.givenName = t(QStringLiteral("Anna"));
            c.middleName = t(QStringLiteral("Maria"));
            c.surname = t(QStringLiteral("M\u00fcller"));
            c.generation = t(QStringLiteral("Jr."));
            item.displayName = t.displayName(QStringLiteral("Dr. Anna M\u00fcller"));
            c.fileUnder = t(QStringLiteral("M\u00fcller, Anna"));
            // The home parts fill the adr fields after two empty slots, and the full home text
            // becomes the label, with each CRLF written as \n.
            c.homeAddressStreet = t(QStringLiteral("Hauptstr. 1"));
            c.homeAddressCity = t(QStringLiteral("Berlin"));
            c.homeAddressStateOrProvince = t(QStringLiteral("BE"));
            c.homeAddressPostalCode = t(QStringLiteral("10115"));
            c.homeAddressCountry = t(QStringLiteral("Germany"));
            c.homeAddress = t(QStringLiteral("Hauptstr. 1\r\n10115 Berlin\r\nGermany"));
            // With no work parts set, the whole work text goes into the street slot of the work
            // adr and into its label; streetAddress is then not used.
            c.workAddress = t(QStringLiteral("1 Main St\r\nSpringfield"));
            c.streetAddress = t(QStringLiteral("1 Main St"));
            // The other address is written with type=postal and type=pref.
            c.otherAddressStreet = t(QStringLiteral("PO Road 5"));
            c.otherAddressCity = t(QStringLiteral("Bonn"));
            c.otherAddressStateOrProvince = t(QStringLiteral("NRW"));
            c.otherAddressPostalCode = t(QStringLiteral("53111"));
            c.otherAddressCountry = t(QStringLiteral("Germany"));
            c.otherAddress = t(QStringLiteral("PO Road 5\r\n53111 Bonn"));
            // The company's semicolon is escaped, and org ends with an empty second component.
            c.companyName = t(QStringLiteral("M\u00fcller & Co; GmbH"));
            c.title = t(QStringLiteral("Chief, Engineering"));
            // Each number maps to a fixed tel type. Primary maps to pref, home and home2 to home,
            // and company main to work,pref. The three fax numbers map to fax with home, pref or
            // work.
            c.primaryTelephoneNumber = t(QStringLiteral("+1 555 0101"));
            c.homeTelephoneNumber = t(QStringLiteral("555 0102"));
            c.home2TelephoneNumber = t(QStringLiteral("555 0103"));
            c.mobileTelephoneNumber = t(QStringLiteral("555 0104"));
            c.carTelephoneNumber = t(QStringLiteral("555 0105"));
            c.pagerTelephoneNumber = t(QStringLiteral("555 0106"));
            c.isdnNumber = t(QStringLiteral("555 0107"));
            c.homeFaxNumber = t(QStringLiteral("555 0108"));
            c.companyMainTelephoneNumber = t(QStringLiteral("555 0109"));
            c.businessTelephoneNumber = t(QStringLiteral("555 0110"));
            c.business2TelephoneNumber = t(QStringLiteral("555 0111"));
            c.primaryFaxNumber = t(QStringLiteral("555 0112"));
            c.businessFaxNumber = t(QStringLiteral("555 0113"));
            // The commas in the URL and in the title are escaped.
            c.businessHomePage = t(QStringLiteral("http://example.com/a,b"));
            c.email1Address = t(QStringLiteral("anna@example.com"));
            c.email2Address = t(QStringLiteral("a.m@example.org"));
            c.email3Address = t(QStringLiteral("anna@example.net"));
            // The note escapes ';' and turns CRLF into \n but leaves '=' alone.
            MessageOf(item).body = t(QStringLiteral("a=b;c\r\nd"));
            // A ContactPicture.jpg attachment becomes a base64 photo with type=png, which follows
            // the bytes rather than the .jpg name. Its 73 bytes give 100 base64 characters, folded
            // after 75 octets.
            addAttachment(item, t(QStringLiteral("ContactPicture.jpg")), kPng);
        }, CrLfLines({
            "BEGIN:VCARD",
            "VERSION:3.0",
            "UID:00000000-0000-0000-0000-000000000001",
            "N:M\xc3\xbcller;Anna;Maria;Dr.;Jr.",
            "FN:Dr. Anna M\xc3\xbcller",
            "adr;charset=UTF-8;type=home:;;Hauptstr. 1;Berlin;BE;10115;Germany",
            "label;charset=UTF-8;type=home:Hauptstr. 1\\n10115 Berlin\\nGermany",
            "adr;charset=UTF-8;type=work:;;1 Main St\\nSpringfield;;;;",
            "label;charset=UTF-8;type=work:1 Main St\\nSpringfield",
            "adr;type=postal;charset=UTF-8;type=pref:;;PO Road 5;Bonn;NRW;53111;Germany",
            "label;type=postal;charset=UTF-8;type=pref:PO Road 5\\n53111 Bonn",
            "org;charset=UTF-8:M\xc3\xbcller & Co\\; GmbH;",
            "title;charset=UTF-8:Chief\\, Engineering",
            "tel;type=pref;charset=UTF-8:+1 555 0101",
            "tel;type=home;charset=UTF-8:555 0102",
            "tel;type=home;charset=UTF-8:555 0103",
            "tel;type=cell;charset=UTF-8:555 0104",
            "tel;type=car;charset=UTF-8:555 0105",
            "tel;type=pager;charset=UTF-8:555 0106",
            "tel;type=isdn;charset=UTF-8:555 0107",
            "tel;type=fax,home;charset=UTF-8:555 0108",
            "tel;type=work,pref;charset=UTF-8:555 0109",
            "tel;type=work;charset=UTF-8:555 0110",
            "tel;type=work;charset=UTF-8:555 0111",
            "tel;type=fax,pref;charset=UTF-8:555 0112",
            "tel;type=fax,work;charset=UTF-8:555 0113",
            "url;type=work;charset=UTF-8:http://example.com/a\\,b",
            "email;type=internet;charset=UTF-8:anna@example.com",
            "email;type=internet;charset=UTF-8:a.m@example.org",
            "email;type=internet;charset=UTF-8:anna@example.net",
            "note;charset=UTF-8:a=b\\;c\\nd",
            "photo;ENCODING=b;type=png:iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAA",
            " AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==",
            "END:VCARD",
            "",
        })},

        {"given name only", [](PstItem &item, const StoreText &t) {
            // With only a given name, FN falls back to it.
            contact(item).givenName = t(QStringLiteral("Anna"));
        }, CrLfLines({
            "BEGIN:VCARD",
            "VERSION:3.0",
            "UID:00000000-0000-0000-0000-000000000001",
            "N:;Anna;;;",
            "FN:Anna",
            "END:VCARD",
            "",
        })},

        {"surname alone, name from file-under", [](PstItem &item, const StoreText &t) {
            // FN comes from fileUnder rather than from the surname or the company, and its comma
            // is escaped.
            contact(item).surname = t(QStringLiteral("Smith"));
            contact(item).fileUnder = t(QStringLiteral("Smith, John"));
            contact(item).companyName = t(QStringLiteral("ACME"));
        }, CrLfLines({
            "BEGIN:VCARD",
            "VERSION:3.0",
            "UID:00000000-0000-0000-0000-000000000001",
            "N:Smith;;;;",
            "FN:Smith\\, John",
            "org;charset=UTF-8:ACME;",
            "END:VCARD",
            "",
        })},

        {"prefix, given name and suffix, name from the company", [](PstItem &item, const StoreText &t) {
            contact(item).displayNamePrefix = t(QStringLiteral("Dr."));
            contact(item).givenName = t(QStringLiteral("Anna"));
            contact(item).generation = t(QStringLiteral("III"));
            contact(item).companyName = t(QStringLiteral("ACME"));
            // A display name of one space is passed over, and with prefix, given name and
            // generation set, FN comes from the company.
            item.displayName = t.displayName(QStringLiteral(" "));
        }, CrLfLines({
            "BEGIN:VCARD",
            "VERSION:3.0",
            "UID:00000000-0000-0000-0000-000000000001",
            "N:;Anna;;Dr.;III",
            "FN:ACME",
            "org;charset=UTF-8:ACME;",
            "END:VCARD",
            "",
        })},

        {"middle name and surname, name from the second e-mail", [](PstItem &item, const StoreText &t) {
            contact(item).middleName = t(QStringLiteral("J."));
            contact(item).surname = t(QStringLiteral("M\u00fcller"));
            // With no given name, display name, fileUnder or company, FN takes the second e-mail
            // address.
            contact(item).email2Address = t(QStringLiteral("mj@example.com"));
        }, CrLfLines({
            "BEGIN:VCARD",
            "VERSION:3.0",
            "UID:00000000-0000-0000-0000-000000000001",
            "N:M\xc3\xbcller;;J.;;",
            "FN:mj@example.com",
            "email;type=internet;charset=UTF-8:mj@example.com",
            "END:VCARD",
            "",
        })},

        {"display name kept as it stands", [](PstItem &item, const StoreText &t) {
            // A display name with text is used unchanged, leading space included, and fileUnder is
            // then ignored.
            item.displayName = t.displayName(QStringLiteral(" Anna \u00e4"));
            contact(item).fileUnder = t(QStringLiteral("ignored"));
        }, CrLfLines({
            "BEGIN:VCARD",
            "VERSION:3.0",
            "UID:00000000-0000-0000-0000-000000000001",
            "N:;;;;",
            "FN: Anna \xc3\xa4",
            "END:VCARD",
            "",
        })},

        {"empty contact record", [](PstItem &item, const StoreText &) {
            // An empty record still gives an N line with five empty parts and an empty FN.
            contact(item);
        }, CrLfLines({
            "BEGIN:VCARD",
            "VERSION:3.0",
            "UID:00000000-0000-0000-0000-000000000001",
            "N:;;;;",
            "FN:",
            "END:VCARD",
            "",
        })},

        {"address parts alone, work address from its parts", [](PstItem &item, const StoreText &t) {
            PstContactFields &c = contact(item);
            // Line breaks inside the parts are escaped as \n, and with no full address texts no
            // label lines are written.
            c.homeAddressStreet = t(QStringLiteral("Elm St 3\r\nBack door"));
            c.homeAddressCity = t(QStringLiteral("Hill\r\nValley"));
            // With neither workAddress nor postalAddress set, the work adr is built from
            // streetAddress and locality.
            c.streetAddress = t(QStringLiteral("Main St 1"));
            c.locality = t(QStringLiteral("Springfield"));
            // A lone country fills the last of the seven adr fields.
            c.otherAddressCountry = t(QStringLiteral("France"));
        }, CrLfLines({
            "BEGIN:VCARD",
            "VERSION:3.0",
            "UID:00000000-0000-0000-0000-000000000001",
            "N:;;;;",
            "FN:",
            "adr;charset=UTF-8;type=home:;;Elm St 3\\nBack door;Hill\\nValley;;;",
            "adr;charset=UTF-8;type=work:;;Main St 1;Springfield;;;",
            "adr;type=postal;charset=UTF-8;type=pref:;;;;;;France",
            "END:VCARD",
            "",
        })},

        {"postal address as the work address", [](PstItem &item, const StoreText &t) {
            // postalAddress wins over streetAddress for the work adr and goes whole into the
            // street slot, with its semicolon escaped.
            contact(item).postalAddress = t(QStringLiteral("PO Box 7; Town"));
            contact(item).streetAddress = t(QStringLiteral("not used"));
        }, CrLfLines({
            "BEGIN:VCARD",
            "VERSION:3.0",
            "UID:00000000-0000-0000-0000-000000000001",
            "N:;;;;",
            "FN:",
            "adr;charset=UTF-8;type=work:;;PO Box 7\\; Town;;;;",
            "END:VCARD",
            "",
        })},

        {"long note folds, photo only from the contact picture", [](PstItem &item, const StoreText &t) {
            contact(item).givenName = t(QStringLiteral("Bo"));
            // CR, LF and CRLF each become \n. 'note;charset=UTF-8:' plus the escaped text up to
            // the 24th x is 75 octets, so the other 36 x's fold onto the next line.
            MessageOf(item).body = t(QStringLiteral("Line one,\rline two\nC:\\path\r\n") + QStringLiteral("x").repeated(60));
            // Neither attachment gives a photo: the PNG is not named ContactPicture.jpg, and the
            // one with that name holds no image.
            addAttachment(item, t(QStringLiteral("photo.png")), kPng);
            addAttachment(item, t(QStringLiteral("ContactPicture.jpg")), QByteArray("not an image"));
        }, CrLfLines({
            "BEGIN:VCARD",
            "VERSION:3.0",
            "UID:00000000-0000-0000-0000-000000000001",
            "N:;Bo;;;",
            "FN:Bo",
            "note;charset=UTF-8:Line one\\,\\nline two\\nC:\\\\path\\nxxxxxxxxxxxxxxxxxxxxxxxx",
            " xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
            "END:VCARD",
            "",
        })},

        {"no contact record: the subject names the card", [](PstItem &item, const StoreText &t) {
            // Without a contact record the subject becomes FN, an empty body still writes an empty
            // note, and the picture attachment gives no photo.
            MessageOf(item).subject = std::make_unique<PstSubject>();
            MessageOf(item).subject->text = t(QStringLiteral("Plumber, night"));
            MessageOf(item).body = t(QString());
            addAttachment(item, t(QStringLiteral("ContactPicture.jpg")), kPng);
        }, CrLfLines({
            "BEGIN:VCARD",
            "VERSION:3.0",
            "UID:00000000-0000-0000-0000-000000000001",
            "N:;;;;",
            "FN:Plumber\\, night",
            "note;charset=UTF-8:",
            "END:VCARD",
            "",
        })},
    };
    return rows;
}

PstItem makeItem(Fill fill, bool unicode)
{
    return MakeItem(ItemKind::Contact, fill, unicode);
}

template <class F>
QByteArray cardOf(const PstItem &item)
{
    // Counting UUIDs give every card the UID ...0001.
    ContactWriter<F> writer{CountingUuids()};
    return writer.CardLines(item);
}

// ANSI stores' cards spell their frame and name lines in lower case.
QByteArray ansiSpelling(QByteArray card)
{
    // N: and FN: are matched only right after a CRLF, so a value that contains them is left alone.
    return card.replace("BEGIN:VCARD\r\n", "begin:vcard\r\n")
        .replace("VERSION:3.0\r\n", "version:3.0\r\n")
        .replace("\r\nN:", "\r\nn;charset=UTF-8:")
        .replace("\r\nFN:", "\r\nfn;charset=UTF-8:")
        .replace("END:VCARD\r\n", "end:vcard\r\n");
}

} // namespace

// Registers Fill so that QTest can carry the fill lambdas in data columns.
Q_DECLARE_METATYPE(Fill)

class TestContactWriter : public QObject
{
    Q_OBJECT

private slots:
    void cardLines_data()
    {
        QTest::addColumn<Fill>("fill");
        QTest::addColumn<QByteArray>("expected");
        for (const CardRow &row : cardRows())
            QTest::newRow(row.name) << row.fill << row.expected;
    }

    void cardLines()
    {
        QFETCH(Fill, fill);
        QFETCH(QByteArray, expected);
        QCOMPARE(cardOf<Format2003>(makeItem(fill, true)), expected);
        // The ANSI store's card differs only in the spellings that ansiSpelling applies.
        QCOMPARE(cardOf<Format2002>(makeItem(fill, false)), ansiSpelling(expected));
    }

    void itemsWithoutCard()
    {
        // With neither a contact record nor a subject the writer returns no bytes, even when the
        // item has a message.
        PstItem bare;
        QCOMPARE(cardOf<Format2003>(bare), QByteArray());
        PstItem messageOnly;
        MessageOf(messageOnly).sentRepresentingName = StoreText{false}(QStringLiteral("x"));
        QCOMPARE(cardOf<Format2002>(messageOnly), QByteArray());
    }

    void ansiCodePage()
    {
        PstItem item;
        item.codePage = 1251;
        // Raw ANSI bytes are decoded through code page 1251; N gets the surname and FN gets the
        // display name, both as UTF-8.
        contact(item).surname = QByteArray("\xcf\xe5\xf2\xf0\xee\xe2");
        item.displayName = QByteArray("\xcf\xe5\xf2\xf0\xee\xe2 \xdf\xfc\xf6\xe4");
        const QByteArray card = cardOf<Format2002>(item);
        QVERIFY(card.contains("\r\nn;charset=UTF-8:\xd0\x9f\xd0\xb5\xd1\x82\xd1\x80\xd0\xbe\xd0\xb2;;;;\r\n"));
        QVERIFY(card.contains("\r\nfn;charset=UTF-8:\xd0\x9f\xd0\xb5\xd1\x82\xd1\x80\xd0\xbe\xd0\xb2 "
                              "\xd0\xaf\xd1\x8c\xd1\x86\xd0\xb4\r\n"));
    }

    void savesIntoFolderFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Top/Contacts")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Top/Empty")));
        g_listContactFiles.clear();

        // The 2002 writer gives lower-case frame lines and charset-tagged name lines, which the
        // content checks below expect.
        ContactWriter<Format2002> writer{CountingUuids()};
        WriterContext<Format2002> context;
        const auto save = [&](const QString &folder, const QString &givenName) {
            PstItem item;
            if (!givenName.isNull())
                contact(item).givenName = givenName.toLatin1();
            context.outputDir = OutputDirectory::atPath(dir.filePath(folder));
            writer.WriteContactItem(item, context);
        };
        save(QStringLiteral("Top/Contacts"), QStringLiteral("Ann"));
        // A null given name leaves the item without a contact record, so the Empty folder's file
        // is created and listed but stays zero bytes long.
        save(QStringLiteral("Top/Empty"), QString());
        save(QStringLiteral("Top/Contacts"), QStringLiteral("Bob"));

        const QString contacts = dir.filePath(QStringLiteral("Top/Contacts/Contacts.vcf"));
        const QString empty = dir.filePath(QStringLiteral("Top/Empty/Empty.vcf"));
        QCOMPARE(ListedPaths(g_listContactFiles), (QStringList{contacts, empty}));
        QCOMPARE(context.failedItems, 0);
        QCOMPARE(QFileInfo(empty).size(), 0);

        QFile file(contacts);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(content.startsWith("begin:vcard\r\nversion:3.0\r\nUID:00000000-0000-0000-0000-000000000001\r\n"));
        QVERIFY(content.indexOf("fn;charset=UTF-8:Ann\r\n") < content.indexOf("fn;charset=UTF-8:Bob\r\n"));
        QCOMPARE(content.count("begin:vcard"), 2);
        // Each card ends with a blank line, so the file ends with two CRLFs.
        QVERIFY(content.endsWith("end:vcard\r\n\r\n"));
        g_listContactFiles.clear();

        // A missing folder adds one failure to the earlier total of 0 and lists no file.
        context.outputDir = OutputDirectory::atPath(dir.filePath(QStringLiteral("missing")));
        writer.WriteContactItem(PstItem(), context);
        QCOMPARE(context.failedItems, 1);
        QVERIFY(g_listContactFiles.isEmpty());
    }

    void randomUuidsDiffer()
    {
        ContactWriter<Format2003> writer;
        PstItem item;
        contact(item);
        // 30 = 'BEGIN:VCARD\r\n' (13) + 'VERSION:3.0\r\n' (13) + 'UID:' (4). The next 36 bytes are
        // the UUID text, which must parse, differ between calls and be upper case.
        const QByteArray first = writer.CardLines(item).mid(30, 36);
        const QByteArray second = writer.CardLines(item).mid(30, 36);
        QVERIFY(!QUuid::fromString(QLatin1StringView(first)).isNull());
        QVERIFY(first != second);
        QCOMPARE(first, first.toUpper());
    }

    // Python's vobject reads the cards of every shape, from both stores, and
    // gets back the names, addresses, numbers, note and photo.
    void vobjectReadsCards()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The cards are joined with no wrapper, the Unicode set first and then the ANSI set.
        QByteArray cards;
        for (const bool unicode : {true, false}) {
            for (const CardRow &row : cardRows()) {
                const PstItem item = makeItem(row.fill, unicode);
                cards += unicode ? cardOf<Format2003>(item) : cardOf<Format2002>(item);
            }
        }
        const QString path = dir.filePath(QStringLiteral("all.vcf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(cards) == cards.size());
        file.close();

        const QJsonArray read = ReadWithPython(QStringLiteral("read_vcf.py"), path);
        QCOMPARE(read.size(), 2 * cardRows().size());

        const QString mueller = QStringLiteral("M\u00fcller");
        for (const int first : {0, int(cardRows().size())}) {
            const QJsonObject full = read[first].toObject();
            QCOMPARE(full[u"fn"].toString(), QStringLiteral("Dr. Anna ") + mueller);
            QCOMPARE(full[u"n"].toArray(), (QJsonArray{QJsonArray{mueller, "Anna", "Maria", "Dr.", "Jr."}}));
            // Three adr entries come back: home, work with its escaped line break restored, and
            // other.
            QCOMPARE(full[u"adr"].toArray(),
                     (QJsonArray{QJsonArray{"Hauptstr. 1", "Berlin", "BE", "10115", "Germany"},
                                 QJsonArray{"1 Main St\nSpringfield", "", "", "", ""},
                                 QJsonArray{"PO Road 5", "Bonn", "NRW", "53111", "Germany"}}));
            QCOMPARE(full[u"label"].toArray()[0].toString(), QStringLiteral("Hauptstr. 1\n10115 Berlin\nGermany"));
            QCOMPARE(full[u"org"].toArray(), (QJsonArray{QJsonArray{mueller + " & Co; GmbH"}}));
            QCOMPARE(full[u"title"].toArray(), QJsonArray{"Chief, Engineering"});
            // Thirteen numbers were set, and the primary one comes first.
            QCOMPARE(full[u"tel"].toArray().size(), 13);
            QCOMPARE(full[u"tel"].toArray()[0].toString(), QStringLiteral("+1 555 0101"));
            QCOMPARE(full[u"url"].toArray(), QJsonArray{"http://example.com/a,b"});
            QCOMPARE(full[u"email"].toArray().size(), 3);
            QCOMPARE(full[u"note"].toArray(), QJsonArray{"a=b;c\nd"});
            // The photo is reported by its decoded size, which must equal the 73 bytes of kPng.
            QCOMPARE(full[u"photo"].toArray(), QJsonArray{kPng.size()});

            // Index 9 is the long-note row: its folded note must unfold to the original text, and
            // it has no photo.
            const QJsonObject folded = read[first + 9].toObject();
            QCOMPARE(folded[u"note"].toArray(),
                     QJsonArray{QStringLiteral("Line one,\nline two\nC:\\path\n") + QStringLiteral("x").repeated(60)});
            QCOMPARE(folded[u"photo"].toArray(), QJsonArray());
        }
    }
};

QTEST_GUILESS_MAIN(TestContactWriter)
#include "tst_contactwriter.moc"
