// Block CRC fields set to 0 change nothing a store holds: some writers leave
// every CRC field 0, and a CRC field can be zeroed on its own while the data
// stays whole. Every sample store, with every block's CRC field set to 0 and
// with each block's set to 0 one at a time, saves as the intact store does,
// byte for byte (UUIDs and the clock come from counting sources), with
// nothing failed or damaged. The blocks are those the store's own block
// B-tree names, found by the tests' own walk of it.
//
// Each block at a time: a row per 100 blocks of each store;
// TARNWICK_UNSET_CRCS_STORE=NAME.pst leaves the other stores out.
//
// A CRC of 0 is no CRC only where it can be: a block of zeros has CRC 0, so
// in a store whose writer sets CRCs, a changed byte in such a block is damage.

#include "PassOutput.h"
#include "SaveComparison.h"

#include "bench/MailStoreMaker.h"
#include "tests/support/IndexWalk.h"
#include "tests/writers/FileBytes.h"
#include "tests/support/TestPaths.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace {

// How a save of a changed copy differs from the intact store's; empty when
// it writes the same with nothing counted.
QString Change(const PassOutput &want, const PassOutput &got)
{
    if (got.failed < 0)
        return QStringLiteral("no save");
    const QString difference = SaveDifference(want.folders, want.files, got.folders, got.files);
    if (difference.isEmpty() && got.failed == 0 && got.damaged == 0)
        return {};
    return QStringLiteral("%1 failed, %2 damaged, output %3")
        .arg(got.failed)
        .arg(got.damaged)
        .arg(difference.isEmpty() ? QStringLiteral("the same") : QStringLiteral("differs: ") + difference);
}

void ZeroCrc(QByteArray &image, const IndexWalk::Block &b)
{
    std::fill_n(image.data() + b.crcField, 4, '\0');
}

} // namespace

class TestUnsetCrcs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCrcUnset_data() { TestPaths::addFixtureRows(); }
    void everyCrcUnset();
    void eachCrcUnset_data();
    void eachCrcUnset();
    void zeroBlockChanged_data();
    void zeroBlockChanged();

private:
    // An intact store: its save, which must count nothing, its image and
    // the blocks its index names.
    struct Intact {
        PassOutput save;
        QByteArray image;
        IndexWalk index;
    };
    std::optional<Intact> intact(const QString &path);
    QTemporaryDir m_dir;
};

void TestUnsetCrcs::initTestCase()
{
    if (TestPaths::fixturesDir().isEmpty())
        QSKIP("no sample files");
    QVERIFY(m_dir.isValid());
}

std::optional<TestUnsetCrcs::Intact> TestUnsetCrcs::intact(const QString &path)
{
    Intact out{RunPasses(path, 1), ReadAll(path), {}};
    out.index = IndexWalk::of(out.image);
    const PassOutput &save = out.save;
    if (save.failed != 0 || save.damaged != 0 || save.files.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("the intact store saves with %1 failed, %2 damaged, %3 files")
                                    .arg(save.failed)
                                    .arg(save.damaged)
                                    .arg(save.files.size())),
                     __FILE__, __LINE__);
        return std::nullopt;
    }
    if (out.index.blocks.empty()) {
        QTest::qFail("the walk finds no blocks", __FILE__, __LINE__);
        return std::nullopt;
    }
    return out;
}

void TestUnsetCrcs::everyCrcUnset()
{
    QFETCH(QString, path);
    const std::optional<Intact> base = intact(path);
    if (!base)
        return;
    QByteArray image = base->image;
    for (const IndexWalk::Block &b : base->index.blocks)
        ZeroCrc(image, b);
    const QString copy = m_dir.filePath(QFileInfo(path).fileName());
    QVERIFY(WriteAll(copy, image));
    const QString change = Change(base->save, RunPasses(copy, 1));
    QVERIFY2(change.isEmpty(), qPrintable(QStringLiteral("all %1 blocks: %2").arg(base->index.blocks.size()).arg(change)));
}

void TestUnsetCrcs::eachCrcUnset_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    // Rows short enough for the test function's time limit.
    constexpr int kPart = 100;
    const QString only = qEnvironmentVariable("TARNWICK_UNSET_CRCS_STORE");
    for (const QString &path : TestPaths::allFixtures()) {
        const QString name = QFileInfo(path).fileName();
        if (!only.isEmpty() && name != only)
            continue;
        const int blocks = int(IndexWalk::of(ReadAll(path)).blocks.size());
        for (int first = 0; first < blocks; first += kPart) {
            const int count = qMin(kPart, blocks - first);
            QTest::addRow("%s, blocks %d-%d", qPrintable(name), first, first + count - 1) << path << first << count;
        }
    }
}

void TestUnsetCrcs::eachCrcUnset()
{
    QFETCH(QString, path);
    QFETCH(int, first);
    QFETCH(int, count);
    const std::optional<Intact> base = intact(path);
    if (!base)
        return;
    const std::vector<IndexWalk::Block> &blocks = base->index.blocks;
    QVERIFY(size_t(first + count) <= blocks.size());
    const QString copy = m_dir.filePath(QFileInfo(path).fileName());
    QStringList changes;
    for (auto b = blocks.begin() + first; b != blocks.begin() + first + count; ++b) {
        QByteArray changed = base->image;
        ZeroCrc(changed, *b);
        QVERIFY(WriteAll(copy, changed));
        const QString change = Change(base->save, RunPasses(copy, 1));
        if (change.isEmpty())
            continue;
        // One line each: a failure's message is cut short.
        changes << QStringLiteral("block 0x%1 at %2").arg(b->bid, 0, 16).arg(b->offset);
        qInfo("block 0x%llx at %llu, %u bytes: %s", quint64(b->bid), quint64(b->offset), unsigned(b->size),
              qPrintable(change));
    }
    QVERIFY2(changes.isEmpty(), qPrintable(QStringLiteral("%1 of %2 blocks change the save (listed above): %3")
                                               .arg(changes.size())
                                               .arg(count)
                                               .arg(changes.join(QLatin1String(", ")))));
}

void TestUnsetCrcs::zeroBlockChanged_data()
{
    QTest::addColumn<bool>("ansi");
    QTest::addColumn<bool>("crcsSet");
    for (bool ansi : {true, false}) {
        QTest::addRow("%s, a writer that sets CRCs", ansi ? "ansi" : "unicode") << ansi << true;
        QTest::addRow("%s, a writer that sets none", ansi ? "ansi" : "unicode") << ansi << false;
    }
}

void TestUnsetCrcs::zeroBlockChanged()
{
    QFETCH(bool, ansi);
    QFETCH(bool, crcsSet);
    // A mail whose attachment is one block of zeros, unencoded.
    const QByteArray zeros(8176, '\0');
    MailStoreOptions options;
    options.mails = 12;
    options.ansi = ansi;
    options.file = zeros;
    options.fileName = QStringLiteral("zeros.bin");
    options.encoding = 0;
    const QString path = m_dir.filePath(QStringLiteral("zeros.pst"));
    QVERIFY(MakeMailStore(path, options));
    QByteArray image = ReadAll(path);
    const IndexWalk index = IndexWalk::of(image);
    const auto block = std::find_if(index.blocks.begin(), index.blocks.end(), [&](const IndexWalk::Block &b) {
        return b.size == zeros.size() && image.mid(qsizetype(b.offset), b.size) == zeros;
    });
    QVERIFY(block != index.blocks.end());
    QCOMPARE(qFromLittleEndian<quint32>(image.constData() + block->crcField), 0u);
    if (!crcsSet) {
        for (const IndexWalk::Block &b : index.blocks)
            ZeroCrc(image, b);
    }
    image[qsizetype(block->offset) + 3000] = 0x10;
    QVERIFY(WriteAll(path, image));
    const PassOutput save = RunPasses(path, 1);
    QCOMPARE(save.mails, qint64(options.mails));
    QCOMPARE(save.failed, 0);
    // Where the writer sets no CRCs nothing tells the byte from data.
    QCOMPARE(save.damaged, crcsSet ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestUnsetCrcs)
#include "tst_unsetcrcs.moc"
