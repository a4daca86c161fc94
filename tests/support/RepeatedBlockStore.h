#pragma once

#include "tests/support/TestStore.h"

// A hostile store in the shape of a data bomb: the message store, the root
// folder, the name-to-id map and, under the root, a mail whose attachments
// each hold a data tree that names one small block many times over. A few
// kilobytes of file would expand to megabytes per attachment if every name
// were read. Nodes go to the image's node pages, so a scan finds them.
namespace RepeatedBlockStore {

constexpr quint32 kMessageNid = 0x200024;
constexpr quint32 kFirstObjectNid = 0x8025;
constexpr int kBlockSize = 1969;

// The bytes of the block every attachment's tree names.
QByteArray blockBytes();

template <class F>
void write(TestStore<F> &store, int attachments, int repeat);

} // namespace RepeatedBlockStore
