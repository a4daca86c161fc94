#pragma once

#include "store/CrcByteChange.h"
#include "store/PstCrc.h"
#include "store/PstFormat.h"

// Which entries of a node B-tree leaf page its damage may have changed, for
// the entries that may be phantoms of others (PhantomEntries). A page whose
// CRC holds (PstCrc::holds) has none. Where one changed byte explains the
// CRC that fails (CrcByteChange), it lies in one entry's slot, and that
// entry alone is in doubt, or outside every entry (padding, the counts, a
// slot past the entry count), and none is. Where no byte explains it, every
// entry is. A byte so placed is a likely explanation, no proof: it only
// spares entries the doubt, and keeping a phantom costs a duplicate where
// dropping a real entry loses an item.
struct NodePageDamage {
    static constexpr int kNone = -1;
    static constexpr int kEvery = -2;

    bool intact = true;
    // The one slot in doubt, kNone or kEvery.
    int inDoubt = kNone;
    // The entry count as the page was written: where the changed byte is
    // the count, what it was.
    int entryCount = 0;
    // Where inDoubt is one slot: the changed byte (from the page's start)
    // and what it was XORed with, the likeliest explanation of the CRC.
    qint64 changedAt = -1;
    quint8 mask = 0;

    bool doubts(int slot) const { return inDoubt == kEvery || inDoubt == slot; }

    // crc: the CRC of the bytes the page's CRC covers.
    template <class F>
    static NodePageDamage of(const uchar *page, quint32 crc)
    {
        NodePageDamage d;
        const uchar *counts = page + F::kPageCountsOffset;
        d.entryCount = counts[0];
        const quint32 recorded = PstBytes::u32(page + F::kPageCrcOffset);
        if (PstCrc::holds(crc, recorded))
            return d;
        d.intact = false;
        d.inDoubt = kEvery;
        // A CRC of 0 records none (writers that set no CRCs leave 0): there is
        // no change to place.
        if (recorded == 0)
            return d;
        const CrcByteChange::Change change = CrcByteChange::locate(page, F::kPageCrcSize, recorded);
        if (change.kind != CrcByteChange::Change::Data)
            return d;
        const qint64 at = change.offset;
        const int slotBytes = F::kNbtSlots * F::kNbtEntrySize;
        if (at < slotBytes) {
            const int slot = int(at / F::kNbtEntrySize);
            d.inDoubt = slot < d.entryCount ? slot : kNone;
            if (d.inDoubt == slot) {
                d.changedAt = at;
                d.mask = change.mask;
            }
            return d;
        }
        // The page as written is a leaf page of its format: a changed byte
        // that would make it another is no explanation.
        const int written = (at >= F::kPageCountsOffset && at < F::kPageCountsOffset + 4)
            ? counts[at - F::kPageCountsOffset] ^ change.mask
            : -1;
        switch (at - F::kPageCountsOffset) {
        case 0:
            if (written > F::kNbtSlots)
                return d;
            d.entryCount = written;
            break;
        case 1:
            if (written != F::kNbtSlots)
                return d;
            break;
        case 2:
            if (written != F::kNbtEntrySize)
                return d;
            break;
        case 3:
            if (written != 0)
                return d;
            break;
        default:
            break;
        }
        d.inDoubt = kNone;
        return d;
    }
};
