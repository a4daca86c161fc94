#pragma once

#include "bench/CompleteStoreFile.h"

#include <QByteArray>
#include <QString>

#include <vector>

// A store of mails in folders below "Top of Personal Folders", complete
// enough for any PST reader: the message store (naming the top folder),
// the name-to-id map, the root folder, and for every folder its properties
// and its hierarchy, contents and associated contents tables. Mails are
// written as they come; a folder's tables when the next folder begins.
template <class F>
class BenchMailStore {
public:
    // Data blocks are stored with this method (0 none, 1 permute).
    bool open(const QString &path, quint8 cryptMethod = 1);
    // A folder below the top folder; the mails that follow go in it. Each
    // returns the node identifier.
    quint32 addFolder(const QString &name);
    // A mail as the test stores write it; with a file name, also one
    // attachment of these bytes.
    quint32 addMail(const QString &subject, const QString &body, const QString &fileName = {},
                 const QByteArray &attachment = {});
    bool finish();

private:
    struct Folder {
        quint32 nid;
        QString name;
        quint32 mails;
        bool subfolders = false;
    };
    struct Mail {
        quint32 nid;
        QString subject;
    };
    using Blocks = typename CompleteStoreFile<F>::Blocks;

    // A folder's node and its three tables (the hierarchy table over these
    // subfolders).
    void writeFolder(quint32 nid, quint32 parentNid, const QString &name, const std::vector<Folder> &subfolders,
                     const std::vector<Mail> &mails, const char *containerClass);
    void closeFolder();

    CompleteStoreFile<F> m_file;
    std::vector<Folder> m_folders;
    std::vector<Mail> m_mails;   // of the last folder
    quint32 m_nextFolder = 0x402;
    quint32 m_nextMail = 0x10000;
};

extern template class BenchMailStore<Format2002>;
extern template class BenchMailStore<Format2003>;
