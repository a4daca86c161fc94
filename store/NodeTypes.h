#pragma once

#include <QtGlobal>

// The type a node identifier carries in its low five bits ([MS-PST]
// nidType), and the nodes of a folder, which share its index.
namespace NodeTypes {

constexpr quint32 kMask = 0x1F;
constexpr quint32 kInternal = 0x01;
constexpr quint32 kNormalFolder = 0x02;
constexpr quint32 kSearchFolder = 0x03;
constexpr quint32 kNormalMessage = 0x04;
constexpr quint32 kContentsTable = 0x0E;
// The root folder: nameless, it gives no folder and writes nothing.
constexpr quint32 kRootFolder = 0x122;

constexpr quint32 typeOf(quint64 nid) { return quint32(nid) & kMask; }
// The store's own nodes (the message store, the name-to-id map and their
// kin), which have no parent.
constexpr bool isInternal(quint64 nid) { return typeOf(nid) == kInternal; }
constexpr bool isNormalFolder(quint64 nid) { return typeOf(nid) == kNormalFolder; }
// A folder of either kind: a search folder has a place in the tree too.
constexpr bool isAnyFolder(quint64 nid) { return isNormalFolder(nid) || typeOf(nid) == kSearchFolder; }
// A node of another type of the same index: a folder's contents table.
constexpr quint64 sibling(quint64 nid, quint32 type) { return (nid & ~quint64(kMask)) | type; }

} // namespace NodeTypes
