#include "tovu/utils/interrupt.hpp"

namespace tovu::utils {

namespace {
InterruptCheck g_check = nullptr;
}

void set_interrupt_check(InterruptCheck check) noexcept { g_check = check; }

void check_interrupt() {
    if (g_check != nullptr && g_check()) throw Interrupted{};
}

}  // namespace tovu::utils
