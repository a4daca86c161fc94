#pragma once

#include "engine/QMessageSavingThread.h"
#include "writers/UuidSource.h"

#include <QByteArray>
#include <QObject>

#include <memory>

// UUIDs 1, 2, 3 ... in the first field, the rest zero.
inline UuidSource CountingUuids()
{
    auto counter = std::make_shared<uint>(0);
    return [counter] { return QUuid(++*counter, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); };
}

// Every row announcement and folder change the window hears, in order.
class RowLog {
public:
    explicit RowLog(QMessageSavingThread &thread)
    {
        using T = QMessageSavingThread;
        QObject::connect(&thread, &T::JumpToBrowseWindowForDPTR, &m_context, [this](auto *r, auto *e) { mail(r, e); });
        QObject::connect(&thread, &T::JumpToBrowseWindowForDPTR2, &m_context, [this](auto *r, auto *e) { mail(r, e); });
        QObject::connect(&thread, &T::JumpToBrowseWindowForDCalData, &m_context,
                         [this](auto *r, auto *e) { appointment(r, e); });
        QObject::connect(&thread, &T::JumpToBrowseWindowForDCalData2, &m_context,
                         [this](auto *r, auto *e) { appointment(r, e); });
        QObject::connect(&thread, &T::JumpToBrowseWindowForContData, &m_context,
                         [this](auto *r, auto *e) { contact(r, e); });
        QObject::connect(&thread, &T::JumpToBrowseWindowForContData2, &m_context,
                         [this](auto *r, auto *e) { contact(r, e); });
        QObject::connect(&thread, &T::ToBrowseWindowForParentChanged, &m_context, [this](bool) { m_text += "parent\n"; });
        QObject::connect(&thread, &T::ToBrowseWindowForParentChanged2, &m_context, [this](bool) { m_text += "parent\n"; });
    }

    const QByteArray &text() const { return m_text; }

private:
    template <class R>
    void head(const char *what, const R *record, bool withEntry)
    {
        m_text += what;
        if (record)
            m_text += ' ' + QByteArray::number(quint64(record->nodeId), 16) + ' '
                + QByteArray::number(quint64(record->parentId), 16);
        m_text += withEntry ? "" : " none";
    }
    void field(const QByteArray &value) { m_text += '|' + value.toHex(); }
    template <class E>
    void node(const E *entry)
    {
        m_text += ' ' + QByteArray::number(quint64(entry->node ? entry->node->nid : 0), 16) + ' '
            + QByteArray::number(int(entry->kind)) + ' ' + QByteArray::number(entry->codePage);
    }

    template <class R, class E>
    void mail(const R *record, const E *e)
    {
        head("mail", record, e);
        if (e) {
            node(e);
            for (const QByteArray &f : {e->sender, e->displayTo, e->subject, e->date})
                field(f);
            m_text += ' ' + QByteArray::number(e->attachmentCount) + ' ' + QByteArray::number(e->importance);
        }
        m_text += '\n';
    }
    template <class R, class E>
    void appointment(const R *record, const E *e)
    {
        head("appointment", record, e);
        if (e) {
            node(e);
            for (const QByteArray &f : {e->subject, e->organizerName, e->organizerAddress, e->displayTo, e->location,
                                        e->start, e->end})
                field(f);
        }
        m_text += '\n';
    }
    template <class R, class E>
    void contact(const R *record, const E *e)
    {
        head("contact", record, e);
        if (e) {
            node(e);
            for (const QByteArray &f : {e->surname, e->middleName, e->givenName, e->title, e->company, e->email1,
                                        e->email2, e->email3, e->mobile, e->business, e->business2, e->home,
                                        e->home2, e->pager, e->car, e->primary, e->isdn, e->homeFax,
                                        e->businessFax, e->primaryFax, e->businessHomePage})
                field(f);
        }
        m_text += '\n';
    }

    QObject m_context;
    QByteArray m_text;
};
