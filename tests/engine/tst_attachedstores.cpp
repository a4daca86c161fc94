// A store without block encoding keeps an attachment's bytes as they are, so
// a mail carrying a PST file carries that store's pages and blocks, with
// valid trailers and CRCs and the node identifiers the outer store uses.
// They are the attachment's data: the outer store saves as it does with
// random bytes of the same size attached, and the file comes out byte for
// byte. With the outer store damaged (its header zeroed, a node leaf page
// of its index zeroed, or cut in half), no item of the inner store is
// written as the outer's, and every outer mail missing is counted. And a
// block inside an attachment that has the identifier and size of one of the
// outer's blocks, with a CRC that holds, is no intact copy of that block.
//
// The outer stores come from the benchmark's generator (every sample store,
// in an ANSI and a Unicode outer store), so other PST readers open them.

#include "PassOutput.h"
#include "SaveComparison.h"

#include "bench/MailStoreMaker.h"
#include "store/PstCrc.h"
#include "tests/support/IndexWalk.h"
#include "tests/writers/FileBytes.h"
#include "tests/support/TestPaths.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>

namespace {

constexpr long kMails = 36;

enum Damage { Header, FolderLeaf, MailLeaf, Cut };

QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// An outer store of kMails mails, blocks unencoded, the one in the middle
// carrying `file`.
QByteArray OuterStore(const QString &path, bool ansi, const QByteArray &file, const QString &name)
{
    MailStoreOptions options;
    options.mails = kMails;
    options.ansi = ansi;
    options.file = file;
    options.fileName = name;
    options.encoding = 0;
    return MakeMailStore(path, options) ? ReadAll(path) : QByteArray();
}

QStringList OuterSubjects()
{
    QStringList subjects;
    for (long i = 0; i < kMails; ++i)
        subjects << MailStoreSubject(i);
    return subjects;
}

// Bytes as the mail writer puts them in base64: lines of 76 characters.
QByteArray Base64Lines(const QByteArray &bytes)
{
    const QByteArray flat = bytes.toBase64();
    QByteArray lines;
    for (qsizetype at = 0; at < flat.size(); at += 76)
        lines += (at ? "\n" : "") + flat.mid(at, 76);
    return lines;
}

// The outer's mails (node type 4), in identifier order: the order they were
// written in.
std::vector<IndexWalk::Node> Mails(const IndexWalk &index)
{
    std::vector<IndexWalk::Node> mails;
    std::copy_if(index.nodes.begin(), index.nodes.end(), std::back_inserter(mails),
                 [](const IndexWalk::Node &n) { return (n.nid & 0x1F) == 0x04; });
    return mails;
}

QByteArray Text(const QString &text, bool ansi)
{
    if (ansi)
        return text.toLatin1();
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

QString Counts(const PassOutput &save)
{
    return QStringLiteral("%1 mails, %2 appointments, %3 contacts, %4 failed, %5 damaged")
        .arg(save.mails)
        .arg(save.appointments)
        .arg(save.contacts)
        .arg(save.failed)
        .arg(save.damaged);
}

} // namespace

class TestAttachedStores : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void intactOuter_data();
    void intactOuter();
    void damagedOuter_data();
    void damagedOuter();
    void lookAlikeBlock_data();
    void lookAlikeBlock();

private:
    // The folder names of the intact outer store's save, and of the inner
    // store's own save, each made once.
    const QSet<QString> &outerFolders(bool ansi);
    const QSet<QString> &innerFolders(const QString &inner);

    QTemporaryDir m_dir;
    QMap<bool, QSet<QString>> m_outerFolders;
    QMap<QString, QSet<QString>> m_innerFolders;
};

void TestAttachedStores::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

const QSet<QString> &TestAttachedStores::outerFolders(bool ansi)
{
    if (!m_outerFolders.contains(ansi)) {
        const QString path = m_dir.filePath(QStringLiteral("plain.pst"));
        OuterStore(path, ansi, RandomBytes(1000, 1), QStringLiteral("plain.bin"));
        m_outerFolders.insert(ansi, FolderNames(RunPasses(path, 1).folders));
    }
    return m_outerFolders[ansi];
}

const QSet<QString> &TestAttachedStores::innerFolders(const QString &inner)
{
    if (!m_innerFolders.contains(inner))
        m_innerFolders.insert(inner, inner.isEmpty() ? QSet<QString>() : FolderNames(RunPasses(inner, 1).folders));
    return m_innerFolders[inner];
}

void TestAttachedStores::intactOuter_data()
{
    QTest::addColumn<QString>("inner");
    QTest::addColumn<bool>("ansi");
    const QStringList fixtures = TestPaths::allFixtures();
    if (fixtures.isEmpty())
        QSKIP("no sample files");
    for (const QString &f : fixtures) {
        for (bool ansi : {true, false})
            QTest::addRow("%s outer, %s", ansi ? "ansi" : "unicode", qPrintable(QFileInfo(f).fileName())) << f << ansi;
    }
}

void TestAttachedStores::intactOuter()
{
    QFETCH(QString, inner);
    QFETCH(bool, ansi);
    const QByteArray file = ReadAll(inner);
    QVERIFY(!file.isEmpty());
    const QString name = QFileInfo(inner).fileName();
    const QByteArray random = RandomBytes(file.size(), 57);
    const QString carrying = m_dir.filePath(QStringLiteral("carrying.pst"));
    const QString plain = m_dir.filePath(QStringLiteral("plain.pst"));
    QVERIFY(!OuterStore(carrying, ansi, file, name).isEmpty());
    QVERIFY(!OuterStore(plain, ansi, random, name).isEmpty());

    const PassOutput want = RunPasses(plain, 1);
    QCOMPARE(want.failed, 0);
    QCOMPARE(want.damaged, 0);
    QCOMPARE(want.mails, kMails);
    // The same save, the random bytes replaced by the file's.
    SavedTree expected = want.files;
    const QByteArray randomText = Base64Lines(random);
    int found = 0;
    for (QByteArray &bytes : expected) {
        const qsizetype at = bytes.indexOf(randomText);
        if (at >= 0) {
            bytes.replace(at, randomText.size(), Base64Lines(file));
            ++found;
        }
    }
    QCOMPARE(found, 1);

    const PassOutput got = RunPasses(carrying, 1);
    const QString difference = SaveDifference(want.folders, expected, got.folders, got.files);
    const QByteArray fileText = Base64Lines(file);
    const bool fileWritten = std::any_of(got.files.begin(), got.files.end(),
                                         [&](const QByteArray &bytes) { return bytes.contains(fileText); });
    QVERIFY2(difference.isEmpty() && got.failed == 0 && got.damaged == 0,
             qPrintable(Counts(got) + (fileWritten ? QStringLiteral("; the file written whole; ") : QStringLiteral("; the file not written whole; "))
                        + (difference.isEmpty() ? QStringLiteral("output the same") : difference)));
}

void TestAttachedStores::damagedOuter_data()
{
    QTest::addColumn<QString>("inner");
    QTest::addColumn<bool>("ansi");
    QTest::addColumn<int>("damage");
    // Random bytes in place of a store show what the outer store's damage
    // alone does.
    const QStringList inners = QStringList{QString()} + TestPaths::allFixtures();
    for (const QString &f : inners) {
        for (bool ansi : {true, false}) {
            for (const auto &[damage, what] :
                 {std::pair{Header, "header zeroed"}, std::pair{FolderLeaf, "folder's node leaf zeroed"},
                  std::pair{MailLeaf, "carrier's node leaf zeroed"}, std::pair{Cut, "cut in half"}})
                QTest::addRow("%s outer, %s, %s", ansi ? "ansi" : "unicode",
                              f.isEmpty() ? "random bytes" : qPrintable(QFileInfo(f).fileName()), what)
                    << f << ansi << int(damage);
        }
    }
}

void TestAttachedStores::damagedOuter()
{
    QFETCH(QString, inner);
    QFETCH(bool, ansi);
    QFETCH(int, damage);
    const QByteArray file = inner.isEmpty() ? RandomBytes(300 << 10, 5) : ReadAll(inner);
    QVERIFY(!file.isEmpty());
    const QString path = m_dir.filePath(QStringLiteral("outer.pst"));
    QByteArray image = OuterStore(path, ansi, file, inner.isEmpty() ? QStringLiteral("random.bin") : QFileInfo(inner).fileName());
    QVERIFY(!image.isEmpty());
    const IndexWalk index = IndexWalk::of(image);
    const std::vector<IndexWalk::Node> mails = Mails(index);
    QCOMPARE(qsizetype(mails.size()), qsizetype(kMails));
    const IndexWalk::Node *folder = index.node(mails.front().parent);
    QVERIFY(folder);
    // The mails whose node entry the damage takes (its leaf page zeroed or
    // cut off), and of the mails missing, those the save can know of:
    // whose entry is left, or that the folder's contents table lists.
    std::vector<bool> entryLost(kMails, false);
    std::vector<bool> known(kMails, true);
    if (damage == Header) {
        std::fill_n(image.data(), 512, '\0');
    } else if (damage == FolderLeaf || damage == MailLeaf) {
        // The node leaf page that names the mails' folder (and its tables),
        // or the mail carrying the file (another one).
        const quint64 leaf = damage == FolderLeaf ? folder->leaf : mails[size_t(kMails / 2)].leaf;
        QVERIFY(damage == FolderLeaf || leaf != folder->leaf);
        std::fill_n(image.data() + leaf, 512, '\0');
        for (size_t i = 0; i < mails.size(); ++i) {
            entryLost[i] = mails[i].leaf == leaf;
            known[i] = !entryLost[i] || damage == MailLeaf;
        }
    } else {
        image.truncate(image.size() / 2);
        for (size_t i = 0; i < mails.size(); ++i) {
            entryLost[i] = mails[i].leaf + 512 > quint64(image.size());
            known[i] = !entryLost[i];
        }
    }
    QVERIFY(WriteAll(path, image));
    const PassOutput save = RunPasses(path, 1);

    // Nothing but the outer's mails, each once and only those whose entry
    // is left (one whose entry went was written from an entry of the inner
    // store's), no calendar or contact file, no folder of the inner
    // store's that the outer has not.
    const QStringList outer = OuterSubjects();
    const QStringList subjects = MailSubjects(save.files);
    QStringList foreign;
    QSet<QString> seen;
    for (const QString &s : subjects) {
        const qsizetype i = outer.indexOf(s);
        if (i < 0)
            foreign << s;
        else if (seen.contains(s))
            foreign << s + QStringLiteral(" again");
        else if (entryLost[size_t(i)])
            foreign << s + QStringLiteral(" though its entry went");
        seen.insert(s);
    }
    for (auto it = save.files.begin(); it != save.files.end(); ++it) {
        if (!it.key().endsWith(QLatin1String(".mbox")))
            foreign << it.key();
    }
    for (const QString &name : FolderNames(save.folders)) {
        // Lost&Found folders are the save's own.
        if (innerFolders(inner).contains(name) && !outerFolders(ansi).contains(name)
            && !name.startsWith(QLatin1String("Lost&Found")))
            foreign << QStringLiteral("folder ") + name;
    }
    QVERIFY2(foreign.isEmpty(), qPrintable(QStringLiteral("%1 of the inner store's written (%2): %3")
                                               .arg(foreign.size())
                                               .arg(Counts(save))
                                               .arg(foreign.mid(0, 6).join(QLatin1String(", ")))));

    // Every outer mail missing that the save can know of is counted, and a
    // cut store's save says that the file was cut.
    qsizetype missing = 0;
    for (long i = 0; i < kMails; ++i)
        missing += known[size_t(i)] && !subjects.contains(MailStoreSubject(i)) ? 1 : 0;
    QVERIFY2(save.failed >= 0 && missing <= save.failed + save.damaged,
             qPrintable(QStringLiteral("%1 outer mails missing; %2").arg(missing).arg(Counts(save))));
    if (damage == Cut)
        QVERIFY2(save.missingBytes > 0, qPrintable(Counts(save)));
}

void TestAttachedStores::lookAlikeBlock_data()
{
    QTest::addColumn<bool>("ansi");
    QTest::addColumn<int>("mail");
    QTest::addColumn<bool>("lookAlike");
    QTest::addColumn<bool>("damaged");
    for (bool ansi : {true, false}) {
        const char *format = ansi ? "ansi" : "unicode";
        // The look-alike after the block it copies, and before it.
        for (int mail : {5, int(kMails) - 5}) {
            const char *where = mail < kMails / 2 ? "look-alike after the block" : "look-alike before the block";
            QTest::addRow("%s, %s, block damaged", format, where) << ansi << mail << true << true;
            QTest::addRow("%s, %s, block intact", format, where) << ansi << mail << true << false;
        }
        // What the damage alone does.
        QTest::addRow("%s, no look-alike, block damaged", format) << ansi << 5 << false << true;
    }
}

void TestAttachedStores::lookAlikeBlock()
{
    QFETCH(bool, ansi);
    QFETCH(int, mail);
    QFETCH(bool, lookAlike);
    QFETCH(bool, damaged);
    const QString path = m_dir.filePath(QStringLiteral("outer.pst"));
    const QString name = QStringLiteral("figures.bin");
    QByteArray attachment = RandomBytes(8000, 9);
    QByteArray image = OuterStore(path, ansi, attachment, name);
    QVERIFY(!image.isEmpty());
    const qsizetype at = image.indexOf(attachment);
    QVERIFY(at > 0 && at % 64 == 0);

    // The mail's data block, its subject and body changed, with a trailer
    // and CRC that hold where it lies inside the attachment.
    const IndexWalk index = IndexWalk::of(image);
    const std::vector<IndexWalk::Node> mails = Mails(index);
    QCOMPARE(qsizetype(mails.size()), qsizetype(kMails));
    const IndexWalk::Block *block = index.block(mails[size_t(mail)].bidData);
    QVERIFY(block);
    const QByteArray real = image.mid(qsizetype(block->offset), block->size);
    QByteArray forged = real;
    const QByteArray subject = Text(MailStoreSubject(mail), ansi);
    const qsizetype subjectAt = forged.indexOf(subject);
    const qsizetype greetingAt = forged.indexOf(Text(QStringLiteral("Hello Bob"), ansi));
    const qsizetype weekAt = real.indexOf(Text(QStringLiteral("week"), ansi));
    QVERIFY(subjectAt >= 0 && greetingAt >= 0 && weekAt >= 0);
    forged.replace(subjectAt, subject.size(), Text(QStringLiteral("Forged") + MailStoreSubject(mail).mid(6), ansi));
    forged.replace(greetingAt, Text(QStringLiteral("Howdy"), ansi).size(), Text(QStringLiteral("Howdy"), ansi));
    const qsizetype trailerSize = ansi ? 12 : 16;
    const qsizetype extent = (forged.size() + trailerSize + 63) / 64 * 64;
    const qsizetype place = 64;   // into the attachment, on a 64-byte boundary of the file
    QVERIFY(place + extent <= attachment.size());
    const quint64 fileOffset = quint64(at + place);
    const quint32 folded = quint32(fileOffset) ^ quint32(block->bid);
    QByteArray trailer(trailerSize, '\0');
    auto *t = reinterpret_cast<uchar *>(trailer.data());
    qToLittleEndian<quint16>(quint16(forged.size()), t);
    qToLittleEndian<quint16>(quint16(folded ^ (folded >> 16)), t + 2);
    const quint32 crc = PstCrc::compute(0, forged.constData(), forged.size());
    if (ansi) {
        qToLittleEndian<quint32>(quint32(block->bid), t + 4);
        qToLittleEndian<quint32>(crc, t + 8);
    } else {
        qToLittleEndian<quint32>(crc, t + 4);
        qToLittleEndian<quint64>(block->bid, t + 8);
    }
    if (lookAlike) {
        attachment.replace(place, forged.size(), forged);
        attachment.replace(place + extent - trailerSize, trailerSize, trailer);
    }

    // The same store with that attachment: the same places.
    image = OuterStore(path, ansi, attachment, name);
    QCOMPARE(image.indexOf(attachment), at);
    QCOMPARE(image.mid(qsizetype(block->offset), block->size), real);
    if (damaged) {
        // One changed byte of the body ("Week"): the block fails its CRC.
        image[qsizetype(block->offset) + weekAt] = 'W';
        QVERIFY(WriteAll(path, image));
    }
    const PassOutput save = RunPasses(path, 1);

    QStringList wrong;
    for (const QByteArray &bytes : save.files) {
        if (bytes.contains("Forged") || bytes.contains("Howdy"))
            wrong << QStringLiteral("the look-alike's subject or body written");
    }
    const QStringList subjects = MailSubjects(save.files);
    if (!damaged) {
        if (save.failed != 0 || save.damaged != 0 || subjects.size() != kMails)
            wrong << QStringLiteral("an intact store not saved whole");
    } else if (subjects.contains(MailStoreSubject(mail)) ? save.damaged < 1 : save.failed < 1) {
        wrong << QStringLiteral("the damaged block's mail not counted");
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String(", ")) + QStringLiteral(" (") + Counts(save) + ')'));
}

QTEST_GUILESS_MAIN(TestAttachedStores)
#include "tst_attachedstores.moc"
