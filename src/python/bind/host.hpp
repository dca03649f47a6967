#pragma once
// What the core's long loops and the methods need from the interpreter besides arguments and
// results: signal checks, releasing the interpreter lock around long kernels, and warnings.
#include <string>

#include "python/bind/python.hpp"

namespace tovu::py {

// Installs the check that the core's long loops call every so many steps: a pending signal runs
// its Python handler (Ctrl-C raises KeyboardInterrupt) and the loop stops with that exception.
// Called once at module initialisation.
void install_interrupt_check();

// Releases the interpreter lock for a long kernel that touches no Python object. The call's
// borrows stay held, so no other thread can reach the objects the kernel works on; signal checks
// from inside the kernel take the lock back for the moment of the check. One exception: the
// elements of a RealVec or ComplexVec can be written through an exported buffer (a NumPy view)
// while the vector is borrowed shared, so such a kernel borrows them exclusively or copies them.
class AllowThreads {
  public:
    AllowThreads();
    ~AllowThreads();
    AllowThreads(const AllowThreads&) = delete;
    AllowThreads& operator=(const AllowThreads&) = delete;

  private:
    PyThreadState* saved_;
};

// Issues a warning of `category` with `text`, attributed `stack_level` frames up (1: the caller
// of the method). A method warns before it changes anything: when a filter turns the warning into
// an error, this throws and the call fails with every argument as it was.
void warn(PyObject* category, const std::string& text, int stack_level);

}  // namespace tovu::py
