#pragma once

#include "store/ByteRange.h"
#include "store/SubnodeList.h"

#include <QByteArray>

#include <vector>

// The heap-on-node of a node: its heap blocks, allocations addressed by HIDs
// through each block's page map, and HNIDs that name either a HID or a
// subnode holding bigger data.

struct HeapBlock {
    QByteArray data;             // decoded bytes; null when the block could not be read
    quint32 pageMapOffset = 0;   // ibHnpm
};

struct NodeHeap {
    std::vector<HeapBlock> blocks;

    // Block 0's bClientSig (0xBC property context, 0x7C table context) and
    // hidUserRoot; false when block 0 is missing or is not a heap block.
    bool header(quint8 &clientSignature, quint32 &userRoot) const;
};

namespace HeapReader {

// Heaps are never smaller than this.
constexpr quint32 kMinHeapBlockSize = 16;

// Where the heap blocks of a node lie: its data block itself, or each data
// block of a data tree of one or two levels over it. They are listed when
// the heap is opened and read when asked for, so that a reader can take
// only those it needs. The listing ends at a block named a second time
// (a block is never part of one heap twice) and at a branch of a two-level
// tree that cannot be read (the places of the blocks after it are unknown).
template <class F>
class HeapBlocks {
public:
    explicit HeapBlocks(const BlockReader<F> &reader) : m_reader(reader) {}

    // False when there is no heap at all: no block, one too small or that
    // cannot be read, or an internal block that is no data tree (the item
    // being read is then cut).
    bool open(const BlockLocation<F> *dataBlock);
    size_t count() const { return m_blocks.size(); }
    // Where heap block i lies; null when the tree names none there.
    const BlockLocation<F> *location(size_t i) const { return m_blocks[i]; }
    // Whether the heap is spread over a data tree, whose root is then the
    // node's data block.
    bool isTree() const { return m_tree; }
    // Heap block i, decoded; empty when it is missing or cannot be read.
    HeapBlock read(size_t i);
    // Once every block was read: the item being read is cut when they add
    // up to fewer bytes than the data tree says it holds.
    void checkAllRead(qint64 bytesRead) const;

private:
    const BlockReader<F> &m_reader;
    // The data tree's root, or the one heap block until it is read.
    QByteArray m_root;
    bool m_tree = false;
    std::vector<const BlockLocation<F> *> m_blocks;
};

// Loads the heap of a node whose data block is given, every block of it
// (HeapBlocks; missing ones stay empty). False when there is no heap at all.
template <class F>
bool load(const BlockReader<F> &reader, const BlockLocation<F> *dataBlock, NodeHeap &heap);

// Allocation bounds of a HID (low 16 bits) in one heap block: rgibAlloc
// entries hidIndex - 1 and hidIndex of the page map at ibHnpm. The HID must
// be a heap id (low five bits 0) with 1 <= hidIndex <= cAlloc, the page map
// entries inside the block, and end >= start.
bool allocBounds(const uchar *data, quint32 length, quint32 ibHnpm, quint16 hid, quint16 &start, quint16 &end);

// Two neighbouring rgibAlloc entries (an allocation's start and end) at byte
// offset at of a heap block of length bytes; false, start and end left
// alone, unless both lie inside the block.
bool allocEntries(const uchar *data, quint32 length, quint64 at, quint16 &start, quint16 &end);

// Resolves an HNID: 0 resolves to nothing; low four bits all ones name a
// subnode, read with the given row size (0 for a single value); otherwise a
// HID, whose allocation must lie below the end of its heap block. An empty
// allocation resolves to a set range of 0 bytes. False when the range
// stays unset.
template <class F>
bool resolve(const BlockReader<F> &reader, const SubnodeList<F> &subnodes, const NodeHeap &heap,
             quint32 hnid, ByteRange &range, qint32 rowSize);

// True when an HNID is a subnode identifier in the sense of resolve().
constexpr bool isSubnodeHnid(quint32 hnid) { return (hnid & 0xF) == 0xF; }

} // namespace HeapReader
