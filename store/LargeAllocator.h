#pragma once

#include <cstddef>
#include <new>
#include <memory>

#include <sys/mman.h>

// Memory for the scan's large arrays (block and node records), which are
// filled once and then read: pieces of 256 KiB and more are mapped on their
// own, so that what a scanning thread held goes back to the system when it
// is freed instead of staying with that thread's allocator arena; pieces of
// 2 MiB and more are advised to use huge pages, which cuts the page faults
// of first use, costly where the file has millions of records. Sanitized
// builds keep the ordinary allocator, whose bounds the sanitizer checks.
template <class T>
struct LargeAllocator {
    using value_type = T;
#if defined(__SANITIZE_ADDRESS__)
    static constexpr std::size_t kMappedFrom = std::size_t(-1);
#else
    static constexpr std::size_t kMappedFrom = std::size_t(256) << 10;
#endif
    static constexpr std::size_t kHugePagesFrom = std::size_t(2) << 20;

    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U> &) noexcept {}

    T *allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kMappedFrom)
            return std::allocator<T>().allocate(n);
        void *p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        if (bytes >= kHugePagesFrom)
            ::madvise(p, bytes, MADV_HUGEPAGE);
        return static_cast<T *>(p);
    }

    void deallocate(T *p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kMappedFrom)
            std::allocator<T>().deallocate(p, n);
        else
            ::munmap(p, bytes);
    }

    template <class U>
    bool operator==(const LargeAllocator<U> &) const noexcept { return true; }
};
