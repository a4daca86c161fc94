#include "PropRowMaker.h"

#include "items/DecodeHelpers.h"
#include "items/FieldRules.h"
#include "items/OneOffMembers.h"
#include "items/StringConversion.h"

#include <QtTest>

using namespace DecodeHelpers;

namespace {

// One one-off entry id: flags, the one-off provider UID, version, flags,
// then the three zero-terminated strings.
QByteArray OneOffEntry(bool wide, const QList<QString> &strings)
{
    QByteArray entry(4, '\0');
    entry += QByteArray::fromHex("812b1fa4bea310199d6e00dd010f5402");
    entry += QByteArray("\0\0", 2);
    entry += wide ? QByteArray("\x00\x80", 2) : QByteArray("\x00\x00", 2);
    for (const QString &s : strings)
        entry += wide ? RowMaker::Utf16(s) + QByteArray(2, '\0') : s.toLatin1() + QByteArray(1, '\0');
    return entry;
}

// The multi-valued binary of 0x8054.
QByteArray MemberValue(const QList<QByteArray> &entries)
{
    return RowMaker::MultiValueBytes(entries);
}

} // namespace

class TestDecodeHelpers : public QObject {
    Q_OBJECT

private slots:
    void isUtf16Text_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf16");

        QTest::newRow("null") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray("") << true;
        QTest::newRow("one byte") << QByteArray("A") << true;
        QTest::newRow("utf-16") << QByteArray("I\0P\0M\0", 6) << true;
        QTest::newRow("8-bit") << QByteArray("IPM.Note") << false;
        QTest::newRow("two zero digits at odd places") << QByteArray("a0b0") << true;
        QTest::newRow("one zero digit") << QByteArray("a0b1") << false;
    }

    void isUtf16Text()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf16);
        QCOMPARE(IsUtf16Text(bytes), utf16);
    }

    // Numbers from values of any length: missing bytes are zero, extra
    // bytes are not read.
    void leadingNumbers_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<quint32>("u32");
        QTest::addColumn<quint16>("u16");
        QTest::newRow("null") << QByteArray() << 0u << quint16(0);
        QTest::newRow("one byte") << QByteArray("\x01", 1) << 1u << quint16(1);
        QTest::newRow("three bytes") << QByteArray("\x01\x02\x03", 3) << 0x030201u << quint16(0x0201);
        QTest::newRow("eight bytes") << QByteArray("\x01\x02\x03\x84\x05\x06\x07\x08", 8) << 0x84030201u
                                     << quint16(0x0201);
    }

    void leadingNumbers()
    {
        QFETCH(QByteArray, raw);
        QFETCH(quint32, u32);
        QFETCH(quint16, u16);
        QCOMPARE(FieldRules::FirstU32(raw), u32);
        QCOMPARE(FieldRules::FirstU16(raw), u16);
    }

    void narrowing()
    {
        QCOMPARE(KeepEvenBytes(QByteArray("I\0P\0M", 5)), QByteArray("IP"));

        QByteArray field("old");
        CopyAsNarrowText(QByteArray(), field);
        QCOMPARE(field, QByteArray("old"));
        CopyAsNarrowText(QByteArray("I\0P\0\0\0X\0", 8), field);
        QCOMPARE(field, QByteArray("IP"));
        QCOMPARE(NarrowToFirstZero(QByteArray("I\0P\0M", 5)), QByteArray("IP"));
        QCOMPARE(NarrowToFirstZero(QByteArray("I\0P", 3)), QByteArray("I"));
        // A text that is present without characters stays present.
        const QByteArray none = NarrowToFirstZero(QByteArray("\0\0X\0", 4));
        QVERIFY(none.isEmpty() && !none.isNull());
        CopyAsNarrowText(QByteArray("IPM.Note"), field);
        QCOMPARE(field, QByteArray("IPM.Note"));

        CopyBytes(QByteArray(), field);
        QCOMPARE(field, QByteArray("IPM.Note"));
        CopyBytes(QByteArray(""), field);
        QVERIFY(field.isEmpty() && !field.isNull());
    }

    void hexAndLength()
    {
        QByteArray field;
        HexEncodeBytes(QByteArray("B\0o\0\xff", 5), field);
        QCOMPARE(field, QByteArray("42006f00ff"));
        HexEncodeBytes(QByteArray(), field);
        QCOMPARE(field, QByteArray("42006f00ff"));

        QCOMPARE(BoundedStrLen(QByteArray(600, 'x').constData()), 512);
        QCOMPARE(BoundedStrLen("abc"), 3);
        QCOMPARE(BoundedStrLen(nullptr), 0);
    }

    void oneOffMembers()
    {
        const QByteArray narrow = OneOffEntry(false, {"Ann", "SMTP", "ann@x.example"});
        const QByteArray wide = OneOffEntry(true, {QString::fromUtf8("J\xc3\xb6rg Gro\xc3\x9f"), "SMTP", "j@x.example"});
        const QByteArray shortStrings = OneOffEntry(false, {"A", "EX", "a@b"});
        QByteArray foreign = narrow;
        foreign[4] = '\x00';

        PstItem item;
        item.oneOffMembers = std::make_unique<OneOffMemberLists>();
        ParseOneOffMembers(MemberValue({narrow, wide, shortStrings, foreign}), item);
        const auto &narrowMembers = item.oneOffMembers->narrowMembers;
        const auto &wideMembers = item.oneOffMembers->wideMembers;
        QCOMPARE(narrowMembers.size(), size_t(2));
        QCOMPARE(narrowMembers[0].displayName, QByteArray("Ann"));
        QCOMPARE(narrowMembers[0].addressType, QByteArray("SMTP"));
        QCOMPARE(narrowMembers[0].emailAddress, QByteArray("ann@x.example"));
        // Too short to be kept: the member stays, its strings do not.
        QVERIFY(narrowMembers[1].displayName.isNull() && narrowMembers[1].addressType.isNull());
        QCOMPARE(wideMembers.size(), size_t(1));
        QCOMPARE(wideMembers[0].displayName, RowMaker::Utf16(QString::fromUtf8("J\xc3\xb6rg Gro\xc3\x9f")));
        QCOMPARE(wideMembers[0].emailAddress, RowMaker::Utf16("j@x.example"));
    }

    void oneOffMembersMalformed_data()
    {
        QTest::addColumn<QByteArray>("value");

        const QByteArray entry = OneOffEntry(false, {"Ann", "SMTP", "ann@x.example"});
        QByteArray huge = MemberValue({entry});
        qToLittleEndian<qint32>(256, huge.data());
        QByteArray negative = MemberValue({entry});
        qToLittleEndian<qint32>(-1, negative.data());
        QByteArray farOffset = MemberValue({entry});
        qToLittleEndian<quint32>(0xFFFFFFF0u, farOffset.data() + 4);
        QTest::newRow("count above 255") << huge;
        QTest::newRow("negative count") << negative;
        QTest::newRow("offset near 4 GiB") << farOffset;
        QTest::newRow("count larger than the value") << QByteArray("\x02\0\0\0\x0c\0\0\0", 8);
        QTest::newRow("three bytes") << QByteArray("\x01\0\0", 3);
        QTest::newRow("cut inside the fixed part") << MemberValue({entry}).left(20);
    }

    void oneOffMembersMalformed()
    {
        QFETCH(QByteArray, value);
        PstItem item;
        item.oneOffMembers = std::make_unique<OneOffMemberLists>();
        ParseOneOffMembers(value, item);
        QVERIFY(item.oneOffMembers->narrowMembers.empty() && item.oneOffMembers->wideMembers.empty());
    }

    // A string cut off by the value's end ends there.
    void oneOffStringAtTheEnd()
    {
        QByteArray entry = OneOffEntry(false, {"Ann", "SMTP", "ann@x.example"});
        entry.chop(1);
        PstItem item;
        item.oneOffMembers = std::make_unique<OneOffMemberLists>();
        ParseOneOffMembers(MemberValue({entry}), item);
        QCOMPARE(item.oneOffMembers->narrowMembers.at(0).emailAddress, QByteArray("ann@x.example"));
    }

    // Characters the code page lacks, and broken surrogates, become '?'.
    void utf16ToEightBit()
    {
        using StringConversion::Utf16ToEightBit;
        QCOMPARE(Utf16ToEightBit(RowMaker::Utf16(QString::fromUtf8("a\xd0\x94" "b")), 1252), QByteArray("a?b"));
        QCOMPARE(Utf16ToEightBit(QByteArray("a\0\0\xd8" "b\0", 6), 1252), QByteArray("a?b"));
        QCOMPARE(Utf16ToEightBit(QByteArray("a\0b", 3), 1252), QByteArray("a"));
        const QByteArray empty = Utf16ToEightBit(QByteArray(""), 1252);
        QVERIFY(empty.isEmpty() && !empty.isNull());
        QVERIFY(Utf16ToEightBit(QByteArray(), 1252).isNull());
    }

    void multiValueConversion_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("valid");

        const QByteArray good = RowMaker::MultiValueBytes({"ab", "c"});
        QByteArray backwards = good;
        qToLittleEndian<quint32>(16, backwards.data() + 4);
        QByteArray intoHeader = good;
        qToLittleEndian<quint32>(4, intoHeader.data() + 4);
        QTest::newRow("good") << good << true;
        QTest::newRow("no strings") << QByteArray("\0\0\0\0", 4) << true;
        QTest::newRow("offsets out of order") << backwards << false;
        QTest::newRow("offset into the header") << intoHeader << false;
        QTest::newRow("count past the end") << QByteArray("\xff\xff\xff\x0f", 4) << false;
        QTest::newRow("short") << QByteArray("\x01\0", 2) << false;
    }

    void multiValueConversion()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, valid);
        const QByteArray wide = StringConversion::ConvertMultiValue(value, StringConversion::EightBitToUtf16, 1252);
        QCOMPARE(!wide.isNull(), valid);
        if (valid)
            QCOMPARE(StringConversion::ConvertMultiValue(wide, StringConversion::Utf16ToEightBit, 1252), value);
    }
};

QTEST_GUILESS_MAIN(TestDecodeHelpers)
#include "tst_decodehelpers.moc"
