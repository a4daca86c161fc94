#include "engine/CImportMails.h"

CImportMails::CImportMails(QObject *parent)
    : QObject(parent)
{
}

CImportMails::~CImportMails() = default;

bool CImportMails::CreateOutputFolders(const std::vector<NameStackNode> &nameStack)
{
    bool made = false;
    m_strOutputDir = m_outputFolders.directoryOf(nameStack, made);
    return made;
}
