// Reads through the window give exactly what reads of the file give, in
// any order, across the window's edges and at the end of the file, and
// neighbouring reads are served without reading the file again. A read
// error is tried again, and a piece that cannot be read is never kept.

#include "store/PstFile.h"
#include "store/ReadWindow.h"
#include "tests/support/FailingReads.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Writes a file of random bytes; its contents.
QByteArray WriteRandomFile(const QString &path, qsizetype size, quint32 seed)
{
    QByteArray contents(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(contents.data()), contents.size() / 4);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(contents) != size)
        return {};
    return contents;
}

} // namespace

class TestReadWindow : public QObject {
    Q_OBJECT

private slots:
    void sameBytesAsTheFile();
    void neighboursReadOnce_data();
    void neighboursReadOnce();
    void failedReads_data();
    void failedReads();
};

void TestReadWindow::sameBytesAsTheFile()
{
    QTemporaryDir dir;
    QRandomGenerator random(7);
    // Two files, so a window of one is never used for the other.
    int fds[2];
    QByteArray contents[2];
    for (int i = 0; i < 2; ++i) {
        contents[i] = QByteArray(200000 + 333 * i, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(contents[i].data()), contents[i].size() / 4);
        const QString path = dir.filePath(QString::number(i));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents[i]);
        f.close();
        fds[i] = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        QVERIFY(fds[i] >= 0);
    }

    ReadWindow window;
    struct Read {
        int file;
        quint64 offset;
        qint64 count;
    };
    QList<Read> reads = {
        {0, 0, 1}, {0, 10, 8000}, {0, 65530, 16},            // across the window's end
        {0, 199990, 100}, {0, 200000, 10}, {0, 500000, 10},  // at and past the end
        {1, 0, 100}, {0, 100, 100},                          // the other file between
        {0, 4096, ReadWindow::kLargestServed + 1},           // too large: straight through
        {0, 70000, 8192}, {0, 69000, 8192},                  // backwards
    };
    for (int i = 0; i < 3000; ++i) {
        const int file = int(random.bounded(2));
        reads.append({file, random.bounded(quint32(contents[file].size() + 100)), qint64(random.bounded(1, 9000))});
    }
    for (const Read &r : reads) {
        QByteArray got(r.count, '\x55');
        const qint64 n = window.read(fds[r.file], r.offset, got.data(), r.count);
        const QByteArray expected = r.offset < quint64(contents[r.file].size())
            ? contents[r.file].mid(qsizetype(r.offset), qsizetype(r.count))
            : QByteArray();
        QCOMPARE(n, qint64(expected.size()));
        QCOMPARE(got.left(n), expected);
        // Bytes past what was read stay as they were.
        QVERIFY(got.mid(n) == QByteArray(r.count - n, '\x55'));
    }
    window.clear();
    ::close(fds[0]);
    ::close(fds[1]);
}

using Offsets = QList<quint64>;
Q_DECLARE_METATYPE(Offsets)

void TestReadWindow::neighboursReadOnce_data()
{
    // Reads of 512 bytes at the offsets given, and the most bytes the
    // window may read from the file for them.
    QTest::addColumn<Offsets>("offsets");
    QTest::addColumn<qint64>("mostRead");

    constexpr quint64 kFile = 4 << 20;
    constexpr qint64 piece = ReadWindow::kPieceSize;
    Offsets forwards, backwards, shuffled, alternating, straddling;
    for (quint64 o = 0; o < kFile; o += 512)
        forwards.append(o);
    for (quint64 o = kFile; o >= 512; o -= 512)
        backwards.append(o - 512);
    // The blocks of a few items, each spread over 192 KiB, read out of order.
    QRandomGenerator random(3);
    for (int i = 0; i < 2000; ++i)
        shuffled.append(quint64(random.bounded(192 * 1024 / 512)) * 512);
    // Two places far apart, in turn: each stays held.
    for (int i = 0; i < 500; ++i)
        alternating.append(i % 2 ? 3 << 20 : 100 * 1024);
    // Blocks that cross a piece's edge, again and again.
    for (int i = 0; i < 100; ++i)
        straddling.append(quint64(piece) * quint64(1 + i % 3) - 256);

    QTest::newRow("file order") << forwards << qint64(kFile);
    QTest::newRow("backwards") << backwards << qint64(kFile);
    QTest::newRow("out of order in a stretch") << shuffled << qint64(192 * 1024 + piece);
    QTest::newRow("two places in turn") << alternating << 2 * piece;
    QTest::newRow("across piece edges") << straddling << 4 * piece;
}

void TestReadWindow::neighboursReadOnce()
{
    QFETCH(Offsets, offsets);
    QFETCH(qint64, mostRead);

    QTemporaryDir dir;
    const QString path = dir.filePath("store");
    const QByteArray contents = WriteRandomFile(path, 4 << 20, 11);
    QVERIFY(!contents.isEmpty());
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    QVERIFY(fd >= 0);

    ReadWindow window;
    const quint64 before = PstBytesRead();
    char block[512];
    for (const quint64 offset : offsets) {
        QCOMPARE(window.read(fd, offset, block, sizeof block), qint64(sizeof block));
        QVERIFY(std::memcmp(block, contents.constData() + offset, sizeof block) == 0);
    }
    const qint64 read = qint64(PstBytesRead() - before);
    ::close(fd);
    QVERIFY2(read <= mostRead, qPrintable(QStringLiteral("%1 bytes read, at most %2 expected").arg(read).arg(mostRead)));
}

void TestReadWindow::failedReads_data()
{
    QTest::addColumn<int>("failures");
    // A disk that answers a read the next time.
    QTest::newRow("fails once") << 1;
    QTest::newRow("fails three times") << 3;
    // One that does not: the read comes back short, and once the disk
    // answers again the window reads the piece anew.
    QTest::newRow("fails every time") << -1;
}

void TestReadWindow::failedReads()
{
    QFETCH(int, failures);
    QTemporaryDir dir;
    const QString path = dir.filePath("store");
    const QByteArray contents = WriteRandomFile(path, 64 * 1024, 5);
    QVERIFY(!contents.isEmpty());
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    QVERIFY(fd >= 0);

    // Reads that reach the byte at kBadByte fail.
    constexpr quint64 kBadByte = 20000;
    constexpr quint64 kAt = kBadByte - 100;
    ReadWindow window;
    SetFileReadCalls(FailingReads::calls());
    FailingReads::set(kBadByte, kBadByte + 1, failures);
    char block[512];
    const qint64 got = window.read(fd, kAt, block, sizeof block);
    // A block beside the bad byte, in the same piece of the window.
    char beside[512];
    const qint64 besideGot = window.read(fd, kBadByte + 200, beside, sizeof beside);
    // Vectored reads are tried again too.
    char pieces[2][256];
    iovec vector[2] = {{pieces[0], sizeof pieces[0]}, {pieces[1], sizeof pieces[1]}};
    FailingReads::failures = failures;
    bool failed = false;
    const qint64 vectorGot = ReadPiecesAt(fd, kAt, vector, 2, &failed);
    SetFileReadCalls({});

    QCOMPARE(besideGot, qint64(sizeof beside));
    QVERIFY(std::memcmp(beside, contents.constData() + kBadByte + 200, sizeof beside) == 0);
    if (failures > 0) {
        QCOMPARE(got, qint64(sizeof block));
        QVERIFY(std::memcmp(block, contents.constData() + kAt, sizeof block) == 0);
        QCOMPARE(vectorGot, qint64(sizeof pieces));
        QVERIFY(!failed);
    } else {
        QVERIFY(got < qint64(sizeof block));
        QVERIFY(vectorGot < qint64(sizeof pieces));
        QVERIFY(failed);
    }
    // The piece was not kept as the end of the file.
    QCOMPARE(window.read(fd, kAt, block, sizeof block), qint64(sizeof block));
    QVERIFY(std::memcmp(block, contents.constData() + kAt, sizeof block) == 0);
    ::close(fd);
}

QTEST_GUILESS_MAIN(TestReadWindow)
#include "tst_readwindow.moc"
