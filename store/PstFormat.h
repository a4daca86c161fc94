#pragma once

#include <QtEndian>
#include <QtGlobal>

// The two on-disk formats. Every reader, decoder, writer and walker is written
// once as a template over one of these, and the named 2002/2003 classes share it.
//
// Page and block layouts are the [MS-PST] ones: a 512-byte node B-tree leaf
// page ends in its entry count, slot count, entry size and level, followed by
// the page trailer; a data block is followed by its trailer in an extent that
// is a multiple of 64 bytes.

namespace PstBytes {
inline quint16 u16(const uchar *p) { return qFromLittleEndian<quint16>(p); }
inline quint32 u32(const uchar *p) { return qFromLittleEndian<quint32>(p); }
inline quint64 u64(const uchar *p) { return qFromLittleEndian<quint64>(p); }
}

// One block trailer as read from the file.
template <class Id>
struct BlockTrailer {
    quint16 byteCount = 0;
    quint16 signature = 0;
    quint32 crc = 0;
    Id bid = 0;
};

// One node B-tree leaf entry as the page holds it.
template <class Id>
struct NbtEntry {
    Id nid = 0;
    Id bidData = 0;
    Id bidSub = 0;
    quint32 nidParent = 0;
};

// ANSI stores: 32-bit node and block identifiers, 32-bit file offsets, 8-bit text.
struct Format2002 {
    using Id = quint32;
    using Offset = quint32;
    static constexpr bool kUnicode = false;
    static constexpr int kIdSize = 4;

    static constexpr int kBlockTrailerSize = 12;
    // Trailer fields, counted from its first byte.
    static BlockTrailer<Id> readTrailer(const uchar *t)
    {
        return {PstBytes::u16(t), PstBytes::u16(t + 2), PstBytes::u32(t + 8), PstBytes::u32(t + 4)};
    }
    static void writeTrailer(uchar *t, const BlockTrailer<Id> &v)
    {
        qToLittleEndian<quint16>(v.byteCount, t);
        qToLittleEndian<quint16>(v.signature, t + 2);
        qToLittleEndian<quint32>(v.bid, t + 4);
        qToLittleEndian<quint32>(v.crc, t + 8);
    }

    // Node B-tree leaf page: 31 entries of 16 bytes, then cEnt, cEntMax,
    // cbEnt and cLevel at 496, the page trailer (ptype twice, wSig, bid, CRC) at 500.
    static constexpr int kPageSize = 512;
    static constexpr int kNbtEntrySize = 16;
    static constexpr int kNbtSlots = 31;
    static constexpr int kPageCountsOffset = 496;
    static constexpr int kPageTypeOffset = 500;
    static NbtEntry<Id> readNbtEntry(const uchar *e)
    {
        return {PstBytes::u32(e), PstBytes::u32(e + 4), PstBytes::u32(e + 8), PstBytes::u32(e + 12)};
    }
    static void writeNbtEntry(uchar *e, const NbtEntry<Id> &v)
    {
        qToLittleEndian<quint32>(v.nid, e);
        qToLittleEndian<quint32>(v.bidData, e + 4);
        qToLittleEndian<quint32>(v.bidSub, e + 8);
        qToLittleEndian<quint32>(v.nidParent, e + 12);
    }

    // Highest offset the 32-bit format can address with a 16-byte window.
    static constexpr quint64 kLastWindowOffset = 0xFFFFFFF0u;

    // The store's own index: header versions of this format, the header
    // places of the file's recorded length and of the node and block
    // B-tree roots (identifier, then offset),
    // the page trailer's identifier and CRC, the bytes the page CRC covers
    // and the entry size of intermediate and block B-tree leaf pages.
    static constexpr int kHeaderVersionMin = 14;
    static constexpr int kHeaderVersionMax = 15;
    static constexpr int kHeaderFileEnd = 0xA8;
    static constexpr int kHeaderNbtRoot = 0xB8;
    static constexpr int kHeaderBbtRoot = 0xC0;
    static constexpr int kPageBidOffset = 504;
    static constexpr int kPageCrcOffset = 508;
    static constexpr int kPageCrcSize = 500;
    static constexpr int kBtEntrySize = 12;
    static constexpr int kBtSlots = 41;

    static Id readId(const uchar *p) { return PstBytes::u32(p); }
    static void writeId(uchar *p, Id v) { qToLittleEndian<quint32>(v, p); }
};

// Unicode stores: 64-bit identifiers and offsets, UTF-16LE text.
struct Format2003 {
    using Id = quint64;
    using Offset = quint64;
    static constexpr bool kUnicode = true;
    static constexpr int kIdSize = 8;

    static constexpr int kBlockTrailerSize = 16;
    static BlockTrailer<Id> readTrailer(const uchar *t)
    {
        return {PstBytes::u16(t), PstBytes::u16(t + 2), PstBytes::u32(t + 4), PstBytes::u64(t + 8)};
    }
    static void writeTrailer(uchar *t, const BlockTrailer<Id> &v)
    {
        qToLittleEndian<quint16>(v.byteCount, t);
        qToLittleEndian<quint16>(v.signature, t + 2);
        qToLittleEndian<quint32>(v.crc, t + 4);
        qToLittleEndian<quint64>(v.bid, t + 8);
    }

    // Node B-tree leaf page: 15 entries of 32 bytes, then cEnt, cEntMax,
    // cbEnt and cLevel at 488, padding, the page trailer (ptype twice, wSig,
    // CRC, bid) at 496.
    static constexpr int kPageSize = 512;
    static constexpr int kNbtEntrySize = 32;
    static constexpr int kNbtSlots = 15;
    static constexpr int kPageCountsOffset = 488;
    static constexpr int kPageTypeOffset = 496;
    // A node identifier is 32 bits in both formats; this one's entry widens
    // it to 8 bytes, whose upper four say nothing (a damaged one there must
    // not make another node).
    static NbtEntry<Id> readNbtEntry(const uchar *e)
    {
        return {PstBytes::u32(e), PstBytes::u64(e + 8), PstBytes::u64(e + 16), PstBytes::u32(e + 24)};
    }
    static void writeNbtEntry(uchar *e, const NbtEntry<Id> &v)
    {
        qToLittleEndian<quint64>(v.nid, e);
        qToLittleEndian<quint64>(v.bidData, e + 8);
        qToLittleEndian<quint64>(v.bidSub, e + 16);
        qToLittleEndian<quint32>(v.nidParent, e + 24);
        qToLittleEndian<quint32>(0, e + 28);
    }

    static constexpr quint64 kLastWindowOffset = ~quint64(0);

    // Pages of 512 bytes: later versions (4 KiB pages) are not this format.
    static constexpr int kHeaderVersionMin = 23;
    static constexpr int kHeaderVersionMax = 35;
    static constexpr int kHeaderFileEnd = 0xB8;
    static constexpr int kHeaderNbtRoot = 0xD8;
    static constexpr int kHeaderBbtRoot = 0xE8;
    static constexpr int kPageBidOffset = 504;
    static constexpr int kPageCrcOffset = 500;
    static constexpr int kPageCrcSize = 496;
    static constexpr int kBtEntrySize = 24;
    static constexpr int kBtSlots = 20;

    static Id readId(const uchar *p) { return PstBytes::u64(p); }
    static void writeId(uchar *p, Id v) { qToLittleEndian<quint64>(v, p); }
};

// Page types of node and block B-tree pages ([MS-PST] ptypeNBT, ptypeBBT).
constexpr uchar kPageTypeNbt = 0x81;
constexpr uchar kPageTypeBbt = 0x80;

// The tail of a node B-tree leaf page of format F: counts points at cEnt,
// cEntMax, cbEnt and cLevel, which the page types follow. Only the bytes from
// counts to the second page type are read.
template <class F>
inline bool IsNbtLeafPageTail(const uchar *counts)
{
    const uchar *type = counts + (F::kPageTypeOffset - F::kPageCountsOffset);
    return counts[1] == F::kNbtSlots && counts[2] == F::kNbtEntrySize && counts[3] == 0 && type[0] == kPageTypeNbt
        && type[1] == kPageTypeNbt && counts[0] <= F::kNbtSlots;
}

// The tail of a block B-tree leaf page, as IsNbtLeafPageTail.
template <class F>
inline bool IsBbtLeafPageTail(const uchar *counts)
{
    const uchar *type = counts + (F::kPageTypeOffset - F::kPageCountsOffset);
    return counts[1] == F::kBtSlots && counts[2] == F::kBtEntrySize && counts[3] == 0 && type[0] == kPageTypeBbt
        && type[1] == kPageTypeBbt && counts[0] <= F::kBtSlots;
}

// Byte counts a block trailer may carry.
constexpr int kMaxBlockDataSize = 8180;
// Blocks accepted on their signature alone must hold at least this many bytes.
constexpr int kMinSignatureBlockSize = 16;

// [MS-PST] block signature: from the low 32 bits of the block's file offset
// and identifier.
inline quint16 BlockSignature(quint64 offset, quint64 bid)
{
    const quint32 x = quint32(offset) ^ quint32(bid);
    return quint16(x ^ (x >> 16));
}
