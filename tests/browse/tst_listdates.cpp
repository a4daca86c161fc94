// The item list's times are written as QLocale writes them, in every
// locale: month names in their date form, upper-case AM/PM texts, the
// 12-hour clock, and locales with digits of their own.

#include "browse/ListDates.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTest>

class TestListDates : public QObject {
    Q_OBJECT

private slots:
    void asQLocaleWritesThem();
};

void TestListDates::asQLocaleWritesThem()
{
    QRandomGenerator random(11);
    QList<QDateTime> times = {
        QDateTime(QDate(2020, 1, 1), QTime(0, 0, 0)),    QDateTime(QDate(2020, 1, 1), QTime(12, 0, 0)),
        QDateTime(QDate(1999, 12, 31), QTime(11, 59, 59)), QDateTime(QDate(1601, 2, 3), QTime(13, 4, 5)),
        QDateTime(QDate(9999, 11, 30), QTime(23, 59, 59)),
    };
    for (int i = 0; i < 400; ++i)
        times << QDateTime(QDate(int(random.bounded(1601, 10000)), int(random.bounded(1, 13)), int(random.bounded(1, 29))),
                           QTime(int(random.bounded(24)), int(random.bounded(60)), int(random.bounded(60))));
    const QLocale before;
    for (const char *name : {"C", "en_US", "en_GB", "de_DE", "fr_FR", "ru_RU", "pl_PL", "cs_CZ", "el_GR",
                             "ja_JP", "zh_CN", "ko_KR", "he_IL", "ar_EG", "fa_IR", "hi_IN"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        for (const QDateTime &t : times) {
            QCOMPARE(ListDateText(t, ListDateStyle::Mail),
                     QLocale().toString(t, QStringLiteral("dd MMMM yyyy hh:mm AP")).toUtf8());
            QCOMPARE(ListDateText(t, ListDateStyle::Appointment),
                     QLocale().toString(t, QStringLiteral("dd MMMM yyyy HH:mm:ss")).toUtf8());
        }
    }
    QLocale::setDefault(before);
}

QTEST_GUILESS_MAIN(TestListDates)
#include "tst_listdates.moc"
