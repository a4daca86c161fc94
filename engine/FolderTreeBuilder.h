#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QThread>

// What the walk of a scan reports to build the folder tree: the root, each
// folder once per walk (a folder that has its record already is ignored),
// the Lost&Found folders of its items, and Lost&Found at the end. The window makes tree
// items and folder records; a run without a window keeps the records only.
// While the walk reports a Lost&Found folder, g_bLostAndFoundItem is set.
//
// Names are as the walk's folder list holds them: the hexadecimal text of
// UTF-16LE bytes (Unicode stores) or 8-bit bytes (ANSI stores).
class FolderTreeBuilder {
public:
    virtual ~FolderTreeBuilder() = default;

    // The object on whose thread the calls must run, or null when they may
    // run on the walking thread.
    virtual QObject *builderObject() { return nullptr; }

    virtual void AddRootFolderItem2003(quint64 parentId, quint64 nodeId, const QByteArray &name, qint32 kind) = 0;
    virtual void AddFolderItem2003(quint64 parentId, quint64 nodeId, const QByteArray &name, qint32 kind) = 0;
    virtual void AddLostAndFoundItem2003() = 0;

    virtual void AddRootFolderItem2002(quint32 parentId, quint32 nodeId, const QByteArray &name, qint32 kind) = 0;
    virtual void AddFolderItem2002(quint32 parentId, quint32 nodeId, const QByteArray &name, qint32 kind) = 0;
    virtual void AddLostAndFoundItem2002() = 0;
};

// Runs call on the builder's thread and returns once it has run there. The
// window thread never waits for a running walk, so this cannot deadlock.
template <class Call>
void CallFolderTreeBuilder(FolderTreeBuilder &builder, Call call)
{
    QObject *object = builder.builderObject();
    if (!object || object->thread() == QThread::currentThread())
        call();
    else
        QMetaObject::invokeMethod(object, call, Qt::BlockingQueuedConnection);
}
