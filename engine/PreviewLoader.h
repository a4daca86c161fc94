#pragma once

#include "engine/ItemDispatch.h"
#include "engine/NodeReader.h"
#include "engine/PstFileIdentity.h"

#include <QString>

#include <optional>

// Loads one clicked item again, whole, from the file the scan read, and
// hands it to the preview sink: on the window thread, outside any walk.
template <class F>
class PreviewLoader {
public:
    // The file the scan read, and what it was then: a load refuses a file
    // that changed since.
    void setScannedFile(const QString &path, const std::optional<PstFileIdentity> &identity)
    {
        m_path = path;
        m_identity = identity;
    }
    const QString &path() const { return m_path; }
    const std::optional<PstFileIdentity> &identity() const { return m_identity; }

    // Reads the node's item through the reader and lets the sink fill the
    // preview with it.
    void load(PstScanData<F> &data, const FolderTreeNode<F> &node, NodeReader<F> &reader, ItemSink<F> &preview) const
    {
        ItemReadFlags flags;
        const std::unique_ptr<PstItem> item = reader.ReadMessage(data, node, flags);
        if (item)
            preview.take(*item, ItemPlace<F>{&node, false, nullptr});
    }

private:
    QString m_path;
    std::optional<PstFileIdentity> m_identity;
};
