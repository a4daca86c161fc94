/*
 * Checks an unpacked bundle against its signed manifest before it may be installed. Verify loads
 * the Ed25519 key, reads the manifest and its signature, verifies the signature over the
 * manifest's raw bytes, and only then parses the manifest into a table from path to digest.
 * TreeCheck walks the bundle in name order, hashing each regular file and striking it from the
 * table. It rejects links, special files, unlisted files and folders that no listed path runs
 * through, and whatever is left in the table afterwards is missing. The first failure found
 * becomes the reason returned.
 */
#include "about/BundleSignature.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include <sys/stat.h>

namespace BundleSignature {
namespace {

constexpr qint64 kMaxManifestBytes = 16 * 1024 * 1024;
constexpr int kMaxDepth = 64;
constexpr int kEd25519SignatureBytes = 64;

QString tr(const char *text)
{
    return QCoreApplication::translate("BundleSignature", text);
}

struct PkeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey ReadPublicKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // A PEM Ed25519 public key is a few lines long, so reading at most 64 KiB keeps an oversized
    // file from being loaded whole.
    const QByteArray pem = file.read(64 * 1024);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    if (!bio)
        return nullptr;
    Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    // A key of any other type counts as none, so a valid RSA or EC key in the file cannot stand in
    // for the update key.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return key;
}

bool SignatureVerifies(EVP_PKEY *key, const QByteArray &message, const QByteArray &signature)
{
    if (signature.size() != kEd25519SignatureBytes)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 signs the message itself, so the init takes no digest and the one-shot
    // EVP_DigestVerify covers the whole manifest.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size()))
        == 1;
}

// Reads a regular file of the bundle (never through a link) up to a limit.
bool ReadSmallFile(const QString &path, qint64 limit, QByteArray &out)
{
    struct stat info;
    // lstat rather than stat, so a link in the file's place is refused and not followed; the size
    // test stops an oversized file before any read.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)
        || info.st_size > limit)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reading one byte past the limit catches a file that grew after the lstat: with limit 64, a
    // 65-byte read fails the size test.
    out = file.read(limit + 1);
    return out.size() <= limit;
}

bool IsSafeRelativePath(const QByteArray &path)
{
    if (path.isEmpty() || path.startsWith('/') || path.contains('\\') || path.contains('\0'))
        return false;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    }
    return true;
}

// Path → digest (hex). False when a line is malformed, a path is unsafe or
// listed twice, or the signature files themselves are listed.
bool ParseManifest(const QByteArray &manifest, QHash<QByteArray, QByteArray> &entries)
{
    // With the required trailing newline, split leaves an empty last element that removeLast
    // drops; without the check, a final unterminated line would slip through as an entry.
    if (manifest.isEmpty() || !manifest.endsWith('\n'))
        return false;
    QList<QByteArray> lines = manifest.split('\n');
    lines.removeLast();
    for (const QByteArray &line : lines) {
        // 64 hex digits, two spaces and a path of at least one byte make 67 characters at the
        // least.
        if (line.size() < 67 || line.at(64) != ' ' || line.at(65) != ' ')
            return false;
        const QByteArray digest = line.left(64);
        for (char c : digest) {
            // Only lower-case digits pass, matching FileDigest's toHex output so that the later
            // byte comparison can match.
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return false;
        }
        const QByteArray path = line.mid(66);
        // A duplicate path would let one digest hide another, and the two signature files are
        // never hashed, so listing either is refused.
        if (!IsSafeRelativePath(path) || entries.contains(path) || path == kManifestPath
            || path == kSignaturePath)
            return false;
        entries.insert(path, digest);
    }
    return true;
}

QByteArray FileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // On a read failure the digest is empty, which can never equal a 64-digit entry, so the file
    // is reported as damaged.
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

// Every folder a listed path runs through, and the signature's own.
QSet<QByteArray> NamedFolders(const QHash<QByteArray, QByteArray> &entries)
{
    QSet<QByteArray> folders;
    const auto addParents = [&folders](const QByteArray &path) {
        // For "Contents/MacOS/app" this adds "Contents" and "Contents/MacOS"; the path itself is
        // not added.
        for (qsizetype slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1))
            folders.insert(path.left(slash));
    };
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        addParents(it.key());
    // The signature folder holds only unlisted files, so its parents are added here; otherwise the
    // walk would reject that folder.
    addParents(kManifestPath);
    return folders;
}

class TreeCheck {
public:
    // m_folders is declared before m_entries, so NamedFolders reads the parameter before it is
    // moved; swapping the two fields would leave the folder set empty.
    TreeCheck(const QString &root, QHash<QByteArray, QByteArray> entries)
        : m_root(root), m_folders(NamedFolders(entries)), m_entries(std::move(entries))
    {
    }

    QString run()
    {
        if (!walk(QString(), 0))
            return m_failure;
        // Every file found has been erased, so any entry left was listed but is absent; only one
        // of them is named.
        if (!m_entries.isEmpty())
            return tr("a file of the update is missing: %1").arg(QString::fromUtf8(m_entries.begin().key()));
        return {};
    }

private:
    bool walk(const QString &relativeDir, int depth)
    {
        if (depth > kMaxDepth) {
            m_failure = tr("the update's folders are nested too deeply");
            return false;
        }
        const QString dirPath = relativeDir.isEmpty() ? m_root : m_root + QLatin1Char('/') + relativeDir;
        QDir dir(dirPath);
        const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names) {
            const QString relative = relativeDir.isEmpty() ? name : relativeDir + QLatin1Char('/') + name;
            const QString full = m_root + QLatin1Char('/') + relative;
            struct stat info;
            // lstat so that a link is seen as a link; through stat, a link to a folder would be
            // walked as one.
            if (::lstat(QFile::encodeName(full).constData(), &info) != 0) {
                m_failure = tr("a file of the update cannot be read: %1").arg(relative);
                return false;
            }
            if (S_ISDIR(info.st_mode)) {
                // Unsigned folders would be installed as they come: empty,
                // or holding only more of them.
                if (!m_folders.contains(QFile::encodeName(relative))) {
                    m_failure = tr("the update holds a folder that is not in its manifest: %1").arg(relative);
                    return false;
                }
                if (!walk(relative, depth + 1))
                    return false;
                continue;
            }
            if (!S_ISREG(info.st_mode)) {
                m_failure = tr("the update holds a link or a special file: %1").arg(relative);
                return false;
            }
            const QByteArray key = QFile::encodeName(relative);
            // The signature files are not in the table and were covered by the signature check.
            if (key == kManifestPath || key == kSignaturePath)
                continue;
            const auto entry = m_entries.constFind(key);
            if (entry == m_entries.constEnd()) {
                m_failure = tr("the update holds a file that is not in its manifest: %1").arg(relative);
                return false;
            }
            if (FileDigest(full) != entry.value()) {
                m_failure = tr("a file of the update is damaged: %1").arg(relative);
                return false;
            }
            // Erasing each matched entry is what lets run() report the remaining ones as missing.
            m_entries.erase(entry);
        }
        return true;
    }

    QString m_root;
    QSet<QByteArray> m_folders;
    QHash<QByteArray, QByteArray> m_entries;
    QString m_failure;
};

} // namespace

QString Verify(const QString &bundlePath, const QString &publicKeyPemPath)
{
    const Pkey key = ReadPublicKey(publicKeyPemPath);
    if (!key)
        return tr("the installed program carries no update key");

    struct stat info;
    if (::lstat(QFile::encodeName(bundlePath).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return tr("the update holds no Tarnwick.app");

    QByteArray manifest;
    QByteArray signature;
    // The signature file may be at most 64 bytes; SignatureVerifies then demands exactly 64.
    if (!ReadSmallFile(bundlePath + QLatin1Char('/') + QLatin1String(kManifestPath), kMaxManifestBytes, manifest)
        || !ReadSmallFile(bundlePath + QLatin1Char('/') + QLatin1String(kSignaturePath), kEd25519SignatureBytes,
                          signature))
        return tr("the update is not signed");
    // The signature is checked before parsing, so the parser and the walk only ever see signed
    // bytes.
    if (!SignatureVerifies(key.get(), manifest, signature))
        return tr("the update's signature is not valid");

    QHash<QByteArray, QByteArray> entries;
    if (!ParseManifest(manifest, entries))
        return tr("the update's manifest is malformed");
    return TreeCheck(bundlePath, std::move(entries)).run();
}

} // namespace BundleSignature
