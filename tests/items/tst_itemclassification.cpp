#include "items/ItemClassification.h"

#include <QtTest>

// Message classes and container classes to item kinds.
class TestItemClassification : public QObject {
    Q_OBJECT

private slots:
    void messageClass_data()
    {
        QTest::addColumn<QByteArray>("messageClass");
        QTest::addColumn<int>("kind");

        const struct {
            const char *text;
            int kind;
        } cases[] = {
            {"IPM.Note", 1}, {"ipm.note", 1}, {"IPM.NOTE.X", 1}, {"IPM.Note.SMIME", 1},
            {"IPM", 1}, {"Ipm", 1}, {"IPM.Foo", 13}, {"", 13}, {"XIPM.Note", 13}, {"IP", 13},
            {"IPM.Post", 1}, {"IPM.Fax", 1}, {"IPM.Recall.Report.Failure", 1},
            {"REPORT.IPM.Note.NDR", 1}, {"Report.IPM.Note.IPNRN", 1}, {"REPORT.IPM.Note.DR", 1},
            {"REPORT.IPM.Note.Delayed.DR", 1}, {"report.ipm.note.ipnnrn", 13}, {"REPORT.IPM.NOTE.IPNNRN", 1},
            {"REPORT.IPM.NOTE.SMIME.NDR", 1}, {"REPORT.IPM.SCHEDULE.MEETING.REQUEST.NDR", 1},
            {"IPM.Document.Word", 1}, {"ipm.document", 13}, {"IPM.Outlook.Recall", 1}, {"ipm.outlook.recall", 13},
            {"IPM.Remote", 1}, {"IPM.Report", 1}, {"IPM.Resend", 1}, {"IPM.Note.Secure.Sign", 1},
            {"IPM.Contact", 9}, {"IPM.Appointment", 8}, {"IPM.Schedule.Meeting.Request", 8},
            {"IPM.Schedule.Meeting.Resp.Pos", 8}, {"IPM.Schedule.Meeting.Resp.Neg", 8},
            {"IPM.Schedule.Meeting.Resp.Tent", 8}, {"IPM.Schedule.Meeting.Canceled", 8},
            {"IPM.Schedule.Meeting.Notification", 13},
            {"IPM.Activity", 10}, {"IPM.StickyNote", 11}, {"IPM.Task", 12},
            {"IPM.TaskRequest.Accept", 12}, {"ipm.taskrequest.accept", 12}, {"IPM.DistList", 14},
        };
        for (const auto &c : cases)
            QTest::newRow(*c.text ? c.text : "(empty)") << QByteArray(c.text) << c.kind;
        QTest::newRow("(null)") << QByteArray() << 13;
        QTest::newRow("stops at a zero byte") << QByteArray("IPM\0.Foo", 8) << 1;
    }

    void messageClass()
    {
        QFETCH(QByteArray, messageClass);
        QFETCH(int, kind);
        QCOMPARE(int(MessageClassKind(messageClass)), kind);
    }

    void containerClass_data()
    {
        QTest::addColumn<QByteArray>("containerClass");
        QTest::addColumn<int>("kind");

        QTest::newRow("IPF.Note.OutlookHomepage") << QByteArray("IPF.Note.OutlookHomepage") << 1;
        QTest::newRow("IPF.Imap") << QByteArray("IPF.Imap") << 1;
        QTest::newRow("ipf.note") << QByteArray("ipf.note") << 13;
        QTest::newRow("IPF.Contact") << QByteArray("IPF.Contact") << 9;
        QTest::newRow("IPF.Journal") << QByteArray("IPF.Journal") << 10;
        QTest::newRow("IPF.Appointment") << QByteArray("IPF.Appointment") << 8;
        QTest::newRow("IPF.StickyNote") << QByteArray("IPF.StickyNote") << 11;
        QTest::newRow("IPF.Task") << QByteArray("IPF.Task") << 12;
        QTest::newRow("IPF.Configuration") << QByteArray("IPF.Configuration") << 13;
        QTest::newRow("IPF.Not") << QByteArray("IPF.Not") << 13;
        QTest::newRow("IPM.DistList") << QByteArray("IPM.DistList") << 14;
        QTest::newRow("(null)") << QByteArray() << 13;
    }

    void containerClass()
    {
        QFETCH(QByteArray, containerClass);
        QFETCH(int, kind);
        QCOMPARE(int(ContainerClassKind(containerClass)), kind);
    }

    // Classes of kinds no save writes that one changed letter, or a text
    // cut short, cannot have made of a written kind's class.
    void unwrittenClass_data()
    {
        QTest::addColumn<QByteArray>("messageClass");
        QTest::addColumn<bool>("unwritten");

        QTest::newRow("IPM.DistList") << QByteArray("IPM.DistList") << true;
        QTest::newRow("IPM.Task") << QByteArray("IPM.Task") << true;
        QTest::newRow("IPM.StickyNote") << QByteArray("IPM.StickyNote") << true;
        QTest::newRow("IPM.Activity") << QByteArray("IPM.Activity") << true;
        QTest::newRow("free/busy") << QByteArray("IPM.Microsoft.ScheduleData.FreeBusy") << true;
        QTest::newRow("IPM.Note") << QByteArray("IPM.Note") << false;
        QTest::newRow("IPM.Contact") << QByteArray("IPM.Contact") << false;
        QTest::newRow("one letter from IPM.Note") << QByteArray("IPM.Nute") << false;
        QTest::newRow("one letter from IPM.Appointment") << QByteArray("IPM.Appointmant") << false;
        QTest::newRow("IPM.Note cut short") << QByteArray("IPM.No") << false;
        QTest::newRow("IPM") << QByteArray("IPM") << false;
        QTest::newRow("(empty)") << QByteArray("") << false;
        QTest::newRow("(null)") << QByteArray() << false;
    }

    void unwrittenClass()
    {
        QFETCH(QByteArray, messageClass);
        QFETCH(bool, unwritten);
        QCOMPARE(IsUnwrittenClass(messageClass), unwritten);
    }

    void matchClassPrefix()
    {
        QVERIFY(MatchClassPrefix("IPM.NOTE", "ipm.note", 8));
        QVERIFY(MatchClassPrefix("ipm.Note", "ipm.note", 8));
        QVERIFY(!MatchClassPrefix("ipm.note", "IPM.Note", 8));
        QVERIFY(MatchClassPrefix("ipm.noteX", "ipm.note", 8));
        QVERIFY(!MatchClassPrefix("ipm.no", "ipm.note", 8));
        QVERIFY(!MatchClassPrefix("ipm.note", "ipm", 8));
        QVERIFY(!MatchClassPrefix(QByteArray(), "ipm", 3));
        QVERIFY(MatchClassPrefix("anything", "xyz", 0));
    }
};

QTEST_GUILESS_MAIN(TestItemClassification)
#include "tst_itemclassification.moc"
