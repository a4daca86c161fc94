#pragma once

#include "store/PstFile.h"
#include "store/StoreGlobals.h"

#include <atomic>
#include <cerrno>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>

// Reads of the PST files that fail where a disk with a bad stretch would:
// a read that reaches into [from, to) fails (EIO) a given number of times,
// or every time (-1); one that begins before the stretch first gets the
// bytes up to it, unless whole reads fail (as many disks answer a read
// that covers a bad sector). Installed with
// SetFileReadCalls(FailingReads::calls()), taken out with SetFileReadCalls({}).
// failedCalls counts the reads that failed since set(); with stopAt(n), the
// nth of them asks the pass to stop, as the window's Stop does.
struct FailingReads {
    static inline std::atomic<quint64> from{0};
    static inline std::atomic<quint64> to{0};
    static inline std::atomic<int> failures{0};
    static inline std::atomic<bool> wholeReadsFail{false};
    static inline std::atomic<int> failedCalls{0};
    static inline std::atomic<int> stopAfter{0};

    static void set(quint64 first, quint64 end, int times, bool whole = false)
    {
        from = first;
        to = end;
        failures = times;
        wholeReadsFail = whole;
        failedCalls = 0;
        stopAfter = 0;
    }
    static void stopAt(int calls) { stopAfter = calls; }
    static FileReadCalls calls() { return {&FailingReads::pread, &FailingReads::preadv}; }

private:
    static bool overlaps(off_t offset, size_t count) { return quint64(offset) < to && quint64(offset) + count > from; }
    // Whether a read before the stretch gets the bytes up to it.
    static bool shortRead(off_t offset, size_t count)
    {
        return overlaps(offset, count) && quint64(offset) < from && !wholeReadsFail;
    }
    static bool fails()
    {
        int left = failures.load();
        while (left != 0) {
            if (left < 0 || failures.compare_exchange_weak(left, left - 1)) {
                if (++failedCalls == stopAfter)
                    g_bAbortProcess = true;
                return true;
            }
        }
        return false;
    }
    static ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
    {
        if (shortRead(offset, count))
            return ::pread(fd, buffer, size_t(from - quint64(offset)), offset);
        if (overlaps(offset, count) && fails()) {
            errno = EIO;
            return -1;
        }
        return ::pread(fd, buffer, count, offset);
    }
    static ssize_t preadv(int fd, const iovec *pieces, int count, off_t offset)
    {
        size_t total = 0;
        for (int i = 0; i < count; ++i)
            total += pieces[i].iov_len;
        if (shortRead(offset, total)) {
            // The pieces up to the stretch.
            std::vector<iovec> before;
            for (size_t left = size_t(from - quint64(offset)); left > 0 && before.size() < size_t(count);) {
                const iovec &piece = pieces[before.size()];
                before.push_back({piece.iov_base, qMin(left, piece.iov_len)});
                left -= before.back().iov_len;
            }
            return ::preadv(fd, before.data(), int(before.size()), offset);
        }
        if (overlaps(offset, total) && fails()) {
            errno = EIO;
            return -1;
        }
        return ::preadv(fd, pieces, count, offset);
    }
};
