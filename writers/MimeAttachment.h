#pragma once

#include <QByteArray>
#include <QString>

// The name of an attachment as it appears in its part: the stored name cut
// after its last "/" or "\", with quotes and the characters
// IsUnsafeNameCharacter names replaced by "_".
QString AttachmentPartName(const QString &storedName);

// The attachment's MIME tag when it is a valid type/subtype that may be sent
// as base64, else application/octet-stream.
QByteArray AttachmentContentType(const QString &mimeTag);

// The Content-ID field of a stored content id ("<id>" with or without its
// angle brackets): empty when there is none or it cannot stand in a header
// as it is (non-ASCII, blanks, control characters, brackets inside), since
// an HTML body finds the part only by the exact id.
QByteArray ContentIdField(const QString &contentId);

// The header fields of an attachment's base64 part and the empty line after
// them, appended to out.
void AppendAttachmentHeader(QByteArray &out, const QString &name, const QString &mimeTag,
                            const QString &contentId = QString());

// One attachment as a base64 part: its header fields, an empty line and the
// base64 lines (no line end after the last).
QByteArray AttachmentPart(const QString &name, const QString &mimeTag, const QByteArray &data,
                          const QString &contentId = QString());
