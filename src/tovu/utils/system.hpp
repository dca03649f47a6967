#pragma once
// What the machine says about itself, asked the same way on every system.
#include <cstdint>

namespace tovu::utils::system {

// Bytes of physical memory on this machine; 0 when the system does not say. The one ceiling for
// buffers announced before they are filled: a buffer larger than this could never be held, and
// the allocator would otherwise hand out address space that fails only when its pages are touched,
// minutes into the work.
std::uint64_t physical_memory_bytes();

}  // namespace tovu::utils::system
