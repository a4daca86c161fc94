#include "store/StoreHeader.h"

#include "store/PstCrc.h"
#include "store/PstFile.h"

#include <cstring>

namespace {

// [MS-PST] header: magic, partial CRC over the 471 bytes from offset 8,
// client magic "SM", version.
constexpr int kHeaderCrcStart = 8;
constexpr int kHeaderCrcSize = 471;
constexpr int kHeaderRead = kHeaderCrcStart + kHeaderCrcSize;

} // namespace

template <class F>
std::optional<StoreHeader<F>> StoreHeader<F>::read(const PstFile &file)
{
    uchar header[kHeaderRead];
    if (!file.readFully(0, header, kHeaderRead) || std::memcmp(header, "!BDN", 4) != 0
        || PstBytes::u16(header + 8) != 0x4D53)
        return std::nullopt;
    const int version = PstBytes::u16(header + 10);
    if (version < F::kHeaderVersionMin || version > F::kHeaderVersionMax
        || !PstCrc::holds(PstCrc::compute(0, header + kHeaderCrcStart, kHeaderCrcSize), PstBytes::u32(header + 4)))
        return std::nullopt;
    const auto root = [&](int at) {
        return PageRef{F::readId(header + at), quint64(F::readId(header + at + F::kIdSize))};
    };
    return StoreHeader{root(F::kHeaderNbtRoot), root(F::kHeaderBbtRoot), quint64(F::readId(header + F::kHeaderFileEnd))};
}

template struct StoreHeader<Format2002>;
template struct StoreHeader<Format2003>;
