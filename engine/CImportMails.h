#pragma once

#include "engine/FolderList.h"
#include "engine/OutputFolders.h"
#include "items/PstItem.h"

#include <QObject>
#include <QString>

#include <memory>

// The state of one walk over a scanned store shared by the walk and the
// save. The walkers of the two formats (CImportMails2002, CImportMails2003)
// derive from it, from the store readers of their format, which hold the
// open file (m_nPstFd, m_nPstFileSize) and m_bNameMapPending, and from the
// item reader, which holds m_pCurrentNode.
class CImportMails : public QObject {
    Q_OBJECT

public:
    explicit CImportMails(QObject *parent = nullptr);
    ~CImportMails() override;

    // Sets m_outputDir to the directory of the folder at `path` of paths,
    // inside the output root of the save, made and open. False when it
    // could not be made.
    bool CreateOutputFolders(const FolderPaths &paths, qsizetype path);
    // The output root of the last save: the name it was made under, once
    // made, else the name asked for.
    const QString &outputRoot() const { return m_outputFolders.root(); }

    std::unique_ptr<PstItem> m_pCurrentItem;
    // Output directory of the folder in hand; none outside a save.
    OutputDirectory m_outputDir;

protected:
    OutputFolders m_outputFolders;
};
