/*
 * Every accessor builds a fresh QSettings through VersionPreferences, and QSettings writes its
 * changes when it is destroyed. InitVersionRecord fills in defaults only when no file exists yet;
 * SaveVersionInfo rewrites the whole record from g_UpdateInfo.
 */
#include "about/VersionRecord.h"

#include "about/ProductVersion.h"
#include "about/UpdateInfo.h"

#include <QFile>
#include <QSettings>

namespace {

QSettings VersionPreferences()
{
    // Returned by value: QSettings cannot be copied, so this relies on C++17 guaranteed copy
    // elision.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("apple"),
                     QStringLiteral("Tarnwick.db"));
}

} // namespace

QString DefaultVInfoType()
{
    return QStringLiteral("Major");
}

QString DefaultVNo()
{
    return QString::fromLatin1(kProductVersion);
}

QString VersionPreferencesFile()
{
    return VersionPreferences().fileName();
}

void InitVersionRecord()
{
    if (QFile::exists(VersionPreferencesFile()))
        return;
    QSettings settings = VersionPreferences();
    settings.setValue(QStringLiteral("VInfoType"), DefaultVInfoType());
    settings.setValue(QStringLiteral("VNo"), DefaultVNo());
}

void SaveVersionInfo()
{
    const QString file = VersionPreferencesFile();
    // Deleting the file first drops keys from an earlier record that these three writes would not
    // overwrite.
    if (QFile::exists(file))
        QFile::remove(file);
    QSettings settings = VersionPreferences();
    settings.setValue(QStringLiteral("VInfoType"), UpdateInfoText(g_UpdateInfo.kind));
    settings.setValue(QStringLiteral("VNo"), UpdateInfoText(g_UpdateInfo.version));
    settings.setValue(QStringLiteral("VUpdate"), UpdateInfoText(g_UpdateInfo.label));
}

QString RecordedVersionNo()
{
    return VersionPreferences().value(QStringLiteral("VNo")).toString();
}
