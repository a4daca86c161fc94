#pragma once

#include <QString>

// The download dialog's progress lines for done of total bytes after
// elapsedMs: the time line always, the rate line only once a whole second has
// passed and the rate is above 0 (empty: leave the line as it is). The rate is
// whole megabytes received × 1024 / whole seconds.
struct DownloadProgressTexts {
    QString timeElapsed;
    QString transferRate;
};

DownloadProgressTexts DescribeDownloadProgress(qint64 done, qint64 total, qint64 elapsedMs);
