/*
 * Builds fermion-to-qubit mappers and expands ladder-operator products through them. build fills
 * the A and B lists row by row from write_position, which for Bravyi-Kitaev draws on the Fenwick
 * index sets defined here. load_product multiplies those rows into the scratch strings and phase
 * bytes, and apply and apply_lincomb hand them to add_scratch, so the scratch holds only the most
 * recent product. apply_state reads only the A rows.
 */
#include "tovu/mappings/mapper.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "tovu/container/word_iters/basis.hpp"
#include "tovu/qubit/pauli/products.hpp"
#include "tovu/utils/interrupt.hpp"
#include "tovu/utils/system.hpp"

namespace tovu::mappings {

namespace wi = container::word_iters;
using container::coeffs::ComplexVec;
using container::coeffs::RealVec;
using qubit::mode::PauliMatrix;

namespace {

std::uint64_t lowbit(std::uint64_t x) { return x & (~x + 1); }

// Writes one encoding's strings of position j (0 .. n-1) through `put(list, position, Pauli)`.
template <class Put>
void write_position(Encoding encoding, std::uint64_t j, std::uint64_t n, Put&& put) {
    // List 0 is A and list 1 is B, as build's callback reads it.
    const auto both = [&](std::uint64_t p, PauliMatrix pa, PauliMatrix pb) {
        put(0, p, pa);
        put(1, p, pb);
    };
    switch (encoding) {
        case Encoding::JordanWigner:
            // Jordan-Wigner puts a Z on every earlier position in both strings: j = 2 gives A = Z
            // Z X and B = Z Z Y.
            for (std::uint64_t p = 0; p < j; ++p) both(p, PauliMatrix::Z, PauliMatrix::Z);
            both(j, PauliMatrix::X, PauliMatrix::Y);
            break;
        case Encoding::Parity:
            // Parity: only A gets a Z on the position just before j, and both get X on every later
            // position.
            if (j > 0) put(0, j - 1, PauliMatrix::Z);
            both(j, PauliMatrix::X, PauliMatrix::Y);
            for (std::uint64_t p = j + 1; p < n; ++p) both(p, PauliMatrix::X, PauliMatrix::X);
            break;
        case Encoding::BravyiKitaev:
            // No set contains j (update entries lie above it, parity and rho entries below), so
            // the X and Y at j, written last, are not overwritten.
            for (const std::uint64_t p : update_set(j, n)) both(p, PauliMatrix::X, PauliMatrix::X);
            for (const std::uint64_t p : parity_set(j)) put(0, p, PauliMatrix::Z);
            for (const std::uint64_t p : rho_set(j)) put(1, p, PauliMatrix::Z);
            both(j, PauliMatrix::X, PauliMatrix::Y);
            break;
        case Encoding::Paraparticular:
            both(j, PauliMatrix::X, PauliMatrix::Y);
            break;
    }
}

BadMapperInput mode_beyond(std::uint64_t mode, std::uint64_t n) {
    return {"Mode " + std::to_string(mode) + " is beyond the mapper's " + std::to_string(n) +
            " modes."};
}

}  // namespace

// ---- Bravyi-Kitaev sets -------------------------------------------------------------------------

std::vector<std::uint64_t> update_set(std::uint64_t j, std::uint64_t n) {
    // Climbs from node j + 1 by adding its lowest bit and keeps the nodes that fall on the n
    // positions: j = 0, n = 8 visits nodes 2, 4, 8 and yields 1, 3, 7.
    std::vector<std::uint64_t> out;
    // Node numbers stay below 2n <= 2^64 - 2 while k - 1 < n, so k + lowbit(k) cannot wrap past
    // a node that is still added.
    for (std::uint64_t k = (j + 1) + lowbit(j + 1); k != 0 && k - 1 < n; k += lowbit(k)) {
        out.push_back(k - 1);
        if (k > UINT64_MAX - lowbit(k)) break;
    }
    return out;
}

std::vector<std::uint64_t> parity_set(std::uint64_t j) {
    std::vector<std::uint64_t> out;
    // Clearing the lowest set bit each step records one node per set bit of j: j = 6 (binary 110)
    // yields 5, 3; j = 0 yields nothing.
    for (std::uint64_t k = j; k > 0; k &= k - 1) out.push_back(k - 1);
    return out;
}

std::vector<std::uint64_t> flip_set(std::uint64_t j) {
    std::vector<std::uint64_t> out;
    if (j % 2 == 0) return out;
    // Strips set bits until j & (j + 1), j without its trailing ones, remains: j = 3 yields 2, 1;
    // j = 5 stops at 4 and yields 4; j = 7 yields 6, 5, 3.
    for (std::uint64_t k = j; k != (j & (j + 1)); k &= k - 1) out.push_back(k - 1);
    return out;
}

std::vector<std::uint64_t> rho_set(std::uint64_t j) {
    std::vector<std::uint64_t> out = parity_set(j);
    if (j % 2 == 0) return out;
    const std::vector<std::uint64_t> flip = flip_set(j);
    // Each set holds at most 64 entries, so the linear search stays small. j = 5 has parity 4, 3
    // and flip 4, so rho is 3; for j = 3 and j = 7 rho is empty.
    std::erase_if(out, [&](std::uint64_t p) { return std::ranges::find(flip, p) != flip.end(); });
    return out;
}

// ---- construction -------------------------------------------------------------------------------

Result<OperatorMapper, BadMapperInput> OperatorMapper::build(
    Encoding encoding, Qubits qubits, std::optional<std::vector<std::uint64_t>> ordering) {
    const std::uint64_t n = qubits.len();
    if (ordering) {
        if (ordering->size() < n) {
            return unexpected(BadMapperInput{
                "The mode ordering has " + std::to_string(ordering->size()) +
                " entries, fewer than the " + std::to_string(n) + " qubits of the register."});
        }
        // Two positions on one qubit would make the encoding lose information: the strings would
        // no longer be those of a fermionic algebra, and the answers silently wrong.
        std::vector<bool> placed(n, false);
        // Only the first n entries are checked and used; they must be distinct positions below n:
        // [2, 0, 1] passes, [0, 0, 1] fails at its second entry.
        for (std::uint64_t j = 0; j < n; ++j) {
            const std::uint64_t q = (*ordering)[j];
            if (q >= n) {
                return unexpected(BadMapperInput{"Mode ordering entry " + std::to_string(q) +
                                                 " is not a position of the register of " +
                                                 std::to_string(n) + " qubits."});
            }
            if (placed[q]) {
                return unexpected(BadMapperInput{"Mode ordering entry " + std::to_string(q) +
                                                 " appears twice: each position needs a qubit "
                                                 "of its own."});
            }
            placed[q] = true;
        }
    }
    // Two lists of n strings of 2 ceil(n / 64) words: refused before allocating when they could
    // never fit this machine's memory.
    const std::uint64_t words = 2 * container::words_for_bits(n);
    const std::uint64_t memory = utils::system::physical_memory_bytes();
    // Tests words * n * 16 > memory in divided form so nothing overflows (8-byte words, two
    // lists). Memory 0 skips the test, as does n = 0, which also avoids dividing by zero. The
    // refusal is thrown, not returned.
    if (memory != 0 && n != 0 && words > memory / 16 / n)
        throw std::length_error("a mapper of " + std::to_string(n) + " qubits");
    OperatorMapper out(encoding, std::move(qubits), ordering);
    out.a_.table_mut().resize(n);
    out.b_.table_mut().resize(n);
    // With ordering [2, 0, 1], a Pauli the encoding puts on position 0 goes to register position
    // 2; row j stays mode j.
    const auto place = [&](std::uint64_t p) { return ordering ? (*ordering)[p] : p; };
    utils::InterruptPoll poll;
    for (std::uint64_t j = 0; j < n; ++j) {
        poll.steps(j + 1);  // Jordan-Wigner and parity strings have up to n Paulis
        write_position(encoding, j, n, [&](int list, std::uint64_t p, PauliMatrix pauli) {
            (list == 0 ? out.a_ : out.b_).set_pauli_unchecked(j, place(p), pauli);
        });
    }
    return out;
}

// ---- products -----------------------------------------------------------------------------------

Result<void, BadMapperInput> OperatorMapper::load_product(std::span<const LadderOp> ops) {
    const std::uint64_t n = n_mode();
    for (const LadderOp& op : ops)
        if (op.mode >= n) return unexpected(mode_beyond(op.mode, n));
    // 2^L strings of the scratch's width, refused before anything changes when they could never
    // fit this machine's memory.
    const std::uint64_t row_bytes = scratch_.table().width * 8 + 1;
    const std::uint64_t memory = utils::system::physical_memory_bytes();
    if (ops.size() >= 64 || (memory != 0 && (std::uint64_t(1) << ops.size()) > memory / row_bytes))
        throw std::length_error("a product of 2^" + std::to_string(ops.size()) + " strings");

    auto& table = scratch_.table_mut();
    const std::uint64_t w = scratch_.n_word();
    const auto copy_string = [&](const Paulis& from, std::uint64_t i, std::uint64_t t) {
        std::ranges::copy(from.table().row(i), table.row_mut(t).begin());
    };
    // The empty product is one string of phase 0. Shrinking to no rows first drops the previous
    // product's rows, so the single row is added anew.
    if (ops.empty()) {
        table.resize(0);
        table.resize(1);
        phases_.assign(1, 0);
        return {};
    }
    const std::uint64_t n_term = std::uint64_t(1) << ops.size();
    table.reserve_rows(n_term);
    phases_.reserve(n_term);
    table.resize(2);
    copy_string(a_, ops[0].mode, 0);
    copy_string(b_, ops[0].mode, 1);
    // Seeds factor 0: string 0 is A with phase 0, string 1 is B with phase 1 (i) for an
    // annihilator or 3 (-i) for a creator, from a = (A + iB) / 2 and a† = (A - iB) / 2;
    // add_scratch applies the halves.
    phases_.assign({0, static_cast<std::uint8_t>(1 + 2 * ops[0].creation)});
    utils::InterruptPoll poll;
    for (std::size_t k = 1; k < ops.size(); ++k) {
        const std::uint64_t half = table.n_row;
        table.resize(2 * half);  // within the reserved room
        // Each round copies the first half's strings and phases into the new second half; the
        // first half then takes A of factor k and the second half B. With two annihilators, t = 3
        // becomes B_0 B_1 with phase 2 before the Pauli product adds its own.
        std::copy_n(table.words.begin(), half * table.width,
                    table.words.begin() + half * table.width);
        phases_.resize(2 * half);
        std::copy_n(phases_.begin(), half, phases_.begin() + half);
        const std::uint8_t b_phase = static_cast<std::uint8_t>(1 + 2 * ops[k].creation);
        for (std::uint64_t t = 0; t < 2 * half; ++t) {
            poll.steps(1 + w);
            const Paulis& factor = t < half ? a_ : b_;
            const auto rx = factor.x_row(ops[k].mode), rz = factor.z_row(ops[k].mode);
            const auto x = scratch_.x_row_mut(t), z = scratch_.z_row_mut(t);
            // A byte that wraps stays right mod 4, as 256 is a multiple of 4; the mask below
            // brings it to 0 .. 3.
            std::uint8_t phase = phases_[t] + (t < half ? 0 : b_phase);
            for (std::uint64_t q = 0; q < w; ++q) {
                // Right-multiplies string t by the factor: X and Z words combine by XOR, and each
                // word adds its share of the product's power of i.
                phase += qubit::pauli::products::mul_op_op_phase_u64(x[q], z[q], rx[q], rz[q]);
                x[q] ^= rx[q];
                z[q] ^= rz[q];
            }
            phases_[t] = phase & 3;
        }
    }
    return {};
}

template <class V>
void OperatorMapper::add_scratch(MappedTerms<V>& out, typename V::Elem c,
                                 std::size_t n_factor) const {
    const double scale = std::ldexp(1.0, -static_cast<int>(n_factor));
    // The strings are hashed and their map slots prefetched a batch at a time, then added: on
    // large outputs every addition is a cache miss, and the batch lets the misses overlap.
    constexpr std::uint64_t batch = 32;
    std::uint64_t hashes[batch];
    utils::InterruptPoll poll;
    for (std::uint64_t t0 = 0; t0 < scratch_.len(); t0 += batch) {
        const std::uint64_t n_batch = std::min(batch, scratch_.len() - t0);
        for (std::uint64_t b = 0; b < n_batch; ++b) {
            hashes[b] = container::hash_u64it(wi::elem_u64it(scratch_, t0 + b));
            out.map.prefetch(hashes[b]);
        }
        for (std::uint64_t b = 0; b < n_batch; ++b) {
            poll.step();
            const std::uint64_t t = t0 + b;
            const std::uint8_t phase = phases_[t];
            const auto words = wi::elem_u64it(scratch_, t);
            if constexpr (std::is_same_v<typename V::Elem, double>) {
                // A real coefficient times an odd power of i has no real part.
                if (phase % 2 == 1) continue;
                wi::lincomb::scaled_iadd_hashed(out, words, hashes[b],
                                                phase == 0 ? scale * c : -scale * c);
            } else {
                // i^phase for phase 0 .. 3 is 1, i, -1, -i: phase 3 with L = 1 and c = 1 adds
                // -0.5i.
                constexpr double re[4] = {1, 0, -1, 0}, im[4] = {0, 1, 0, -1};
                wi::lincomb::scaled_iadd_hashed(
                    out, words, hashes[b],
                    c * std::complex<double>(re[phase] * scale, im[phase] * scale));
            }
        }
    }
}

template <class V>
Result<MappedTerms<V>, BadMapperInput> OperatorMapper::apply(std::span<const LadderOp> ops) {
    if (auto ok = load_product(ops); !ok) return unexpected(ok.error());
    MappedTerms<V> out(scratch_.empty_clone());
    add_scratch(out, typename V::Elem(1), ops.size());
    return out;
}

namespace {

// The canonical product of one normal-ordered component as ladder operators, written into `ops`
// (reused from call to call): its creators ascending, then its annihilators ascending.
void component_ops(const fermion::op::normal::CmpntList& cmpnts, std::uint64_t i,
                   std::vector<LadderOp>& ops) {
    ops.clear();
    for (const bool creation : {true, false}) {
        const auto row = creation ? cmpnts.cre_row(i) : cmpnts.ann_row(i);
        // Each step takes the lowest set bit as mode 64 w + its index and clears it: word 0 =
        // 0b1010 yields modes 1, 3.
        for (std::size_t w = 0; w < row.size(); ++w)
            for (std::uint64_t set = row[w]; set != 0; set &= set - 1)
                ops.push_back({64 * w + std::countr_zero(set), creation});
    }
}

}  // namespace

template <class V>
Result<MappedTerms<V>, BadMapperInput> OperatorMapper::apply_lincomb(
    const fermion::op::normal::CmpntList& cmpnts, const V& coeffs) {
    if (cmpnts.n_mode() != n_mode()) {
        return unexpected(BadMapperInput{"The operator has " + std::to_string(cmpnts.n_mode()) +
                                         " modes, the mapper " + std::to_string(n_mode()) + "."});
    }
    MappedTerms<V> out(scratch_.empty_clone());
    std::vector<LadderOp> ops;
    const std::uint64_t n_term = std::min(cmpnts.len(), coeffs.len());
    for (std::uint64_t i = 0; i < n_term; ++i) {
        component_ops(cmpnts, i, ops);
        if (auto ok = load_product(ops); !ok) return unexpected(ok.error());
        add_scratch(out, coeffs.get_unchecked(i), ops.size());
    }
    return out;
}

// Only the real and complex forms are compiled; since the templates are defined in this file, any
// other V finds no definition at link time.
template Result<MappedTerms<RealVec>, BadMapperInput> OperatorMapper::apply_lincomb(
    const fermion::op::normal::CmpntList&, const RealVec&);
template Result<MappedTerms<ComplexVec>, BadMapperInput> OperatorMapper::apply_lincomb(
    const fermion::op::normal::CmpntList&, const ComplexVec&);
template Result<MappedTerms<RealVec>, BadMapperInput> OperatorMapper::apply(
    std::span<const LadderOp>);
template Result<MappedTerms<ComplexVec>, BadMapperInput> OperatorMapper::apply(
    std::span<const LadderOp>);

void OperatorMapper::apply_state(std::span<const std::uint64_t> modes,
                                 std::span<std::uint64_t> qubits) const {
    // The row starts at zero, so only occupied modes matter. With Jordan-Wigner and no ordering,
    // A_m's only X is on qubit m, so the qubit row equals the occupation row.
    std::ranges::fill(qubits, 0);
    for (std::size_t w = 0; w < modes.size(); ++w) {
        for (std::uint64_t set = modes[w]; set != 0; set &= set - 1) {
            const auto x = a_.x_row(64 * w + std::countr_zero(set));
            for (std::size_t q = 0; q < qubits.size(); ++q) qubits[q] ^= x[q];
        }
    }
}

}  // namespace tovu::mappings
