#pragma once

#include <QString>

// The record of the installed version in the user's preferences (organisation
// "apple", application "Tarnwick.db", native format: an INI file under the
// user's configuration folder here). Keys VInfoType, VNo and VUpdate. A
// settings object is opened for each read or write; nothing is cached.

QString DefaultVInfoType();
QString DefaultVNo();

// Path of the version preferences file.
QString VersionPreferencesFile();

// Writes the first-run record (VInfoType and VNo, no VUpdate) unless the
// version preferences file exists.
void InitVersionRecord();

// Replaces the record with the update in g_UpdateInfo: the file is removed
// first, so only VInfoType, VNo and VUpdate remain.
void SaveVersionInfo();

// The recorded VNo, empty when absent.
QString RecordedVersionNo();
