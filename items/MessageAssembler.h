#pragma once

#include "items/FieldRules.h"
#include "items/ItemDecoder.h"
#include "items/ItemRead.h"
#include "items/PstItem.h"
#include "store/PropRow.h"

#include <algorithm>
#include <memory>
#include <optional>

// Builds one decoded item from a node: its property context, its recipient
// and attachment tables, each attachment object and, for attached messages,
// the message inside, as an item of its own; or only what the item list's
// rows need (ItemRead::RowFields). The tables and objects are
// subnodes with subnode trees of their own; their values are looked up
// there, since subnode identifiers are local to a tree and the message's
// own subnodes may use the same ones for other data.
//
// Store is what assembly needs of the store readers of one format:
//   using Format, Block (a data block), Subnodes (a node's subnode list);
//   Subnodes ReadSubnodes(const Block *subnodeBlock)   - empty for null
//   const Block *FindSubnode(const Subnodes &, quint32 nid)
//   Subnodes NestedSubnodes(const Subnodes &, quint32 nid) - a subnode's own list
//   std::optional<PropRows> ReadRows(const Block *, const Subnodes &, ContextKind)
//   std::optional<PropRows> ReadRowsSingleBlock(const Block *, const Subnodes &, bool attachedMessage)
// A failed read is nullopt, and so is a heap of another kind than asked for.
template <class Store>
class MessageAssembler {
public:
    using F = typename Store::Format;
    using Block = typename Store::Block;
    using Subnodes = typename Store::Subnodes;

    // Attached messages inside attached messages are read this deep.
    static constexpr int kMaxMessageDepth = 8;

    static constexpr quint32 kRecipientTableNid = 0x692;
    static constexpr quint32 kAttachmentTableNid = 0x671;

    explicit MessageAssembler(Store &store) : m_store(store) {}

    // The item of a node with the given data and subnode blocks, or null
    // when its properties cannot be read. Sets the recipient flags below
    // (a read of the row fields leaves them clear) and m_bItemCut.
    std::unique_ptr<PstItem> ReadMessage(const Block *dataBlock, const Block *subnodeBlock,
                                         ItemRead what = ItemRead::Whole)
    {
        if (!dataBlock)
            return nullptr;
        const Subnodes subnodes = m_store.ReadSubnodes(subnodeBlock);
        if (what == ItemRead::RowFields)
            return ReadRowFields(dataBlock, subnodes);
        return ReadItem(dataBlock, subnodes, 0);
    }

    // The last recipient row of each type in list order (the table's first)
    // had an address type, a display name and an address. Cleared by the
    // caller before each item.
    bool m_bToRecipientSeen = false;
    bool m_bCcRecipientSeen = false;
    // An attachment held a message. Cleared by the caller before each item.
    bool m_bEmbeddedMessage = false;
    // Something the item names could not be read: its recipient table, its
    // attachment table, an attachment object or an attached message. What
    // was read is still the item, but not all of it. Cleared by the caller
    // before each item.
    bool m_bItemCut = false;

private:
    // The item's own property context.
    std::unique_ptr<PstItem> ReadProperties(const Block *dataBlock, const Subnodes &subnodes)
    {
        const std::optional<PropRows> rows = m_store.ReadRows(dataBlock, subnodes, ContextKind::Property);
        if (!rows || rows->empty())
            return nullptr;
        auto item = std::make_unique<PstItem>();
        if (ItemDecoder<F>::DecodeItem(&rows->front(), item.get(), DecodeMode::Item) != 0)
            return nullptr;
        return item;
    }

    std::unique_ptr<PstItem> ReadItem(const Block *dataBlock, const Subnodes &subnodes, int depth)
    {
        std::unique_ptr<PstItem> item = ReadProperties(dataBlock, subnodes);
        if (!item)
            return nullptr;
        if (item->message)
            ReadRecipients(*item, subnodes, depth == 0);
        ReadAttachments(*item, subnodes, depth);
        return item;
    }

    // A message says it has attachments (MSGFLAG_HASATTACH).
    static bool SaysItHasAttachments(const PstItem &item)
    {
        constexpr quint32 kHasAttachments = 0x10;
        return item.message && (item.message->messageFlags & kHasAttachments) != 0;
    }

    // A message names recipients in its display To, Cc or Bcc.
    static bool NamesRecipients(const PstItem &item)
    {
        const auto named = [](const QByteArray &names) {
            return std::any_of(names.cbegin(), names.cend(), [](char c) { return c != 0; });
        };
        const PstMessageFields *m = item.message.get();
        return m && (named(m->displayTo) || named(m->displayCc) || named(m->displayBcc));
    }

    // The attachments come from the same table rows as in a whole read, so
    // their number is the same.
    std::unique_ptr<PstItem> ReadRowFields(const Block *dataBlock, const Subnodes &subnodes)
    {
        std::unique_ptr<PstItem> item = ReadProperties(dataBlock, subnodes);
        if (item)
            ReadAttachmentRows(*item, subnodes);
        return item;
    }

    // A subnode of a list, with its own subnode tree; the block is null when
    // the list has no such subnode.
    struct Child {
        const Block *block = nullptr;
        Subnodes subnodes;
    };
    Child FindChild(const Subnodes &subnodes, quint32 nid) const
    {
        Child child;
        child.block = m_store.FindSubnode(subnodes, nid);
        if (child.block)
            child.subnodes = m_store.NestedSubnodes(subnodes, nid);
        return child;
    }

    // The rows of a table kept in a subnode; nothing when there is no such
    // subnode or its rows cannot be read (the item is then cut: a table
    // that is there and cannot be read, or that the item needs, is lost).
    std::optional<PropRows> ReadTable(const Subnodes &subnodes, quint32 nid, bool needed)
    {
        const Child table = FindChild(subnodes, nid);
        std::optional<PropRows> rows;
        if (table.block)
            rows = m_store.ReadRows(table.block, table.subnodes, ContextKind::Table);
        if (!rows && (table.block || needed))
            m_bItemCut = true;
        return rows;
    }

    void ReadRecipients(PstItem &item, const Subnodes &subnodes, bool setFlags)
    {
        // Stores leave it out where there are no recipients.
        const std::optional<PropRows> rows = ReadTable(subnodes, kRecipientTableNid, NamesRecipients(item));
        if (!rows)
            return;
        item.recipients.reserve(rows->size());
        for (const PropRow &row : *rows) {
            PstRecipient &recipient = item.recipients.emplace_back(ReadRecipient(row, item.codePage));
            if (setFlags)
                UpdateRecipientFlags(recipient);
        }
    }

    static PstRecipient ReadRecipient(const PropRow &row, quint32 codePage)
    {
        PstRecipient recipient;
        for (const PropValue &value : row.values) {
            if (value.data.isNull() || value.named || value.unmappedNamed)
                continue;
            switch (value.id) {
            case 0x3002:
                recipient.addressType = ItemDecoder<F>::NarrowText(value);
                break;
            case 0x3001:
                recipient.displayName = ItemDecoder<F>::ValueText(value, codePage);
                break;
            case 0x0C15:
                recipient.recipientType = qint32(FieldRules::FirstU32(value.data));
                break;
            case 0x3003:
                recipient.emailAddress = ItemDecoder<F>::ValueText(value, codePage);
                break;
            case 0x39FE:
                recipient.smtpAddress = ItemDecoder<F>::ValueText(value, codePage);
                break;
            case 0x3A20:
                recipient.transmittableDisplayName = ItemDecoder<F>::ValueText(value, codePage);
                break;
            default:
                break;
            }
        }
        return recipient;
    }

    // Each To or Cc row sets its flag; an incomplete one clears it again, so
    // the last row of each type decides.
    void UpdateRecipientFlags(const PstRecipient &r)
    {
        bool *flag = r.recipientType == 1 ? &m_bToRecipientSeen
                   : r.recipientType == 2 ? &m_bCcRecipientSeen
                                          : nullptr;
        if (!flag)
            return;
        *flag = true;
        const bool complete = !r.addressType.isNull() && !r.displayName.isNull()
            && (!r.emailAddress.isNull() || !r.smtpAddress.isNull());
        if (!complete)
            *flag = false;
    }

    // One attachment per table row read. An unreadable table leaves the item
    // without attachments.
    void ReadAttachments(PstItem &item, const Subnodes &subnodes, int depth)
    {
        ReadAttachmentRows(item, subnodes);
        for (const auto &attachment : item.attachments)
            ReadAttachmentObject(item, *attachment, subnodes, depth);
        item.currentAttachment = item.attachments.empty() ? nullptr : item.attachments.front().get();
    }

    // One attachment per row of the attachment table, with the row's values.
    void ReadAttachmentRows(PstItem &item, const Subnodes &subnodes)
    {
        const std::optional<PropRows> rows = ReadTable(subnodes, kAttachmentTableNid, SaysItHasAttachments(item));
        if (!rows)
            return;
        item.attachments.reserve(rows->size());
        for (const PropRow &row : *rows) {
            item.currentAttachment = item.attachments.emplace_back(std::make_unique<PstAttachment>()).get();
            ItemDecoder<F>::DecodeItem(&row, &item, DecodeMode::Attachment);
        }
        item.currentAttachment = item.attachments.empty() ? nullptr : item.attachments.front().get();
    }

    // Completes an attachment from its object: the data, and for an
    // attached message the message itself.
    void ReadAttachmentObject(PstItem &item, PstAttachment &attachment, const Subnodes &subnodes, int depth)
    {
        // An attachment the table names whose object cannot be read is lost.
        const Child object = FindChild(subnodes, attachment.objectNid);
        if (!object.block) {
            m_bItemCut = true;
            return;
        }
        // An object whose heap outgrew one block is read like any node, so
        // that its data is not lost.
        std::optional<PropRows> rows = m_store.ReadRowsSingleBlock(object.block, object.subnodes, true);
        if (!rows)
            rows = m_store.ReadRows(object.block, object.subnodes, ContextKind::Property);
        if (!rows || rows->empty()) {
            m_bItemCut = true;
            return;
        }
        item.currentAttachment = &attachment;
        std::optional<quint32> messageNid;
        for (const PropRow &row : *rows) {
            ItemDecoder<F>::DecodeItem(&row, &item, DecodeMode::Attachment);
            for (const PropValue &value : row.values) {
                if (value.id == 0x3701 && value.type == 0x000D && value.data.size() >= 4 && !value.named)
                    messageNid = FieldRules::FirstU32(value.data);
            }
        }
        // An attachment that says it is a message and names none that can
        // be found is lost, not an empty file.
        constexpr quint32 kAttachedMessage = 5;
        if (!messageNid && attachment.attachMethod == kAttachedMessage)
            m_bItemCut = true;
        if (!messageNid || (attachment.attachMethod != 0 && attachment.attachMethod != kAttachedMessage))
            return;
        m_bEmbeddedMessage = true;
        if (depth + 1 >= kMaxMessageDepth) {
            m_bItemCut = true;
            return;
        }
        const Child message = FindChild(object.subnodes, *messageNid);
        if (message.block)
            attachment.attachedMessage = ReadItem(message.block, message.subnodes, depth + 1);
        if (!attachment.attachedMessage)
            m_bItemCut = true;
    }

    Store &m_store;
};
