#include "engine/OutputFolders.h"

#include "writers/TextHelpers.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace {

const QStringList kOutputExtensions = {QStringLiteral(".mbox"), QStringLiteral(".ics"), QStringLiteral(".vcf")};
const QStringList kGatheringFolders = {QStringLiteral("Calendar"), QStringLiteral("Contact")};

QString LastComponent(const QString &dir)
{
    return dir.mid(dir.lastIndexOf(QLatin1Char('/')) + 1);
}

bool IsControl(QChar c)
{
    return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
}

// name with " (n)" (from n = 2) before tail, the name cut so that the whole
// holds at most maxBytes.
QString Numbered(const QString &name, const QString &tail, int n, qsizetype maxBytes)
{
    const QString suffix = n > 1 ? QStringLiteral(" (%1)").arg(n) : QString();
    const qsizetype room = maxBytes - suffix.size() - tail.toUtf8().size();
    return CutToUtf8Bytes(name, qMax<qsizetype>(0, room)) + suffix + tail;
}

} // namespace

QString OutputBaseName(const QString &pstPath)
{
    QString name = pstPath.mid(pstPath.lastIndexOf(QLatin1Char('/')) + 1);
    name.remove(QStringLiteral(".pst"), Qt::CaseSensitive);
    return name;
}

QString OutputRootPath(const QString &destination, const QString &pstPath, const QString &timestamp)
{
    const QString tail = QLatin1Char('_') + timestamp + QStringLiteral(".mbox");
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
    qsizetype cut = maxBytes;
    while (cut > 0 && (uchar(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(utf8.left(cut));
}

QString SafePathComponent(const QString &name)
{
    QString safe = name;
    for (QChar &c : safe) {
        if (c == QLatin1Char('/') || IsControl(c))
            c = QLatin1Char('_');
    }
    safe = CutToUtf8Bytes(safe, kMaxFolderComponentBytes);
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        safe.prepend(QLatin1Char('_'));
    return safe;
}

QString CreateOutputRoot(const QString &root)
{
    const qsizetype slash = root.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || !QDir().mkpath(slash == 0 ? QStringLiteral("/") : root.left(slash)))
        return QString();
    QString name = root.mid(slash + 1);
    const QString tail = QStringLiteral(".mbox");
    const bool hasTail = name.endsWith(tail);
    if (hasTail)
        name.chop(tail.size());
    // Another save may take a name between any test and the creation: only
    // the creation itself tells.
    for (int n = 1; n < 100000; ++n) {
        const QString path = root.left(slash + 1) + Numbered(name, hasTail ? tail : QString(), n, kMaxFileNameBytes);
        if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
            return path;
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

void OutputFolders::start(const QString &root)
{
    m_root = root;
    m_dirs.clear();
    m_children.clear();
    m_failed = 0;
    Directory top;
    top.name = LastComponent(root);
    m_dirs.push_back(std::move(top));
}

bool OutputFolders::makeRoot()
{
    Directory &top = m_dirs.front();
    if (!top.made && !top.failed) {
        const QString made = CreateOutputRoot(m_root);
        top.made = !made.isEmpty();
        top.failed = !top.made;
        if (top.failed)
            ++m_failed;
        if (top.made) {
            m_root = made;
            top.name = LastComponent(made);
        }
    }
    return top.made;
}

QSet<QString> &OutputFolders::takenIn(qsizetype dir)
{
    Directory &d = m_dirs[size_t(dir)];
    if (!d.takenFilled) {
        d.takenFilled = true;
        for (const QString &extension : kOutputExtensions)
            d.taken.insert((d.name + extension).toCaseFolded());
        if (dir == 0) {
            for (const QString &name : kGatheringFolders)
                d.taken.insert(name.toCaseFolded());
        }
    }
    return d.taken;
}

qsizetype OutputFolders::childOf(qsizetype parent, const NameStackNode &node)
{
    const ChildKey key{parent, node.folderId, node.lostAndFound};
    const auto given = m_children.constFind(key);
    if (given != m_children.constEnd())
        return *given;

    QSet<QString> &taken = takenIn(parent);
    const QString base = SafePathComponent(FolderNameText(node));
    QString name = base;
    for (int n = 2; taken.contains(name.toCaseFolded()); ++n)
        name = Numbered(base, QString(), n, kMaxFolderComponentBytes);
    taken.insert(name.toCaseFolded());

    Directory child;
    child.parent = parent;
    child.name = name;
    m_dirs.push_back(std::move(child));
    const qsizetype index = qsizetype(m_dirs.size()) - 1;
    m_children.insert(key, index);
    return index;
}

QString OutputFolders::pathOf(qsizetype dir) const
{
    std::vector<const QString *> names;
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
        path += **it;
    }
    return path;
}

QString OutputFolders::directoryOf(const std::vector<NameStackNode> &stack, bool &made)
{
    if (m_dirs.empty())
        start(m_root);
    // The root is made once, exclusively, before any name is given in it.
    const bool rootMade = makeRoot();
    qsizetype dir = 0;
    for (auto level = stack.rbegin(); level != stack.rend(); ++level)
        dir = childOf(dir, *level);

    const QString path = pathOf(dir);
    Directory &d = m_dirs[size_t(dir)];
    if (!d.made) {
        d.made = rootMade && QDir().mkpath(path);
        if (!d.made && !d.failed) {
            d.failed = true;
            ++m_failed;
        }
    }
    made = d.made;
    return path + QLatin1Char('/');
}
