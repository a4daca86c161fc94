#include "store/CrcByteChange.h"
#include "store/PstUtil.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

// Block encodings and the PST CRC.
class TestBlockEncoding : public QObject {
    Q_OBJECT

private slots:
    void tablesAreConsistent();
    void permuteRoundTrip();
    void cyclicIsSelfInverse();
    void cyclicIgnoresHighHalfOfKey();
    void cyclicRunningValueWraps();
    void fastPathsMatchByteByByte();
    void decodeByMethod_data();
    void decodeByMethod();
    void nullBuffers();
    void crcMatchesBitwiseDefinition();
    void crcShiftJoinsRanges();
    void crcPrefixesMatchDirectCrc();
    void crcPlacesOneChangedByte_data();
    void crcPlacesOneChangedByte();
};

namespace {
QByteArray allBytes()
{
    QByteArray b(256, '\0');
    for (int i = 0; i < 256; ++i)
        b[i] = char(i);
    return b;
}

quint8 *bytes(QByteArray &b) { return reinterpret_cast<quint8 *>(b.data()); }

// The CRC as the format defines it: reflected polynomial, no inversions.
quint32 bitwiseCrc(quint32 crc, const QByteArray &data)
{
    for (char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// The encodings one byte at a time, straight from the tables.
void permuteReference(quint8 *p, qint64 n, const quint8 *table)
{
    for (qint64 i = 0; i < n; ++i)
        p[i] = table[p[i]];
}

void cyclicReference(quint8 *p, qint64 n, quint64 bid)
{
    const quint32 key = quint32(bid);
    quint16 w = quint16((key & 0xFFFF) ^ (key >> 16));
    const quint8 *r = BlockEncoding::encodeTable();
    const quint8 *s = BlockEncoding::mixTable();
    const quint8 *inv = BlockEncoding::decodeTable();
    for (qint64 i = 0; i < n; ++i, ++w) {
        const quint8 lo = quint8(w & 0xFF);
        const quint8 hi = quint8(w >> 8);
        p[i] = quint8(inv[quint8(s[quint8(r[quint8(p[i] + lo)] + hi)] - hi)] - lo);
    }
}

QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}
} // namespace

void TestBlockEncoding::tablesAreConsistent()
{
    const quint8 *r = BlockEncoding::encodeTable();
    const quint8 *s = BlockEncoding::mixTable();
    const quint8 *i = BlockEncoding::decodeTable();
    for (int b = 0; b < 256; ++b) {
        QCOMPARE(i[r[b]], quint8(b));
        QCOMPARE(s[s[b]], quint8(b));
    }
    // The heap headers of a property and a table context, permuted.
    QCOMPARE(r[0xEC], quint8(0xFF));
    QCOMPARE(r[0xBC], quint8(0x93));
    QCOMPARE(r[0x7C], quint8(0x1C));
    QCOMPARE(r[0xB5], quint8(0xA6));
    QCOMPARE(r[0x20], quint8(0x4C));
    QCOMPARE(r[0x00], quint8(0x41));
}

void TestBlockEncoding::permuteRoundTrip()
{
    QByteArray data = allBytes();
    BlockEncoding::permuteEncode(bytes(data), data.size());
    QVERIFY(data != allBytes());
    QCOMPARE(PstUtil::DecodeBlock2002(bytes(data), qint32(data.size()), 1, 0x24), 0);
    QCOMPARE(data, allBytes());
}

void TestBlockEncoding::cyclicIsSelfInverse()
{
    const QByteArray original = randomBytes(1000, 7);
    QByteArray data = original;
    QCOMPARE(PstUtil::CyclicDecode2002(bytes(data), 0x12345678, qint32(data.size())), 0);
    QVERIFY(data != original);
    QCOMPARE(PstUtil::CyclicDecode2002(bytes(data), 0x12345678, qint32(data.size())), 0);
    QCOMPARE(data, original);
}

void TestBlockEncoding::cyclicIgnoresHighHalfOfKey()
{
    QByteArray a = randomBytes(300, 9);
    QByteArray b = a;
    PstUtil::DecodeBlock2003(bytes(a), qint32(a.size()), 2, 0x0000'0001'0000'4424ull);
    PstUtil::DecodeBlock2003(bytes(b), qint32(b.size()), 2, 0x0000'0007'0000'4424ull);
    QCOMPARE(a, b);
}

void TestBlockEncoding::cyclicRunningValueWraps()
{
    // Key 0xFFFF starts the running value at 0xFFFF: the second byte is
    // coded with 0, like the first byte under key 0.
    QByteArray two("\x5A\x5A", 2);
    PstUtil::CyclicDecode2002(bytes(two), 0xFFFF, 2);
    QByteArray one("\x5A", 1);
    PstUtil::CyclicDecode2002(bytes(one), 0, 1);
    QCOMPARE(two[1], one[0]);
}

void TestBlockEncoding::fastPathsMatchByteByByte()
{
    // Lengths around the 8- and 64-byte steps, a whole block and more, at
    // every start within a word; keys whose running value wraps its low
    // byte or the whole 16 bits inside the buffer, and block identifiers
    // with high bits set.
    QList<int> lengths;
    for (int n = 0; n <= 140; ++n)
        lengths << n;
    lengths << 255 << 256 << 257 << 1000 << 8176 << 8180 << 70001;
    const QList<quint64> bids = {0, 4, 0x24, 0xFFFF, 0x1234'FFC0, 0xFFFF'FFFF, 0x0000'0007'0000'4424ull,
                                 0xFFFF'FFFF'FFFF'FF80ull};
    QRandomGenerator gen(21);
    const QByteArray source = randomBytes(70001 + 64, 17);
    for (int n : lengths) {
        const int offset = int(gen.bounded(64));
        const quint64 bid = bids[qsizetype(gen.bounded(bids.size()))];
        const QByteArray original = source.mid(offset, n);

        QByteArray decoded = original;
        permuteReference(bytes(decoded), n, BlockEncoding::decodeTable());
        QByteArray encoded = original;
        permuteReference(bytes(encoded), n, BlockEncoding::encodeTable());
        QByteArray mixed = original;
        cyclicReference(bytes(mixed), n, bid);

        // Each fast and plain path on a copy that keeps the start's alignment.
        const auto check = [&](auto run, const QByteArray &expected) {
            QByteArray space = source;
            quint8 *p = bytes(space) + offset;
            run(p);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(p), n), expected);
            QCOMPARE(space.mid(offset + n), source.mid(offset + n));
            QCOMPARE(space.left(offset), source.left(offset));
        };
        check([&](quint8 *p) { BlockEncoding::permuteDecode(p, n); }, decoded);
        check([&](quint8 *p) { BlockEncoding::permuteDecodePortable(p, n); }, decoded);
        check([&](quint8 *p) { PstUtil::DecodeBlock2002(p, n, 1, quint32(bid)); }, decoded);
        check([&](quint8 *p) { BlockEncoding::permuteEncode(p, n); }, encoded);
        check([&](quint8 *p) { BlockEncoding::permuteEncodePortable(p, n); }, encoded);
        check([&](quint8 *p) { PstUtil::DecodeBlock2003(p, n, 2, bid); }, mixed);
        check([&](quint8 *p) { BlockEncoding::cyclic(p, n, quint32(bid)); }, mixed);
        check([&](quint8 *p) { BlockEncoding::cyclicPortable(p, n, quint32(bid)); }, mixed);
        if (QTest::currentTestFailed())
            qWarning() << "length" << n << "offset" << offset << "block" << Qt::hex << bid;
    }
}

void TestBlockEncoding::decodeByMethod_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("changed");
    QTest::newRow("none") << 0 << 256 << false;
    QTest::newRow("unknown method") << 3 << 256 << false;
    QTest::newRow("permute") << 1 << 256 << true;
    QTest::newRow("cyclic") << 2 << 256 << true;
    QTest::newRow("permute, no bytes") << 1 << 0 << false;
    QTest::newRow("cyclic, negative count") << 2 << -5 << false;
}

void TestBlockEncoding::decodeByMethod()
{
    QFETCH(int, method);
    QFETCH(int, count);
    QFETCH(bool, changed);
    QByteArray data = allBytes();
    QCOMPARE(PstUtil::DecodeBlock2003(bytes(data), count, method, 0x88), 0);
    QCOMPARE(data != allBytes(), changed);
}

void TestBlockEncoding::nullBuffers()
{
    QCOMPARE(PstUtil::DecodeBlock2002(nullptr, 10, 1, 4), -1);
    QCOMPARE(PstUtil::DecodeBlock2003(nullptr, 10, 0, 4), -1);
    QCOMPARE(PstUtil::CyclicDecode2003(nullptr, 4, 10), 1);
}

void TestBlockEncoding::crcMatchesBitwiseDefinition()
{
    for (int n : {0, 1, 7, 16, 63, 64, 1000, 8180}) {
        const QByteArray data = randomBytes(n, quint32(n) + 1);
        QCOMPARE(PstUtil::ComputeCrc(0, data.constData(), data.size()), bitwiseCrc(0, data));
        QCOMPARE(PstUtil::ComputeCrc(0xDEADBEEF, data.constData(), data.size()), bitwiseCrc(0xDEADBEEF, data));
    }
}

void TestBlockEncoding::crcShiftJoinsRanges()
{
    const QByteArray data = randomBytes(10000, 3);
    const auto prefix = [&](int n) { return PstCrc::compute(0, data.constData(), n); };
    for (auto [a, b] : {std::pair{0, 0}, {64, 64}, {128, 1000}, {640, 640 + 8180}, {4096, 4097}}) {
        const quint32 direct = PstCrc::compute(0, data.constData() + a, b - a);
        QCOMPARE(prefix(b) ^ PstCrc::shift(prefix(a), b - a), direct);
    }
    for (int n = 0; n <= PstCrc::kMaxShift64; n += 7) {
        const quint32 value = prefix(n * 13 + 1);
        QCOMPARE(PstCrc::shift64(value, n), PstCrc::shift(value, n * 64));
    }
    QCOMPARE(PstCrc::shift64(0xFFFFFFFF, PstCrc::kMaxShift64), PstCrc::shift(0xFFFFFFFF, PstCrc::kMaxShift));
}

void TestBlockEncoding::crcPrefixesMatchDirectCrc()
{
    // The running register at every 64-byte boundary, from odd starts in the
    // buffer and several start values, on both the fast and the plain path.
    const QByteArray data = randomBytes(64 * 40 + 7, 11);
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    for (int offset : {0, 1, 3, 7}) {
        for (quint32 start : {0u, 0xFFFFFFFFu, 0x12345678u}) {
            const int chunks = (data.size() - offset) / 64;
            std::vector<quint32> fast(static_cast<size_t>(chunks)), plain(static_cast<size_t>(chunks));
            PstCrc::prefix64(start, p + offset, chunks, fast.data());
            PstCrc::prefix64Portable(start, p + offset, chunks, plain.data());
            for (int i = 0; i < chunks; ++i) {
                const quint32 direct = bitwiseCrc(start, data.mid(offset, (i + 1) * 64));
                QCOMPARE(fast[size_t(i)], direct);
                QCOMPARE(plain[size_t(i)], direct);
            }
        }
    }
    // A range from the registers at its start and at its last boundary,
    // for every tail length and up to the largest shift.
    // The 64 bytes in front of the data stay readable for short ranges.
    const QByteArray padded = randomBytes(64 + PstCrc::kMaxShift + 4 * 64, 13);
    const QByteArray big = padded.mid(64);
    const auto *b = reinterpret_cast<const uchar *>(padded.constData()) + 64;
    std::vector<quint32> registers(size_t(big.size() / 64 + 1), 0);
    PstCrc::prefix64Portable(0, b, big.size() / 64, registers.data() + 1);
    QList<int> counts;
    for (int n = 0; n <= 200; ++n)
        counts << n;
    counts << 4095 << 8180 << PstCrc::kMaxShift;
    for (int first : {0, 3}) {
        for (int count : counts) {
            const quint32 before = registers[size_t(first)];
            const quint32 atBoundary = registers[size_t(first + count / 64)];
            const uchar *tail = b + first * 64 + count / 64 * 64;
            const quint32 direct = bitwiseCrc(0, big.mid(first * 64, count));
            QCOMPARE(PstCrc::rangeCrc(before, atBoundary, tail, quint32(count)), direct);
            QCOMPARE(PstCrc::rangeCrcPortable(before, atBoundary, tail, quint32(count)), direct);
        }
    }
}

Q_DECLARE_METATYPE(CrcByteChange::Change::Kind)

void TestBlockEncoding::crcPlacesOneChangedByte_data()
{
    QTest::addColumn<QList<int>>("changed");   // data bytes changed; -1 the recorded CRC's third byte
    QTest::addColumn<CrcByteChange::Change::Kind>("kind");
    QTest::addColumn<int>("placed");           // Data: the byte it names
    using Change = CrcByteChange::Change;
    QTest::newRow("nothing") << QList<int>{} << Change::None << 0;
    QTest::newRow("first byte") << QList<int>{0} << Change::Data << 0;
    QTest::newRow("a middle byte") << QList<int>{4001} << Change::Data << 4001;
    QTest::newRow("last byte") << QList<int>{8175} << Change::Data << 8175;
    QTest::newRow("recorded CRC") << QList<int>{-1} << Change::Recorded << 0;
    // Two changes mostly leave a difference no one byte gives: no answer.
    QTest::newRow("two bytes no one byte explains") << QList<int>{10, 20} << Change::Unknown << 0;
    QTest::newRow("a byte and the recorded CRC") << QList<int>{10, -1} << Change::Unknown << 0;
    // But about one pair in 2,000 gives the difference of one byte
    // elsewhere, and is named as that byte: a likely explanation, not the
    // change that was made.
    QTest::newRow("two bytes one byte elsewhere explains") << QList<int>{10, 2670} << Change::Data << 1171;
}

// A block's CRC places one changed byte, and says what it was; more than
// one change it places only by chance, and then wrongly.
void TestBlockEncoding::crcPlacesOneChangedByte()
{
    QFETCH(QList<int>, changed);
    QFETCH(CrcByteChange::Change::Kind, kind);
    QFETCH(int, placed);
    QByteArray data = randomBytes(8176, 21);
    const QByteArray written = data;
    quint32 recorded = PstCrc::compute(0, data.constData(), data.size());
    for (const int at : changed) {
        if (at < 0)
            recorded ^= 0x00A50000;
        else
            data[at] = char(data[at] ^ 0x5A);
    }
    const auto change = CrcByteChange::locate(reinterpret_cast<const uchar *>(data.constData()), data.size(), recorded);
    QCOMPARE(change.kind, kind);
    if (kind == CrcByteChange::Change::Data) {
        QCOMPARE(change.offset, qint64(placed));
        data[change.offset] = char(data[change.offset] ^ change.mask);
        // The bytes as written again where one byte changed; a third
        // changed one where two did.
        QCOMPARE(data == written, changed.size() == 1);
    }
}

QTEST_GUILESS_MAIN(TestBlockEncoding)
#include "tst_blockencoding.moc"
