// The scan rows and saved files of every sample store, against digests
// taken before the row path and the writers were reworked for speed: a
// change of one byte of output, of one row text or of the order the window
// hears of rows shows up here. UUIDs and the conversion time come from
// counting sources, so boundaries and UIDs are the same in every run.
//
// TARNWICK_WRITE_DIGESTS=1 writes the digests file anew instead of comparing.

#include "PassRunner.h"
#include "RowLog.h"

#include "browse/FolderRecords.h"
#include "tests/support/DigestFile.h"
#include "tests/support/TestPaths.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QString kDigestsFile = QStringLiteral("tests/engine/fixture-digests.txt");

// The folder records a scan leaves, in list order.
template <class F>
QByteArray RecordsText()
{
    QByteArray text;
    for (FolderRecord<F> *head : {FolderRecordsOf<F>(), LostFoundRecordsOf<F>()}) {
        for (const FolderRecord<F> *r = head; r; r = r->next)
            text += "record " + QByteArray::number(quint64(r->nodeId), 16) + ' '
                + QByteArray::number(quint64(r->parentId), 16) + ' ' + QByteArray::number(r->kind) + ' '
                + QByteArray::number(r->itemCount) + '\n';
        text += "--\n";
    }
    return text;
}

QByteArray Sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// "fixture what digest" lines of one sample store.
QStringList DigestLines(const QString &path)
{
    QStringList lines;
    const QString name = QFileInfo(path).fileName();
    QMessageSavingThread thread;
    const auto fixedClock = [] { return qint64(1577836800); };   // 1 Jan 2020 UTC
    thread.m_import2002.SetWriterSources(CountingUuids(), fixedClock);
    thread.m_import2003.SetWriterSources(CountingUuids(), fixedClock);
    PassRunner runner(thread);
    RowLog rows(thread);
    if (!runner.scan(path))
        return {name + " scan failed"};
    const QByteArray records = g_nPstType == 1 ? RecordsText<Format2002>() : RecordsText<Format2003>();
    lines << name + " rows " + Sha256(rows.text()) << name + " records " + Sha256(records);

    QTemporaryDir dest;
    if (!runner.save(dest.path()))
        return lines << name + " save failed";
    const QString root = thread.lastOutputFolder();
    QStringList files;
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next().mid(root.size() + 1);
    files.sort();
    for (const QString &file : files) {
        QFile f(root + '/' + file);
        if (!f.open(QIODevice::ReadOnly))
            return lines << name + " unreadable " + file;
        lines << name + " file " + QString::fromUtf8(file.toUtf8().toPercentEncoding("/()&,")) + ' ' + Sha256(f.readAll());
    }
    return lines;
}

} // namespace

class TestFixtureOutput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sameOutputAsBefore();
};

void TestFixtureOutput::initTestCase()
{
    // Row dates are local time in the user's locale.
    qputenv("TZ", "UTC");
    QLocale::setDefault(QLocale::c());
    if (TestPaths::fixturesDir().isEmpty())
        QSKIP("no sample files");
}

void TestFixtureOutput::sameOutputAsBefore()
{
    QStringList lines;
    for (const QString &path : TestPaths::allFixtures())
        lines << DigestLines(path);
    CompareWithDigestFile(lines, kDigestsFile);
}

QTEST_GUILESS_MAIN(TestFixtureOutput)
#include "tst_fixtureoutput.moc"
