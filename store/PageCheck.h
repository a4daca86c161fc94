#pragma once

#include "store/PstCrc.h"
#include "store/PstFormat.h"
#include "store/ScanRecords.h"

// What a B-tree page's trailer CRC says of its bytes; crc: the CRC of the
// bytes it covers. A page recording 0 records none.
template <class F>
BlockCrc PageCheck(const uchar *page, quint32 crc)
{
    const quint32 recorded = PstBytes::u32(page + F::kPageCrcOffset);
    if (PstCrc::holds(crc, recorded))
        return BlockCrc::Holds;
    return recorded == 0 ? BlockCrc::None : BlockCrc::Fails;
}

// The identifier of a page whose CRC holds, else 0.
template <class F>
typename F::Id IntactPageBid(const uchar *page, quint32 crc)
{
    return PageCheck<F>(page, crc) == BlockCrc::Holds ? F::readId(page + F::kPageBidOffset) : typename F::Id(0);
}

template <class F>
typename F::Id IntactPageBid(const uchar *page)
{
    return IntactPageBid<F>(page, PstCrc::compute(0, page, F::kPageCrcSize));
}
