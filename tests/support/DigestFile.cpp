#include "tests/support/DigestFile.h"

#include "tests/support/TestPaths.h"

#include <QFile>
#include <QSet>
#include <QTest>

namespace {

QString StoreOf(const QString &line)
{
    return line.section(QLatin1Char(' '), 0, 0);
}

} // namespace

void CompareWithDigestFile(const QStringList &lines, const QString &relativePath)
{
    const QString path = TestPaths::sourceDir() + '/' + relativePath;
    if (qEnvironmentVariableIntValue("TARNWICK_WRITE_DIGESTS") == 1) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(lines.join('\n').toUtf8() + '\n');
        return;
    }
    QFile in(path);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QSet<QString> stores;
    for (const QString &line : lines)
        stores.insert(StoreOf(line));
    QStringList expected;
    for (const QString &line : QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts)) {
        if (stores.contains(StoreOf(line)))
            expected.append(line);
    }
    for (qsizetype i = 0; i < qMax(lines.size(), expected.size()); ++i)
        QCOMPARE(lines.value(i), expected.value(i));
}
