/*
 * Scans each sample file with PassRunner, saves the mails as MBOX files, reads those back into
 * JSON through a Python script, then previews every mail in the folder records. Each preview is
 * matched against the saved messages by Mismatch. The first saved message that matches is removed,
 * so it cannot match a second preview, and the reasons given by the others are collected into the
 * failure report. TMPDIR is redirected for the whole run, and cleanup clears the folder records of
 * both types after each row, because the records point into that row's scan results.
 */
#include "tests/engine/PassRunner.h"
#include "tests/support/TestPaths.h"
#include "tests/writers/ReadWithPython.h"

#include "browse/FolderRecords.h"
#include "browse/PreviewAttachmentFolder.h"
#include "ui/ItemListRows.h"
#include "ui/ItemPreviewFlow.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

// End to end on the sample files: every mail found by a scan previews with
// the subject, sender, body text and attachments that the saved MBOX holds
// for it, read back by Python's email package.
class TestPreviewFixtures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void everyMailPreviews_data();
    void everyMailPreviews();

private:
    // Used as TMPDIR for the whole run, so temporary files created through that variable end up in
    // this folder and are removed with it.
    QTemporaryDir m_temp;
};

namespace {

// Text without white space, for comparing texts laid out differently.
QString Squeezed(QString text)
{
    // Drops every run of white space, so texts that differ only in line breaks or spacing compare
    // equal.
    text.remove(QRegularExpression(QStringLiteral("\\s+")));
    text.remove(QChar(0xFFFC));   // image placeholders
    return text;
}

// What a reader shows of a body: HTML as rendered text.
QString ShownText(const QJsonObject &body)
{
    const QString text = body["text"].toString();
    if (body["type"].toString() == QLatin1String("text/html")) {
        // QTextDocument renders the HTML to plain text the same way a text browser does, so the
        // saved body and the pane's body can be compared.
        QTextDocument document;
        document.setHtml(text);
        return document.toPlainText();
    }
    return text;
}

QJsonArray SavedMessages(const QString &folder)
{
    QJsonArray messages;
    // Searches subfolders too, and each MBOX file may give several messages; all of them are
    // collected into one array.
    QDirIterator it(folder, {QStringLiteral("*.mbox")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        for (const QJsonValue &message : ReadWithPython(QStringLiteral("read_mbox.py"), it.next()))
            messages.append(message);
    }
    return messages;
}

// views() returns pointers to these widgets, so a Pane must outlive every PreviewPaneViews taken
// from it.
struct Pane {
    QFrame frame;
    QTextBrowser body, from, to, subject, date;
    QComboBox attachments;

    PreviewPaneViews views()
    {
        for (QTextBrowser *browser : {&from, &to, &subject, &date})
            browser->resize(100000, 25);
        return {&frame, &body, {&from, &to, &subject, &date, QApplication::font()}, &attachments};
    }
};

// Why a preview differs from a saved message; empty when it matches.
QString Mismatch(const QJsonObject &saved, Pane &pane, const QStringList &paths, const QString &rowText)
{
    // Checks run in order: subject against the list row, the subject line, the sender, the body
    // and then the attachments. The first difference found is returned.
    const QString subject = saved["subject"].toString();
    // A message saved without a subject matches a row that reads "Unknown".
    if (Squeezed(subject) != Squeezed(rowText) && !(subject.isEmpty() && rowText == QLatin1String("Unknown")))
        return QStringLiteral("subject ") + subject;
    // endsWith allows a label such as "Subject:" in front of the row text.
    if (!Squeezed(pane.subject.toPlainText()).endsWith(Squeezed(rowText)))
        return QStringLiteral("subject line ") + pane.subject.toPlainText();

    // The sender: its address, else its name.
    QString from = saved["from"].toString();
    from.remove(QLatin1Char('"'));
    const qsizetype lt = from.lastIndexOf(QLatin1Char('<'));
    const QString address = lt >= 0 ? from.mid(lt + 1).chopped(1) : from;
    if (!from.isEmpty() && !pane.from.toPlainText().contains(address, Qt::CaseInsensitive))
        return QStringLiteral("from line ") + pane.from.toPlainText() + QStringLiteral(" for ") + from;

    const QJsonObject body = saved["body"].toObject();
    const QString shown = Squeezed(pane.body.toPlainText());
    // For RTF only a non-empty body is required, and it must not still show raw RTF control words.
    if (body["type"].toString() == QLatin1String("text/rtf")) {
        if (shown.isEmpty() || shown.contains(QLatin1String("\\rtf")))
            return QStringLiteral("rtf body ") + pane.body.toPlainText().left(200);
    } else {
        // Only the first 60 squeezed characters of the saved body must start the shown body.
        const QString expected = Squeezed(ShownText(body)).left(60);
        if (!shown.startsWith(expected))
            return QStringLiteral("body ") + shown.left(80) + QStringLiteral(" expected ") + expected;
    }

    const QJsonArray attachments = saved["attachments"].toArray();
    // The combo box holds a header item plus one item per attachment, and nothing when there are
    // none: two attachments give three items.
    if (pane.attachments.count() != (attachments.isEmpty() ? 0 : attachments.size() + 1))
        return QStringLiteral("attachment count %1").arg(pane.attachments.count());
    if (paths.size() != attachments.size())
        return QStringLiteral("attachment files");
    for (qsizetype k = 0; k < attachments.size(); ++k) {
        const QJsonObject attachment = attachments[k].toObject();
        if (pane.attachments.itemText(int(k + 1)) != attachment["name"].toString())
            return QStringLiteral("attachment name ") + pane.attachments.itemText(int(k + 1));
        QFile file(paths[k]);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("attachment file missing ") + paths[k];
        const QByteArray bytes = file.readAll();
        // An attached message must be written as an .eml file containing "MIME-Version: 1.0"; any
        // other attachment must equal the base64-decoded saved data byte for byte.
        if (attachment.contains(QLatin1String("message"))) {
            const QString inner = attachment["message"].toObject()["subject"].toString();
            if (!QString::fromUtf8(bytes).contains(QLatin1String("MIME-Version: 1.0")) || !paths[k].endsWith(".eml"))
                return QStringLiteral("attached message file ") + paths[k] + inner;
        } else if (bytes != QByteArray::fromBase64(attachment["data"].toString().toLatin1())) {
            return QStringLiteral("attachment bytes of ") + paths[k];
        }
    }
    return {};
}

// Walks both record lists, every record in them and every mail of each record, previewing each
// mail in a fresh Pane. Returns how many mails were previewed.
template <class F>
int CheckRecords(QMessageSavingThread &worker, QJsonArray &saved, QStringList &failures)
{
    int previewed = 0;
    for (const RecordList list : {RecordList::Main, RecordList::LostAndFound}) {
        for (FolderRecord<F> *record = RecordListHead<F>(list); record; record = record->next) {
            for (const MailListEntry<F> *mail = record->mailHead; mail; mail = mail->next) {
                Pane pane;
                ClearPreviewAttachmentFolder();
                ClearPreviewPane(pane.views());
                // Returns the paths of the attachment files the preview wrote, which Mismatch
                // compares with the saved attachments.
                const QStringList paths = ShowRecordEntry<F>(pane.views(), worker, *record, 1, mail->node->nid);
                ++previewed;
                const QString rowText = MailRowText(*mail);
                QStringList why;
                bool matched = false;
                for (qsizetype i = 0; i < saved.size() && !matched; ++i) {
                    const QString mismatch = Mismatch(saved[i].toObject(), pane, paths, rowText);
                    if (mismatch.isEmpty()) {
                        // Removing inside the loop is harmless, because matched ends the loop
                        // before the shifted index is used.
                        saved.removeAt(i);
                        matched = true;
                    } else {
                        why.append(mismatch);
                    }
                }
                if (!matched)
                    failures.append(rowText + QStringLiteral(": ") + why.join(QStringLiteral(" | ")).left(600));
            }
        }
    }
    return previewed;
}

} // namespace

void TestPreviewFixtures::initTestCase()
{
    QVERIFY(m_temp.isValid());
    // Set before any test function runs, so every temporary file created through TMPDIR falls
    // under m_temp.
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
}

void TestPreviewFixtures::cleanupTestCase()
{
    // Runs once after the last row.
    RemovePreviewAttachmentFolder();
}

// The records point into the scan results of the worker of each row.
void TestPreviewFixtures::cleanup()
{
    // The records are cleared once with g_nPstType 1 and once with 2, then it is reset to 0.
    for (int type : {1, 2}) {
        g_nPstType = type;
        ClearFolderRecords();
    }
    g_nPstType = 0;
}

void TestPreviewFixtures::everyMailPreviews_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("mails");
    QTest::newRow("aspose") << "aspose-Test_part1.pst" << 31;
    QTest::newRow("tika") << "tika-testPST.pst" << 7;
    QTest::newRow("tika body types") << "tika-testPST_variousBodyTypes.pst" << 4;
    QTest::newRow("libyal, CJK and JPEG attachments") << "libyal-outlook.pst" << 2;
    QTest::newRow("pstsdk ANSI") << "pstsdk-sample2.pst" << 1;
}

void TestPreviewFixtures::everyMailPreviews()
{
    QFETCH(QString, file);
    QFETCH(int, mails);
    const QString path = TestPaths::fixture(file);
    if (!QFile::exists(path))
        QSKIP("sample file missing");

    QMessageSavingThread worker;
    PassRunner runner(worker);
    QVERIFY(runner.scan(path));
    QTemporaryDir out;
    QVERIFY(runner.save(out.path()));
    g_bScanMode = true;
    QJsonArray saved = SavedMessages(out.path());
    // The saved messages must number at least the row's expected count, before any preview is
    // checked.
    QVERIFY(saved.size() >= mails);

    QStringList failures;
    // g_nPstType, as it stands after the scan, picks the format: 1 gives Format2002, any other
    // value gives Format2003.
    const int previewed = g_nPstType == 1 ? CheckRecords<Format2002>(worker, saved, failures)
                                          : CheckRecords<Format2003>(worker, saved, failures);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    // Every previewed mail must already have matched; this also requires at least the expected
    // number of previews.
    QVERIFY(previewed >= mails);
}

// The moc include is needed because TestPreviewFixtures is a Q_OBJECT class declared in this
// source file.
QTEST_MAIN(TestPreviewFixtures)
#include "tst_previewfixtures.moc"
