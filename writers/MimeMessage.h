#pragma once

#include "writers/MailContent.h"
#include "writers/MessageBuffer.h"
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

// The same message written into buffer, bodies and attachments encoded in
// place. False when the buffer's sink stopped the writing; the caller
// finishes the buffer.
bool WriteMimeMessage(const MailContent &mail, const BoundarySource &boundaries, MessageBuffer &buffer);
