/*
 * Turns byte counts and elapsed time into the download dialog's translated progress lines.
 */
#include "about/DownloadProgress.h"

#include <QCoreApplication>

DownloadProgressTexts DescribeDownloadProgress(qint64 done, qint64 total, qint64 elapsedMs)
{
    const qint64 seconds = elapsedMs / 1000;
    const double receivedMb = double(done) / 1048576.0;
    const double totalMb = double(std::max<qint64>(total, 0)) / 1048576.0;
    DownloadProgressTexts texts;
    texts.elapsed = QCoreApplication::translate("DownloadUpdate", "Time Elapsed: ") + QString::number(seconds)
        + QStringLiteral(" sec ");
    texts.amounts = QStringLiteral("(") + QString::number(receivedMb, 'f', 2)
        + QCoreApplication::translate("DownloadUpdate", " MB of  ") + QString::number(totalMb, 'f', 2)
        + QCoreApplication::translate("DownloadUpdate", " MB copied) ");
    // Before the first whole second there is no rate, which also keeps the division below from
    // dividing by zero.
    if (seconds == 0)
        return texts;
    // Megabytes are truncated first: 3.9 MB after 2 s gives 3 × 1024 / 2 = 1536 KB/sec, and under
    // 1 MB the rate is 0.
    const qint64 rate = qint64(receivedMb) * 1024 / seconds;
    if (rate > 0)
        texts.transferRate = QCoreApplication::translate("DownloadUpdate", "Transfer Rate: ") + QString::number(rate)
            + QStringLiteral(" KB/sec ");
    return texts;
}
