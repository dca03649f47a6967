// Modes: fermionic mode spaces, made only by the static constructors.
#include "python/fermion/mode.hpp"

#include <string>

#include "python/bind/class.hpp"
#include "tovu/fermion/mode.hpp"

namespace tovu::py::fermion {

using tovu::fermion::mode::Modes;

namespace {

// Forwards n with no check, so any 64-bit count becomes a space of the first n modes; only the
// pair-count constructors below test for overflow.
Modes from_count(Count n) { return Modes::from_count(n); }

// 2n modes must fit a 64-bit count.
void check_pair_count(Count n) {
    if (!Modes::pair_count_fits(n)) {
        // The refused n is put into the message, so the caller sees which pair count would have
        // needed more than 2^64 - 1 modes.
        throw_error(PyExc_OverflowError, "A pair count of n = " + std::to_string(n) +
                                             " gives 2n modes, which do not fit in an unsigned "
                                             "64-bit integer");
    }
}

Modes from_pair_count_spin_major(Count n) {
    // The check runs before Modes is asked to build anything, so an oversized n reaches Python as
    // OverflowError.
    check_pair_count(n);
    return Modes::from_pair_count_spin_major(n);
}

Modes from_pair_count_spin_minor(Count n) {
    check_pair_count(n);
    return Modes::from_pair_count_spin_minor(n);
}

Modes from_fock_space_dim(Count n) {
    // Zero is refused before the ceiling of log2 is taken; by the registered description, n = 5
    // gives ceil(log2 5) = 3 modes.
    if (n == 0) throw_error(PyExc_ValueError, "Fock space dimension must be non-zero");
    return Modes::from_fock_space_dim(n);
}

// Backs Python len(): the number of modes in the space.
Count mode_count(Ref<Modes> self) { return self->len(); }

}  // namespace

PyTypeObject* modes_class() {
    // No constructor is registered, so Python gets instances only from these static methods or by
    // unpickling; Subclass::No forbids Python subclasses.
    return ClassBuilder<Modes>("Modes", "Python wrapper for fermionic mode spaces.", Subclass::No)
        .static_method<&from_count, "from_count(n)">("Create using the first n fermionic modes.")
        .static_method<&from_pair_count_spin_major, "from_pair_count_spin_major(n)">(
            "Create from a number of spin-orbital pairs in spin-major ordering.")
        .static_method<&from_pair_count_spin_minor, "from_pair_count_spin_minor(n)">(
            "Create from a number of spin-orbital pairs in spin-minor ordering.")
        .static_method<&from_fock_space_dim, "from_fock_space_dim(n)">(
            "Create by taking the ceiling of the log2 of the size of the Fock space.")
        .len<&mode_count>()
        .eq()
        .pickle()
        .build();
}

}  // namespace tovu::py::fermion
