#pragma once
// References for the Pauli tests: random strings and their matrix elements computed one position
// at a time from the single-qubit matrices.
#include <complex>
#include <cstdint>
#include <random>

#include "tovu/qubit/pauli/cmpnt_list.hpp"

namespace tovu::qubit::pauli::test_reference {

using Complex = std::complex<double>;
using mode::PauliMatrix;

inline CmpntList random_list(std::mt19937_64& rng, std::uint64_t n_qubit, std::uint64_t n) {
    CmpntList list(mode::Qubits::from_count(n_qubit));
    list.table_mut().resize(n);
    for (std::uint64_t i = 0; i < n; ++i)
        for (std::uint64_t k = 0; k < n_qubit; ++k)
            list.set_pauli_unchecked(i, k, static_cast<PauliMatrix>(rng() % 4));
    return list;
}

inline const Complex unit[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

// The single-qubit element <b| P |k>.
inline Complex element(PauliMatrix p, unsigned b, unsigned k) {
    switch (p) {
        case PauliMatrix::I:
            return b == k ? 1.0 : 0.0;
        case PauliMatrix::X:
            return b != k ? 1.0 : 0.0;
        case PauliMatrix::Y:
            return b != k ? (b == 1 ? Complex(0, 1) : Complex(0, -1)) : 0.0;
        case PauliMatrix::Z:
            return b == k ? (k == 0 ? 1.0 : -1.0) : 0.0;
    }
    return 0.0;
}

// <r| string i |c>, little-endian indices, one position at a time.
inline Complex string_element(const CmpntList& list, std::uint64_t i, std::uint64_t r,
                              std::uint64_t c) {
    Complex out = 1.0;
    for (std::uint64_t k = 0; k < list.n_qubit(); ++k)
        out *= element(list.get_pauli_unchecked(i, k), (r >> k) & 1, (c >> k) & 1);
    return out;
}

}  // namespace tovu::qubit::pauli::test_reference
