#include "store/CrcByteChange.h"

#include "store/PstCrc.h"

#include <zlib.h>

#include <array>

namespace CrcByteChange {

namespace {
// zlib's byte table and its inverse: the high byte of each entry is unique,
// so one step of the register can be taken back.
struct StepTables {
    std::array<quint32, 256> forward{};
    std::array<quint8, 256> byHighByte{};
    bool invertible = true;
    StepTables()
    {
        const z_crc_t *base = get_crc_table();
        std::array<bool, 256> seen{};
        for (int i = 0; i < 256; ++i) {
            forward[size_t(i)] = quint32(base[i]);
            const quint8 high = quint8(forward[size_t(i)] >> 24);
            invertible = invertible && !seen[high];
            seen[high] = true;
            byHighByte[high] = quint8(i);
        }
    }
};

const StepTables &stepTables()
{
    static const StepTables tables;
    return tables;
}
} // namespace

Change locate(const uchar *bytes, qint64 count, quint32 recorded)
{
    const quint32 difference = PstCrc::compute(0, bytes, count) ^ recorded;
    if (difference == 0)
        return {Change::None, 0, 0};
    const StepTables &t = stepTables();
    if (!t.invertible)
        return {};
    // Each place a byte may have changed at, from the last one back: the
    // CRC of a change v at offset k is the register after the byte v fed
    // into register 0 and count - 1 - k zero bytes after it; so the
    // difference, taken back one zero byte at a time, must meet a table
    // entry.
    Change found;
    int places = 0;
    const auto recordedByte = [&] {
        int nonZero = 0;
        for (int i = 0; i < 4; ++i)
            nonZero += ((difference >> (8 * i)) & 0xFF) != 0;
        return nonZero == 1;
    }();
    if (recordedByte) {
        found.kind = Change::Recorded;
        ++places;
    }
    quint32 reg = difference;
    for (qint64 k = count - 1; k >= 0 && places < 2; --k) {
        const quint8 v = t.byHighByte[reg >> 24];
        if (t.forward[v] == reg) {
            found = {Change::Data, k, v};
            ++places;
        }
        // The register one zero byte earlier.
        reg = ((reg ^ t.forward[v]) << 8) | v;
    }
    return places == 1 ? found : Change{};
}

} // namespace CrcByteChange
