#include "tovu/utils/parallel.hpp"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "tovu/utils/interrupt.hpp"

namespace tovu::utils {

namespace {

using Body = FunctionRef<void(unsigned, std::uint64_t)>;

// What the workers of one loop share.
struct Loop {
    std::uint64_t n_tasks;
    Body body;
    std::atomic<std::uint64_t> next{0};  // the next task to hand out
    std::atomic<bool> started{false};    // every thread that will run has been started
    std::atomic<bool> cancel{false};     // stop at the next task or interrupt poll
    std::atomic<bool> failed{false};     // `first` is taken
    std::exception_ptr first{};          // written once, by the thread that set `failed`

    void fail(std::exception_ptr e) noexcept {
        if (!failed.exchange(true, std::memory_order_acq_rel)) first = std::move(e);
        cancel.store(true, std::memory_order_relaxed);
    }

    void run(unsigned worker) noexcept {
        started.wait(false, std::memory_order_acquire);
        // Only the calling thread (worker 0) may ask the host whether to stop.
        CancelScope scope(cancel, worker == 0);
        while (!cancel.load(std::memory_order_relaxed)) {
            const std::uint64_t task = next.fetch_add(1, std::memory_order_relaxed);
            if (task >= n_tasks) return;
            try {
                body(worker, task);
            } catch (const Interrupted&) {
                // A worker stopped because another one failed has not failed of its own.
                if (!cancel.load(std::memory_order_relaxed)) fail(std::current_exception());
                return;
            } catch (...) {
                fail(std::current_exception());
                return;
            }
        }
    }
};

// Blocks the asynchronous signals on this thread while it lives, so that threads started meanwhile
// inherit the mask and the host's signals go to the threads that handle them. Faults stay open:
// blocking them would not stop them, only make them fatal without a report.
class AsyncSignalsBlocked {
  public:
    AsyncSignalsBlocked() noexcept {
        sigset_t blocked;
        sigfillset(&blocked);
        for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
            sigdelset(&blocked, sig);
        active_ = pthread_sigmask(SIG_BLOCK, &blocked, &saved_) == 0;
    }
    ~AsyncSignalsBlocked() {
        if (active_) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    AsyncSignalsBlocked(const AsyncSignalsBlocked&) = delete;
    AsyncSignalsBlocked& operator=(const AsyncSignalsBlocked&) = delete;

  private:
    sigset_t saved_;
    bool active_;
};

}  // namespace

void parallel_for(unsigned n_threads, std::uint64_t n_tasks, Body body) {
    const std::uint64_t n_workers = std::min<std::uint64_t>(std::max(n_threads, 1u), n_tasks);
    if (n_workers <= 1) {
        for (std::uint64_t task = 0; task < n_tasks; ++task) body(0, task);
        return;
    }
    Loop loop{n_tasks, body};
    std::vector<std::thread> threads;
    threads.reserve(n_workers - 1);
    {
        AsyncSignalsBlocked blocked;
        for (unsigned worker = 1; worker < n_workers; ++worker) {
            try {
                threads.emplace_back([&loop, worker] { loop.run(worker); });
            } catch (const std::system_error&) {
                break;  // the system has no more threads to give: fewer workers do the work
            } catch (...) {
                loop.fail(std::current_exception());
                break;
            }
        }
    }
    loop.started.store(true, std::memory_order_release);
    loop.started.notify_all();
    loop.run(0);
    for (auto& thread : threads) thread.join();
    if (loop.first) std::rethrow_exception(loop.first);
}

}  // namespace tovu::utils
