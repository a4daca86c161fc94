#include "PropRowMaker.h"

#include "items/PropertySets.h"

#include <QtTest>

using namespace RowMaker;

Q_DECLARE_METATYPE(PropRow)
Q_DECLARE_METATYPE(PropValue)

// Property rows onto decoded items, for both store formats.
class TestItemDecoder : public QObject {
    Q_OBJECT

private slots:
    void nullArguments()
    {
        PstItem item;
        const PropRow empty = Row({});
        QCOMPARE(ItemDecoder<Format2003>::DecodeItem(nullptr, &item, DecodeMode::Item), -1);
        QCOMPARE(ItemDecoder<Format2002>::DecodeItem(&empty, nullptr, DecodeMode::Item), -1);
        QCOMPARE(ItemDecoder<Format2002>::DecodeItem(&empty, &item, DecodeMode::Item), 0);
        QVERIFY(!item.message && item.kind == ItemKind::None);
    }

    void body_data()
    {
        QTest::addColumn<bool>("unicode");
        QTest::addColumn<PropRow>("row");
        QTest::addColumn<QString>("body");

        for (bool unicode : {false, true}) {
            const char *f = unicode ? "unicode" : "ansi";
            QTest::addRow("%s: 0x6619 before 0x1000 is replaced", f) << unicode
                << Row({Text(unicode, 0x6619, "old"), Text(unicode, 0x1000, "body")}) << "body";
            QTest::addRow("%s: 0x6619 after 0x1000 is ignored", f) << unicode
                << Row({Text(unicode, 0x1000, "body"), Text(unicode, 0x6619, "other")}) << "body";
            QTest::addRow("%s: 0x6619 text alone", f) << unicode
                << Row({Text(unicode, 0x6619, "fallback")}) << "fallback";
            QTest::addRow("%s: 0x6619 entry id is no body", f) << unicode
                << Row({Binary(0x6619, QByteArray("\0\0\0\0\x81\x2b", 6))}) << QString();
        }
        QTest::addRow("unicode: 0x6619 over an empty body") << true
            << Row({Text(true, 0x1000, ""), Text(true, 0x6619, "fallback")}) << "fallback";
        QTest::addRow("ansi: 0x6619 not over an empty body") << false
            << Row({Text(false, 0x1000, ""), Text(false, 0x6619, "fallback")}) << "";
    }

    void body()
    {
        QFETCH(bool, unicode);
        QFETCH(PropRow, row);
        QFETCH(QString, body);
        PstItem item;
        QCOMPARE(Decode(unicode, row, item), 0);
        QVERIFY(item.message);
        QCOMPARE(Read(unicode, item.message->body), body);
        QCOMPARE(item.message->body.isNull(), body.isNull());
    }

    void htmlBody_data()
    {
        QTest::addColumn<bool>("unicode");
        QTest::addColumn<PropRow>("row");
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<quint32>("codePage");

        const QByteArray doc = "<html><body>x</body></html>";
        for (bool unicode : {false, true}) {
            const char *f = unicode ? "unicode" : "ansi";
            QTest::addRow("%s: a whole document is wrapped again", f) << unicode
                << Row({Binary(0x1013, doc)}) << "<HTML><BODY>" + doc + "</BODY></HTML>" << 1252u;
            QTest::addRow("%s: binary in the internet code page", f) << unicode
                << Row({Binary(0x1013, "\xe9"), Int32(0x3FDE, 28592)})
                << QByteArray("<HTML><BODY>\xe9</BODY></HTML>") << 28592u;
            QTest::addRow("%s: UTF-16 string made UTF-8", f) << unicode
                << Row({Value(0x1013, 0x001F, Utf16(QString::fromUtf8("\xc3\xa9")))})
                << QByteArray("<HTML><BODY>\xc3\xa9</BODY></HTML>") << 65001u;
        }
        QTest::addRow("no data, no html") << true << Row({Absent(0x1013, 0x0102)}) << QByteArray() << 0u;
    }

    void htmlBody()
    {
        QFETCH(bool, unicode);
        QFETCH(PropRow, row);
        QFETCH(QByteArray, html);
        QFETCH(quint32, codePage);
        PstItem item;
        Decode(unicode, row, item);
        QCOMPARE(item.message->bodyHtml, html);
        QCOMPARE(item.message->bodyHtml.isNull(), html.isNull());
        QCOMPARE(item.message->bodyHtmlCodePage, codePage);
    }

    void subject_data()
    {
        QTest::addColumn<bool>("unicode");
        QTest::addColumn<PropValue>("value");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("marker");
        QTest::addColumn<int>("prefixLength");
        QTest::addColumn<QByteArray>("text");

        const QByteArray hello("\x01\x04RE: Hello", 11);
        QTest::newRow("ansi prefixed keeps the prefix") << false << Value(0x37, 0x1E, hello)
                                                        << true << 1 << 4 << QByteArray("RE: Hello");
        QTest::newRow("ansi accented first letter is plain") << false << Value(0x37, 0x1E, "\xC4rger")
                                                             << true << 0 << 0 << QByteArray("\xC4rger");
        QTest::newRow("ansi two letters") << false << Value(0x37, 0x1E, "Hi") << true << 0 << 0 << QByteArray("Hi");
        QTest::newRow("ansi other control byte is plain") << false << Value(0x37, 0x1E, "\x02xy")
                                                          << true << 0 << 0 << QByteArray("\x02xy");
        QTest::newRow("ansi marker alone") << false << Value(0x37, 0x1E, QByteArray("\x01\x00", 2))
                                           << true << 1 << 0 << QByteArray();
        QTest::newRow("empty") << false << Value(0x37, 0x1E, "") << false << 0 << 0 << QByteArray();
        QTest::newRow("no data") << true << Absent(0x37) << false << 0 << 0 << QByteArray();
        QTest::newRow("unicode plain") << true << Value(0x37, 0x1F, QByteArray("A\0b\0", 4))
                                       << true << 0 << 0 << QByteArray("A\0b\0", 4);
        QTest::newRow("unicode one letter") << true << Value(0x37, 0x1F, QByteArray("A\0", 2))
                                            << true << 0 << 0 << QByteArray("A\0", 2);
        QTest::newRow("unicode prefixed") << true << Value(0x37, 0x1F, QByteArray("\x01\0\x05\0R\0E\0", 8))
                                          << true << 1 << 5 << QByteArray("R\0E\0", 4);
        QTest::newRow("unicode marker only") << true << Value(0x37, 0x1F, QByteArray("\x01\0\x05\0", 4))
                                             << true << 1 << 5 << QByteArray();
        QTest::newRow("unicode letter whose low byte is not ASCII") << true
            << Value(0x37, 0x1F, Utf16(QString::fromUtf8("\xc3\xa9t\xc3\xa9")))
            << true << 0 << 0 << Utf16(QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
        QTest::newRow("unicode 8-bit subject converted") << true << Value(0x37, 0x1E, "\xe9t\xe9")
                                                         << true << 0 << 0 << Utf16(QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
    }

    void subject()
    {
        QFETCH(bool, unicode);
        QFETCH(PropValue, value);
        QFETCH(bool, present);
        QFETCH(int, marker);
        QFETCH(int, prefixLength);
        QFETCH(QByteArray, text);
        PstItem item;
        Decode(unicode, Row({value}), item);
        QVERIFY(item.message);
        QCOMPARE(bool(item.message->subject), present);
        if (!present)
            return;
        QCOMPARE(item.message->subject->prefixMarker, marker);
        QCOMPARE(item.message->subject->prefixLength, prefixLength);
        QCOMPARE(item.message->subject->text, text);
        QCOMPARE(item.message->subject->text.isNull(), text.isNull());
    }

    void classes_data()
    {
        QTest::addColumn<bool>("unicode");
        QTest::addColumn<PropRow>("row");
        QTest::addColumn<QByteArray>("messageClass");
        QTest::addColumn<int>("kind");

        QTest::newRow("no class") << false << Row({Int32(0x0E07, 1)}) << QByteArray() << 0;
        QTest::newRow("first message class classifies")
            << false << Row({Text(false, 0x1A, "IPM.Contact"), Text(false, 0x1A, "IPM.Note")})
            << QByteArray("IPM.Contact") << 9;
        QTest::newRow("container class replaces")
            << true << Row({Text(true, 0x1A, "IPM.Note"), Text(true, 0x3613, "IPF.Appointment")})
            << QByteArray("IPF.Appointment") << 8;
        QTest::newRow("message class without data") << false << Row({Absent(0x1A, 0x1E)}) << QByteArray() << 13;
        QTest::newRow("missing class then a real one")
            << false << Row({Absent(0x1A, 0x1E), Text(false, 0x1A, "IPM.Task")}) << QByteArray("IPM.Task") << 12;
        QTest::newRow("container class without data classifies what is there")
            << true << Row({Text(true, 0x1A, "IPM.Note"), Absent(0x3613)}) << QByteArray("IPM.Note") << 13;
        QTest::newRow("unicode class narrowed") << true << Row({Text(true, 0x1A, "IPM.StickyNote")})
                                                << QByteArray("IPM.StickyNote") << 11;
        QTest::newRow("8-bit class in a unicode store") << true << Row({Text(false, 0x1A, "IPM.Activity")})
                                                        << QByteArray("IPM.Activity") << 10;
    }

    void classes()
    {
        QFETCH(bool, unicode);
        QFETCH(PropRow, row);
        QFETCH(QByteArray, messageClass);
        QFETCH(int, kind);
        PstItem item;
        Decode(unicode, row, item);
        QCOMPARE(item.messageClass, messageClass);
        QCOMPARE(int(item.kind), kind);
    }

    void startAndEnd()
    {
        Names names;
        const QUuid appt = PropertySets::kAppointment;
        for (bool unicode : {false, true}) {
            PstItem item;
            Decode(unicode, Row({names.Lid(Absent(0x820E, 0x40), appt), names.Lid(Time(0x8236, 500), appt),
                                 names.Lid(Time(0x8235, 100), appt), names.Lid(Time(0x820D, 200), appt)}),
                   item);
            QVERIFY(item.appointment);
            QVERIFY(!item.appointment->endTime);
            QCOMPARE(item.appointment->startTime, std::optional<quint64>(100));
            QVERIFY(!item.appointment->recurringClip);

            PstItem recurring;
            Decode(unicode, Row({names.Lid(Int32(0x8223, 1), appt), names.Lid(Time(0x8235, 100), appt),
                                 names.Lid(Time(0x8236, 900), appt)}),
                   recurring);
            QCOMPARE(recurring.appointment->recurring, 1u);
            QCOMPARE(recurring.appointment->recurringClip, std::optional<quint64>(900));
            QCOMPARE(recurring.appointment->endTime, std::optional<quint64>(900));
        }
    }

    void keywords_data()
    {
        QTest::addColumn<bool>("unicode");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("taken");

        for (bool unicode : {false, true}) {
            const char *f = unicode ? "unicode" : "ansi";
            const QByteArray list = MultiValue(unicode, {"Red", "Blue"});
            QByteArray fifty = list;
            qToLittleEndian<quint32>(50, fifty.data());
            QTest::addRow("%s: named Keywords", f) << unicode << "keywords" << list << true;
            QTest::addRow("%s: 50 values", f) << unicode << "keywords" << fifty << false;
            QTest::addRow("%s: 12 bytes", f) << unicode << "keywords" << list.left(12) << false;
            QTest::addRow("%s: raw probe id", f) << unicode << "raw 0x8015" << list << true;
            QTest::addRow("%s: raw id outside the probe", f) << unicode << "raw 0x8030" << list << false;
            QTest::addRow("%s: LID of the probe list", f) << unicode << "lid 0x8015" << list << false;
            QTest::addRow("%s: other name", f) << unicode << "other name" << list << false;
        }
    }

    void keywords()
    {
        QFETCH(bool, unicode);
        QFETCH(QString, source);
        QFETCH(QByteArray, value);
        QFETCH(bool, taken);
        Names names;
        const PropValue plain = Value(0x8015, unicode ? 0x101F : 0x101E, value);
        PropValue v;
        if (source == "keywords")
            v = names.String(plain, "Keywords", PropertySets::kPublicStrings);
        else if (source == "other name")
            v = names.String(plain, "Colours", PropertySets::kPublicStrings);
        else if (source == "lid 0x8015")
            v = names.Lid(plain, PropertySets::kAddress);
        else
            v = Unmapped(Value(source.mid(4).toInt(nullptr, 0), plain.type, value));
        PstItem item;
        Decode(unicode, Row({v}), item);
        const bool categories = item.message && !item.message->categories.isNull();
        QCOMPARE(categories, taken);
        if (taken)
            QCOMPARE(item.message->categories, value);
    }

    // A named property counts as a LID only in the property set of that LID.
    void namedPropertySets()
    {
        Names names;
        for (bool unicode : {false, true}) {
            PstItem item;
            Decode(unicode, Row({names.Lid(Text(unicode, 0x8208, "Room 1"), PropertySets::kAddress),
                                 names.Lid(Text(unicode, 0x8083, "a@b.example"), PropertySets::kAppointment),
                                 Unmapped(Text(unicode, 0x8005, "raw")),
                                 names.Lid(Int32(0x0037, 5), PropertySets::kCommon)}),
                   item);
            QVERIFY(!item.appointment && !item.contact && !item.message);

            Decode(unicode, Row({names.Lid(Text(unicode, 0x8208, "Room 1"), PropertySets::kAppointment),
                                 names.Lid(Text(unicode, 0x8083, "a@b.example"), PropertySets::kAddress)}),
                   item);
            QCOMPARE(Read(unicode, item.appointment->location), QString("Room 1"));
            QCOMPARE(Read(unicode, item.contact->email1Address), QString("a@b.example"));
        }
    }

    void displayName()
    {
        PstItem unicodeItem;
        Decode(true, Row({Value(0x3001, 0x1F, QByteArray("B\0o\0", 4))}), unicodeItem);
        QCOMPARE(unicodeItem.displayName, QByteArray("42006f00"));
        QVERIFY(unicodeItem.contact && unicodeItem.message);
        QVERIFY(unicodeItem.contact->displayName.isNull());

        PstItem ansiItem;
        Decode(false, Row({Text(false, 0x3001, "Bo")}), ansiItem);
        QCOMPARE(ansiItem.displayName, QByteArray("Bo"));
        QCOMPARE(ansiItem.contact->displayName, QByteArray("Bo"));
        QVERIFY(!ansiItem.message);

        // An attachment's display name or file-under never reaches the item.
        Names names;
        for (bool unicode : {false, true}) {
            PstItem item;
            Decode(unicode, Row({Text(unicode, 0x3001, "Item")}), item);
            PstAttachment attachment;
            item.currentAttachment = &attachment;
            Decode(unicode, Row({Text(unicode, 0x3001, "Attachment"),
                                 names.Lid(Text(unicode, 0x8005, "Under"), PropertySets::kAddress)}),
                   item, DecodeMode::Attachment);
            QCOMPARE(item.displayName, unicode ? QByteArray("4900740065006d00") : QByteArray("Item"));
            QVERIFY(item.contact->fileUnder.isNull());
        }
    }

    void timesNeedEightBytes()
    {
        for (bool unicode : {false, true}) {
            PstItem item;
            Decode(unicode, Row({Value(0x3007, 0x40, "1234"), Time(0x3008, 0x01D0000000000000ULL),
                                 Value(0x0039, 0x40, "1234567"), Time(0x0E06, 0)}),
                   item);
            QVERIFY(!item.creationTime);
            QCOMPARE(item.lastModificationTime, std::optional<quint64>(0x01D0000000000000ULL));
            QVERIFY(item.message && !item.message->clientSubmitTime && !item.message->messageDeliveryTime);
        }
    }

    void codePage_data()
    {
        QTest::addColumn<PropRow>("row");
        QTest::addColumn<quint32>("codePage");

        QTest::newRow("message code page") << Row({Int32(0x3FDE, 1250), Int32(0x3FFD, 1251)}) << 1251u;
        QTest::newRow("internet code page") << Row({Int32(0x3FDE, 932)}) << 932u;
        QTest::newRow("mail page read as its Windows page") << Row({Int32(0x3FDE, 50220)}) << 932u;
        QTest::newRow("ISO-8859-2 read as windows-1250") << Row({Int32(0x3FDE, 28592)}) << 1250u;
        QTest::newRow("neither") << Row({}) << 1252u;
        QTest::newRow("a UTF-16 page is passed over") << Row({Int32(0x3FFD, 1200), Int32(0x3FDE, 1253)}) << 1253u;
        QTest::newRow("unknown page") << Row({Int32(0x3FFD, 4711)}) << 1252u;
    }

    void codePage()
    {
        QFETCH(PropRow, row);
        QFETCH(quint32, codePage);
        PstItem item;
        Decode(false, row, item);
        QCOMPARE(item.codePage, codePage);
    }

    // 8-bit strings of a Unicode store are converted with the item's code
    // page, even when the code page comes later in the row.
    void eightBitStringsInUnicodeStores()
    {
        Names names;
        PstItem item;
        Decode(true, Row({Value(0x0E04, 0x1E, "\xc4\xe5"),
                          names.Lid(Value(0x853A, 0x101E, MultiValueBytes({"\xc4", "B"})), PropertySets::kCommon),
                          Int32(0x3FFD, 1251)}),
               item);
        QCOMPARE(item.codePage, 1251u);
        QCOMPARE(Read(true, item.message->displayTo), QString::fromUtf8("\xd0\x94\xd0\xb5"));
        QCOMPARE(item.message->contacts, MultiValue(true, {QString::fromUtf8("\xd0\x94"), "B"}));

        // And UTF-16 strings of an ANSI store are made 8-bit.
        PstItem ansi;
        Decode(false, Row({Value(0x0E04, 0x1F, Utf16(QString::fromUtf8("\xd0\x94"))), Int32(0x3FFD, 1251)}), ansi);
        QCOMPARE(ansi.message->displayTo, QByteArray("\xc4"));
    }

    void attachmentRows()
    {
        for (bool unicode : {false, true}) {
            PstItem item;
            Decode(unicode, Row({Time(0x3007, 77)}), item);
            auto &attachment = *item.attachments.emplace_back(std::make_unique<PstAttachment>());
            item.currentAttachment = &attachment;
            Decode(unicode, Row({Int32(0x0E20, 1234), Text(unicode, 0x3704, "A.TXT"), Int32(0x67F2, 0x8025),
                                 Int32(0x3705, 1), Time(0x3007, 99), Text(unicode, 0x0037, "no subject")}),
                   item, DecodeMode::Attachment);
            QVERIFY(attachment.data.isNull());
            QCOMPARE(Read(unicode, attachment.filename), QString("A.TXT"));
            QCOMPARE(attachment.objectNid, 0x8025u);
            QCOMPARE(attachment.attachMethod, 1u);
            QCOMPARE(item.creationTime, std::optional<quint64>(77));
            QVERIFY(!item.message || !item.message->subject);

            Decode(unicode, Row({Binary(0x3701, "hello"), Text(unicode, 0x370E, "image/png"),
                                 Text(unicode, 0x3712, "logo@01D1")}),
                   item, DecodeMode::Attachment);
            QCOMPARE(attachment.data, QByteArray("hello"));
            QCOMPARE(Read(unicode, attachment.mimeTag), QString("image/png"));
            QCOMPARE(Read(unicode, attachment.contentId), QString("logo@01D1"));

            PstAttachment embedded;
            item.currentAttachment = &embedded;
            Decode(unicode, Row({Value(0x3701, 0x000D, QByteArray("\x21\x80\0\0\x10\0\0\0", 8))}), item,
                   DecodeMode::Attachment);
            QVERIFY(embedded.data.isNull());

            item.currentAttachment = nullptr;
            QCOMPARE(Decode(unicode, Row({Binary(0x3701, "lost")}), item, DecodeMode::Attachment), 0);
        }
    }

    void formatDifferences()
    {
        Names names;
        const QUuid address = PropertySets::kAddress;
        for (bool unicode : {false, true}) {
            PstItem item;
            Decode(unicode, Row({Text(unicode, 0x3004, "note"), Text(unicode, 0x3A27, "Town"),
                                 names.Lid(Text(unicode, 0x8046, "Work town"), address),
                                 Text(unicode, 0x3A5F, "Other"), Text(unicode, 0x3A5F, "Second"),
                                 Absent(0x3A0E, 0x0B), Absent(0x3A40, 0x0B), Text(unicode, 0x3003, "x@y.example"),
                                 Text(unicode, 0x3A18, "Sales")}),
                   item);
            QVERIFY(item.contact);
            QCOMPARE(Read(unicode, item.comment), unicode ? QString() : QString("note"));
            QCOMPARE(bool(item.message), unicode);
            QCOMPARE(Read(unicode, item.contact->locality), unicode ? QString("Town") : QString("Work town"));
            QCOMPARE(Read(unicode, item.contact->otherAddressCity), QString("Other"));
            QCOMPARE(Read(unicode, item.contact->email1Address), QString("x@y.example"));
            QCOMPARE(Read(unicode, item.contact->departmentName), unicode ? QString() : QString("Sales"));
            QCOMPARE(item.contact->mailPermission, 0u);
        }

        // The sender's SMTP addresses are kept in both formats.
        for (bool unicode : {false, true}) {
            PstItem item;
            Decode(unicode, Row({Text(unicode, 0x5D01, "eve@x.example"), Text(unicode, 0x5D02, "boss@x.example")}),
                   item);
            QCOMPARE(Read(unicode, item.message->senderSmtpAddress), QString("eve@x.example"));
            QCOMPARE(Read(unicode, item.message->sentRepresentingSmtpAddress), QString("boss@x.example"));
        }

        // A flag without data makes no record by itself.
        PstItem flagOnly;
        Decode(true, Row({Absent(0x3A40, 0x0B)}), flagOnly);
        QVERIFY(!flagOnly.contact);
        Decode(true, Row({Value(0x3A40, 0x0B, QByteArray("\0\x01\0\0", 4))}), flagOnly);
        QCOMPARE(flagOnly.contact->sendRichInfo, 1u);
    }

    void unicodeContact()
    {
        PstItem item;
        Decode(true, Row({Text(true, 0x3A16, "Acme"), Text(true, 0x3A15, "1 Road"), Text(true, 0x3A17, "Boss"),
                          Text(true, 0x3A5F, "Springfield"), Text(true, 0x3A4F, "Bob"),
                          Text(true, 0x3A18, "Sales")}),
               item);
        QCOMPARE(Read(true, item.contact->companyName), QString("Acme"));
        QCOMPARE(Read(true, item.contact->postalAddress), QString("1 Road"));
        QCOMPARE(Read(true, item.contact->title), QString("Boss"));
        QCOMPARE(Read(true, item.contact->otherAddressCity), QString("Springfield"));
        QVERIFY(item.contact->nickname.isNull() && item.contact->departmentName.isNull());
    }
};

QTEST_GUILESS_MAIN(TestItemDecoder)
#include "tst_itemdecoder.moc"
