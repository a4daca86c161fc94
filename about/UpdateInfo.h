#pragma once

#include <QString>

// The update that the last successful check found: three zero-filled fields of
// 32 bytes, each holding at most 31 bytes of Latin-1 text and a zero byte.
// GUI thread only.
struct UpdateInfo {
    char kind[32];    // "Major" or "Minor"
    char version[32]; // the trimmed first line of the version file
    char label[32];   // "Major Update" or "Minor Update"
};

extern UpdateInfo g_UpdateInfo;

// Set when a check finds an update, cleared when a check's request fails.
extern bool g_bUpdateAvailable;

// The version file of the check whose update is offered; the offer reads it,
// and its Cancel or the start of a download removes it.
extern QString g_strUpdateVersionFilePath;

enum class UpdateKind { None, Major, Minor };

// Compares a trimmed version line with the built-in version, digit by digit at
// the positions 0, 2, 4 and 6 (a non-digit or a missing character counts as
// 0); the first position that differs decides, position 0 making a major
// update.
UpdateKind CompareWithProductVersion(const QString &line);

// Compares the version a signed bundle carries with the running one: both
// are numbers joined by points ("4.0.0.0", at most 8 parts of at most 9
// digits), compared part by part as numbers, a missing part counting as 0.
// Major when the first part is greater, Minor when a later part decides
// upwards, None when it is not newer or not such a version.
UpdateKind CompareVersionNumbers(const QString &version, const QString &running);

// Whether the text is such a version.
bool IsVersionNumber(const QString &text);

// Fills g_UpdateInfo with the kind, the line and the label of a found update.
void FillUpdateInfo(UpdateKind kind, const QString &line);

// A field of g_UpdateInfo as text, up to its first zero byte.
QString UpdateInfoText(const char (&field)[32]);
