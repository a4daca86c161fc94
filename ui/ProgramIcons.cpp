#include "ui/ProgramIcons.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>

namespace {

// Lives as long as the application object, so the icons go while the
// application can still release their pictures.
class IconCache : public QObject {
public:
    using QObject::QObject;
    QHash<QString, QIcon> icons;
};

} // namespace

QIcon ProgramIcon(const QString &resourcePath)
{
    static QPointer<IconCache> cache;
    if (!cache)
        cache = new IconCache(QCoreApplication::instance());
    auto it = cache->icons.find(resourcePath);
    if (it == cache->icons.end())
        it = cache->icons.insert(resourcePath, QIcon(resourcePath));
    return *it;
}
