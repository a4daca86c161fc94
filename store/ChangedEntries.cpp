#include "store/ChangedEntries.h"

#include "store/NodePageDamage.h"
#include "store/PstFile.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace {

template <class F>
NbtLink<F> Link(const uchar *slot)
{
    NbtLink<F> e = F::readNbtEntry(slot);
    if (typename F::Id(e.nidParent) == e.nid)
        e.nidParent = 0;
    return e;
}

} // namespace

template <class F>
std::vector<ChangedEntry<F>> ChangedEntries<F>::read(const PstFile &file, const std::vector<quint64> &pages)
{
    std::vector<ChangedEntry<F>> changed;
    for (const quint64 at : pages) {
        uchar page[F::kPageSize];
        if (!file.readFully(at, page, F::kPageSize))
            continue;
        const NodePageDamage damage = NodePageDamage::of<F>(page, PstCrc::compute(0, page, F::kPageCrcSize));
        if (damage.inDoubt < 0 || damage.changedAt < 0)
            continue;
        const qint64 first = qint64(damage.inDoubt) * F::kNbtEntrySize;
        uchar written[F::kNbtEntrySize];
        std::memcpy(written, page + first, F::kNbtEntrySize);
        written[damage.changedAt - first] ^= damage.mask;
        const ChangedEntry<F> c{Link<F>(page + first), Link<F>(written)};
        const auto fields = [](const NbtLink<F> &e) { return std::tie(e.nid, e.bidData, e.bidSub, e.nidParent); };
        if (c.read.nid != 0 && c.written.nid != 0 && fields(c.read) != fields(c.written))
            changed.push_back(c);
    }
    return changed;
}

template struct ChangedEntries<Format2002>;
template struct ChangedEntries<Format2003>;
