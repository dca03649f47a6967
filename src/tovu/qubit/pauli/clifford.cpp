#include "tovu/qubit/pauli/clifford.hpp"

#include <algorithm>
#include <bit>
#include <vector>

#include "tovu/qubit/pauli/products.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::qubit::pauli::clifford {

using container::coeffs::SignVec;
using mode::PauliMatrix;
using qubit::clifford::CliffordGate;

namespace {

constexpr PauliMatrix I = PauliMatrix::I, X = PauliMatrix::X, Y = PauliMatrix::Y,
                      Z = PauliMatrix::Z;

struct Image1 {
    PauliMatrix p;
    bool flip;
};
// Indexed by the Pauli before the gate (I, X, Y, Z).
constexpr Image1 h_rule[4] = {{I, false}, {Z, false}, {Y, true}, {X, false}};
constexpr Image1 s_rule[4] = {{I, false}, {Y, false}, {X, true}, {Z, false}};

struct Image2 {
    PauliMatrix control, target;
    bool flip;
};
// Indexed by (control, target) before the gate.
constexpr Image2 cx_rule[4][4] = {
    {{I, I, false}, {I, X, false}, {Z, Y, false}, {Z, Z, false}},
    {{X, X, false}, {X, I, false}, {Y, Z, false}, {Y, Y, true}},
    {{Y, X, false}, {Y, I, false}, {X, Z, true}, {X, Y, false}},
    {{Z, I, false}, {Z, X, false}, {I, Y, false}, {I, Z, false}},
};

int code(PauliMatrix p) { return static_cast<int>(p); }

// A gate on the columns of one block: positions become column numbers.
struct Op {
    CliffordGate kind;
    std::uint64_t a, b;
};

// The columns of one block of at most 64 strings: for each named word, 64 X columns and 64 Z
// columns, bit j of a column being string j of the block.
class Block {
  public:
    Block(CmpntList& list, std::vector<std::uint64_t> words)
        : list_(list), words_(std::move(words)), cols_(2 * 64 * words_.size(), 0) {}

    std::size_t n_word() const { return words_.size(); }
    // The slot of a word known to be named.
    std::uint64_t slot(std::uint64_t word) const {
        return static_cast<std::uint64_t>(std::ranges::lower_bound(words_, word) - words_.begin());
    }

    void load(std::uint64_t first, std::uint64_t m) {
        const std::uint64_t width = list_.table().width, half = list_.n_word();
        const std::uint64_t* rows = list_.table().words.data() + first * width;
        for (std::size_t s = 0; s < words_.size(); ++s) {
            std::uint64_t* x = x_cols() + 64 * s;
            std::uint64_t* z = z_cols() + 64 * s;
            const std::uint64_t w = words_[s];
            for (std::uint64_t j = 0; j < m; ++j) {
                x[j] = rows[j * width + w];
                z[j] = rows[j * width + half + w];
            }
            std::fill(x + m, x + 64, 0);
            std::fill(z + m, z + 64, 0);
            transpose_64(x);
            transpose_64(z);
        }
    }

    void store(std::uint64_t first, std::uint64_t m) {
        const std::uint64_t width = list_.table().width, half = list_.n_word();
        std::uint64_t* rows = list_.table_mut().words.data() + first * width;
        for (std::size_t s = 0; s < words_.size(); ++s) {
            std::uint64_t* x = x_cols() + 64 * s;
            std::uint64_t* z = z_cols() + 64 * s;
            transpose_64(x);
            transpose_64(z);
            const std::uint64_t w = words_[s];
            for (std::uint64_t j = 0; j < m; ++j) {
                rows[j * width + w] = x[j];
                rows[j * width + half + w] = z[j];
            }
        }
    }

    // Applies the ops to the columns; bit j of the answer is set when string j changed sign.
    std::uint64_t run(const std::vector<Op>& ops) {
        std::uint64_t sign = 0;
        for (const Op& op : ops) apply(op, sign);
        return sign;
    }
    // Undoes run(ops): the ops in reverse order, each inverted (S^-1 = S^3; H and CX are their
    // own inverses), made on the fly so that no inverse list has to exist beforehand.
    void run_inverse(const std::vector<Op>& ops) {
        std::uint64_t sign = 0;
        for (auto op = ops.rbegin(); op != ops.rend(); ++op)
            for (int k = op->kind == CliffordGate::S ? 3 : 1; k > 0; --k) apply(*op, sign);
    }

    void apply(const Op& op, std::uint64_t& sign) {
        std::uint64_t* const x = x_cols();
        std::uint64_t* const z = z_cols();
        const std::uint64_t a = op.a;
        switch (op.kind) {
            case CliffordGate::H: {
                // X <-> Z; Y stays and flips.
                const std::uint64_t xa = x[a], za = z[a];
                sign ^= xa & za;
                x[a] = za;
                z[a] = xa;
                break;
            }
            case CliffordGate::S: {
                // X -> Y, Y -> -X.
                const std::uint64_t xa = x[a], za = z[a];
                sign ^= xa & za;
                z[a] = za ^ xa;
                break;
            }
            case CliffordGate::CX: {
                // X spreads from control to target, Z from target to control; the sign
                // flips for (X, Z) and (Y, Y).
                const std::uint64_t b = op.b;
                const std::uint64_t xc = x[a], zc = z[a], xt = x[b], zt = z[b];
                sign ^= xc & zt & ~(xt ^ zc);
                x[b] = xt ^ xc;
                z[a] = zc ^ zt;
                break;
            }
        }
    }

  private:
    std::uint64_t* x_cols() { return cols_.data(); }
    std::uint64_t* z_cols() { return cols_.data() + 64 * words_.size(); }

    CmpntList& list_;
    std::vector<std::uint64_t> words_;  // the named words, ascending
    std::vector<std::uint64_t> cols_;
};

}  // namespace

void transpose_64(std::uint64_t* a) {
    // Swap the off-diagonal blocks of halves, then quarters, ... down to single bits.
    std::uint64_t m = 0x00000000FFFFFFFFull;
    for (unsigned j = 32; j != 0; j >>= 1, m ^= m << j) {
        for (unsigned k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            const std::uint64_t t = ((a[k] >> j) ^ a[k | j]) & m;
            a[k] ^= t << j;
            a[k | j] ^= t;
        }
    }
}

bool conj_gate_unchecked(CmpntList& list, std::uint64_t i, const Gate& gate) {
    switch (gate.kind) {
        case CliffordGate::H:
        case CliffordGate::S: {
            const auto& rule = gate.kind == CliffordGate::H ? h_rule : s_rule;
            const Image1 image = rule[code(list.get_pauli_unchecked(i, gate.a))];
            list.set_pauli_unchecked(i, gate.a, image.p);
            return image.flip;
        }
        case CliffordGate::CX: {
            const Image2 image = cx_rule[code(list.get_pauli_unchecked(i, gate.a))]
                                        [code(list.get_pauli_unchecked(i, gate.b))];
            list.set_pauli_unchecked(i, gate.a, image.control);
            list.set_pauli_unchecked(i, gate.b, image.target);
            return image.flip;
        }
    }
    return false;
}

bool conj_clifford_vec_unchecked(CmpntList& list, std::uint64_t i, const CliffordGateList& gates) {
    bool minus = false;
    for (const Gate& gate : gates.gates()) minus ^= conj_gate_unchecked(list, i, gate);
    return minus;
}

SignVec conj_by_gates(CmpntList& list, const CliffordGateList& gates) {
    const std::uint64_t n = list.len();
    SignVec signs = SignVec::new_with_len(n);
    if (n == 0 || gates.len() == 0) return signs;

    // Everything is allocated before the first string changes: the named words, the columns and
    // the gates as column operations (their inverses for the way back are made on the fly).
    // The named words are marked (a sort of one word per gate cost more than the gates
    // themselves on long lists), then listed in increasing order.
    std::vector<std::uint8_t> named(list.n_word(), 0);
    for (const Gate& g : gates.gates()) {
        named[g.a / 64] = 1;
        if (g.kind == CliffordGate::CX) named[g.b / 64] = 1;
    }
    std::vector<std::uint64_t> words;
    for (std::uint64_t w = 0; w < named.size(); ++w)
        if (named[w] != 0) words.push_back(w);
    Block block(list, std::move(words));
    std::vector<Op> ops;
    ops.reserve(gates.len());
    for (const Gate& g : gates.gates()) {
        const std::uint64_t b =
            g.kind == CliffordGate::CX ? 64 * block.slot(g.b / 64) + g.b % 64 : 0;
        ops.push_back({g.kind, 64 * block.slot(g.a / 64) + g.a % 64, b});
    }

    const std::uint64_t n_block = (n + 63) / 64;
    const std::uint64_t cost = ops.size() + 8 * block.n_word();
    utils::InterruptPoll poll;
    std::uint64_t done = 0;
    try {
        for (; done < n_block; ++done) {
            poll.steps(cost);
            const std::uint64_t first = 64 * done, m = std::min<std::uint64_t>(64, n - first);
            block.load(first, m);
            const std::uint64_t sign = block.run(ops);
            block.store(first, m);
            signs.bits.words[done] = sign & container::last_word_mask(m);
        }
    } catch (const utils::Interrupted&) {
        for (std::uint64_t b = 0; b < done; ++b) {
            const std::uint64_t first = 64 * b, m = std::min<std::uint64_t>(64, n - first);
            block.load(first, m);
            block.run_inverse(ops);
            block.store(first, m);
        }
        throw;
    }
    return signs;
}

bool prefers_tableau(const CmpntList& list, const CliffordGateList& gates) {
    const std::uint64_t n = list.len(), n_word = list.n_word();
    if (n == 0 || gates.len() == 0) return false;
    std::uint64_t letters = 0;
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n; ++i) {
        poll.steps(n_word);
        for (std::uint64_t w = 0; w < n_word; ++w)
            letters += static_cast<std::uint64_t>(std::popcount(list.x_row(i)[w]) +
                                                  std::popcount(list.z_row(i)[w]));
    }
    // Word operations: by gates about gates / kGateShare per string; by tableau a product of
    // 2 n_word words and a phase count per letter, plus the 2n images made by gates.
    constexpr std::uint64_t kGateShare = 10, kPerWord = 3, kPerLetter = 4;
    const double by_gates = double(gates.len()) * double(n) / kGateShare;
    const double by_tableau = double(letters) * double(kPerWord * 2 * n_word + kPerLetter) +
                              double(gates.len()) * double(2 * list.n_qubit()) / kGateShare;
    return by_tableau < by_gates;
}

SignVec conj_by_tableau(CmpntList& list, const CliffordGateList& gates) {
    const std::uint64_t n_qubit = list.n_qubit(), n = list.len();
    // Rows 2q and 2q + 1: X and Z on qubit q, then their images under the gates.
    CmpntList images(list.qubits());
    images.table_mut().resize(2 * n_qubit);
    for (std::uint64_t q = 0; q < n_qubit; ++q) {
        images.x_row_mut(2 * q)[q / 64] |= std::uint64_t(1) << (q % 64);
        images.z_row_mut(2 * q + 1)[q / 64] |= std::uint64_t(1) << (q % 64);
    }
    const SignVec image_signs = conj_by_gates(images, gates);
    // The results are built aside, so an interruption leaves the list as it was.
    CmpntList out = list.empty_clone();
    out.table_mut().resize(n);
    SignVec signs = SignVec::new_with_len(n);
    utils::InterruptPoll poll;
    const std::uint64_t n_word = list.n_word();
    for (std::uint64_t i = 0; i < n; ++i) {
        // A string is the product of its letters, qubit by qubit, Y being i X Z; its image is
        // the product of the letters' images in the same order, the powers of i added up.
        const auto x = list.x_row(i), z = list.z_row(i);
        const products::ElemMutRef acc{out, i};
        std::uint64_t power = 0;
        for (std::uint64_t w = 0; w < n_word; ++w) {
            power += static_cast<std::uint64_t>(std::popcount(x[w] & z[w]));
            for (std::uint64_t set = x[w] | z[w]; set != 0; set &= set - 1) {
                poll.steps(n_word);
                const std::uint64_t q = 64 * w + static_cast<std::uint64_t>(std::countr_zero(set));
                const std::uint64_t bit = std::uint64_t(1) << (q % 64);
                for (const std::uint64_t row : {2 * q, 2 * q + 1}) {
                    if (((row == 2 * q ? x[w] : z[w]) & bit) == 0) continue;
                    power += products::imul_by_cmpnt_ref_unchecked(acc, images, row);
                    power += image_signs.get_unchecked(row).is_minus_one ? 2 : 0;
                }
            }
        }
        // The image of a string is a string up to a sign: the power of i is even.
        TOVU_ASSERT(power % 2 == 0);
        if (power % 4 == 2) signs.set_unchecked(i, container::coeffs::Sign{true});
    }
    std::swap(list, out);
    return signs;
}

}  // namespace tovu::qubit::pauli::clifford

namespace tovu::qubit::pauli::clifford {

Result<SignVec, GateOutOfBounds> conj_clifford_list(CmpntList& list,
                                                    const CliffordGateList& gates) {
    if (auto fits = gates.check_fits(list.n_qubit()); !fits) return unexpected(fits.error());
    if (prefers_tableau(list, gates)) return conj_by_tableau(list, gates);
    return conj_by_gates(list, gates);
}

}  // namespace tovu::qubit::pauli::clifford
