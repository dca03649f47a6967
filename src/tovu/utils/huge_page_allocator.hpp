#pragma once
// An allocator for large flat buffers (coefficient vectors with millions of elements): blocks of
// 4 MiB and more are aligned to 2 MiB and advised as transparent huge pages, so filling them
// costs one page fault per 2 MiB instead of one per 4 KiB. Smaller blocks are ordinary ones.
#include <cstddef>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tovu::utils {

template <class T>
struct HugePageAllocator {
    using value_type = T;

    static constexpr std::size_t huge_page = std::size_t(2) << 20;
    static constexpr std::size_t threshold = std::size_t(4) << 20;

    static constexpr std::size_t round_up(std::size_t bytes) {
        return (bytes + huge_page - 1) / huge_page * huge_page;
    }

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) {}

    // Through the global operator new, like every other container: a test build that counts
    // and fails allocations (and the sanitizers) see these blocks too, at no cost otherwise.
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < threshold) return static_cast<T*>(::operator new(bytes));
        if (bytes > std::size_t(-1) - huge_page) throw std::bad_alloc();  // rounding would wrap
        const std::size_t rounded = round_up(bytes);
        void* p = ::operator new(rounded, std::align_val_t{huge_page});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        madvise(p, rounded, MADV_HUGEPAGE);  // advice only: errors ignored
#endif
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < threshold) {
            ::operator delete(p, bytes);
        } else {
            ::operator delete(p, round_up(bytes), std::align_val_t{huge_page});
        }
    }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const {
        return true;
    }
};

}  // namespace tovu::utils
