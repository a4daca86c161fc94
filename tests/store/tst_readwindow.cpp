// Reads through the window give exactly what reads of the file give, in
// any order, across the window's edges and at the end of the file.

#include "store/PstFile.h"
#include "store/ReadWindow.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

class TestReadWindow : public QObject {
    Q_OBJECT

private slots:
    void sameBytesAsTheFile();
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

QTEST_GUILESS_MAIN(TestReadWindow)
#include "tst_readwindow.moc"
