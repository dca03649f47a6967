#pragma once
// Pauli strings in symplectic form. Component i is row i of one word table: the X words of the
// string then its Z words (W = ceil(n / 64) words each). Position k is bit k % 64 of word k / 64
// of each half; I = (0, 0), X = (1, 0), Y = (1, 1), Z = (0, 1); a stored string has no phase.
// Bits above the last qubit stay zero so rows compare and hash word by word.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tovu/cmpnt/springs.hpp"
#include "tovu/container/bit_matrix.hpp"
#include "tovu/container/coeffs/complex_sign.hpp"
#include "tovu/container/row_layout.hpp"
#include "tovu/container/table.hpp"
#include "tovu/qubit/mode.hpp"
#include "tovu/qubit/pauli/springs.hpp"
#include "tovu/serial/codec.hpp"

namespace tovu::qubit::pauli::encoding {

// Writes Pauli p at position k of a string given as its X and Z rows.
inline void set_qubit(std::span<std::uint64_t> x, std::span<std::uint64_t> z, std::uint64_t k,
                      mode::PauliMatrix p) {
    const std::uint64_t bit = std::uint64_t(1) << (k % 64);
    x[k / 64] = (x[k / 64] & ~bit) | (mode::x_bit(p) ? bit : 0);
    z[k / 64] = (z[k / 64] & ~bit) | (mode::z_bit(p) ? bit : 0);
}

inline mode::PauliMatrix get_qubit(std::span<const std::uint64_t> x,
                                   std::span<const std::uint64_t> z, std::uint64_t k) {
    return mode::pauli_from_bits((x[k / 64] >> (k % 64)) & 1, (z[k / 64] >> (k % 64)) & 1);
}

}  // namespace tovu::qubit::pauli::encoding

namespace tovu::qubit::pauli::cmpnt_list {

using container::OutOfBounds;
using container::Table;
using mode::PauliMatrix;
using mode::Qubits;

class CmpntList {
  public:
    CmpntList() : CmpntList(Qubits::from_count(0)) {}
    explicit CmpntList(Qubits qubits);

    // ---- the component protocol ----
    const Table& table() const { return table_; }
    Table& table_mut() { return table_; }
    std::string fmt_elem(std::uint64_t i) const;
    CmpntList empty_clone() const { return CmpntList(qubits_); }
    bool compatible_with(const CmpntList& other) const { return qubits_ == other.qubits_; }

    // ---- shape ----
    const Qubits& qubits() const { return qubits_; }
    std::uint64_t n_qubit() const { return n_qubit_; }
    std::uint64_t n_word() const { return table_.width / 2; }  // words per half
    std::uint64_t len() const { return table_.n_row; }

    // A row is two sections of n_word() words: the X words, then the Z words.
    static constexpr std::size_t x_section = 0, z_section = 1;
    static container::RowLayout<2> layout_for(std::uint64_t n_qubit) {
        const std::uint64_t w = container::words_for_bits(n_qubit);
        return {{w, w}};
    }
    container::RowLayout<2> layout() const { return {{n_word(), n_word()}}; }
    std::span<const std::uint64_t> x_row(std::uint64_t i) const {
        return layout().section(table_, i, x_section);
    }
    std::span<const std::uint64_t> z_row(std::uint64_t i) const {
        return layout().section(table_, i, z_section);
    }
    std::span<std::uint64_t> x_row_mut(std::uint64_t i) {
        return layout().section_mut(table_, i, x_section);
    }
    std::span<std::uint64_t> z_row_mut(std::uint64_t i) {
        return layout().section_mut(table_, i, z_section);
    }
    // The two halves as bit matrices (the observable form of the file format and equality).
    container::BitMatrix x_part() const;
    container::BitMatrix z_part() const;

    // ---- single positions and whole strings of component i (i checked by the caller) ----
    PauliMatrix get_pauli_unchecked(std::uint64_t i, std::uint64_t k) const {
        return encoding::get_qubit(x_row(i), z_row(i), k);
    }
    void set_pauli_unchecked(std::uint64_t i, std::uint64_t k, PauliMatrix p) {
        encoding::set_qubit(x_row_mut(i), z_row_mut(i), k, p);
    }
    Result<PauliMatrix, OutOfBounds> get_pauli(std::uint64_t i, std::uint64_t k) const;
    Result<void, OutOfBounds> set_pauli(std::uint64_t i, std::uint64_t k, PauliMatrix p);
    std::vector<PauliMatrix> get_pauli_vec(std::uint64_t i) const;
    // (position, Pauli) of every non-identity position, ascending.
    std::vector<std::pair<std::uint64_t, PauliMatrix>> get_pauli_map(std::uint64_t i) const;
    // Clears the component, then writes paulis[k] at position k.
    Result<void, OutOfBounds> assign_vec(std::uint64_t i, std::span<const PauliMatrix> paulis);
    // Clears the component, then writes each (position, Pauli).
    Result<void, OutOfBounds> assign_map(
        std::uint64_t i, std::span<const std::pair<std::uint64_t, PauliMatrix>> paulis);
    // Sets the component to the product of the entries of parsed string `i_src`, in order, and
    // answers the phase the product picked up (coincident indices).
    Result<container::coeffs::ComplexSign, OutOfBounds> set_spring(std::uint64_t i,
                                                                   const springs::Springs& src,
                                                                   std::uint64_t i_src);

    // The list with these parts and register; the caller has checked that they agree (equal
    // shapes, n_bit the register's qubit count, no bits beyond it).
    static CmpntList from_parts(const container::BitMatrix& x, const container::BitMatrix& z,
                                Qubits qubits);

    // One component per parsed string, with the phases of the strings.
    static Result<std::pair<CmpntList, container::coeffs::ComplexSignVec>,
                  cmpnt::springs::ParseError>
    from_springs(Qubits qubits, const springs::Springs& src);
    static std::pair<CmpntList, container::coeffs::ComplexSignVec> from_springs_default(
        const springs::Springs& src);

    // ---- the register ----
    Result<void, mode::BasisError> relabel(Qubits qubits);
    void resize_standardize(std::uint64_t n);
    void general_standardize(std::uint64_t n);

    std::size_t heap_bytes() const;
    bool operator==(const CmpntList&) const = default;

  private:
    Table table_;
    std::uint64_t n_qubit_ = 0;
    Qubits qubits_;
};

}  // namespace tovu::qubit::pauli::cmpnt_list

namespace tovu::qubit::pauli {
using cmpnt_list::CmpntList;
}

TOVU_CODEC(tovu::qubit::pauli::CmpntList);
