#pragma once

#include "store/ScanFindings.h"

#include <vector>

class PstFile;

// Folder entries as written where one changed byte in their identifier or
// parent explains their page's failing CRC (ChangedEntry) and a second
// witness agrees: the hierarchy table of the parent as written lists the
// folder as written (and not as read, should its identifier differ), and
// that of the parent as read, a folder with a table of its own, does not
// list it. Then the folder, with what lies below it, is where the store
// has it, and a damaged identifier makes no second folder of it.
template <class F>
struct WrittenFolders {
    // Puts the entries as written in links (with a parent, sorted by node
    // identifier) and gives those put back: where there are any, the tree
    // is to be built again. data: the tree built from links, with its
    // block encoding.
    static std::vector<ChangedEntry<F>> apply(const PstFile &file, const PstScanData<F> &data,
                                              const std::vector<ChangedEntry<F>> &changed, std::vector<NbtLink<F>> &links);
};

extern template struct WrittenFolders<Format2002>;
extern template struct WrittenFolders<Format2003>;
