#pragma once

#include "engine/FolderList.h"
#include "engine/OutputFolders.h"
#include "items/PstItem.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

// The state of one walk over a scanned store, or of one item loaded for the
// preview, shared by the walk, the item reader and the writers. The walkers
// of the two formats (CImportMails2002, CImportMails2003) derive from it, from
// the store readers of their format, which hold the open file (m_nPstFd,
// m_nPstFileSize) and m_bNameMapPending, and from the item reader, which
// holds the recipient flags, m_bEmbeddedMessage and m_pCurrentNode.
class CImportMails : public QObject {
    Q_OBJECT

public:
    explicit CImportMails(QObject *parent = nullptr);
    ~CImportMails() override;

    // The folder-name stack: the walk pushes a folder's name, then its
    // parents' as it climbs, so the root-most name is pushed last.
    static void ClearNameStack(std::vector<NameStackNode> &stack) { stack.clear(); }
    static void PushFolderName(std::vector<NameStackNode> &stack, NameStackNode name)
    {
        stack.push_back(std::move(name));
    }
    static void AddTempFile(std::vector<QString> &files, const QString &path) { files.push_back(path); }

    // Sets m_strOutputDir to the directory of the folder the name stack
    // gives, inside the output root of the save, and makes it. False when it
    // could not be made.
    bool CreateOutputFolders();
    // The output root of the last save: the name it was made under, once
    // made, else the name asked for.
    const QString &outputRoot() const { return m_outputFolders.root(); }

    // The item in hand has been placed in Lost&Found.
    bool m_bLostAndFound = false;
    // Folder of the PST file.
    QString m_szPstDir;
    std::unique_ptr<PstItem> m_pCurrentItem;
    std::vector<NameStackNode> m_pNameStack;
    // Files written for the item in hand, removed when it is done.
    std::vector<QString> m_pTempFiles;
    // Output directory of the folder in hand, ending in "/"; empty outside a save.
    QString m_strOutputDir;

protected:
    // Removes the files of m_pTempFiles and empties it.
    void RemoveTempFiles();

    OutputFolders m_outputFolders;
};
