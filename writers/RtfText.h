#pragma once

#include <QByteArray>
#include <QString>

// The readable text of an RTF document: paragraphs and line breaks become
// line feeds, tabs stay tabs, "\'hh" bytes read in the document's ANSI code
// page and "\uN" characters as they are; font and colour tables, pictures,
// document information and other hidden groups are left out. Malformed RTF
// gives what could be read; nesting is bounded.
QString RtfPlainText(const QByteArray &rtf);
