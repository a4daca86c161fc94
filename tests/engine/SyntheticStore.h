#pragma once

#include "tests/support/TestStore.h"

#include <QString>

// A whole store of folders, mails, appointments and contacts made with the
// test builders and written to a file that the scan reads like any other:
// the root folder, the name-to-id map and "Top of Personal Folders", with
// folders and items added below.
template <class F>
class SyntheticStore {
public:
    static constexpr quint32 kRootNid = 0x122;
    static constexpr quint32 kTopNid = 0x8022;

    SyntheticStore();

    // A folder below parentNid; returns its identifier.
    quint32 addFolder(quint32 parentNid, const QString &name, const char *containerClass = "IPF.Note");
    // Items of a folder; each returns its node identifier. An appointment's
    // body is "Agenda: " and its subject.
    quint32 addMail(quint32 folderNid, const QString &subject, const QString &body);
    // A mail as above with one attachment of these bytes, stored by value.
    quint32 addMail(quint32 folderNid, const QString &subject, const QString &body, const QString &fileName,
                    const QByteArray &attachment);
    // A mail whose one attachment is another mail (attach method 5).
    quint32 addMailWithMessage(quint32 folderNid, const QString &subject, const QString &body,
                               const QString &innerSubject, const QString &innerBody);
    // Another node of an item identifier already used, with a mail of its
    // own: an older copy of that item as a damaged store holds it.
    void addMailCopy(quint32 nid, quint32 folderNid, const QString &subject, const QString &body);
    quint32 addAppointment(quint32 folderNid, const QString &subject, quint64 start, quint64 end);
    quint32 addContact(quint32 folderNid, const QString &given, const QString &surname, const QString &email);

    bool writeTo(const QString &path) { return m_store.image.writeTo(path); }
    // The image written so far, for blocks no node names.
    PstImageBuilder<F> &image() { return m_store.image; }

    // What the store's nodes hold, for other writers of whole stores: the
    // name-to-id map (its entry stream in a subnode when asked), a mail as
    // addMail writes it (no attachment when fileName is empty) and an
    // appointment as addAppointment does. Texts are in the format's encoding.
    static NodeContent nameMap(bool entryStreamInSubnode = false);
    static NodeContent mailContent(const QString &subject, const QString &body, const QString &fileName,
                                   const QByteArray &attachment);
    static NodeContent appointmentContent(const QString &subject, quint64 start, quint64 end);
    static QByteArray text(const QString &value);
    static quint16 textType();

private:
    quint32 nextItemNid() { return (m_nextItem++ << 5) | 0x04; }

    TestStore<F> m_store;
    quint32 m_nextFolder = 0x402;
    quint32 m_nextItem = 0x10000;
};

extern template class SyntheticStore<Format2002>;
extern template class SyntheticStore<Format2003>;
