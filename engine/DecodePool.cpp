#include "engine/DecodePool.h"

#include <QByteArray>

#include <algorithm>

template <class F>
DecodePool<F>::DecodePool(std::vector<std::unique_ptr<NodeReader<F>>> readers, Decode decode)
    : m_decode(std::move(decode))
    , m_slots(size_t(kMaxNodesAhead))
    , m_readers(std::move(readers))
{
    m_threads.reserve(m_readers.size());
    for (auto &reader : m_readers)
        m_threads.emplace_back([this, r = reader.get()] { work(*r); });
}

template <class F>
DecodePool<F>::~DecodePool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_workReady.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

template <class F>
typename DecodePool<F>::Slot &DecodePool<F>::push(Node *node, bool skip, bool lostAndFoundOnly)
{
    Slot *s;
    {
        const std::lock_guard lock(m_mutex);
        s = &slot(m_tail);
        s->node = node;
        s->skip = skip;
        s->lostAndFoundOnly = lostAndFoundOnly;
        s->parentChanges = 0;
        s->result = {};
        s->bytes = 0;
        s->done = skip;
        ++m_tail;
    }
    if (!skip)
        m_workReady.notify_one();
    return *s;
}

template <class F>
typename DecodePool<F>::Slot &DecodePool<F>::front()
{
    std::unique_lock lock(m_mutex);
    Slot &s = slot(m_head);
    m_nodeDone.wait(lock, [&s] { return s.done; });
    return s;
}

template <class F>
void DecodePool<F>::pop()
{
    DecodedNode<F> result;
    {
        const std::lock_guard lock(m_mutex);
        Slot &s = slot(m_head);
        m_heldBytes -= s.bytes;
        result = std::move(s.result);
        s.node = nullptr;
        ++m_head;
        // Skipped nodes the workers have not stepped over yet: their slots
        // may be queued again.
        m_claim = std::max(m_claim, m_head);
    }
    // Room again, and the first node may now be past the byte bound.
    m_workReady.notify_all();
}

template <class F>
void DecodePool<F>::work(NodeReader<F> &reader)
{
    QByteArray room;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Skipped nodes need no worker.
        m_workReady.wait(lock, [this] {
            while (m_claim < m_tail && slot(m_claim).skip)
                ++m_claim;
            return m_stop || (m_claim < m_tail && (m_heldBytes <= kMaxBytesAhead || m_claim == m_head));
        });
        if (m_stop)
            return;
        Slot &s = slot(m_claim++);
        const Node &node = *s.node;
        lock.unlock();

        DecodedNode<F> result;
        m_decode(node, reader, room, result);
        qint64 bytes = result.mail.bytes.size();
        if (result.item)
            bytes += DecodedItemBytes(*result.item);

        lock.lock();
        s.result = std::move(result);
        s.bytes = bytes;
        s.done = true;
        m_heldBytes += bytes;
        m_nodeDone.notify_one();
    }
}

int DefaultDecodeThreads()
{
    static const int threads = [] {
        bool ok = false;
        const int set = qEnvironmentVariableIntValue("TARNWICK_DECODE_THREADS", &ok);
        if (ok)
            return std::clamp(set, 0, 64);
        const int cores = int(std::thread::hardware_concurrency());
        return std::clamp(cores - 1, 1, 4);
    }();
    return threads;
}

namespace {

qint64 ItemBytes(const PstItem &item, int depth)
{
    qint64 bytes = 0;
    if (const PstMessageFields *m = item.message.get())
        bytes += m->body.size() + m->bodyHtml.size() + m->rtfCompressed.size();
    for (const auto &attachment : item.attachments) {
        if (!attachment)
            continue;
        bytes += attachment->data.size();
        if (attachment->attachedMessage && depth < 8)
            bytes += ItemBytes(*attachment->attachedMessage, depth + 1);
    }
    return bytes;
}

} // namespace

qint64 DecodedItemBytes(const PstItem &item)
{
    return ItemBytes(item, 0);
}

template class DecodePool<Format2002>;
template class DecodePool<Format2003>;
