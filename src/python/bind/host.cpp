#include "python/bind/host.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "python/bind/object.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::py {

namespace {

// The thread state this thread gave up while a kernel runs without the lock; null otherwise.
thread_local PyThreadState* unlocked_state = nullptr;
// Whether that thread is the main one, the only thread whose signal checks run handlers.
thread_local bool unlocked_on_main = false;
// When the lock was last taken back for a signal check.
thread_local std::chrono::steady_clock::time_point last_check;

// Without the lock, a check must take it back, and taking it may wait for a thread running Python
// code to give it up (up to the interpreter's switch interval); checks that close together would
// slow the kernel down for nothing, since Ctrl-C only needs an answer in a fraction of a second.
constexpr auto released_check_interval = std::chrono::milliseconds(50);

// The interpreter's own answers, under the names its versions give them: whether it is shutting
// down, and whether this thread is the one that runs signal handlers. Before 3.13 both are private
// functions of the interpreter; from 3.13 the first is public and the second is answered by the
// thread that imported the module (the interpreter's main thread in every ordinary program).
#if PY_VERSION_HEX >= 0x030D0000
unsigned long g_main_thread = 0;
bool interpreter_finalizing() { return Py_IsFinalizing() != 0; }
bool on_main_thread() { return PyThread_get_thread_ident() == g_main_thread; }
#else
bool interpreter_finalizing() { return _Py_IsFinalizing() != 0; }
bool on_main_thread() { return _PyOS_IsMainThread() != 0; }
#endif

// Takes the lock back. A thread other than the main one (which shuts the interpreter down) that
// comes back while the interpreter shuts down would be ended from inside the lock's acquisition by
// an unwinding that no C++ frame may stop (the kernel's frames and this destructor would abort
// the process instead); such a thread waits for the process to end, all the interpreter would
// let it do anyway.
void take_lock_back(PyThreadState* state) {
    while (!unlocked_on_main && interpreter_finalizing())
        std::this_thread::sleep_for(std::chrono::hours(1));
    PyEval_RestoreThread(state);
}

bool signal_pending() {
    if (unlocked_state == nullptr) return PyErr_CheckSignals() != 0;
    // Other threads never run signal handlers, so they have nothing to check.
    if (!unlocked_on_main) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_check < released_check_interval) return false;
    last_check = now;
    // While the handlers run, this thread holds the lock: a handler's own long call must see a
    // thread that holds it (its checks call the interpreter directly, its kernels release the lock
    // and take it back themselves), not the kernel that is paused here.
    PyThreadState* const paused = unlocked_state;
    unlocked_state = nullptr;
    take_lock_back(paused);
    const bool pending = PyErr_CheckSignals() != 0;
    unlocked_state = PyEval_SaveThread();
    unlocked_on_main = true;
    last_check = std::chrono::steady_clock::now();
    return pending;
}

}  // namespace

void install_interrupt_check() {
#if PY_VERSION_HEX >= 0x030D0000
    g_main_thread = PyThread_get_thread_ident();
#endif
    tovu::utils::set_interrupt_check(&signal_pending);
}

AllowThreads::AllowThreads() : outer_on_main_(unlocked_on_main), outer_last_check_(last_check) {
    // Asked with the lock held: the interpreter's own test of the thread that handles signals.
    unlocked_on_main = on_main_thread();
    last_check = std::chrono::steady_clock::now();
    saved_ = PyEval_SaveThread();
    unlocked_state = saved_;
}

AllowThreads::~AllowThreads() {
    // A signal check inside the kernel may have saved a different thread state object.
    PyThreadState* state = unlocked_state != nullptr ? unlocked_state : saved_;
    unlocked_state = nullptr;
    take_lock_back(state);
    // A kernel released inside a signal handler ran while an outer kernel was paused at its check;
    // that check puts its own state back when the handler returns, the rest is restored here.
    unlocked_on_main = outer_on_main_;
    last_check = outer_last_check_;
}

unsigned kernel_threads() {
    const char* text = std::getenv("TOVU_NUM_THREADS");
    if (text == nullptr) return std::max(1u, std::thread::hardware_concurrency());
    // Far more than any kernel uses; larger values are taken as this one.
    constexpr std::uint64_t most = 1 << 16;
    std::uint64_t value = 0;
    bool digits = *text != '\0';
    for (const char* p = text; *p != '\0' && digits; ++p) {
        digits = *p >= '0' && *p <= '9';
        value = std::min(value * 10 + static_cast<std::uint64_t>(*p - '0'), most);
    }
    if (!digits || value == 0) {
        Owned shown(check(PyUnicode_DecodeFSDefault(text)));
        PyErr_Format(PyExc_ValueError,
                     "the environment variable TOVU_NUM_THREADS must be a positive decimal "
                     "integer (the number of threads), not %R",
                     shown.get());
        throw ErrorAlreadySet{};
    }
    return static_cast<unsigned>(value);
}

void warn(PyObject* category, const std::string& text, int stack_level) {
    Owned message(check(PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size()))));
    if (PyErr_WarnFormat(category, stack_level, "%U", message.get()) < 0) throw ErrorAlreadySet{};
}

}  // namespace tovu::py
