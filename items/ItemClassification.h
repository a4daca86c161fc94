#pragma once

#include "items/ItemKind.h"

#include <QByteArray>

// Whether the class text begins with the first n characters of the pattern:
// a lower-case pattern letter matches either case, anything else only itself.
// False for a null class text or when either text is shorter than n.
bool MatchClassPrefix(const QByteArray &classText, const char *pattern, qsizetype n);

// The kind of an item by its message class (0x001A).
ItemKind MessageClassKind(const QByteArray &messageClass);

// The kind of a folder by its container class (0x3613).
ItemKind ContainerClassKind(const QByteArray &containerClass);

// A kind a save writes into its folder's directory: mail, appointment,
// contact.
bool IsWrittenKind(ItemKind kind);

// A message class of a kind no save writes (a list, task, note, journal
// entry or any other class) that one changed byte cannot have made of a
// class of a kind it writes (mail, appointment, contact): no letter of it
// and no end of it, which a damaged length moves. False for an empty class.
bool IsUnwrittenClass(const QByteArray &messageClass);
