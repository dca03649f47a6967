// The allocation-failure hook of test builds (compiled only with TOVU_FAIL_ALLOC): every form of
// the global operator new and delete, replaced inside this extension only. Each allocation is
// counted, the N-th can be made to fail on request (the throwing forms throw std::bad_alloc, the
// nothrow forms answer nullptr), and the allocations not yet freed are counted, so a test can walk
// a method through every allocation it makes and check that each failure changes nothing and
// frees everything it took.
//
// The extension exports none of them (its version script keeps them local): the module's own
// calls bind to them at link time, even when the sanitizer runtime preloaded into the interpreter
// defines the same symbols, and nothing outside the module is affected. The memory itself comes
// from the process's operator (the sanitizer's, or the C++ runtime's), looked up by name, so
// new/delete mismatches are still reported.
//
// The tests reach the controls through the extension's own file with ctypes; the extension's
// Python names are unchanged.
#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> g_count{0};    // allocations attempted since the module was loaded
std::atomic<std::uint64_t> g_fail_at{0};  // the count whose allocation fails; 0 when disarmed
std::atomic<bool> g_persistent{false};    // every allocation after it fails too
std::atomic<std::uint64_t> g_failed{0};   // failures since the last arming
std::atomic<std::int64_t> g_live{0};      // allocations handed out and not yet freed

bool next_fails() {
    const std::uint64_t k = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::uint64_t at = g_fail_at.load(std::memory_order_relaxed);
    if (at == 0 || k < at || (k > at && !g_persistent.load(std::memory_order_relaxed))) {
        return false;
    }
    g_failed.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void* counted(void* p) {
    if (p != nullptr) g_live.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void uncount(void* p) {
    if (p != nullptr) g_live.fetch_sub(1, std::memory_order_relaxed);
}

// The process's own definition of a mangled operator name (ours are hidden, so never found).
template <class F>
F* real(const char* name) {
    void* sym = dlsym(RTLD_DEFAULT, name);
    if (sym == nullptr) {
        std::fprintf(stderr, "allocation hook: %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<F*>(sym);
}

using std::align_val_t;
using std::nothrow_t;
using std::size_t;

// Each operator's real definition, looked up once.
template <class F>
using Ptr = F*;
#define TOVU_REAL(name, ...)                                         \
    ([] {                                                            \
        static const Ptr<__VA_ARGS__> fn = real<__VA_ARGS__>(#name); \
        return fn;                                                   \
    }())

}  // namespace

// ---- throwing allocation: fails with std::bad_alloc -------------------------------------------
// Through the real nothrow forms: a sanitizer's throwing operator new stops the process on a
// request no memory can meet, where the module's own build would get std::bad_alloc.

namespace {
void* or_bad_alloc(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    return counted(p);
}
}  // namespace

void* operator new(size_t n) {
    if (next_fails()) throw std::bad_alloc();
    return or_bad_alloc(
        TOVU_REAL(_ZnwmRKSt9nothrow_t, void*(size_t, const nothrow_t&))(n, std::nothrow));
}
void* operator new[](size_t n) {
    if (next_fails()) throw std::bad_alloc();
    return or_bad_alloc(
        TOVU_REAL(_ZnamRKSt9nothrow_t, void*(size_t, const nothrow_t&))(n, std::nothrow));
}
void* operator new(size_t n, align_val_t a) {
    if (next_fails()) throw std::bad_alloc();
    using F = void*(size_t, align_val_t, const nothrow_t&);
    return or_bad_alloc(TOVU_REAL(_ZnwmSt11align_val_tRKSt9nothrow_t, F)(n, a, std::nothrow));
}
void* operator new[](size_t n, align_val_t a) {
    if (next_fails()) throw std::bad_alloc();
    using F = void*(size_t, align_val_t, const nothrow_t&);
    return or_bad_alloc(TOVU_REAL(_ZnamSt11align_val_tRKSt9nothrow_t, F)(n, a, std::nothrow));
}

// ---- nothrow allocation: fails with nullptr ---------------------------------------------------

void* operator new(size_t n, const nothrow_t& t) noexcept {
    if (next_fails()) return nullptr;
    return counted(TOVU_REAL(_ZnwmRKSt9nothrow_t, void*(size_t, const nothrow_t&))(n, t));
}
void* operator new[](size_t n, const nothrow_t& t) noexcept {
    if (next_fails()) return nullptr;
    return counted(TOVU_REAL(_ZnamRKSt9nothrow_t, void*(size_t, const nothrow_t&))(n, t));
}
void* operator new(size_t n, align_val_t a, const nothrow_t& t) noexcept {
    if (next_fails()) return nullptr;
    using F = void*(size_t, align_val_t, const nothrow_t&);
    return counted(TOVU_REAL(_ZnwmSt11align_val_tRKSt9nothrow_t, F)(n, a, t));
}
void* operator new[](size_t n, align_val_t a, const nothrow_t& t) noexcept {
    if (next_fails()) return nullptr;
    using F = void*(size_t, align_val_t, const nothrow_t&);
    return counted(TOVU_REAL(_ZnamSt11align_val_tRKSt9nothrow_t, F)(n, a, t));
}

// ---- deallocation -----------------------------------------------------------------------------

void operator delete(void* p) noexcept {
    uncount(p);
    TOVU_REAL(_ZdlPv, void(void*))(p);
}
void operator delete[](void* p) noexcept {
    uncount(p);
    TOVU_REAL(_ZdaPv, void(void*))(p);
}
void operator delete(void* p, size_t n) noexcept {
    uncount(p);
    TOVU_REAL(_ZdlPvm, void(void*, size_t))(p, n);
}
void operator delete[](void* p, size_t n) noexcept {
    uncount(p);
    TOVU_REAL(_ZdaPvm, void(void*, size_t))(p, n);
}
void operator delete(void* p, const nothrow_t& t) noexcept {
    uncount(p);
    TOVU_REAL(_ZdlPvRKSt9nothrow_t, void(void*, const nothrow_t&))(p, t);
}
void operator delete[](void* p, const nothrow_t& t) noexcept {
    uncount(p);
    TOVU_REAL(_ZdaPvRKSt9nothrow_t, void(void*, const nothrow_t&))(p, t);
}
void operator delete(void* p, align_val_t a) noexcept {
    uncount(p);
    TOVU_REAL(_ZdlPvSt11align_val_t, void(void*, align_val_t))(p, a);
}
void operator delete[](void* p, align_val_t a) noexcept {
    uncount(p);
    TOVU_REAL(_ZdaPvSt11align_val_t, void(void*, align_val_t))(p, a);
}
void operator delete(void* p, size_t n, align_val_t a) noexcept {
    uncount(p);
    TOVU_REAL(_ZdlPvmSt11align_val_t, void(void*, size_t, align_val_t))(p, n, a);
}
void operator delete[](void* p, size_t n, align_val_t a) noexcept {
    uncount(p);
    TOVU_REAL(_ZdaPvmSt11align_val_t, void(void*, size_t, align_val_t))(p, n, a);
}
void operator delete(void* p, align_val_t a, const nothrow_t& t) noexcept {
    uncount(p);
    using F = void(void*, align_val_t, const nothrow_t&);
    TOVU_REAL(_ZdlPvSt11align_val_tRKSt9nothrow_t, F)(p, a, t);
}
void operator delete[](void* p, align_val_t a, const nothrow_t& t) noexcept {
    uncount(p);
    using F = void(void*, align_val_t, const nothrow_t&);
    TOVU_REAL(_ZdaPvSt11align_val_tRKSt9nothrow_t, F)(p, a, t);
}

// ---- controls, for the tests ------------------------------------------------------------------

#define TOVU_EXPORT extern "C" __attribute__((visibility("default")))

// Allocations attempted so far (failed ones included).
TOVU_EXPORT std::uint64_t tovu_fail_alloc_count() {
    return g_count.load(std::memory_order_relaxed);
}

// Allocations handed out and not yet freed.
TOVU_EXPORT std::int64_t tovu_fail_alloc_live() { return g_live.load(std::memory_order_relaxed); }

// The n-th allocation from now fails (n >= 1), and with `persistent` every one after it too;
// n = 0 disarms. Resets the count of failures.
TOVU_EXPORT void tovu_fail_alloc_arm(std::uint64_t n, int persistent) {
    g_failed.store(0, std::memory_order_relaxed);
    g_persistent.store(persistent != 0, std::memory_order_relaxed);
    g_fail_at.store(n == 0 ? 0 : g_count.load(std::memory_order_relaxed) + n,
                    std::memory_order_relaxed);
}

// Allocations failed since the last arming.
TOVU_EXPORT std::uint64_t tovu_fail_alloc_failed() {
    return g_failed.load(std::memory_order_relaxed);
}
