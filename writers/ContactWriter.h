#pragma once

#include "items/PstItem.h"
#include "store/PstFormat.h"
#include "writers/UuidSource.h"
#include "writers/WriterContext.h"

#include <QByteArray>

// Writes decoded contacts as vCard 3.0 entries, appended to the ".vcf" file
// of the item's folder.
template <class F>
class ContactWriter
{
public:
    explicit ContactWriter(UuidSource uuids = &QUuid::createUuid);

    // Appends the contact's card to the file of its folder.
    void WriteContactItem(const PstItem &item, WriterContext<F> &context);

    // One item's card, BEGIN:VCARD to END:VCARD and an empty line; empty when
    // the item holds nothing to write.
    QByteArray CardLines(const PstItem &item);

private:
    void SaveContactItem(const PstItem &item, WriterContext<F> &context);

    UuidSource m_uuids;
};

extern template class ContactWriter<Format2002>;
extern template class ContactWriter<Format2003>;
