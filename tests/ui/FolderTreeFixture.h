#pragma once

#include "browse/FolderRecords.h"
#include "engine/FolderList.h"
#include "engine/FolderReports.h"
#include "engine/RunState.h"
#include "ui/FolderTreeItems.h"

#include <QTreeWidget>

// A folder tree as the window has it, with the records of one format, built
// as a scan builds them: the records as the walk reports its folders, the
// items by the window's builders from the reports. Starts and ends with
// both emptied.
template <class F>
class FolderTreeFixture {
public:
    using Id = typename F::Id;

    FolderTreeFixture()
    {
        m_tree.setColumnCount(FolderTreeColumn::Count);
        reset();
    }
    ~FolderTreeFixture()
    {
        reset();
        g_nPstType = 0;
        g_strSelectedPstPath.clear();
    }

    void reset()
    {
        for (int type : {1, 2}) {
            g_nPstType = type;
            ClearFolderRecords();
        }
        g_nPstType = F::kUnicode ? 2 : 1;
        g_bLostAndFoundItem = false;
        g_nStoreCodePage = 1252;
        g_strSelectedPstPath = QStringLiteral("/home/someone/mail/Archive 2009.pst");
        m_tree.clear();
    }

    void root(Id parentId = 0, Id nodeId = 0x122)
    {
        FolderTreeRecords<F>::root(parentId, nodeId, QByteArrayLiteral("Main Identity"), 0, sink());
    }
    void folder(Id parentId, Id nodeId, const QString &name, qint32 kind = 1)
    {
        folderNamed(parentId, nodeId, FolderListName<F>(name), kind);
    }
    // A folder whose name is given as the walk's folder list holds it.
    void folderNamed(Id parentId, Id nodeId, const QByteArray &name, qint32 kind = 1)
    {
        FolderTreeRecords<F>::folder(parentId, nodeId, name, kind, sink());
    }
    // The end of a scan's walk.
    void lostAndFound() { FolderTreeRecords<F>::lostAndFound(sink()); }
    // A folder reported while the walk places an item in Lost&Found.
    void lostFolder(Id parentId, Id nodeId, qint32 kind = 1)
    {
        g_bLostAndFoundItem = true;
        folder(parentId, nodeId, QStringLiteral("Lost&Found"), kind);
        g_bLostAndFoundItem = false;
    }

    QTreeWidgetItem *item(Id nodeId) { return FindFolderItem(&m_tree, nodeId); }
    FolderRecord<F> *record(Id nodeId) { return MainFolderRecord<F>(nodeId); }
    int recordCount()
    {
        int count = 0;
        for (FolderRecord<F> *r = FolderRecordsOf<F>(); r; r = r->next)
            ++count;
        return count;
    }
    int itemCount()
    {
        int count = 0;
        for (QTreeWidgetItemIterator it(&m_tree); *it; ++it)
            ++count;
        return count;
    }

    QTreeWidget *tree() { return &m_tree; }

private:
    typename FolderTreeRecords<F>::Sink sink()
    {
        return [this](const FolderReport<F> &report) {
            switch (report.what) {
            case FolderReport<F>::What::Root: FolderTreeItems<F>::AddRoot(&m_tree, report); break;
            case FolderReport<F>::What::Folder: FolderTreeItems<F>::AddFolder(&m_tree, report); break;
            case FolderReport<F>::What::LostAndFound: FolderTreeItems<F>::AddLostAndFound(&m_tree, report); break;
            }
        };
    }

    QTreeWidget m_tree;
};
