#pragma once

#include "tests/support/TestPaths.h"

#include <QDebug>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

// What one of the Python readers of this folder (read_mbox.py, read_ics.py,
// read_vcf.py) prints of a file: one JSON object per message, event or card;
// empty when Python fails.
inline QJsonArray ReadWithPython(const QString &script, const QString &path)
{
    QProcess python;
    python.start(TestPaths::systemPython(),
                 {TestPaths::sourceDir() + QStringLiteral("/tests/writers/") + script, path});
    if (!python.waitForFinished(300000) || python.exitStatus() != QProcess::NormalExit
        || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

struct OutputCounts {
    int mails = 0;
    int events = 0;
    int cards = 0;
};

// Mails, events and cards of a save's output folder as Python's readers see
// them. A file that does not parse or a calendar that is not closed fails
// the test.
inline OutputCounts ReadOutputFolderWithPython(const QString &root)
{
    OutputCounts counts;
    for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const QString type = QFileInfo(path).suffix();
        const QJsonArray read = ReadWithPython(QStringLiteral("read_%1.py").arg(type), path);
        if (read.isEmpty()) {
            QTest::qFail(qPrintable(path + QStringLiteral(" was not read")), __FILE__, __LINE__);
            return {};
        }
        if (type == QLatin1String("mbox")) {
            counts.mails += int(read.size());
        } else if (type == QLatin1String("ics")) {
            counts.events += int(read.size());
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || !file.readAll().endsWith("END:VCALENDAR\r\n"))
                QTest::qFail(qPrintable(path + QStringLiteral(" is not closed")), __FILE__, __LINE__);
        } else {
            counts.cards += int(read.size());
        }
    }
    return counts;
}
