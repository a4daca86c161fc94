/*
 * Unpacks in two passes: ReadDirectory checks every entry of the central directory and fills the
 * entry list without writing anything, then Unpack walks that list in directory order, making
 * folders through MakeFolders and streaming files through WriteFile with one shared buffer. Each
 * step returns a translated reason on failure and Unpack passes the first one up at once, the
 * archive being discarded by its unique_ptr deleter on every path out. The control is polled
 * before each entry and before each chunk read. Last, the bundle folder itself must exist as a
 * real folder.
 */
#include "about/PackageArchive.h"

#include "about/InstallControl.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QSet>

#include <zip.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace PackageArchive {
namespace {

// Counts every part of a name including the bundle's own, so "Tarnwick.app/Contents/x" is 3.
constexpr int kMaxDepth = 64;
constexpr qsizetype kChunkBytes = 256 * 1024;
// Both the required first part of each name and, with its '/', the prefix InBundle strips.
const QByteArray kBundleName = "Tarnwick.app";

QString tr(const char *text)
{
    // All messages come from the "UpdateInstallation" translation context.
    return QCoreApplication::translate("UpdateInstallation", text);
}

struct ArchiveClose {
    // The archive is opened read-only, so it is discarded rather than closed, and nothing is
    // written back.
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct EntryClose {
    void operator()(zip_file_t *entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveClose>;
using EntryReader = std::unique_ptr<zip_file_t, EntryClose>;

struct Entry {
    // The libzip position, used again by WriteFile to open the entry's data.
    zip_uint64_t index = 0;
    QByteArray path; // without a trailing '/'
    bool folder = false;
    // The unpacked size from the directory; WriteFile holds the data to exactly this.
    qint64 size = 0;
};

// The path inside the bundle, for messages.
QString InBundle(const QByteArray &path)
{
    // "Tarnwick.app/Contents/x" gives "Contents/x".
    return QString::fromUtf8(path.mid(kBundleName.size() + 1));
}

// A name may only be Tarnwick.app or lie under it, without empty, "." or
// ".." parts, backslashes or control characters, and not too deep.
bool IsBundlePath(const QByteArray &path)
{
    // A leading or doubled '/' leaves an empty part, which is refused below; a leading one already
    // fails the first-part test.
    const QList<QByteArray> parts = path.split('/');
    if (parts.first() != kBundleName || parts.size() > kMaxDepth)
        return false;
    for (const QByteArray &part : parts) {
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    }
    for (char c : path) {
        if (c == '\\' || (c >= 0 && c < 0x20) || c == 0x7f)
            return false;
    }
    return true;
}

// Reads and checks the central directory; nothing is written.
QString ReadDirectory(zip_t *archive, std::vector<Entry> &entries)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        return tr("the update package is damaged");
    if (count == 0)
        return tr("the update holds no Tarnwick.app");
    if (count > kMaxEntries)
        return tr("the update package holds too many files");

    QSet<QByteArray> seen;
    qint64 total = 0;
    for (zip_uint64_t index = 0; index < zip_uint64_t(count); ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // ENC_RAW keeps names as stored bytes, so they compare byte for byte with kBundleName.
        if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)
            || !(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_METHOD))
            return tr("the update package is damaged");
        Entry entry;
        entry.index = index;
        entry.path = QByteArray(stat.name);
        // The slash is chopped so "Tarnwick.app/" and "Tarnwick.app" count as one name in the
        // duplicate check.
        entry.folder = entry.path.endsWith('/');
        if (entry.folder)
            entry.path.chop(1);
        if (!IsBundlePath(entry.path))
            return tr("the update package holds a file outside Tarnwick.app");
        if (seen.contains(entry.path))
            return tr("the update package holds a file twice");
        seen.insert(entry.path);

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
            return tr("the update package is damaged");
        // Only entries made on Unix carry st_mode, in the upper 16 bits; a regular file stored
        // 0100644 gives S_IFREG here. Others give 0, which is taken as a plain file or, with a
        // trailing '/', a folder.
        const mode_t type = system == ZIP_OPSYS_UNIX ? mode_t(attributes >> 16) & S_IFMT : 0;
        if (type == S_IFDIR)
            entry.folder = true;
        else if (type != 0 && type != S_IFREG)
            return tr("the update holds a link or a special file: %1").arg(InBundle(entry.path));

        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            return tr("the update package is encrypted");
        if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
            return tr("the update package is damaged");
        // A folder entry with data is refused.
        if (entry.folder && stat.size != 0)
            return tr("the update package is damaged");
        // Checked one by one before the sum, so the sum cannot overflow.
        if (stat.size > zip_uint64_t(kMaxUnpackedBytes) || total + qint64(stat.size) > kMaxUnpackedBytes)
            return tr("the update package unpacks to more than %1 MB").arg(kMaxUnpackedBytes >> 20);
        entry.size = qint64(stat.size);
        total += entry.size;
        entries.push_back(entry);
    }
    // Empty means success, with entries holding every entry.
    return {};
}

// Makes every folder of path under root that is missing (0700); existing
// ones must be real folders.
bool MakeFolders(const QByteArray &root, const QByteArray &path)
{
    // Each pass adds one part: root "/r" and "Tarnwick.app/Contents" make "/r/Tarnwick.app", then
    // "/r/Tarnwick.app/Contents".
    QByteArray current = root;
    for (const QByteArray &part : path.split('/')) {
        current += '/' + part;
        // EEXIST is accepted because folders repeat across entries; lstat then refuses a link or
        // file standing in that name.
        if (::mkdir(current.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        struct stat info;
        if (::lstat(current.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
    }
    return true;
}

bool Cancelled(const InstallControl *control)
{
    // No control means the unpacking cannot be stopped.
    return control && control->cancelled();
}

QString WriteFile(zip_t *archive, const Entry &entry, const QByteArray &root, std::vector<char> &buffer,
                  const InstallControl *control)
{
    const QString cannot = tr("the update package cannot be unpacked");
    const qsizetype slash = entry.path.lastIndexOf('/');
    // Only a name without '/' (the bundle name itself) has no parent to make.
    if (slash > 0 && !MakeFolders(root, entry.path.left(slash)))
        return cannot;
    // A new file only (O_EXCL: an existing name or a link is never written
    // through), private until the installer gives the modes.
    QFile out(QFile::decodeName(root + '/' + entry.path));
    // Unbuffered, so each write's count is what reached the file.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                  QFile::ReadOwner | QFile::WriteOwner))
        return cannot;
    EntryReader in(zip_fopen_index(archive, entry.index, 0));
    if (!in)
        return tr("the update package is damaged");

    const QString wrongSize =
        tr("the update package is damaged: %1 does not unpack to its stated size").arg(InBundle(entry.path));
    qint64 written = 0;
    for (;;) {
        // Checked per chunk, so a large file stops within one buffer of data.
        if (Cancelled(control))
            return tr("cancelled");
        const zip_int64_t got = zip_fread(in.get(), buffer.data(), buffer.size());
        if (got < 0)
            return tr("a file of the update package is damaged: %1").arg(InBundle(entry.path));
        if (got == 0)
            break;
        // Never more than the directory said: that is what the bound holds.
        if (written + got > entry.size)
            return wrongSize;
        if (out.write(buffer.data(), got) != got)
            return cannot;
        written += got;
    }
    // A short entry, 900 of 1000 bytes, is refused too.
    if (written != entry.size)
        return wrongSize;
    out.close();
    // The error is read after close, so a failure reported while closing still fails the entry.
    return out.error() == QFileDevice::NoError ? QString() : cannot;
}

} // namespace

QString Unpack(const QString &package, const QString &folder, const InstallControl *control)
{
    int error = 0;
    // ZIP_CHECKCONS asks libzip for extra consistency checks on open; any open error gives the
    // same message.
    Archive archive(zip_open(QFile::encodeName(package).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive)
        return tr("the update package is damaged");
    std::vector<Entry> entries;
    if (const QString failure = ReadDirectory(archive.get(), entries); !failure.isEmpty())
        return failure;

    const QByteArray root = QFile::encodeName(folder);
    // One buffer for all files, sized by kChunkBytes.
    std::vector<char> buffer(kChunkBytes);
    for (const Entry &entry : entries) {
        if (Cancelled(control))
            return tr("cancelled");
        if (entry.folder) {
            if (!MakeFolders(root, entry.path))
                return tr("the update package cannot be unpacked");
            continue;
        }
        if (const QString failure = WriteFile(archive.get(), entry, root, buffer, control); !failure.isEmpty())
            return failure;
    }

    // Names under Tarnwick.app make its folder too; a package whose only "Tarnwick.app" is a file
    // ends here.
    struct stat info;
    if (::lstat((root + '/' + kBundleName).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return tr("the update holds no Tarnwick.app");
    return {};
}

} // namespace PackageArchive
