#include "tests/support/CrcTwoBytes.h"

#include "store/CrcByteChange.h"
#include "store/PstCrc.h"

#include <QByteArray>

#include <unordered_map>

namespace CrcTwoBytes {

namespace {
// The CRC difference a change of one byte makes: the byte's CRC, carried
// through the zero bytes after it.
quint32 difference(qsizetype size, qsizetype at, quint8 mask)
{
    return PstCrc::shift(PstCrc::update(0, &mask, 1), int(size - 1 - at));
}
} // namespace

std::optional<Pair> find(qsizetype size, qsizetype from, qsizetype to, const std::vector<qsizetype> &elsewhere)
{
    std::unordered_map<quint32, std::pair<qsizetype, quint8>> single;
    for (const qsizetype at : elsewhere) {
        for (int mask = 1; mask < 256; ++mask)
            single.emplace(difference(size, at, quint8(mask)), std::pair(at, quint8(mask)));
    }
    std::vector<quint32> ofRange;
    for (qsizetype at = from; at < to; ++at) {
        for (int mask = 1; mask < 256; ++mask)
            ofRange.push_back(difference(size, at, quint8(mask)));
    }
    // A block of zeros whose recorded CRC is the difference: what locate()
    // says of any block with that change.
    const QByteArray zeros(size, '\0');
    for (qsizetype i = 0; i < to - from; ++i) {
        for (qsizetype j = i + 1; j < to - from; ++j) {
            for (int a = 0; a < 255; ++a) {
                for (int b = 0; b < 255; ++b) {
                    const quint32 both = ofRange[size_t(i * 255 + a)] ^ ofRange[size_t(j * 255 + b)];
                    const auto hit = single.find(both);
                    if (hit == single.end())
                        continue;
                    const auto placed = CrcByteChange::locate(reinterpret_cast<const uchar *>(zeros.constData()), size, both);
                    if (placed.kind == CrcByteChange::Change::Data && placed.offset == hit->second.first)
                        return Pair{from + i, quint8(a + 1), from + j, quint8(b + 1), hit->second.first};
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace CrcTwoBytes
