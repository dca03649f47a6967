#pragma once
// A Pauli operator restricted to a small subspace: the d-by-d matrix of its elements between a
// set of distinct basis states, or between d general state vectors (with their overlap matrix).
// Matrices are row-major, entry [a][b] with a the bra and b the ket.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tovu/container/map.hpp"
#include "tovu/qubit/pauli/on_states.hpp"
#include "tovu/qubit/state/cmpnt_list.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::qubit::pauli::projections {

using on_states::OnStatesError;
using State = qubit::state::CmpntList;

struct SubspaceNonorthogonal {
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const {
        return "The subspace is non-orthogonal (it contains repeated basis vectors)";
    }
    bool operator==(const SubspaceNonorthogonal&) const = default;
};

// A repeated state, or a shape the matrix-element kernel cannot serve.
struct ProjectionError {
    std::variant<SubspaceNonorthogonal, OnStatesError> error;
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const {
        return std::visit([](const auto& e) { return e.display(); }, error);
    }
};

// The number of components whose content an earlier component already has (one insertion into
// a fresh content map per component).
std::uint64_t find_duplicates(const State& list);

// One vector of a non-orthogonal subspace: its states, the map that indexes them, its
// coefficients.
template <class V>
struct SubspaceVec {
    const State& cmpnts;
    const container::Map& map;
    const V& coeffs;
};

// M[a][b] = <s_a| operator |s_b> over the distinct states of `subspace`. With a real operator
// whose coefficients are not empty, or a complex one whose coefficients are all real, only the
// lower triangle is computed and mirrored (conjugated in the complex form).
template <class V>
Result<std::vector<typename V::Elem>, ProjectionError> mat_ortho_projected(const CmpntList& paulis,
                                                                           const V& coeffs,
                                                                           const State& subspace);

// (H, S): H[a][b] = <v_a| operator |v_b> and S[a][b] = <v_a|v_b> for the d given vectors; each
// vector's terms are capped by its coefficient count. S is always mirrored; H under the same
// condition as above.
template <class V>
Result<std::pair<std::vector<typename V::Elem>, std::vector<typename V::Elem>>, ProjectionError>
mat_nonortho_projected(const CmpntList& paulis, const V& coeffs,
                       std::span<const SubspaceVec<V>> subspace);

}  // namespace tovu::qubit::pauli::projections
