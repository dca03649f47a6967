/*
 * Reports the machine's physical memory in bytes as page count times page size, or 0 when unknown.
 */
#include "tovu/container/word_iters/basis.hpp"

#include <unistd.h>

namespace tovu::container::word_iters::basis {

std::uint64_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 when a value is unavailable.
    if (pages <= 0 || page_size <= 0) return 0;
    return std::uint64_t(pages) * std::uint64_t(page_size);
}

}  // namespace tovu::container::word_iters::basis
