#pragma once

#include <QString>
#include <QtGlobal>

class PstFile;

// Node B-tree leaf page trailers of each format met from a start offset, in
// 16-byte steps: a Unicode page shows at 480 bytes into its page (entry
// count at most 15, 15 slots of 32 bytes, level 0, then the page types
// 0x81 0x81), an ANSI page at 496 (entry count at most 31, 31 slots of 16
// bytes, level 0, page types). A window is tested for Unicode first. A
// tail in the data of a block of either format whose CRC holds (a store
// kept as an attachment brings its own pages) is that block's data, no
// page of the file's.
struct PageTrailerCounts {
    int ansi = 0;
    int unicode = 0;
};

// Counts until maxHits pages are met, the window passes the end of the
// file, or g_bAbortProcess is raised.
PageTrailerCounts CountPageTrailers(const PstFile &file, quint64 startOffset, int maxHits);

// The format the probe's counts give: 1 ANSI when more ANSI pages than
// Unicode pages were met, else 2 Unicode.
inline int FormatOfProbe(PageTrailerCounts counts) { return counts.ansi > counts.unicode ? 1 : 2; }

// The format of the file at path: 1 ANSI when more ANSI pages than Unicode
// pages are met among the first six from 0x47F0, else 2 Unicode (also for a
// file that cannot be opened or is no regular file).
int DetectPstFormat(const QString &path, quint64 startOffset = 0x47F0);

// The format the file's header proves (StoreHeader: its magic, version and
// CRC hold): 1 ANSI, 2 Unicode; 0 when it proves none, and the probe
// decides.
int PstFormatOfHeader(const QString &path);
