#pragma once
// Fermion-to-qubit mappers: one qubit per mode, and per mode m two Majorana strings A_m and B_m
// with a_m = (A_m + i B_m) / 2 and a_m† = (A_m - i B_m) / 2. The encodings differ only in those
// strings. A product of L ladder operators expands into 2^L strings by doubling a scratch list
// in place (string t takes B for factor k exactly when bit k of t is set), then collects them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/word_iters/terms.hpp"
#include "tovu/fermion/op/normal/cmpnt_list.hpp"
#include "tovu/fermion/op/normal_order.hpp"
#include "tovu/qubit/mode.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"
#include "tovu/serial/codec.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::mappings {

using fermion::op::LadderOp;
using qubit::mode::Qubits;
using Paulis = qubit::pauli::CmpntList;

enum class Encoding : std::uint8_t { JordanWigner, Parity, BravyiKitaev, Paraparticular };

// Input a mapper cannot serve: a mode beyond its register, an ordering that does not place every
// position on the register, a state on another number of modes.
struct BadMapperInput {
    std::string message;
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const { return message; }
    bool operator==(const BadMapperInput&) const = default;
};

// The Bravyi-Kitaev index sets of position j among n (a Fenwick tree on 1-based node numbers,
// node k at position k - 1): update, parity, flip (odd j) and rho = parity minus flip.
std::vector<std::uint64_t> update_set(std::uint64_t j, std::uint64_t n);
std::vector<std::uint64_t> parity_set(std::uint64_t j);
std::vector<std::uint64_t> flip_set(std::uint64_t j);
std::vector<std::uint64_t> rho_set(std::uint64_t j);

template <class V>
using MappedTerms = container::word_iters::term_set::TermSet<Paulis, V>;

class OperatorMapper {
  public:
    // The mapper for `qubits`; position j of the encoding sits on register position
    // ordering[j] (entries beyond the register's size are ignored), or on j without an ordering.
    static Result<OperatorMapper, BadMapperInput> build(
        Encoding encoding, Qubits qubits, std::optional<std::vector<std::uint64_t>> ordering);

    Encoding encoding() const { return encoding_; }
    const std::optional<std::vector<std::uint64_t>>& ordering() const { return ordering_; }
    const Qubits& qubits() const { return a_.qubits(); }
    std::uint64_t n_mode() const { return a_.n_qubit(); }
    const Paulis& majorana_a() const { return a_; }
    const Paulis& majorana_b() const { return b_; }

    // The scratch becomes the 2^L strings of the product, with their powers of i. Every mode is
    // checked first; a product too large for memory is refused before the scratch changes.
    Result<void, BadMapperInput> load_product(std::span<const LadderOp> ops);
    const Paulis& scratch() const { return scratch_; }
    std::span<const std::uint8_t> scratch_phases() const { return phases_; }

    // The mapped product as a new term set: string t with coefficient i^phase / 2^L, collected
    // through the map. The real form keeps only the strings of phase 0 and 2.
    template <class V>
    Result<MappedTerms<V>, BadMapperInput> apply(std::span<const LadderOp> ops);

    // The mapped linear combination of normal-ordered components (coefficient c_t for component
    // t, on as many modes as the mapper has): every component's product, scaled, collected into
    // one term set in term order. Components beyond the shorter of the list and its coefficients
    // are skipped.
    template <class V>
    Result<MappedTerms<V>, BadMapperInput> apply_lincomb(
        const fermion::op::normal::CmpntList& cmpnts, const V& coeffs);

    // The qubit basis word row of the occupation row `modes` (n bits each): every occupied mode
    // toggles the X positions of its A string.
    void apply_state(std::span<const std::uint64_t> modes, std::span<std::uint64_t> qubits) const;

  private:
    OperatorMapper(Encoding encoding, Qubits qubits,
                   std::optional<std::vector<std::uint64_t>> ordering)
        : encoding_(encoding),
          ordering_(std::move(ordering)),
          a_(qubits),
          b_(qubits),
          scratch_(qubits) {}

    // The scratch's strings added into `out`, string t with coefficient c i^phase_t / 2^n_factor
    // (the real form keeps only the strings of phase 0 and 2).
    template <class V>
    void add_scratch(MappedTerms<V>& out, typename V::Elem c, std::size_t n_factor) const;

    Encoding encoding_;
    std::optional<std::vector<std::uint64_t>> ordering_;  // as given
    Paulis a_, b_;
    Paulis scratch_;
    std::vector<std::uint8_t> phases_;
};

}  // namespace tovu::mappings

TOVU_CODEC(tovu::mappings::OperatorMapper);
