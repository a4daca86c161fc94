#pragma once

#include <QString>

// The download dialog's progress lines for done of total bytes after
// elapsedMs: the time line always, the rate line only once a whole second has
// passed and the rate is above 0 (empty: leave the line as it is). The rate is
// whole megabytes received × 1024 / whole seconds. The time line is held in
// its two parts, the time and the amounts, so that the dialog can put the
// amounts on a line of their own where the whole is too wide.
struct DownloadProgressTexts {
    QString elapsed; // "Time Elapsed: 4 sec "
    QString amounts; // "(3.00 MB of  10.00 MB copied) "
    QString transferRate;

    QString timeElapsed() const { return elapsed + amounts; }
};

DownloadProgressTexts DescribeDownloadProgress(qint64 done, qint64 total, qint64 elapsedMs);
