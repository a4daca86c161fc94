#pragma once

#include <QByteArray>
#include <QString>

class QTextEdit;

// Body and header bytes decoded for the preview, and whether they read as
// HTML (Qt's rich-text guess).
struct PreviewText {
    QString text;
    bool html = false;
};

// The bytes up to their first zero byte, decoded with the charset their
// byte-order mark names, else the one a meta tag in their first 512 bytes
// names, else fallbackCharset (the charset recorded for an HTML body, or
// the item's code page), else Latin-1.
PreviewText DecodePreviewText(const QByteArray &bytes, const QByteArray &fallbackCharset);

// The charset name of a Windows code page, for fallbackCharset.
QByteArray CodePageCharset(quint32 codePage);

// Replaces what the view shows: as HTML or as plain text.
void ShowPreviewText(QTextEdit *view, const PreviewText &text);

// Makes a view show mail without reaching out: the view follows no link,
// and its document opens no file, device or connection for an image or a
// style sheet: images show a placeholder made in memory.
void KeepViewOffline(QTextEdit *view);
