/*
 * A read-only QSettings format: ReadPlist expects a plist element holding a dict, ReadDict pairs
 * each key element with the element after it and ReadValue stores that value, recursing for nested
 * dicts with "key/" as prefix, so "outer" holding "inner" reads as "outer/inner". The map is built
 * apart and handed over only when the whole read succeeds, so a broken file gives no values.
 */
#include "about/PlistFormat.h"

#include <QIODevice>
#include <QXmlStreamReader>

namespace {

// Skips the element the reader stands on, with everything inside it.
void SkipElement(QXmlStreamReader &xml)
{
    xml.skipCurrentElement();
}

bool ReadDict(QXmlStreamReader &xml, const QString &prefix, QSettings::SettingsMap &map, int depth);

// Reads the value element the reader stands on into map[key].
bool ReadValue(QXmlStreamReader &xml, const QString &key, QSettings::SettingsMap &map, int depth)
{
    const auto name = xml.name();
    if (name == u"dict")
        return ReadDict(xml, key + u'/', map, depth + 1);
    if (name == u"true" || name == u"false") {
        // Stored as a bool, not as text.
        map.insert(key, name == u"true");
        SkipElement(xml);
        return true;
    }
    if (name == u"string" || name == u"integer" || name == u"real" || name == u"date") {
        // IncludeChildElements joins text of any nested elements instead of failing.
        map.insert(key, xml.readElementText(QXmlStreamReader::IncludeChildElements));
        return true;
    }
    // Arrays and data are not used by the program.
    SkipElement(xml);
    return true;
}

bool ReadDict(QXmlStreamReader &xml, const QString &prefix, QSettings::SettingsMap &map, int depth)
{
    // Nesting deeper than 32 dicts fails the whole read.
    if (depth > 32)
        return false;
    QString key;
    bool haveKey = false;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"key") {
            key = xml.readElementText();
            haveKey = true;
            continue;
        }
        // A value with no key before it is skipped, as is a second value after one key.
        if (!haveKey) {
            SkipElement(xml);
            continue;
        }
        if (!ReadValue(xml, prefix + key, map, depth))
            return false;
        haveKey = false;
    }
    // readNextStartElement stops both at the dict's end and on an error; hasError tells which.
    return !xml.hasError();
}

bool ReadPlist(QIODevice &device, QSettings::SettingsMap &map)
{
    QXmlStreamReader xml(&device);
    if (!xml.readNextStartElement() || xml.name() != u"plist")
        return false;
    if (!xml.readNextStartElement() || xml.name() != u"dict")
        return false;
    QSettings::SettingsMap read;
    if (!ReadDict(xml, QString(), read, 0))
        return false;
    map = read;
    return true;
}

bool WritePlist(QIODevice &, const QSettings::SettingsMap &)
{
    // Always fails: settings in this format cannot be saved.
    return false;
}

} // namespace

QSettings::Format XmlPlistFormat()
{
    // Registered once per process, at the first call.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("plist"), ReadPlist, WritePlist, Qt::CaseSensitive);
    return format;
}
