#include "browse/PreviewAttachmentFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A real directory, not a link to one, owned by this user and closed to
// everybody else.
bool IsPrivateDirectory(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Removes the entries of a directory; a link is removed, never followed.
void RemoveEntries(const QString &path)
{
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                           | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

class Folder {
public:
    ~Folder() { remove(); }

    QString path()
    {
        const QMutexLocker lock(&m_mutex);
        if (m_dir && IsPrivateDirectory(m_dir->path()))
            return m_dir->path();
        // Whatever stands at the old name now is not ours to remove.
        m_dir.reset();
        auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tarnwick_atch-XXXXXX"));
        if (!dir->isValid())
            return {};
        dir->setAutoRemove(false);
        if (!IsPrivateDirectory(dir->path()))
            return {};
        m_dir = std::move(dir);
        return m_dir->path();
    }

    void clear()
    {
        const QMutexLocker lock(&m_mutex);
        if (m_dir && IsPrivateDirectory(m_dir->path()))
            RemoveEntries(m_dir->path());
    }

    void remove()
    {
        const QMutexLocker lock(&m_mutex);
        if (m_dir && IsPrivateDirectory(m_dir->path()))
            QDir(m_dir->path()).removeRecursively();
        m_dir.reset();
    }

private:
    QMutex m_mutex;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Destroyed when the program ends, which removes the folder.
Folder &TheFolder()
{
    static Folder folder;
    return folder;
}

} // namespace

QString PreviewAttachmentFolder()
{
    return TheFolder().path();
}

void ClearPreviewAttachmentFolder()
{
    TheFolder().clear();
}

void RemovePreviewAttachmentFolder()
{
    TheFolder().remove();
}
