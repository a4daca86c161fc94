#pragma once

#include "engine/FolderList.h"
#include "engine/NodeReader.h"
#include "store/ScanRecords.h"

#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>

// A node tree made by hand, whose nodes decode to items made by the test:
// the walk's rules without PST bytes.
template <class F>
class FakeStore : public NodeReader<F> {
public:
    using Id = typename F::Id;
    using Node = FolderTreeNode<F>;
    using Maker = std::function<std::unique_ptr<PstItem>()>;

    FakeStore()
    {
        typename BlockIndex<F>::Builder blocks;
        for (quint32 i = 1; i <= 4000; ++i)
            blocks.add(Id(i * 4), typename F::Offset(0x4800 + i * 64), 16);
        data.blocks = blocks.finish();
    }

    // A node under parent (null: top level) whose data block decodes to
    // what make gives (null make: to nothing).
    Node *add(Id nid, quint32 nidParent, Node *parent, Maker make)
    {
        const BlockLocation<F> *block = data.blocks.find(Id(++m_blocks * 4));
        m_items[block] = std::move(make);
        Node *node = data.tree.makeNode(nid, nidParent, block, nullptr);
        data.tree.attach(node, parent);
        return node;
    }

    quint64 fileSize() const override { return 0; }
    void LoadNamedPropertyMap(PstScanData<F> &, bool &pending) override { pending = false; }
    std::unique_ptr<PstItem> ReadMessage(PstScanData<F> &, const Node &node, ItemReadFlags &flags) override
    {
        ++reads;
        flags.itemCut = cut.contains(quint64(node.nid));
        const auto it = m_items.find(node.dataBlock);
        return it == m_items.end() || !it->second ? nullptr : it->second();
    }

    PstScanData<F> data;
    int reads = 0;
    // Nodes whose items read as too large to be read whole.
    QSet<quint64> cut;

private:
    quint32 m_blocks = 0;
    std::map<const BlockLocation<F> *, Maker> m_items;
};

template <class F>
std::unique_ptr<PstItem> FolderItem(const QString &name, ItemKind kind = ItemKind::Mail)
{
    auto item = std::make_unique<PstItem>();
    item->folder = std::make_unique<PstFolderFields>();
    item->kind = kind;
    item->displayName = FolderListName<F>(name);
    return item;
}

template <class F>
QByteArray StoreText(const QString &text)
{
    if constexpr (F::kUnicode)
        return QByteArray::fromHex(FolderListName<F>(text));
    else
        return text.toLatin1();
}

template <class F>
std::unique_ptr<PstItem> MessageItem(ItemKind kind, const char *messageClass, const QString &subject)
{
    auto item = std::make_unique<PstItem>();
    item->kind = kind;
    item->messageClass = messageClass;
    item->message = std::make_unique<PstMessageFields>();
    item->message->subject = std::make_unique<PstSubject>();
    item->message->subject->text = StoreText<F>(subject);
    return item;
}

template <class F>
std::unique_ptr<PstItem> MailItem(const QString &subject, const QString &body = QStringLiteral("body"))
{
    auto item = MessageItem<F>(ItemKind::Mail, "IPM.Note", subject);
    if (!body.isNull())
        item->message->body = StoreText<F>(body);
    item->message->clientSubmitTime = 132000000000000000ull;
    return item;
}

template <class F>
std::unique_ptr<PstItem> AppointmentItem(const QString &subject)
{
    auto item = MessageItem<F>(ItemKind::Appointment, "IPM.Appointment", subject);
    item->appointment = std::make_unique<PstAppointmentFields>();
    item->appointment->startTime = 132000000000000000ull;
    item->appointment->endTime = 132000036000000000ull;
    return item;
}

template <class F>
std::unique_ptr<PstItem> ContactItem(const QString &surname)
{
    auto item = std::make_unique<PstItem>();
    item->kind = ItemKind::Contact;
    item->messageClass = "IPM.Contact";
    item->contact = std::make_unique<PstContactFields>();
    item->contact->surname = StoreText<F>(surname);
    return item;
}
