// The loop split among threads: every task once, the first failure rethrown only after every
// thread has stopped, and interrupts asked of the host on the calling thread alone.
#include "tovu/utils/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tovu/utils/interrupt.hpp"

namespace tovu::utils {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ParallelFor, RunsEveryTaskOnceOnTheWorkersAsked) {
    for (const unsigned n_threads : {0u, 1u, 2u, 3u, 8u}) {
        for (const std::uint64_t n_tasks : {0u, 1u, 2u, 5u, 1000u}) {
            std::vector<std::atomic<int>> runs(n_tasks);
            std::atomic<unsigned> highest_worker{0};
            std::mutex mutex;
            std::set<std::thread::id> threads;
            parallel_for(n_threads, n_tasks, [&](unsigned worker, std::uint64_t task) {
                runs[task].fetch_add(1);
                unsigned seen = highest_worker.load();
                while (worker > seen && !highest_worker.compare_exchange_weak(seen, worker)) {
                }
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            });
            for (std::uint64_t t = 0; t < n_tasks; ++t) EXPECT_EQ(runs[t].load(), 1) << t;
            EXPECT_LT(highest_worker.load(), std::max(n_threads, 1u));
            EXPECT_LE(threads.size(),
                      std::max<std::uint64_t>(
                          std::min<std::uint64_t>(std::max(n_threads, 1u), n_tasks), 1));
            if (n_threads <= 1 && n_tasks > 0) {
                EXPECT_EQ(threads, std::set{std::this_thread::get_id()});
            }
        }
    }
}

// Tasks that run until they are interrupted, for at most ten seconds (a limit reached only if the
// cancellation fails); the number running now and the number that hit the limit.
struct Spinners {
    std::atomic<int> running{0};
    std::atomic<int> timed_out{0};

    void spin() {
        running.fetch_add(1);
        struct Leave {
            std::atomic<int>& running;
            ~Leave() { running.fetch_sub(1); }
        } leave{running};
        const auto limit = Clock::now() + std::chrono::seconds(10);
        InterruptPoll poll;
        while (Clock::now() < limit) poll.step();
        timed_out.fetch_add(1);
    }

    // Waits until `n` tasks run at once (or a second has passed, if the system gave fewer threads).
    void wait_for(int n) const {
        const auto limit = Clock::now() + std::chrono::seconds(1);
        while (running.load() < n && Clock::now() < limit) std::this_thread::yield();
    }
};

TEST(ParallelFor, TheFirstFailureIsRethrownAfterEveryThreadStopped) {
    for (const unsigned n_threads : {2u, 3u, 8u}) {
        Spinners spinners;
        std::atomic<unsigned> started{0};
        try {
            parallel_for(n_threads, 64, [&](unsigned, std::uint64_t task) {
                started.fetch_add(1);
                if (task != 1) return spinners.spin();
                spinners.wait_for(static_cast<int>(std::min(n_threads, 4u)) - 1);
                throw std::runtime_error("task 1 failed");
            });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "task 1 failed");
        }
        // Every task that started has ended, none by the time limit, and each worker took no
        // task after the one it was stopped in.
        EXPECT_EQ(spinners.running.load(), 0);
        EXPECT_EQ(spinners.timed_out.load(), 0);
        EXPECT_LE(started.load(), n_threads);
    }
}

// A host check that answers true from its `after`-th call on, and remembers the threads it ran on.
std::atomic<int> g_calls{0};
int g_after = 0;
std::mutex g_mutex;
std::set<std::thread::id> g_check_threads;

bool counting_check() {
    std::lock_guard lock(g_mutex);
    g_check_threads.insert(std::this_thread::get_id());
    return g_calls.fetch_add(1) + 1 >= g_after;
}

struct CountingHost {
    explicit CountingHost(int after) {
        g_calls = 0;
        g_after = after;
        g_check_threads.clear();
        set_interrupt_check(&counting_check);
    }
    ~CountingHost() { set_interrupt_check(nullptr); }
};

TEST(ParallelFor, AnInterruptOnTheCallingThreadStopsEveryWorker) {
    for (const unsigned n_threads : {2u, 3u}) {
        CountingHost host(3);
        Spinners spinners;
        EXPECT_THROW(parallel_for(n_threads, 16, [&](unsigned, std::uint64_t) { spinners.spin(); }),
                     Interrupted);
        EXPECT_EQ(spinners.running.load(), 0);
        EXPECT_EQ(spinners.timed_out.load(), 0);
        // Only the calling thread asked the host.
        EXPECT_EQ(g_check_threads, std::set{std::this_thread::get_id()});
        EXPECT_GE(g_calls.load(), 3);
    }
}

TEST(ParallelFor, WorkersNeverAskTheHost) {
    CountingHost host(1 << 30);  // never answers true
    std::atomic<int> checks{0};
    parallel_for(4, 64, [&](unsigned, std::uint64_t) {
        for (int i = 0; i < 10; ++i) {
            check_interrupt();
            checks.fetch_add(1);
        }
    });
    EXPECT_EQ(checks.load(), 640);
    EXPECT_EQ(g_check_threads, std::set{std::this_thread::get_id()});
}

TEST(CancelScope, AnswersFromItsFlagAndThenFromTheEnclosingAnswer) {
    CountingHost host(1);  // the host always asks to stop
    std::atomic<bool> cancel{false};
    {
        CancelScope only_flag(cancel, false);
        EXPECT_NO_THROW(check_interrupt());
        cancel = true;
        EXPECT_THROW(check_interrupt(), Interrupted);
    }
    EXPECT_EQ(g_calls.load(), 0);
    cancel = false;
    {
        CancelScope with_host(cancel, true);
        EXPECT_THROW(check_interrupt(), Interrupted);
    }
    EXPECT_EQ(g_calls.load(), 1);
}

}  // namespace
}  // namespace tovu::utils
