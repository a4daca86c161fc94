#pragma once

#include "writers/UuidSource.h"
#include "writers/WriterContext.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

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

    // A mail's whole mailbox entry, built away from its file: its MIME
    // boundaries are stand-ins, random texts of a boundary's length, until
    // AppendMailboxEntry puts the writer's own in.
    struct Entry {
        QByteArray bytes;
        std::vector<QByteArray> boundaries;
    };

    // Builds the entry of a mail (storage is room kept from entry to
    // entry). False when it would grow past limit bytes: such a mail goes
    // out in pieces through WriteMailItem.
    static bool BuildMailboxEntry(const PstItem &item, QByteArray &storage, Entry &entry, qsizetype limit);

    // Appends a built entry to its folder's mailbox as WriteMailItem would
    // write the mail, boundaries drawn from this writer's source in the
    // same order.
    void AppendMailboxEntry(Entry &entry, WriterContext<F> &context);

private:
    void saveMailItem(const PstItem &item, WriterContext<F> &context);
    QByteArray nextBoundary() const { return m_uuids().toByteArray(QUuid::WithoutBraces); }

    UuidSource m_uuids;
};

extern template class MailWriter<Format2002>;
extern template class MailWriter<Format2003>;
