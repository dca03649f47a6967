#pragma once
// A loop of independent tasks split among threads started for the call. The calling thread is
// worker 0 and takes tasks like the others; the rest are started when the loop begins and joined
// before it returns, so nothing outlives the call. Only long kernels use it: starting a thread
// costs tens of microseconds.
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace tovu::utils {

// A callable borrowed for the length of a call, with its type erased: one pointer to the object
// and one to a function that calls it. Nothing is copied or allocated.
template <class Sig>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
  public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
                 std::is_invocable_r_v<R, F&, Args...>)
    FunctionRef(F&& f) noexcept  // NOLINT: converts implicitly, like a reference
        : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* obj, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(obj))(std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(obj_, std::forward<Args>(args)...); }

  private:
    void* obj_;
    R (*call_)(void*, Args...);
};

// body(worker, task) for every task in [0, n_tasks), each exactly once, on up to n_threads
// threads (worker numbers below n_threads; one thread, or one task, runs them in order on the
// calling thread). Tasks are handed out in increasing order through a shared counter.
//
// A task that throws stops the loop: the first exception is kept, the others are told to stop,
// each worker stops at its next task or its next interrupt poll (`check_interrupt` throws
// `Interrupted` on a worker once the loop is cancelled), every thread is joined, and only then is
// the first exception rethrown on the calling thread. The calling thread's polls still ask the
// host, so an interrupt there cancels the whole loop; the other workers never ask the host.
//
// A thread the system refuses to start (std::system_error) leaves its tasks to the workers that
// did start. Running out of memory while starting them (std::bad_alloc) is rethrown after the
// threads already started are joined; no task has run then, since the workers wait until every
// thread is started. Workers other than the calling thread run with asynchronous signals blocked,
// so the host's signals reach its own threads.
void parallel_for(unsigned n_threads, std::uint64_t n_tasks,
                  FunctionRef<void(unsigned worker, std::uint64_t task)> body);

}  // namespace tovu::utils
