#pragma once

#include <QSettings>

// Qt's native settings format on Linux is INI, so the XML property lists of
// the bundle are read through a format of our own: a top-level dictionary of
// keys to strings (numbers, booleans and dates are read as their text;
// nested dictionaries become groups). The format is read-only.
QSettings::Format XmlPlistFormat();
