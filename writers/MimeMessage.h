#pragma once

#include "writers/MailContent.h"
#include "writers/MimeEncoding.h"

#include <QByteArray>

#include <functional>

// Gives a fresh MIME boundary on each call.
using BoundarySource = std::function<QByteArray()>;

// The whole MIME message of a mail, without the mailbox separator line: the
// header fields, MIME-Version, and a multipart/mixed holding the body in a
// multipart/alternative, the report part and the attachments. Every line
// ends in LF; the message ends with one.
QByteArray BuildMimeMessage(const MailContent &mail, const BoundarySource &boundaries);

// The same message handed to sink in pieces: bodies and attachments are
// encoded a piece at a time, so memory stays bounded whatever their size.
// False when sink stopped the writing.
bool WriteMimeMessage(const MailContent &mail, const BoundarySource &boundaries, const ByteSink &sink);
