/*
 * Runs the decode pool. The walk thread queues nodes with push(), takes them in order with
 * front(), and releases them with pop(). Meanwhile worker threads claim runs of queued nodes,
 * decode each with their own reader, and mark its slot done. One mutex guards the window indices,
 * the handed-back runs, the idle count and the per-worker garbage. Results pass through the slots,
 * and the atomic done flag is the hand-over. Workers sleep on m_workReady until some node is
 * claimable, and the walk sleeps on m_nodeDone only for the slot named in m_waitingFor.
 */
#include "engine/DecodePool.h"

#include <QByteArray>

#include <algorithm>

template <class F>
DecodePool<F>::DecodePool(std::vector<std::unique_ptr<NodeReader<F>>> readers, Decode decode)
    : m_decode(std::move(decode))
    , m_slots(size_t(kMaxNodesAhead))
    , m_readers(std::move(readers))
{
    // One garbage list per worker, so pop() can return small results to the thread that made them.
    m_garbage.resize(m_readers.size());
    m_threads.reserve(m_readers.size());
    for (int i = 0; i < int(m_readers.size()); ++i)
        m_threads.emplace_back([this, i] { work(i); });
}

template <class F>
DecodePool<F>::~DecodePool()
{
    // Workers must see m_stop and leave their loops before the joins can return.
    stop();
    for (std::thread &thread : m_threads)
        thread.join();
}

template <class F>
void DecodePool<F>::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_workReady.notify_all();
}

template <class F>
typename DecodePool<F>::Slot &DecodePool<F>::push(Node *node, bool skip, bool lostAndFoundOnly)
{
    const std::lock_guard lock(m_mutex);
    Slot &s = slot(m_tail);
    s.node = node;
    s.skip = skip;
    s.forWalk = false;
    s.lostAndFoundOnly = lostAndFoundOnly;
    s.parentChanges = 0;
    s.result = {};
    s.failure = nullptr;
    s.bytes = 0;
    // A skipped node is done from the start, so front() returns it without waiting and no worker
    // fills its slot.
    s.done.store(skip, std::memory_order_relaxed);
    ++m_tail;
    return s;
}

template <class F>
qint64 DecodePool<F>::nextToClaim() const
{
    // A handed-back run is clipped at m_head, because its leading skipped nodes may be popped
    // already. Example: with m_claim 70, m_tail 80, a run [40,64) handed back and m_head 45, the
    // result is 45.
    qint64 next = m_claim < m_tail ? m_claim : -1;
    // Skipped nodes of a run handed back may have been popped since.
    for (const HandedBack &run : m_handedBack) {
        const qint64 start = std::max(run.first, m_head);
        if (start < run.end && (next < 0 || start < next))
            next = start;
    }
    return next;
}

template <class F>
bool DecodePool<F>::claimable() const
{
    const qint64 next = nextToClaim();
    // Past the byte bound only the node at m_head may still be taken, so the walk never waits on a
    // node no one will start.
    return next >= 0 && (m_heldBytes.load(std::memory_order_relaxed) <= kMaxBytesAhead || next == m_head);
}

template <class F>
std::pair<qint64, qint64> DecodePool<F>::claim(qint64 most)
{
    const qint64 next = nextToClaim();
    for (auto it = m_handedBack.begin(); it != m_handedBack.end();) {
        if (std::max(it->first, m_head) >= it->end) {
            it = m_handedBack.erase(it);
        } else if (std::max(it->first, m_head) == next) {
            // A run that held large items is given out one node at a time, others up to most
            // nodes. Example: for run [45,64) with most 64, the claim is [45,64) and the run is
            // erased.
            const qint64 end = std::min(it->end, next + (it->oneByOne ? 1 : most));
            if (end == it->end)
                m_handedBack.erase(it);
            else
                it->first = end;
            return {next, end};
        } else {
            ++it;
        }
    }
    // Here next is m_claim, and the new run moves it forward.
    const qint64 end = std::min(m_tail, next + most);
    m_claim = end;
    return {next, end};
}

template <class F>
typename DecodePool<F>::Slot &DecodePool<F>::front()
{
    Slot &s = slot(m_head);
    {
        const std::lock_guard lock(m_mutex);
        // A node no worker has taken yet is the walk's own: waiting for a
        // worker to come to it would only add the hand-over (the first
        // node of all, or workers kept from running).
        if (!s.done.load() && nextToClaim() == m_head) {
            // Claiming the node keeps workers off it, and forWalk tells the caller to decode it
            // itself.
            claim(1);
            s.forWalk = true;
        }
        // Idle workers are woken for a good share of new nodes at once, or
        // when the walk would wait.
        if (m_idleWorkers > 0 && claimable()
            && (m_tail - m_queuedSeen >= kClaim * qint64(m_threads.size()) || !s.done.load()))
            m_workReady.notify_all();
        // No worker will fill a forWalk slot, so it is returned without waiting.
        if (s.forWalk)
            return s;
    }
    if (!s.done.load()) {
        std::unique_lock lock(m_mutex);
        // m_waitingFor tells the worker that finishes this slot to take the lock and notify.
        m_waitingFor.store(m_head);
        m_nodeDone.wait(lock, [&s] { return s.done.load(); });
        m_waitingFor.store(-1);
    }
    if (s.failure)
        std::rethrow_exception(s.failure);
    return s;
}

template <class F>
void DecodePool<F>::pop()
{
    bool wake = false;
    DecodedNode<F> large;
    {
        const std::lock_guard lock(m_mutex);
        Slot &s = slot(m_head);
        // A large result is freed here at once: a worker waiting for room
        // would keep it.
        if (s.bytes >= kFreeHere)
            large = std::move(s.result);
        else if (s.worker >= 0)
            m_garbage[size_t(s.worker)].push_back(std::move(s.result));
        // A slot with worker -1 keeps its result until push() clears it.
        s.worker = -1;
        s.node = nullptr;
        // Workers are woken only when the bytes held were over the bound before this pop, since
        // they may have stopped on it.
        const bool overBound = m_heldBytes.load() > kMaxBytesAhead;
        m_heldBytes -= s.bytes;
        ++m_head;
        // Skipped nodes the workers have not stepped over yet: their slots
        // may be queued again.
        m_claim = std::max(m_claim, m_head);
        wake = overBound && m_idleWorkers > 0 && claimable();
    }
    if (wake)
        m_workReady.notify_all();
}

template <class F>
void DecodePool<F>::work(int index)
{
    NodeReader<F> &reader = *m_readers[size_t(index)];
    QByteArray room;
    std::vector<DecodedNode<F>> garbage;
    std::vector<Claimed> run;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_garbage[size_t(index)].empty()) {
            // Swapped out so pop() can keep adding while this batch is freed outside the lock.
            garbage.swap(m_garbage[size_t(index)]);
            lock.unlock();
            garbage.clear();
            lock.lock();
        }
        if (!m_stop && !claimable()) {
            ++m_idleWorkers;
            m_workReady.wait(lock, [this] { return m_stop || claimable(); });
            --m_idleWorkers;
            // Marks the new nodes as seen, so front() wakes idle workers again only after another
            // kClaim nodes per thread.
            m_queuedSeen = m_tail;
        }
        if (m_stop)
            return;
        const auto [first, end] = claim(kClaim);
        run.clear();
        // Copied under the lock, since a skipped slot may be popped and reused while the run is
        // worked on.
        for (qint64 seq = first; seq < end; ++seq)
            run.push_back({slot(seq).node, slot(seq).skip});
        lock.unlock();

        qint64 runBytes = 0;
        for (qint64 seq = first; seq < end && !m_stop.load(); ++seq) {
            // Past the byte bound, or once the run has made its share of
            // bytes, the rest of it is handed back.
            if (seq > first && (runBytes >= kRunBytes || m_heldBytes.load() > kMaxBytesAhead)) {
                bool wake = false;
                {
                    const std::lock_guard giveBack(m_mutex);
                    m_handedBack.push_back({seq, end, runBytes >= kRunBytes});
                    wake = m_idleWorkers > 0 && claimable();
                }
                if (wake)
                    m_workReady.notify_all();
                break;
            }
            if (m_beforeNode)
                m_beforeNode(seq);
            const Claimed &claimed = run[size_t(seq - first)];
            if (claimed.skip)
                continue;
            Slot &s = slot(seq);
            DecodedNode<F> result;
            try {
                m_decode(*claimed.node, reader, room, result);
            } catch (...) {
                s.failure = std::current_exception();
                // A failed node gets an empty result, and its exception is kept for front().
                result = {};
            }
            qint64 bytes = result.mail.bytes.size();
            if (result.item)
                bytes += DecodedItemBytes(*result.item);
            runBytes += bytes;
            // The result and its size are written before done is set, and done is what lets
            // front() read them.
            s.result = std::move(result);
            s.bytes = bytes;
            s.worker = index;
            m_heldBytes += bytes;
            s.done.store(true);
            // The notify takes the mutex, so it cannot fall between the walk's check of done and
            // its sleep.
            if (m_waitingFor.load() == seq) {
                const std::lock_guard wake(m_mutex);
                m_nodeDone.notify_one();
            }
        }
        lock.lock();
    }
}

int DefaultDecodeThreads(qsizetype nodes)
{
    static const int set = [] {
        bool ok = false;
        const int threads = qEnvironmentVariableIntValue("TARNWICK_DECODE_THREADS", &ok);
        // -1 means unset or unreadable, and 0 is kept.
        return ok ? std::clamp(threads, 0, 64) : -1;
    }();
    if (set >= 0)
        return set;
    // Starting threads and their readers costs more than a small store
    // takes to read.
    if (nodes < kPoolMinNodes)
        return 1;
    // Example: 8 hardware threads give 4, 2 give 1, and a reported 0 gives 1.
    return std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 4);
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
        // Attached messages nest, and counting stops below depth 8.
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
