#pragma once
// Starting to load a cache line ahead of its use, so that many independent misses overlap.

namespace tovu::utils {

// Asks for the cache line holding `p`; never faults, changes nothing. GCC 12 silently drops
// __builtin_prefetch when the address comes out of the map's keyed slot computation (the
// generated code held no prefetch instruction at all), so on x86-64 the instruction is written
// out, where the compiler cannot remove it.
inline void prefetch(const void* p) {
#if defined(__x86_64__)
    asm volatile("prefetcht0 (%0)" : : "r"(p));
#else
    __builtin_prefetch(p);
#endif
}

}  // namespace tovu::utils
