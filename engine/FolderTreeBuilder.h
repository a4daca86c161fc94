#pragma once

#include "browse/FolderRecords.h"

#include <QByteArray>
#include <QMetaType>

// One report of a scan's walk for the window's folder tree: the root, a
// folder (or the Lost&Found folder of an item), or Lost&Found at the end.
// The walk has made the folder's record already, on its own thread, so that
// its writers chain rows on it at once and the window never holds the walk
// up; the report reaches the window among the rows, in walk order, and the
// window makes the tree item and links it to the record.
template <class F>
struct FolderReport {
    using Id = typename F::Id;

    enum class What : quint8 {
        Root,           // the root item, named after the store's file
        Folder,         // a folder's item
        LostAndFound,   // the one Lost&Found item, with its count
    };
    // Where a folder's item goes, as the walk worked it out from the items
    // the window makes: below the first item in pre-order that carries the
    // parent identifier, below the root item (a Unicode store's folder whose
    // parent has no item), or nowhere.
    enum class Place : quint8 { None, UnderParent, UnderRoot };

    What what = What::Folder;
    Place place = Place::None;
    // A Lost&Found folder: its record is the one Lost&Found record.
    bool lostAndFound = false;
    // The kind the walk reported.
    qint32 kind = 0;
    Id parentId = 0;
    Id nodeId = 0;
    // As the walk's folder list holds it: the hexadecimal text of UTF-16LE
    // bytes (Unicode stores) or 8-bit bytes (ANSI stores).
    QByteArray name;
    // Lost&Found at the end: null when no item went to Lost&Found.
    FolderRecord<F> *record = nullptr;
};

using FolderReport2002 = FolderReport<Format2002>;
using FolderReport2003 = FolderReport<Format2003>;

Q_DECLARE_METATYPE(FolderReport2002)
Q_DECLARE_METATYPE(FolderReport2003)

// The window's folder tree builders, run on the window's thread with the
// walk's folder reports in walk order. A run without a window has none; its
// records are made all the same.
class FolderTreeBuilder {
public:
    virtual ~FolderTreeBuilder() = default;

    virtual void AddRootFolderItem2003(const FolderReport2003 &report) = 0;
    virtual void AddFolderItem2003(const FolderReport2003 &report) = 0;
    virtual void AddLostAndFoundItem2003(const FolderReport2003 &report) = 0;

    virtual void AddRootFolderItem2002(const FolderReport2002 &report) = 0;
    virtual void AddFolderItem2002(const FolderReport2002 &report) = 0;
    virtual void AddLostAndFoundItem2002(const FolderReport2002 &report) = 0;
};
