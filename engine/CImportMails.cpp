/*
 * Constructs the shared walk state and, through m_outputFolders, opens one folder's output
 * directory for a save.
 */
#include "engine/CImportMails.h"

CImportMails::CImportMails(QObject *parent)
    : QObject(parent)
{
}

CImportMails::~CImportMails() = default;

bool CImportMails::CreateOutputFolders(const FolderPaths &paths, qsizetype path)
{
    m_outputDir = m_outputFolders.directoryOf(paths, path);
    return m_outputDir.isOpen();
}
