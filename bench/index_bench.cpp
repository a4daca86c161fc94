// tarnwick-index-bench FILE.pst [RUNS [PART]]: the store layer's hot loops
// alone, best of RUNS (3 by default): the whole-file scan, the whole
// indexing step (scan, tree rebuild, encoding guess) and the block decode
// throughput; PART (scan, index or decode) measures only that one.

#include "store/BlockEncoding.h"
#include "store/PstFile.h"
#include "store/PstFormatProbe.h"
#include "store/PstIndexer.h"
#include "store/StoreScanner.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

namespace {

// Times work runs times and returns the fastest wall time in seconds; main keeps runs at 1 or
// more, so a real time always replaces the initial maximum.
double BestOf(int runs, const std::function<void()> &work)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

// Part "scan" runs only the scan (it returns at the check below), "index" skips the scan, an empty
// part runs all, and any other part measures nothing here; a file that fails to open prints
// nothing.
template <class F>
void MeasureIndex(const QString &path, int runs, const QString &part)
{
    PstFile file;
    if (!file.open(path))
        return;
    // Sizes are in mebibytes, so the MB/s figures are MiB per second.
    const double mb = double(file.size()) / (1024.0 * 1024.0);
    if (part.isEmpty() || part == QLatin1String("scan")) {
        const double scan = BestOf(runs, [&] { StoreScanner<F>::scan(file, PstIndexer<F>::kScanStart, nullptr); });
        std::printf("whole-file scan: %.3f s, %.0f MB/s\n", scan, mb / scan);
    }
    if (!part.isEmpty() && part != QLatin1String("index"))
        return;
    const double probe = BestOf(runs, [&] { DetectPstFormat(path); });
    std::printf("format probe: %.3f s\n", probe);
    const double index = BestOf(runs, [&] {
        PstScanData<F> data;
        PstIndexer<F>().scanPstFile(path, data);
    });
    std::printf("indexing: %.3f s, %.0f MB/s\n", index, mb / index);
}

void MeasureDecode(int runs)
{
    // 64 MiB of varying bytes, built once and shared by every decode run below.
    constexpr qint64 kSize = 64 << 20;
    std::vector<quint8> buffer(static_cast<size_t>(kSize));
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = quint8(i * 131 + (i >> 9));
    const double mb = double(kSize) / (1024.0 * 1024.0);
    const double permute = BestOf(runs, [&] { BlockEncoding::permuteDecode(buffer.data(), kSize); });
    // Block-sized pieces, as blocks are decoded.
    const double cyclic = BestOf(runs, [&] {
        // 8176-byte pieces with their offset as the last argument; 64 MiB is 8208 whole pieces
        // plus a final 256-byte one, which the min trims.
        for (qint64 at = 0; at < kSize; at += 8176)
            BlockEncoding::cyclic(buffer.data() + at, std::min<qint64>(8176, kSize - at), quint32(at));
    });
    std::printf("decode: permute %.0f MB/s, cyclic %.0f MB/s\n", mb / permute, mb / cyclic);
    // The portable variants run over the same buffer so both pairs of figures can be compared.
    const double permutePortable = BestOf(runs, [&] { BlockEncoding::permuteDecodePortable(buffer.data(), kSize); });
    const double cyclicPortable = BestOf(runs, [&] {
        for (qint64 at = 0; at < kSize; at += 8176)
            BlockEncoding::cyclicPortable(buffer.data() + at, std::min<qint64>(8176, kSize - at), quint32(at));
    });
    std::printf("decode without byte permutes: permute %.0f MB/s, cyclic %.0f MB/s\n", mb / permutePortable,
                mb / cyclicPortable);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 4) {
        std::fprintf(stderr, "usage: tarnwick-index-bench FILE.pst [RUNS [scan|index|decode]]\n");
        return 2;
    }
    // A RUNS that is not a number reads as 0 and becomes 1.
    const int runs = args.size() >= 3 ? std::max(1, args[2].toInt()) : 3;
    const QString part = args.size() == 4 ? args[3] : QString();
    // "decode" alone never touches FILE; a probe result of 1 selects the 2002 layout, any other
    // result 2003.
    if (part != QLatin1String("decode")) {
        if (DetectPstFormat(args[1]) == 1)
            MeasureIndex<Format2002>(args[1], runs, part);
        else
            MeasureIndex<Format2003>(args[1], runs, part);
    }
    if (part.isEmpty() || part == QLatin1String("decode"))
        MeasureDecode(runs);
    return 0;
}
