/*
 * Answers the machine's total physical memory in bytes: GlobalMemoryStatusEx on Windows, the page
 * count times the page size elsewhere, and 0 whenever the system gives no answer.
 */
#include "tovu/utils/system.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tovu::utils::system {

std::uint64_t physical_memory_bytes() {
#if defined(_WIN32)
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return std::uint64_t(status.ullTotalPhys);
#else
    // POSIX names both on Linux, macOS and the BSDs.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 for a value it cannot tell, so either factor missing gives 0.
    if (pages <= 0 || page_size <= 0) return 0;
    return std::uint64_t(pages) * std::uint64_t(page_size);
#endif
}

}  // namespace tovu::utils::system
