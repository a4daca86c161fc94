/*
 * Names and makes the directories of one save's output. OutputRootPath and CreateOutputRoot give
 * the root a name that fits and is free; mkdirat itself decides whether a name is free.
 * OutputFolders keeps one Directory per folder path at index path + 1, with the root at index 0.
 * directoryOf makes the root once, names every unnamed level from the top down, each name unique
 * by case-folded comparison within its parent, then moves one DirectoryCursor level by level to
 * the directory. m_at records where that cursor stands, so the next move starts from there.
 */
#include "engine/OutputFolders.h"

#include "writers/TextHelpers.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A folder's own output files are named after its directory with these extensions, so takenIn
// reserves them in the parent.
const QStringList kOutputExtensions = {QStringLiteral(".mbox"), QStringLiteral(".ics"), QStringLiteral(".vcf")};
// These names are reserved only in the output root (takenIn, dir 0).
const QStringList kGatheringFolders = {QStringLiteral("Calendar"), QStringLiteral("Contact")};

QString LastComponent(const QString &dir)
{
    return dir.mid(dir.lastIndexOf(QLatin1Char('/')) + 1);
}

// A folder's name with " (n)" after it, the name cut so that the whole
// still fits.
QString Numbered(const QString &name, int n)
{
    // The suffix is ASCII, so its length in characters equals its length in bytes: for n = 2, "
    // (2)" takes 4 bytes and the name is cut to 246.
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    return CutToUtf8Bytes(name, kMaxFolderComponentBytes - suffix.size()) + suffix;
}

// The output root's name: the store's part, cut to fit, then what is never
// cut: the time stamp, the number from 2 on and the extension.
QString RootName(const QString &store, const QString &stamp, int n, const QString &extension)
{
    // The parts kept whole are the stamp, then " (n)" only from n = 2 on, then the extension, e.g.
    // "_(stamp) (3).mbox".
    const QString kept = stamp + (n > 1 ? QStringLiteral(" (%1)").arg(n) : QString()) + extension;
    // When the kept parts alone reach 255 bytes, room is 0 and the store's part is dropped
    // entirely.
    return CutToUtf8Bytes(store, qMax<qsizetype>(0, kMaxFileNameBytes - kept.toUtf8().size())) + kept;
}

} // namespace

QString OutputBaseName(const QString &pstPath)
{
    QString name = pstPath.mid(pstPath.lastIndexOf(QLatin1Char('/')) + 1);
    // Every ".pst" is removed, not only a trailing one: "x.pst.bak" becomes "x.bak".
    name.remove(QStringLiteral(".pst"), Qt::CaseSensitive);
    return name;
}

QString OutputRootPath(const QString &destination, const QString &pstPath, const QString &timestamp)
{
    const QString tail = QLatin1Char('_') + timestamp + QStringLiteral(".mbox");
    // The room is what 255 bytes leave after "_" + timestamp + ".mbox"; it is never negative.
    const qsizetype room = qMax<qsizetype>(0, kMaxFileNameBytes - tail.toUtf8().size());
    return destination + QLatin1Char('/') + CutToUtf8Bytes(OutputBaseName(pstPath), room) + tail;
}

QString FolderNameText(const NameStackNode &node)
{
    return DisplayNameText(node.text, node.hexText, node.codePage);
}

QString CutToUtf8Bytes(const QString &text, qsizetype maxBytes)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= maxBytes)
        return text;
    // utf8 is longer than maxBytes here, so utf8[cut] exists; cut backs off over continuation
    // bytes (10xxxxxx) so the prefix ends before a lead byte. Example: "é" is C3 A9, and with
    // maxBytes 1 the cut lands on A9 and moves back to 0, giving "".
    qsizetype cut = maxBytes;
    while (cut > 0 && (uchar(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(utf8.left(cut));
}

QString SafePathComponent(const QString &name)
{
    // Decoded from the bytes it is written as (a lone surrogate as U+FFFD),
    // names that would be written alike compare alike.
    QString safe = QFile::decodeName(QFile::encodeName(name));
    // Replacement comes before cutting, so the byte limit applies to the name as it will be
    // written.
    for (QChar &c : safe) {
        if (c == QLatin1Char('/') || IsUnsafeNameCharacter(c.unicode()))
            c = QLatin1Char('_');
    }
    safe = CutToUtf8Bytes(safe, kMaxFolderComponentBytes);
    // Only these three results are prefixed; "_" adds one byte and may exceed the cut by one.
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        safe.prepend(QLatin1Char('_'));
    return safe;
}

QString CreateOutputRoot(const QString &root, FileDescriptor *opened)
{
    const qsizetype slash = root.lastIndexOf(QLatin1Char('/'));
    // A slash at index 0 means the destination is "/"; with no slash at all, no destination is
    // known and nothing is made.
    const QString destination = slash == 0 ? QStringLiteral("/") : root.left(slash);
    if (slash < 0 || !QDir().mkpath(destination))
        return QString();
    const FileDescriptor folder = OpenDirectory(AT_FDCWD, QFile::encodeName(destination), nullptr, true);
    if (!folder.isValid())
        return QString();

    QString store = root.mid(slash + 1);
    QString extension;
    if (store.endsWith(QLatin1String(".mbox"))) {
        extension = QStringLiteral(".mbox");
        store.chop(extension.size());
    }
    QString stamp;
    // The stamp is recognised only when the name ends with ")": it starts at the last "_(".
    const qsizetype stampAt = store.endsWith(QLatin1Char(')')) ? store.lastIndexOf(QLatin1String("_(")) : -1;
    if (stampAt >= 0) {
        stamp = store.mid(stampAt);
        store.truncate(stampAt);
    }
    // Another save may take a name between any test and the creation: only
    // the creation itself tells.
    for (int n = 1; n < 100000; ++n) {
        const QString name = RootName(store, stamp, n, extension);
        const QByteArray native = QFile::encodeName(name);
        // mkdirat fails with EEXIST when the name is taken, which moves on to n + 1. Any other
        // error ends the attempt, and so does reaching n = 100000.
        if (::mkdirat(folder.get(), native.constData(), 0777) == 0) {
            if (opened)
                *opened = OpenDirectory(folder.get(), native);
            // The path returned carries the name as made, which may be numbered.
            return root.left(slash + 1) + name;
        }
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

void OutputFolders::start(const QString &root)
{
    m_root = root;
    m_rootTried = false;
    m_dirs.clear();
    m_cursor = DirectoryCursor();
    m_at = 0;
    m_failed = 0;
    // The root's Directory holds only its last component, so takenIn(0) reserves the root's own
    // output file names.
    Directory top;
    top.name = QFile::encodeName(LastComponent(root));
    top.named = true;
    m_dirs.push_back(std::move(top));
}

bool OutputFolders::makeRoot()
{
    if (!m_rootTried) {
        // The root is tried once per start; a failure is counted once, and every later directoryOf
        // then fails without retrying.
        m_rootTried = true;
        FileDescriptor opened;
        const QString made = CreateOutputRoot(m_root, &opened);
        if (!made.isEmpty() && opened.isValid()) {
            m_root = made;
            // The name is taken again because CreateOutputRoot may have numbered it.
            m_dirs.front().name = QFile::encodeName(LastComponent(made));
            m_cursor = DirectoryCursor(std::move(opened));
        } else {
            m_dirs.front().failed = true;
            ++m_failed;
        }
    }
    return m_cursor.isValid();
}

QSet<QString> &OutputFolders::takenIn(qsizetype dir)
{
    Directory &d = m_dirs[size_t(dir)];
    // taken is filled on first use, and only then, with the directory's own name plus each
    // extension.
    if (!d.takenFilled) {
        d.takenFilled = true;
        const QString name = QFile::decodeName(d.name);
        for (const QString &extension : kOutputExtensions)
            d.taken.insert((name + extension).toCaseFolded());
        if (dir == 0) {
            for (const QString &gathering : kGatheringFolders)
                d.taken.insert(gathering.toCaseFolded());
        }
    }
    return d.taken;
}

// Names the directories of the path and of the levels above it that have
// none yet, top down; returns the path's directory.
qsizetype OutputFolders::named(const FolderPaths &paths, qsizetype path)
{
    // Directory indices run one past path indices, so the list needs one entry more than paths.
    if (m_dirs.size() < size_t(paths.size()) + 1)
        m_dirs.resize(size_t(paths.size()) + 1);
    std::vector<qsizetype> unnamed;
    // The walk climbs until it reaches a named ancestor or the top, so ancestors are named before
    // their children.
    for (qsizetype p = path; p != FolderPaths::kTop && !m_dirs[size_t(p + 1)].named; p = paths.level(p).parent)
        unnamed.push_back(p);
    for (auto it = unnamed.rbegin(); it != unnamed.rend(); ++it) {
        const FolderPaths::Level &level = paths.level(*it);
        const qsizetype parent = level.parent + 1;
        QSet<QString> &taken = takenIn(parent);
        const QString base = SafePathComponent(FolderNameText(level.name));
        QString name = base;
        // If "Inbox" is taken, the next tries are "Inbox (2)", then "Inbox (3)" and so on, each
        // compared case-folded.
        for (int n = 2; taken.contains(name.toCaseFolded()); ++n)
            name = Numbered(base, n);
        taken.insert(name.toCaseFolded());

        Directory &d = m_dirs[size_t(*it + 1)];
        d.parent = parent;
        d.depth = m_dirs[size_t(parent)].depth + 1;
        d.name = QFile::encodeName(name);
        d.named = true;
    }
    return path + 1;
}

// Takes the cursor up to the nearest directory above both where it is and
// dir, then down to dir, making what is missing; from the root instead when
// that is the shorter way.
bool OutputFolders::moveTo(qsizetype dir, bool create)
{
    const auto parentOf = [this](qsizetype d) { return m_dirs[size_t(d)].parent; };
    const auto depthOf = [this](qsizetype d) { return m_dirs[size_t(d)].depth; };
    qsizetype from = m_at;
    qsizetype to = dir;
    qsizetype ups = 0;
    std::vector<qsizetype> down;
    // Both ends are first brought to the same depth, then climb in step until they meet; ups
    // counts the steps up, and down holds the levels below the meeting point, deepest first.
    while (depthOf(from) > depthOf(to)) {
        from = parentOf(from);
        ++ups;
    }
    while (depthOf(to) > depthOf(from)) {
        down.push_back(to);
        to = parentOf(to);
    }
    while (from != to) {
        from = parentOf(from);
        ++ups;
        down.push_back(to);
        to = parentOf(to);
    }

    // Starting from the root is chosen when climbing would take more steps than the target's
    // depth, or when a step up fails.
    bool fromRoot = ups > depthOf(dir);
    for (qsizetype i = 0; i < ups && !fromRoot; ++i) {
        fromRoot = !m_cursor.up();
        m_at = parentOf(m_at);
    }
    if (fromRoot) {
        m_cursor.reset();
        m_at = 0;
        // The common ancestor and its ancestors below the root are appended, so the reversed walk
        // goes down from the root.
        for (qsizetype d = to; d > 0; d = parentOf(d))
            down.push_back(d);
    }
    for (auto it = down.rbegin(); it != down.rend(); ++it) {
        if (!m_cursor.down(m_dirs[size_t(*it)].name, create))
            return false;
        // m_at follows each step, so a failed descent leaves it at the last level reached.
        m_at = *it;
    }
    return true;
}

QString OutputFolders::pathOf(qsizetype dir) const
{
    std::vector<const QByteArray *> names;
    qsizetype size = m_root.size();
    for (qsizetype d = dir; d > 0; d = m_dirs[size_t(d)].parent) {
        names.push_back(&m_dirs[size_t(d)].name);
        size += 1 + names.back()->size();
    }
    QString path;
    path.reserve(size);
    path += m_root;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path += QLatin1Char('/');
        path += QFile::decodeName(**it);
    }
    return path;
}

OutputDirectory OutputFolders::directoryOf(const FolderPaths &paths, qsizetype path)
{
    if (m_dirs.empty())
        start(m_root);
    // The root is made once, exclusively, before any name is given in it.
    const bool rootMade = makeRoot();
    const qsizetype dir = named(paths, path);
    // When the root or any level cannot be reached, the target is marked failed, and counted only
    // the first time.
    if (rootMade && moveTo(dir, true))
        return OutputDirectory(m_cursor.fd(), m_cursor.identity(), m_dirs[size_t(dir)].name, this, dir);
    Directory &d = m_dirs[size_t(dir)];
    if (!d.failed) {
        d.failed = true;
        ++m_failed;
    }
    return {};
}

QString OutputFolders::directoryPath(qsizetype index) const
{
    return index >= 0 && size_t(index) < m_dirs.size() && m_dirs[size_t(index)].named ? pathOf(index) : QString();
}

OutputDirectory OutputFolders::reopenDirectory(qsizetype index)
{
    // create is false here: a directory that has gone is never made again, and an invalid cursor
    // means the root was never opened.
    if (index < 0 || size_t(index) >= m_dirs.size() || !m_dirs[size_t(index)].named || !m_cursor.isValid()
        || !moveTo(index, false))
        return {};
    return OutputDirectory(m_cursor.fd(), m_cursor.identity(), m_dirs[size_t(index)].name, this, index);
}
