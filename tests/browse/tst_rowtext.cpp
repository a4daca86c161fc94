#include "browse/RowText.h"

#include <QTest>

#include <memory>

// Row texts and the store that keeps a folder's texts together.
class TestRowText : public QObject {
    Q_OBJECT

private slots:
    void nullIsNotEmpty();
    void storeKeepsEveryText();
    void copiesOutliveTheStore();
};

// Null and empty stay apart, kept or not, and the bytes are followed by a
// zero byte.
void TestRowText::nullIsNotEmpty()
{
    RowTextStore store;
    for (const RowText &text : {RowText(), RowText(QByteArray()), store.keep(QByteArray())}) {
        QVERIFY(text.isNull());
        QCOMPARE(QByteArray(text), QByteArray());
        QVERIFY(QByteArray(text).isNull());
    }
    for (const RowText &text : {RowText(""), RowText(QByteArray("")), store.keep(QByteArray(""))}) {
        QVERIFY(!text.isNull());
        QVERIFY(text.isEmpty());
        QCOMPARE(text.constData()[0], '\0');
        QVERIFY(!QByteArray(text).isNull());
    }
    const RowText withZero = store.keep(QByteArray("a\0b", 3));
    QCOMPARE(withZero.size(), 3);
    QCOMPARE(withZero.constData()[3], '\0');
    QCOMPARE(QByteArray(withZero), QByteArray("a\0b", 3));
}

// Texts of every length, many pieces' worth, one longer than a piece:
// each reads back as it was kept after the store has grown.
void TestRowText::storeKeepsEveryText()
{
    RowTextStore store;
    QList<QByteArray> sources;
    QList<RowText> kept;
    for (int i = 0; i < 5000; ++i) {
        sources.append(QByteArray(i % 301, char('a' + i % 26)) + QByteArray::number(i));
        if (i == 2500)
            sources.last() = QByteArray(200 * 1024, 'z');
        kept.append(store.keep(sources.last()));
    }
    for (qsizetype i = 0; i < sources.size(); ++i) {
        QCOMPARE(kept[i].size(), sources[i].size());
        QVERIFY(kept[i] == sources[i]);
        QCOMPARE(kept[i].constData()[kept[i].size()], '\0');
    }
}

void TestRowText::copiesOutliveTheStore()
{
    RowText copy;
    RowText assigned("old");
    {
        auto store = std::make_unique<RowTextStore>();
        const RowText kept = store->keep(QByteArray("kept"));
        copy = kept;
        assigned = kept;
        RowText moved = RowText(kept);
        QVERIFY(moved == kept);
        RowText target = std::move(moved);
        QVERIFY(moved.isNull());
        QCOMPARE(QByteArray(target), QByteArray("kept"));
    }
    QCOMPARE(QByteArray(copy), QByteArray("kept"));
    QCOMPARE(QByteArray(assigned), QByteArray("kept"));
    assigned = assigned;
    QCOMPARE(QByteArray(assigned), QByteArray("kept"));
}

QTEST_GUILESS_MAIN(TestRowText)
#include "tst_rowtext.moc"
