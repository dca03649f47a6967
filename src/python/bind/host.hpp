#pragma once
// What the core's long loops and the methods need from the interpreter besides arguments and
// results: signal checks, releasing the interpreter lock around long kernels, and warnings.
#include <chrono>
#include <string>
#include <utility>

#include "python/bind/python.hpp"

namespace tovu::py {

// Installs the check that the core's long loops call every so many steps: a pending signal runs
// its Python handler (Ctrl-C raises KeyboardInterrupt) and the loop stops with that exception.
// Called once at module initialisation.
void install_interrupt_check();

// Releases the interpreter lock for a long kernel that touches no Python object. The call's
// borrows stay held, so no other thread can reach the objects the kernel works on; signal checks
// from inside the kernel take the lock back for the moment of the check (on the main thread only,
// the one that runs signal handlers). One exception: the elements of a RealVec or ComplexVec can
// be written through an exported buffer (a NumPy view) while the vector is borrowed shared, so
// such a kernel borrows them exclusively or copies them (`stable_copy`).
class AllowThreads {
  public:
    AllowThreads();
    ~AllowThreads();
    AllowThreads(const AllowThreads&) = delete;
    AllowThreads& operator=(const AllowThreads&) = delete;

  private:
    PyThreadState* saved_;
    // What an enclosing released kernel of this thread (paused in a signal handler) had set.
    bool outer_on_main_;
    std::chrono::steady_clock::time_point outer_last_check_;
};

// Runs `kernel` with the interpreter lock released and answers its result. Every argument is
// converted and borrowed before, and Python objects (result wrappers, NumPy arrays) are made
// after, with the lock held; an exception thrown by the kernel comes out with the lock held again.
template <class Kernel>
auto released(Kernel&& kernel) {
    AllowThreads unlocked;
    return std::forward<Kernel>(kernel)();
}

// A copy of coefficients that a kernel reads with the lock released: the vector itself may be
// exported as a writable NumPy view, through which another thread could change it meanwhile.
template <class V>
V stable_copy(const V& coeffs) {
    return coeffs;
}

// The number of threads a long kernel may split its work among: the environment variable
// TOVU_NUM_THREADS when it is set (a positive decimal integer; 1 keeps every kernel on the calling
// thread), else the machine's hardware threads. Read on every call, with the lock held, so a
// change through os.environ takes effect at the next call; any other value raises ValueError
// naming the variable and the value.
unsigned kernel_threads();

// Issues a warning of `category` with `text`, attributed `stack_level` frames up (1: the caller
// of the method). A method warns before it changes anything: when a filter turns the warning into
// an error, this throws and the call fails with every argument as it was.
void warn(PyObject* category, const std::string& text, int stack_level);

}  // namespace tovu::py
