#pragma once

#include "engine/NodeReader.h"
#include "writers/MailWriter.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// What a worker made of one node.
template <class F>
struct DecodedNode {
    std::unique_ptr<PstItem> item;
    bool cut = false;
    // A message that did not come back whole (ItemReadFlags).
    bool damagedMessage = false;
    // Left for the walk to read with its own reader: larger than a worker
    // reads (a worker never holds a large item, and its allocations stay
    // small).
    bool tooLarge = false;
    // The node reads these blocks from now on: the last copy tried in
    // place of an unusable item.
    bool switched = false;
    const BlockLocation<F> *dataBlock = nullptr;
    const BlockLocation<F> *subnodeBlock = nullptr;
    // Save: the mail's whole mailbox entry, when it was built here.
    bool mailBuilt = false;
    typename MailWriter<F>::Entry mail;
};

// Nodes of a walk decoded ahead of it on a few threads, each with a reader
// of its own, and handed back strictly in the order they were queued. The
// window ahead is bounded in nodes and in the bytes of results not taken
// yet: a worker only starts a node past that bound when it is the one the
// walk waits for.
//
// A slot belongs to its node from push() to pop(). A worker copies the
// nodes of its run out of their slots as it takes the run, under the lock,
// and touches a slot again only to fill in a node it decodes, which the
// walk cannot pop before that: a skipped node's slot, done from the start,
// may be popped and queued again while the run it was in is still being
// worked on. The walk takes a node no worker has taken yet for itself
// (Slot::forWalk) rather than wait for one to come to it.
template <class F>
class DecodePool {
public:
    using Node = FolderTreeNode<F>;
    // Decodes a node on a worker: its reader, its room for building.
    using Decode = std::function<void(const Node &node, NodeReader<F> &reader, QByteArray &room, DecodedNode<F> &out)>;

    struct Slot {
        Node *node = nullptr;
        // Passed over by the walk: nothing to decode.
        bool skip = false;
        // No worker had taken it when the walk came to it: the walk reads
        // it itself rather than wait.
        bool forWalk = false;
        bool lostAndFoundOnly = false;
        // Folders the walk leaves after this node (a scan reports them).
        int parentChanges = 0;
        DecodedNode<F> result;
        // What the decode threw, thrown again by front().
        std::exception_ptr failure;
        qint64 bytes = 0;
        int worker = -1;
        std::atomic<bool> done = false;
    };

    static constexpr qint64 kMaxNodesAhead = 512;
    static constexpr qint64 kMaxBytesAhead = 4 * 1024 * 1024;
    // Nodes a worker takes at a time: neighbours in the file, and few
    // hand-overs.
    static constexpr qint64 kClaim = 64;
    // A run whose results hold this many bytes ends there, and the rest of
    // it is handed back to be taken one node at a time: large items are
    // shared among the workers, not decoded one after another by one.
    static constexpr qint64 kRunBytes = 512 * 1024;
    // Results of this many bytes are freed by the walk thread.
    static constexpr qint64 kFreeHere = 64 * 1024;

    DecodePool(std::vector<std::unique_ptr<NodeReader<F>>> readers, Decode decode);
    ~DecodePool();
    DecodePool(const DecodePool &) = delete;
    DecodePool &operator=(const DecodePool &) = delete;

    bool full() const { return m_tail - m_head >= kMaxNodesAhead; }
    bool empty() const { return m_tail == m_head; }
    // Queues a node at the end of the window; the slot's result is filled
    // later, unless it is skipped. Workers start on what was queued at the
    // next front().
    Slot &push(Node *node, bool skip, bool lostAndFoundOnly);
    // The last node queued.
    Slot &back() { return slot(m_tail - 1); }
    // The first node of the window, decoded (waits for it), or left for
    // the walk (forWalk) when no worker has taken it yet. What its decode
    // threw on a worker is thrown here, on the walk's thread, as the walk's
    // own decode would throw it.
    Slot &front();
    // Done with the first node: its slot may be used again. What is left
    // of its result goes back to the worker that made it, to be freed
    // there (freeing on the thread that allocated keeps the allocator's
    // arenas apart).
    void pop();

    // The workers end after the node each has in hand (the destructor stops
    // them too).
    void stop();

    // Runs on a worker before each node of its run, with the node's place
    // in the queue: for tests that hold a worker there.
    void setBeforeNode(std::function<void(qint64 seq)> beforeNode) { m_beforeNode = std::move(beforeNode); }

private:
    // A node of a worker's run, copied out of its slot.
    struct Claimed {
        Node *node = nullptr;
        bool skip = false;
    };

    Slot &slot(qint64 seq) { return m_slots[size_t(seq % kMaxNodesAhead)]; }
    void work(int index);
    // The first node a worker would take next; -1 for none.
    qint64 nextToClaim() const;
    bool claimable() const;
    // Takes the next run of at most this many nodes: what was handed back
    // first, else new nodes.
    std::pair<qint64, qint64> claim(qint64 most);

    Decode m_decode;
    std::function<void(qint64 seq)> m_beforeNode;
    std::vector<Slot> m_slots;
    std::vector<std::unique_ptr<NodeReader<F>>> m_readers;
    std::vector<std::thread> m_threads;
    std::vector<std::vector<DecodedNode<F>>> m_garbage;   // per worker, under the mutex

    // The walk thread alone moves m_head and m_tail, under the mutex;
    // workers read them under it.
    std::mutex m_mutex;
    std::condition_variable m_workReady;   // workers wait for nodes and room
    std::condition_variable m_nodeDone;    // the walk waits for its node
    qint64 m_head = 0;                     // first slot not popped
    qint64 m_tail = 0;                     // next slot to queue
    qint64 m_claim = 0;                    // next new slot a worker takes
    // Runs handed back before their end, all before m_claim: taken again,
    // the earliest first, before new ones.
    struct HandedBack {
        qint64 first = 0;
        qint64 end = 0;
        bool oneByOne = false;   // it held large items
    };
    std::vector<HandedBack> m_handedBack;
    qint64 m_queuedSeen = 0;               // m_tail when workers were last woken
    int m_idleWorkers = 0;
    std::atomic<qint64> m_heldBytes = 0;   // results done and not popped
    std::atomic<qint64> m_waitingFor = -1; // the slot the walk sleeps on
    std::atomic<bool> m_stop = false;      // set under the mutex
};

// The bytes a worker reads for one item; larger items are read by the walk
// (a worker's read stops at the budget, before their large values): a large
// result made on one thread and written and freed on another costs more in
// fresh memory than decoding it beside the walk saves.
constexpr qint64 kWorkerItemBytes = 256 * 1024;

// Threads that decode items beside a walk of a tree of this many nodes by
// default: TARNWICK_DECODE_THREADS when set, else none below
// kPoolMinNodes, else up to 4, leaving a core to the walk.
constexpr qsizetype kPoolMinNodes = 4096;
int DefaultDecodeThreads(qsizetype nodes);

// The bytes a decoded item holds in its bodies and attachments.
qint64 DecodedItemBytes(const PstItem &item);

extern template class DecodePool<Format2002>;
extern template class DecodePool<Format2003>;
