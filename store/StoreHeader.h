#pragma once

#include "store/PstFormat.h"

#include <optional>

class PstFile;

// The store's header, taken only where it proves itself: its magic, the
// client magic, a version of the format and the partial CRC over the
// header's first fields hold (one changed byte of the CRC field alone
// leaves the fields as written, PstCrc::holds). A damaged header proves
// nothing.
template <class F>
struct StoreHeader {
    using Id = typename F::Id;

    // A B-tree root page as the header names it.
    struct PageRef {
        Id bid = 0;
        quint64 offset = 0;
    };

    PageRef nbtRoot;
    PageRef bbtRoot;
    // The file's length as the store last recorded it.
    quint64 fileEnd = 0;

    static std::optional<StoreHeader> read(const PstFile &file);

    // The bytes a file of this size lacks of the recorded length: a cut
    // file. A file longer than that is whole (what follows is scanned as
    // any other bytes).
    quint64 bytesMissing(quint64 fileSize) const { return fileEnd > fileSize ? fileEnd - fileSize : 0; }
};

extern template struct StoreHeader<Format2002>;
extern template struct StoreHeader<Format2003>;
