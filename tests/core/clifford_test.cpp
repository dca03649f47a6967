// The block kernel of Clifford conjugation (64 strings at a time, as columns) against the same
// gates applied position by position to each string, on registers of one, two and three words.
#include "tovu/qubit/pauli/clifford.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tovu::qubit::pauli::clifford {
namespace {

using container::coeffs::SignVec;
using mode::PauliMatrix;
using mode::Qubits;

// The table is resized first so that set_pauli_unchecked writes inside it. Each position gets one
// of the four entries of all_pauli_matrices, chosen by rng() % 4.
CmpntList random_strings(std::uint64_t n_qubit, std::uint64_t n_string, std::mt19937_64& rng) {
    CmpntList list(Qubits::from_count(n_qubit));
    list.table_mut().resize(n_string);
    for (std::uint64_t i = 0; i < n_string; ++i)
        for (std::uint64_t k = 0; k < n_qubit; ++k)
            list.set_pauli_unchecked(i, k, mode::all_pauli_matrices[rng() % 4]);
    return list;
}

// Draws H, S and CX with equal odds. The CX branch takes rng() % (n_qubit - 1), so this needs at
// least two qubits.
CliffordGateList random_gates(std::uint64_t n_qubit, std::uint64_t n_gate, std::mt19937_64& rng) {
    CliffordGateList gates;
    for (std::uint64_t g = 0; g < n_gate; ++g) {
        const std::uint64_t a = rng() % n_qubit;
        switch (rng() % 3) {
            case 0:
                gates.push_h(a);
                break;
            case 1:
                gates.push_s(a);
                break;
            default: {
                // The offset runs from 1 to n_qubit - 1, so b never equals a. For n_qubit = 5 and
                // a = 4, rng() % 4 = 1 gives b = 6 % 5 = 1.
                const std::uint64_t b = (a + 1 + rng() % (n_qubit - 1)) % n_qubit;
                gates.push(*Gate::cx(a, b));
            }
        }
    }
    return gates;
}

TEST(CliffordConjugation, BlocksAgreeWithPositionByPosition) {
    std::mt19937_64 rng(17);
    // Qubit counts 63, 64, 65 and 130 put registers at and around one, two and three 64-bit words.
    // String counts cover a part block, a full block and 150 = 2 * 64 + 22.
    for (const std::uint64_t n_qubit : {2, 63, 64, 65, 130}) {
        for (const std::uint64_t n_string : {1, 63, 64, 150}) {
            CmpntList blocks = random_strings(n_qubit, n_string, rng);
            // The copy is taken before any conjugation, so both routes start from the same
            // strings.
            CmpntList single = blocks;
            const CliffordGateList gates = random_gates(n_qubit, 60, rng);
            // The block route returns one sign per string, and get_unchecked(i).is_minus_one must
            // match the flag the single-string route returns for string i.
            const auto signs = conj_clifford_list(blocks, gates);
            ASSERT_TRUE(signs.has_value());
            for (std::uint64_t i = 0; i < n_string; ++i) {
                const bool minus = conj_clifford_vec_unchecked(single, i, gates);
                EXPECT_EQ(signs->get_unchecked(i).is_minus_one, minus) << n_qubit << " " << i;
            }
            // Besides the signs, the two routes must leave identical strings.
            EXPECT_EQ(blocks, single) << n_qubit << " qubits, " << n_string << " strings";
        }
    }
}

// The tableau route (images of X and Z on each qubit, then products of the letters' images) gives
// the strings and signs of the gate route, on one to three words, Y's included.
TEST(CliffordConjugation, TableauAgreesWithGates) {
    std::mt19937_64 rng(23);
    for (const std::uint64_t n_qubit : {1, 2, 63, 64, 65, 130}) {
        for (const std::uint64_t n_gate : {0, 1, 200}) {
            CmpntList by_gates = random_strings(n_qubit, 70, rng);
            CmpntList by_tableau = by_gates;
            const CliffordGateList gates =
                n_qubit == 1 ? CliffordGateList() : random_gates(n_qubit, n_gate, rng);
            // Both routes conjugate their list in place and return the signs, so the lists and the
            // signs are compared afterwards.
            const SignVec want = conj_by_gates(by_gates, gates);
            const SignVec got = conj_by_tableau(by_tableau, gates);
            EXPECT_EQ(by_tableau, by_gates) << n_qubit << " qubits, " << n_gate << " gates";
            EXPECT_EQ(got, want) << n_qubit << " qubits, " << n_gate << " gates";
        }
    }
}

TEST(CliffordConjugation, LongListsTakeTheTableau) {
    std::mt19937_64 rng(5);
    const CmpntList list = random_strings(100, 1000, rng);
    // With 100 qubits and 1000 strings, 1000 gates keep the gate route, while 100000 gates switch
    // prefers_tableau to the tableau.
    EXPECT_FALSE(prefers_tableau(list, random_gates(100, 1000, rng)));
    EXPECT_TRUE(prefers_tableau(list, random_gates(100, 100000, rng)));
}

TEST(CliffordConjugation, GatesBeyondTheRegisterChangeNothing) {
    std::mt19937_64 rng(3);
    CmpntList list = random_strings(5, 10, rng);
    const CmpntList before = list;
    CliffordGateList gates;
    gates.push_h(1);
    gates.push_s(5);
    // S on qubit 5 lies outside qubits 0..4, so the call returns no value. The list stays
    // unchanged even though H on qubit 1 came first and was in range.
    EXPECT_FALSE(conj_clifford_list(list, gates).has_value());
    EXPECT_EQ(list, before);
}

}  // namespace
}  // namespace tovu::qubit::pauli::clifford
