#include "python/bind/host.hpp"

#include "python/bind/object.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::py {

namespace {

// The thread state this thread gave up while a kernel runs without the lock; null otherwise.
thread_local PyThreadState* released = nullptr;

bool signal_pending() {
    if (released == nullptr) return PyErr_CheckSignals() != 0;
    PyEval_RestoreThread(released);
    const bool pending = PyErr_CheckSignals() != 0;
    released = PyEval_SaveThread();
    return pending;
}

}  // namespace

void install_interrupt_check() { tovu::utils::set_interrupt_check(&signal_pending); }

AllowThreads::AllowThreads() : saved_(PyEval_SaveThread()) { released = saved_; }

AllowThreads::~AllowThreads() {
    // A signal check inside the kernel may have saved a different thread state object.
    PyThreadState* state = released != nullptr ? released : saved_;
    released = nullptr;
    PyEval_RestoreThread(state);
}

void warn(PyObject* category, const std::string& text, int stack_level) {
    Owned message(check(PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size()))));
    if (PyErr_WarnFormat(category, stack_level, "%U", message.get()) < 0) throw ErrorAlreadySet{};
}

}  // namespace tovu::py
