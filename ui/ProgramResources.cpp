/*
 * Registers the compiled image resources at most once behind a flag, and unregisters them only
 * while they are registered. Separately, it checks that GIF, JPEG and TIFF can be read, adding
 * Qt's plug-in folder to the library paths when any of them is missing.
 */
#include "ui/ProgramResources.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QLibraryInfo>
#include <QList>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitResourceTree()
{
    Q_INIT_RESOURCE(Program);
}

static void CleanupResourceTree()
{
    Q_CLEANUP_RESOURCE(Program);
}

namespace {
// Set only by InitProgramResources and cleared only by CleanupProgramResources, so a repeated call
// of either does nothing.
bool g_bResourcesRegistered = false;
}

int InitProgramResources()
{
    if (!g_bResourcesRegistered) {
        InitResourceTree();
        g_bResourcesRegistered = true;
    }
    return 1;
}

int CleanupProgramResources()
{
    if (g_bResourcesRegistered) {
        CleanupResourceTree();
        g_bResourcesRegistered = false;
    }
    return 1;
}

QList<QByteArray> EnsureImageFormats()
{
    const QList<QByteArray> needed = {"gif", "jpeg", "tiff"};
    auto missing = [&needed] {
        const QList<QByteArray> supported = QImageReader::supportedImageFormats();
        QList<QByteArray> absent;
        for (const QByteArray &format : needed) {
            if (!supported.contains(format))
                absent.append(format);
        }
        return absent;
    };
    if (missing().isEmpty())
        return {};
    // A moved or relocated Qt may not search its own plug-in folder.
    QCoreApplication::addLibraryPath(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    // The second check reports what the added folder still could not supply; for example, when
    // only the TIFF plug-in is absent there, the result is {"tiff"}.
    return missing();
}
