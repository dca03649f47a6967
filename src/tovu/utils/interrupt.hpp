#pragma once
// Long loops in the core stop when the host asks them to (Ctrl-C in Python). The host installs
// a check once; a loop polls it through `InterruptPoll` every 2^16 steps, which costs one
// decrement per step. A positive check throws `Interrupted`: the loop's owner undoes what it
// started (the same path as an allocation failure), and the host reports its own pending error.
#include <atomic>
#include <cstdint>

namespace tovu::utils {

// Thrown out of a loop that was asked to stop; the host already knows why.
struct Interrupted {};

// Answers true when the running operation must stop. Runs on the calling thread.
using InterruptCheck = bool (*)();

// Installed once by the host before any operation runs; without one nothing is ever interrupted.
void set_interrupt_check(InterruptCheck check) noexcept;

// Calls the host's check now (or answers from the cancel flags of the scopes this thread is in);
// throws Interrupted when it answers true.
void check_interrupt();

// While it lives, `check_interrupt` on this thread first looks at `cancel` and throws Interrupted
// once the flag is set. With ask_host false that is the whole answer: the host's check is never
// called, as on threads the host did not start (its check may use the host's per-thread state).
// With ask_host true the enclosing answer follows: an outer scope, or the host's check.
class CancelScope {
  public:
    CancelScope(const std::atomic<bool>& cancel, bool ask_host) noexcept;
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

  private:
    friend void check_interrupt();
    const std::atomic<bool>* cancel_;
    bool ask_host_;
    CancelScope* outer_;
};

// The steps this thread has left before its next check. Every poll on a thread counts down this
// one counter, so a loop that starts a fresh poll per item (a term, a component, a row) still
// reaches a check after `InterruptPoll::period` steps in all, however few each item takes.
std::uint32_t& thread_countdown() noexcept;

class InterruptPoll {
  public:
    static constexpr std::uint32_t period = std::uint32_t(1) << 16;
    InterruptPoll() noexcept : countdown_(&thread_countdown()) {}
    // One step of a long loop: every `period` steps the host is asked.
    void step() {
        if (--*countdown_ == 0) {
            *countdown_ = period;
            check_interrupt();
        }
    }
    // `n` steps at once, for loops whose steps cost very different amounts.
    void steps(std::uint64_t n) {
        if (n >= *countdown_) {
            *countdown_ = period;
            check_interrupt();
        } else {
            *countdown_ -= static_cast<std::uint32_t>(n);
        }
    }

  private:
    std::uint32_t* countdown_;
};

}  // namespace tovu::utils
