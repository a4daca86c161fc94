#include "store/CopyChoice.h"

#include "store/BlockEncoding.h"
#include "store/NodePageDamage.h"
#include "store/NodeTypes.h"
#include "store/PstCrc.h"
#include "store/PstFile.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace {

constexpr quint32 kNameToIdMapNid = 0x61;

bool isFolderOrContents(quint64 nid)
{
    return NodeTypes::isAnyFolder(nid) || NodeTypes::typeOf(nid) == NodeTypes::kContentsTable;
}

template <class Id>
bool contains(const std::vector<Id> &sorted, Id v)
{
    return std::binary_search(sorted.begin(), sorted.end(), v);
}

// Client signatures of a heap-on-node ([MS-PST] bClientSig).
bool isClientSignature(quint8 b)
{
    static constexpr quint8 kSignatures[] = {0x6C, 0x7C, 0x8C, 0x9C, 0xA5, 0xAC, 0xB5, 0xBC, 0xCC};
    return std::find(std::begin(kSignatures), std::end(kSignatures), b) != std::end(kSignatures);
}

// Whether a copy's first bytes fit its use: an internal block is a data
// tree (whose byte count is the sum of its children's, for an XBLOCK) or a
// subnode block that fits its entries in the block; any other block fits
// when it is a heap-on-node under one of the encodings, as most blocks of a
// store are (raw data, such as an attachment's, has no form to test).
template <class F>
bool fitsItsUse(const PstFile &file, const BlockIndex<F> &blocks, const BlockLocation<F> &copy)
{
    using Id = typename F::Id;
    std::array<uchar, 8 + 64 * F::kIdSize> head{};
    const qint64 want = qMin<qint64>(qint64(head.size()), copy.size);
    if (copy.size < 8 || !file.readFully(copy.offset, head.data(), want))
        return false;
    const quint16 count = PstBytes::u16(head.data() + 2);
    if (copy.bid & 2) {
        if (head[0] == 0x01 && (head[1] == 1 || head[1] == 2)) {
            if (count == 0 || 8 + quint64(count) * F::kIdSize > copy.size)
                return false;
            if (head[1] == 2 || 8 + qint64(count) * F::kIdSize > want)
                return true;
            quint64 total = 0;
            for (quint16 i = 0; i < count; ++i) {
                const BlockLocation<F> *child = blocks.find(Id(F::readId(head.data() + 8 + i * F::kIdSize)));
                if (!child)
                    return false;
                total += child->size;
            }
            return total == PstBytes::u32(head.data() + 4);
        }
        const int header = F::kUnicode ? 8 : 4;
        const int entry = (head[1] == 0 ? 3 : 2) * F::kIdSize;
        return head[0] == 0x02 && head[1] <= 1 && count > 0 && header + quint64(count) * entry <= copy.size;
    }
    for (const quint8 method : {BlockEncoding::None, BlockEncoding::Permute, BlockEncoding::Cyclic}) {
        std::array<quint8, 4> b{head[0], head[1], head[2], head[3]};
        if (method == BlockEncoding::Permute)
            BlockEncoding::permuteDecode(b.data(), 4);
        else if (method == BlockEncoding::Cyclic)
            BlockEncoding::cyclic(b.data(), 4, quint32(copy.bid));
        if (b[2] == 0xEC && isClientSignature(b[3]))
            return true;
    }
    return false;
}

template <class Id, class Link>
void namedFirst(std::vector<Link> &links, const std::vector<NbtEntry<Id>> &named)
{
    for (size_t i = 0; i < links.size();) {
        size_t end = i + 1;
        while (end < links.size() && links[end].nid == links[i].nid)
            ++end;
        if (end - i > 1) {
            const auto entry = std::lower_bound(named.begin(), named.end(), links[i].nid,
                                                [](const NbtEntry<Id> &e, Id nid) { return e.nid < nid; });
            if (entry != named.end() && entry->nid == links[i].nid) {
                const auto it = std::find_if(links.begin() + qsizetype(i), links.begin() + qsizetype(end),
                                             [&](const Link &l) {
                                                 return (l.bidData & ~Id(1)) == (entry->bidData & ~Id(1))
                                                     && (l.bidSub & ~Id(1)) == (entry->bidSub & ~Id(1));
                                             });
                if (it != links.begin() + qsizetype(end))
                    std::rotate(links.begin() + qsizetype(i), it, it + 1);
            }
        }
        i = end;
    }
}

// The bytes in which two node entries differ: of the identifier (its low
// four bytes, all a node identifier has), the blocks and the parent.
template <class F>
int BytesApart(const NbtEntry<typename F::Id> &a, const NbtEntry<typename F::Id> &b)
{
    const auto bytes = [](quint64 x) {
        int n = 0;
        for (; x; x >>= 8)
            n += (x & 0xFF) != 0;
        return n;
    };
    return bytes(quint32(a.nid) ^ quint32(b.nid)) + bytes(quint64(a.bidData ^ b.bidData))
        + bytes(quint64(a.bidSub ^ b.bidSub)) + bytes(a.nidParent ^ b.nidParent);
}

// The entries of the index's node leaf pages that their damage may have
// changed (NodePageDamage: the one slot a changed byte explains, or every
// slot of a page where none does); nothing when a leaf could not be read
// or its form does not hold, as any entry may then be missing.
template <class F>
std::optional<std::vector<NbtEntry<typename F::Id>>> DoubtedEntries(const PstFile &file, const StoreIndex<F> &index)
{
    const std::optional<std::vector<quint64>> leaves = index.nodeLeaves();
    if (!leaves)
        return std::nullopt;
    std::vector<NbtEntry<typename F::Id>> doubted;
    for (const quint64 at : *leaves) {
        uchar page[F::kPageSize];
        if (!file.readFully(at, page, F::kPageSize))
            return std::nullopt;
        const uchar *counts = page + F::kPageCountsOffset;
        const NodePageDamage damage = NodePageDamage::of<F>(page, PstCrc::compute(0, page, F::kPageCrcSize));
        if (damage.intact || damage.inDoubt == NodePageDamage::kNone)
            continue;
        // Not of a leaf's form: a page above the leaves (the root's), whose
        // one changed byte changes no entry, or, where no byte explains its
        // damage, maybe a leaf of which nothing can be told.
        if (!IsNbtLeafPageTail<F>(counts)) {
            if (damage.inDoubt == NodePageDamage::kEvery)
                return std::nullopt;
            continue;
        }
        for (int slot = 0; slot < F::kNbtSlots; ++slot) {
            const NbtEntry<typename F::Id> e = F::readNbtEntry(page + slot * F::kNbtEntrySize);
            if (e.nid == 0)
                break;
            if (damage.doubts(slot))
                doubted.push_back(e);
        }
    }
    return doubted;
}

// Whether a link of this identifier, with or without a parent (each list
// sorted by identifier), is one that test takes.
template <class F, class Test>
bool AnyLinkOf(const ScanFindings<F> &found, typename F::Id nid, const Test &test)
{
    for (const auto *links : {&found.linksWithParent, &found.linksWithoutParent}) {
        auto l = std::lower_bound(links->begin(), links->end(), nid,
                                  [](const NbtLink<F> &a, typename F::Id id) { return a.nid < id; });
        for (; l != links->end() && l->nid == nid; ++l) {
            if (test(*l))
                return true;
        }
    }
    return false;
}

} // namespace

// The index names no entry of a mail or search folder that older pages
// alone hold (a deleted one, which the save gives), so it says nothing of
// one whose data block is gone. But where one changed byte in the entry's
// data block identifier explains its page's failing CRC, and put back it
// names a block the file holds (no other entry naming it so), the damage
// lost it.
template <class F>
void CopyChoice<F>::addLostToDamage(const ScanFindings<F> &found, const std::vector<Id> &unheld, CopyChoice &result)
{
    const auto sameNode = [](const NbtLink<F> &a, const NbtLink<F> &b) {
        return a.nid == b.nid && (a.bidSub & ~Id(1)) == (b.bidSub & ~Id(1)) && a.nidParent == b.nidParent;
    };
    const auto named = [&](Id nid) {
        return std::binary_search(result.m_namedNodes.begin(), result.m_namedNodes.end(), NbtEntry<Id>{nid, 0, 0, 0},
                                  [](const NbtEntry<Id> &a, const NbtEntry<Id> &b) { return a.nid < b.nid; });
    };
    const auto madeAsWritten = [&](const NbtLink<F> &w) {
        return AnyLinkOf(found, w.nid, [&](const NbtLink<F> &l) {
            return sameNode(l, w) && (l.bidData & ~Id(1)) == (w.bidData & ~Id(1));
        });
    };
    const size_t before = result.m_lostMails.size();
    for (const ChangedEntry<F> &c : found.changedEntries) {
        if (contains(unheld, c.read.nid) && sameNode(c.read, c.written) && !found.blocks.find(c.read.bidData)
            && found.blocks.find(c.written.bidData) && !named(c.read.nid) && !madeAsWritten(c.written))
            result.m_lostMails.push_back(c.read);
    }
    if (result.m_lostMails.size() == before)
        return;
    auto &lost = result.m_lostMails;
    std::stable_sort(lost.begin(), lost.end(), [](const NbtEntry<Id> &a, const NbtEntry<Id> &b) { return a.nid < b.nid; });
    lost.erase(std::unique(lost.begin(), lost.end(), [](const NbtEntry<Id> &a, const NbtEntry<Id> &b) { return a.nid == b.nid; }),
               lost.end());
}

template <class F>
CopyChoice<F> CopyChoice<F>::choose(const PstFile &file, const std::optional<StoreIndex<F>> &index,
                                    const std::vector<IndexedBlock<F>> &indexed, ScanFindings<F> &found)
{
    CopyChoice<F> result;
    BlockIndex<F> &blocks = found.blocks;
    const auto namedIn = [&](Id bid) {
        const auto it = std::lower_bound(indexed.begin(), indexed.end(), bid,
                                         [](const IndexedBlock<F> &b, Id id) { return b.bid < id; });
        return it != indexed.end() && it->bid == bid ? it : indexed.end();
    };
    // Where the index names no copy (there is none, or a page above the
    // block's leaf could not be read), the intact leaf pages the scan found
    // name it: per block, the places they give, the newest page first. Only
    // blocks found more than once need them.
    std::vector<Id> undecided;
    const auto &records = blocks.records();
    for (size_t i = 0; i < records.size(); i += records[i].copiesBehind + 1) {
        if (records[i].copiesBehind == 0)
            continue;
        const auto named = namedIn(records[i].bid);
        const auto first = records.begin() + qsizetype(i);
        const bool copyNamed = named != indexed.end()
            && std::any_of(first, first + qsizetype(records[i].copiesBehind + 1), [&](const BlockLocation<F> &b) {
                   return b.offset == named->offset && b.size == named->size;
               });
        if (!copyNamed)
            undecided.push_back(records[i].bid);
    }
    struct PageEvidence {
        Id bid;
        Id pageBid;
        quint64 offset;
    };
    std::vector<PageEvidence> pageEvidence;
    if (!undecided.empty()) {
        const BlockPages<F> &pages = found.blockPages;
        for (size_t p = 0; p < pages.pages.size(); ++p) {
            for (size_t e = pages.pages[p].first; e < pages.end(p); ++e) {
                const Id bid = pages.entries[e].bid;
                if (bid >= undecided.front() && bid <= undecided.back() && contains(undecided, bid))
                    pageEvidence.push_back({bid, pages.pages[p].bid, pages.entries[e].offset});
            }
        }
        std::stable_sort(pageEvidence.begin(), pageEvidence.end(), [](const PageEvidence &a, const PageEvidence &b) {
            return std::tie(a.bid, b.pageBid) < std::tie(b.bid, a.pageBid);
        });
    }
    found.blockPages.clear();

    blocks.preferCopies([&](const BlockLocation<F> *copies, size_t count) -> size_t {
        const Id bid = copies[0].bid;
        const auto at = [&](quint64 offset) {
            for (size_t k = 0; k < count; ++k) {
                if (copies[k].offset == offset)
                    return k;
            }
            return count;
        };
        if (const auto named = namedIn(bid); named != indexed.end()) {
            for (size_t k = 0; k < count; ++k) {
                if (copies[k].offset == named->offset && copies[k].size == named->size) {
                    result.m_namedBlocks.push_back(bid);
                    return k;
                }
            }
        }
        auto page = std::lower_bound(pageEvidence.begin(), pageEvidence.end(), bid,
                                     [](const PageEvidence &e, Id id) { return e.bid < id; });
        for (; page != pageEvidence.end() && page->bid == bid; ++page) {
            if (const size_t k = at(page->offset); k < count)
                return k;
        }
        for (size_t k = 0; k < count; ++k) {
            if (fitsItsUse(file, blocks, copies[k]))
                return k;
        }
        return 0;
    });

    // Nodes with several entries, the name-to-id map, whose copies its
    // reader weighs, and what the save weighs against the folders' own
    // lists: the folders with their contents tables, the items whose
    // folder makes no node, and the mails an older node page holds. Older
    // or deleted versions of them lie in the file too; the index tells the
    // live ones.
    if (index) {
        std::vector<Id> wanted{Id(kNameToIdMapNid)};
        for (const Id nid : found.olderNodes) {
            if (NodeTypes::typeOf(quint64(nid)) == NodeTypes::kNormalMessage)
                result.m_staleMails.push_back(nid);
        }
        wanted.insert(wanted.end(), result.m_staleMails.begin(), result.m_staleMails.end());
        const auto &withParent = found.linksWithParent;
        const auto &withoutParent = found.linksWithoutParent;
        // Mails and search folders whose entry names a data block the file
        // does not hold: no node gives them, and a search folder, unlike a
        // folder, is listed by no table.
        std::vector<Id> unheld;
        for (const auto *links : {&withParent, &withoutParent}) {
            for (const NbtLink<F> &l : *links) {
                const quint32 type = NodeTypes::typeOf(quint64(l.nid));
                if ((type == NodeTypes::kNormalMessage || type == NodeTypes::kSearchFolder) && !blocks.find(l.bidData))
                    unheld.push_back(l.nid);
            }
        }
        std::sort(unheld.begin(), unheld.end());
        wanted.insert(wanted.end(), unheld.begin(), unheld.end());
        // Folders that make a node: an entry whose data block was found.
        std::vector<Id> folders;
        for (const NbtLink<F> &l : withParent) {
            if (NodeTypes::isNormalFolder(l.nid) && blocks.find(l.bidData) && (folders.empty() || folders.back() != l.nid))
                folders.push_back(l.nid);
        }
        // The items of one folder mostly follow one another.
        Id parent = 0;
        bool parentHeld = true;
        const auto folderHeld = [&](Id p) {
            if (p != parent) {
                parent = p;
                parentHeld = contains(folders, p);
            }
            return parentHeld;
        };
        for (const auto *links : {&withParent, &withoutParent}) {
            for (size_t i = 0; i < links->size(); ++i) {
                const NbtLink<F> &l = (*links)[i];
                if ((i > 0 && l.nid == (*links)[i - 1].nid) || isFolderOrContents(l.nid)
                    || (NodeTypes::isNormalFolder(l.nidParent) && !folderHeld(Id(l.nidParent))))
                    wanted.push_back(l.nid);
            }
        }
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        bool indexWhole = true;
        index->nodes(wanted, [&](const NbtEntry<Id> &e) {
            if (contains(wanted, e.nid))
                result.m_namedNodes.push_back(e);
        }, &indexWhole);
        // An entry a damaged or lost leaf of the index leaves out may be the
        // live one: nothing is stale on its word. But where every leaf could
        // be read and the damage of each lies in known slots, only a mail
        // one of whose entries is but one byte from an entry in doubt may be
        // what the damage made of it; the others are still older versions.
        if (!indexWhole) {
            auto doubted = DoubtedEntries<F>(file, *index);
            if (!doubted) {
                result.m_staleMails.clear();
            } else {
                // An entry one byte from another has its identifier or its
                // data block.
                std::vector<NbtEntry<Id>> byNid = *doubted;
                std::vector<NbtEntry<Id>> &byData = *doubted;
                std::sort(byNid.begin(), byNid.end(), [](const auto &a, const auto &b) { return a.nid < b.nid; });
                std::sort(byData.begin(), byData.end(), [](const auto &a, const auto &b) { return a.bidData < b.bidData; });
                const auto nearDoubt = [&](const NbtLink<F> &l) {
                    const auto sameNid = std::equal_range(byNid.begin(), byNid.end(), l,
                                                          [](const auto &a, const auto &b) { return a.nid < b.nid; });
                    const auto sameData = std::equal_range(byData.begin(), byData.end(), l,
                                                           [](const auto &a, const auto &b) { return a.bidData < b.bidData; });
                    const auto near = [&](const NbtEntry<Id> &e) { return BytesApart<F>(l, e) <= 1; };
                    return std::any_of(sameNid.first, sameNid.second, near)
                        || std::any_of(sameData.first, sameData.second, near);
                };
                std::erase_if(result.m_staleMails, [&](Id nid) { return AnyLinkOf(found, nid, nearDoubt); });
            }
        }
        std::stable_sort(result.m_namedNodes.begin(), result.m_namedNodes.end(),
                         [](const NbtEntry<Id> &a, const NbtEntry<Id> &b) { return a.nid < b.nid; });
        // The live entry of such a mail or search folder names no block
        // either: it is lost.
        for (const NbtEntry<Id> &e : result.m_namedNodes) {
            if (contains(unheld, e.nid) && !blocks.find(e.bidData))
                result.m_lostMails.push_back(e);
        }
        addLostToDamage(found, unheld, result);
        namedFirst<Id>(found.linksWithParent, result.m_namedNodes);
        namedFirst<Id>(found.linksWithoutParent, result.m_namedNodes);
        for (const NbtEntry<Id> &e : result.m_namedNodes) {
            if (const auto place = namedIn(e.bidData & ~Id(1)); place != indexed.end())
                result.m_namedPlaces.push_back(*place);
        }
        const auto byBid = [](const IndexedBlock<F> &a, const IndexedBlock<F> &b) { return a.bid < b.bid; };
        std::sort(result.m_namedPlaces.begin(), result.m_namedPlaces.end(), byBid);
        result.m_namedPlaces.erase(std::unique(result.m_namedPlaces.begin(), result.m_namedPlaces.end(),
                                               [](const IndexedBlock<F> &a, const IndexedBlock<F> &b) { return a.bid == b.bid; }),
                                   result.m_namedPlaces.end());
    }
    std::sort(result.m_namedBlocks.begin(), result.m_namedBlocks.end());
    return result;
}

template <class F>
void CopyChoice<F>::takeWritten(const std::vector<ChangedEntry<F>> &written)
{
    const auto same = [](const NbtEntry<Id> &a, const NbtEntry<Id> &b) {
        return a.nid == b.nid && a.bidData == b.bidData && a.bidSub == b.bidSub
            && (Id(a.nidParent) == a.nid ? 0 : a.nidParent) == b.nidParent;
    };
    bool changed = false;
    for (const ChangedEntry<F> &c : written) {
        for (NbtEntry<Id> &e : m_namedNodes) {
            if (same(e, c.read)) {
                e = c.written;
                changed = true;
            }
        }
    }
    if (changed)
        std::stable_sort(m_namedNodes.begin(), m_namedNodes.end(),
                         [](const NbtEntry<Id> &a, const NbtEntry<Id> &b) { return a.nid < b.nid; });
}

template <class F>
void CopyChoice<F>::markNamedNodes(const BlockIndex<F> &blocks, FolderTree<F> &tree) const
{
    // A node whose subnode block the scan did not find has the entry's
    // subnodes when that block is lost: a live item missing them is still
    // the index's, no older copy of itself.
    const auto sameSubnodes = [&](const FolderTreeNode<F> &node, const NbtEntry<Id> &e) {
        const Id sub = e.bidSub & ~Id(1);
        return node.subnodeBlock ? node.subnodeBlock->bid == sub : sub == 0 || !blocks.find(sub);
    };
    for (const NbtEntry<Id> &e : m_namedNodes) {
        const BlockLocation<F> *data = blocks.find(e.bidData);
        if (!data)
            continue;
        const auto place = std::lower_bound(m_namedPlaces.begin(), m_namedPlaces.end(), data->bid,
                                            [](const IndexedBlock<F> &b, Id id) { return b.bid < id; });
        if (place != m_namedPlaces.end() && place->bid == data->bid) {
            if (quint64(data->offset) != place->offset || data->size != place->size)
                continue;
        } else if (data->nextCopy() && !contains(m_namedBlocks, data->bid)) {
            continue;
        }
        // The first node of an entry is made before its copies.
        for (FolderTreeNode<F> *node = tree.findFirst(e.nid); node; node = node->nextSibling) {
            if (node->nid != e.nid)
                break;
            if (node->dataBlock == data && sameSubnodes(*node, e)) {
                node->named = 1;
                break;
            }
        }
    }
    // A mail an older page holds whose entry (data and subnode blocks and
    // parent) the index does not name is an older or deleted version,
    // wherever its entry hangs it: a moved mail's older entry names its
    // old folder, and the same blocks.
    if (m_staleMails.empty())
        return;
    for (FolderTreeNode<F> *node = tree.firstTopLevel(); node; node = FolderTree<F>::preorderNext(node)) {
        if (!contains(m_staleMails, node->nid))
            continue;
        const Id data = node->dataBlock->bid;
        bool named = false;
        auto e = std::lower_bound(m_namedNodes.begin(), m_namedNodes.end(), node->nid,
                                  [](const NbtEntry<Id> &a, Id nid) { return a.nid < nid; });
        for (; e != m_namedNodes.end() && e->nid == node->nid && !named; ++e) {
            const quint32 parent = Id(e->nidParent) == e->nid ? 0 : e->nidParent;
            named = (e->bidData & ~Id(1)) == data && sameSubnodes(*node, *e) && parent == node->nidParent;
        }
        node->stale = named ? 0 : 1;
    }
}

template class CopyChoice<Format2002>;
template class CopyChoice<Format2003>;
