/*
 * Per thread, cancel scopes form a chain linked innermost first; check_interrupt walks it outward
 * and asks the host's global check only when every scope it passes allows that.
 */
#include "tovu/utils/interrupt.hpp"

namespace tovu::utils {

namespace {
InterruptCheck g_check = nullptr;
// The innermost cancel scope of this thread; null outside any.
thread_local CancelScope* t_scope = nullptr;
thread_local std::uint32_t t_countdown = InterruptPoll::period;
}  // namespace

std::uint32_t& thread_countdown() noexcept { return t_countdown; }

void set_interrupt_check(InterruptCheck check) noexcept { g_check = check; }

CancelScope::CancelScope(const std::atomic<bool>& cancel, bool ask_host) noexcept
    : cancel_(&cancel), ask_host_(ask_host), outer_(t_scope) {
    t_scope = this;
}

// Restores the enclosing scope, so scopes on a thread must end in the reverse order of their
// start.
CancelScope::~CancelScope() { t_scope = outer_; }

void check_interrupt() {
    for (const CancelScope* scope = t_scope; scope != nullptr; scope = scope->outer_) {
        if (scope->cancel_->load(std::memory_order_relaxed)) throw Interrupted{};
        if (!scope->ask_host_) return;
    }
    if (g_check != nullptr && g_check()) throw Interrupted{};
}

}  // namespace tovu::utils
