#pragma once

#include "writers/UuidSource.h"
#include "writers/WriterContext.h"

struct PstItem;

// Writes decoded mail items of one store format: each item becomes one MIME
// message appended to the MBOX file of its folder.
template <class F>
class MailWriter
{
public:
    // MIME boundaries are the text of fresh UUIDs from the source.
    explicit MailWriter(UuidSource uuids = &QUuid::createUuid);

    void WriteMailItem(const PstItem &item, WriterContext<F> &context);

private:
    void saveMailItem(const PstItem &item, WriterContext<F> &context);

    UuidSource m_uuids;
};

extern template class MailWriter<Format2002>;
extern template class MailWriter<Format2003>;
