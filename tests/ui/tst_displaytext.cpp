/*
 * Tests two decoders that write their result into shared globals. DecodePropertyText fills
 * g_strDecodedText from bytes read in a given TextEncoding. DecodeFolderName fills
 * g_strDecodedFolderName from a name whose reading depends on g_nPstType and g_nStoreCodePage.
 * Each test sets or seeds those globals, calls the decoder and compares the global. The data rows
 * cover empty input, UTF-16LE, UTF-8, several code pages, embedded zeros and what an unrecorded
 * encoding yields from the bytes alone.
 */
#include "engine/FolderList.h"
#include "engine/RunState.h"
#include "ui/DisplayText.h"

#include <QTest>

// Needed so TextEncoding can be a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(TextEncoding)

namespace {

// Writes each UTF-16 code unit low byte first, so 'I' (0x0049) becomes 0x49 then 0x00; a character
// outside the BMP is written as its two surrogate units.
QByteArray Utf16Le(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

class TestDisplayText : public QObject {
    Q_OBJECT

private slots:
    void propertyText_data();
    void propertyText();
    void nullBytesReadAsEmpty();
    void folderName_data();
    void folderName();
    void nullFolderNameChangesNothing();
};

void TestDisplayText::propertyText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QString>("expected");

    const QString cjk = QString::fromUtf8("晴天");   // UTF-16LE "tf)Y": every byte printable
    QTest::newRow("empty") << QByteArray() << TextEncoding::utf16Le() << QString();
    QTest::newRow("empty, probed") << QByteArray() << TextEncoding::unrecorded() << QString();
    QTest::newRow("utf-16") << Utf16Le("Inbox") << TextEncoding::utf16Le() << "Inbox";
    QTest::newRow("utf-16, printable cjk") << Utf16Le(cjk) << TextEncoding::utf16Le() << cjk;
    // One stray trailing byte is half a code unit, and the expected "Inbox" shows it is dropped
    // rather than decoded.
    QTest::newRow("utf-16, odd length") << Utf16Le("Inbox") + 'x' << TextEncoding::utf16Le() << "Inbox";
    // Decoding stops at the first zero code unit, so the text after it is lost.
    QTest::newRow("utf-16, ends at zero") << Utf16Le(QStringLiteral("In") + QChar(0) + "box")
                                          << TextEncoding::utf16Le() << "In";
    QTest::newRow("utf-8") << QByteArray("Gr\xC3\xBC\xC3\x9F" "e") << TextEncoding::utf8()
                           << QString::fromUtf8("Grüße");
    QTest::newRow("1252, 0x80 to 0x9f") << QByteArray("\x80 \x93quoted\x94") << TextEncoding::codePageText(1252)
                                        << QString::fromUtf8("€ “quoted”");
    QTest::newRow("1252, latin-1 range") << QByteArray("caf\xE9") << TextEncoding::codePageText(1252)
                                         << QString::fromUtf8("café");
    QTest::newRow("shift-jis") << QByteArray("\x98\x41\x97\x8D\x90\xE6") << TextEncoding::codePageText(932)
                               << QString::fromUtf8("連絡先");
    QTest::newRow("1251") << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2") << TextEncoding::codePageText(1251)
                          << QString::fromUtf8("Привет");
    // The 8-bit reading also ends at the first zero byte, which is why the length 6 is given
    // explicitly.
    QTest::newRow("8-bit, ends at zero") << QByteArray("In\0box", 6) << TextEncoding::codePageText(1252) << "In";
    QTest::newRow("probed ascii") << QByteArray("Inbox") << TextEncoding::unrecorded() << "Inbox";
    QTest::newRow("probed utf-8") << QByteArray("Gr\xC3\xBC\xC3\x9F" "e, " "\xE6\x99\xB4")
                                  << TextEncoding::unrecorded() << QString::fromUtf8("Grüße, 晴");
    // With no recorded encoding, UTF-16LE bytes still come out as "Inbox", so their zero high
    // bytes are not taken as an 8-bit end of text.
    QTest::newRow("probed utf-16") << Utf16Le("Inbox") << TextEncoding::unrecorded() << "Inbox";
}

void TestDisplayText::propertyText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TextEncoding, encoding);
    QFETCH(QString, expected);
    // The seed shows that empty input really clears the global instead of leaving the old text in
    // place.
    g_strDecodedText = QStringLiteral("before");
    DecodePropertyText(bytes, encoding);
    QCOMPARE(g_strDecodedText, expected);
}

void TestDisplayText::nullBytesReadAsEmpty()
{
    // A null pointer with a length is nothing to read, not a crash.
    g_strDecodedText = QStringLiteral("before");
    // The pointer-and-length overload is used here, with a null pointer and a nonzero length.
    DecodePropertyText(nullptr, 12, TextEncoding::utf16Le());
    QCOMPARE(g_strDecodedText, QString());
}

void TestDisplayText::folderName_data()
{
    QTest::addColumn<int>("pstType");
    QTest::addColumn<quint32>("storeCodePage");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("expected");

    const QString cjk = QString::fromUtf8("收件箱");
    const QString printableCjk = QString::fromUtf8("晴天");
    QTest::newRow("unicode") << 2 << 1252u << FolderListName<Format2003>("Inbox") << "Inbox";
    QTest::newRow("unicode cjk") << 2 << 1252u << FolderListName<Format2003>(cjk) << cjk;
    QTest::newRow("unicode cjk, printable bytes") << 2 << 1252u << FolderListName<Format2003>(printableCjk)
                                                  << printableCjk;
    // Unicode names arrive as hex text: "49 00" gives 'I' and "6e 00" gives 'n', while "zz" is
    // skipped.
    QTest::newRow("unicode, non-hex skipped") << 2 << 1252u << QByteArray("49 00 6e 00 zz") << "In";
    QTest::newRow("ansi 1252") << 1 << 1252u << QByteArray("Gel\xF6scht \x80") << QString::fromUtf8("Gelöscht €");
    QTest::newRow("ansi shift-jis") << 1 << 932u << QByteArray("\x98\x41\x97\x8D\x90\xE6")
                                    << QString::fromUtf8("連絡先");
    // 600 ANSI bytes decode to only the first 512 characters.
    QTest::newRow("ansi, 600 bytes") << 1 << 1252u << QByteArray(600, 'a') << QString(512, QLatin1Char('a'));
}

void TestDisplayText::folderName()
{
    QFETCH(int, pstType);
    QFETCH(quint32, storeCodePage);
    QFETCH(QByteArray, name);
    QFETCH(QString, expected);
    // The type picks how the name is read: 2 rows use Format2003 names, and 1 rows use bytes in
    // the store code page.
    g_nPstType = pstType;
    g_nStoreCodePage = storeCodePage;
    DecodeFolderName(name.constData());
    QCOMPARE(g_strDecodedFolderName, expected);
    // Puts the globals back to 0 and 1252 so the other tests start from those values.
    g_nPstType = 0;
    g_nStoreCodePage = 1252;
}

void TestDisplayText::nullFolderNameChangesNothing()
{
    g_strDecodedFolderName = QStringLiteral("before");
    // A null name returns without touching the global, so the seed survives.
    DecodeFolderName(nullptr);
    QCOMPARE(g_strDecodedFolderName, QStringLiteral("before"));
}

// Runs under a QCoreApplication, since these tests need no widgets.
QTEST_GUILESS_MAIN(TestDisplayText)
#include "tst_displaytext.moc"
