#include "browse/PreviewAttachmentFiles.h"

#include "writers/TextHelpers.h"

#include <QFile>

#include <utility>

namespace {

// Numbered names keep stored names up to this many UTF-8 bytes, so that
// number and name fit in one file name wherever the folder lies.
constexpr qsizetype kMaxNameBytes = 220;
// An extension is kept up to this many bytes, its dot included.
constexpr qsizetype kMaxExtensionBytes = 5;
constexpr int kNumberedAttempts = 3;
constexpr int kAttempts = 6;

} // namespace

QString PreviewFileName(const QString &storedName)
{
    QString name = StoredFileName(storedName);
    for (QChar &c : name) {
        if (IsUnsafeNameCharacter(c.unicode()))
            c = QLatin1Char('_');
    }
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("_");
    return name;
}

PreviewAttachmentFiles::PreviewAttachmentFiles(QString folder)
    : m_folder(std::move(folder))
{
}

QString PreviewAttachmentFiles::create(const QString &storedName, const QByteArray &data)
{
    if (m_folder.isEmpty())
        return {};
    const QString name = PreviewFileName(storedName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 && name.mid(dot).toUtf8().size() <= kMaxExtensionBytes ? name.mid(dot)
                                                                                                : QString();
    const bool nameFits = name.toUtf8().size() <= kMaxNameBytes;

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int number = m_number++;
        QString file;
        if (attempt >= kNumberedAttempts)
            file = QLatin1String("unknown") + QString::number(number) + extension;
        else if (nameFits)
            file = QString::number(number) + name;
        else
            file = QString::number(number) + QLatin1String("Unknownfile") + QString::number(number + 1) + extension;
        const QString path = m_folder + QLatin1Char('/') + file;
        if (writeNew(path, data))
            return path;
    }
    return {};
}

// Creates the file exclusively, so an existing file or link is never
// opened; a file that cannot be written whole is removed again.
bool PreviewAttachmentFiles::writeNew(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    const bool written = file.write(data) == data.size() && file.flush();
    file.close();
    if (!written)
        file.remove();
    return written;
}
