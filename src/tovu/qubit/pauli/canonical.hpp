#pragma once
// Symplectic canonicalization: Gaussian elimination over the 2n binary entries of Pauli strings
// (the X bit and the Z bit of each position), where the row operation multiplies one string
// into another and the coefficients, powers of i, pick up the product's phase. And the split of
// a list into the strings that commute with every string and the rest.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tovu/container/coeffs/complex_sign.hpp"
#include "tovu/container/errors.hpp"
#include "tovu/qubit/mode.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::qubit::pauli::canonical {

using container::OutOfBounds;
using container::coeffs::ComplexSignVec;
using mode::SymplecticPart;

// One binary entry: a register position (checked by the caller) and a part.
using Entry = std::pair<std::uint64_t, SymplecticPart>;
// A row operation (lhs_written, rhs_read): lhs became lhs·rhs.
using RowOp = std::pair<std::uint64_t, std::uint64_t>;

// What an elimination did: its row operations in order, and the error that stopped it early (a
// component index of to_solve or additional_reduces beyond the list, found when the elimination
// first read it). The operations before the error stay applied.
struct Elimination {
    std::vector<RowOp> records;
    std::optional<OutOfBounds> error;
};

// For each entry in order, the first component of to_solve from the pivot slot on that has the
// bit becomes the pivot (multiplied into the slot's component when it is another one), then
// clears the bit from every other component of to_solve and additional_reduces. Components are
// never moved. `coeffs` holds one power of i per component (checked by the caller).
Elimination canonicalize(CmpntList& list, ComplexSignVec& coeffs, std::span<const Entry> mode_order,
                         std::span<const std::uint64_t> to_solve,
                         std::span<const std::uint64_t> additional_reduces);

// Every component, X parts first in position order, then Z parts.
Elimination canonicalize_all(CmpntList& list, ComplexSignVec& coeffs);

// Whether component i commutes with every component, itself included (stops at the first that
// does not).
bool belongs_to_centralizer(const CmpntList& list, std::uint64_t i);

// The components of the centralizer and the others, each in their order in `list`, as two new
// lists on its register.
std::pair<CmpntList, CmpntList> centralizer_and_remainder(const CmpntList& list);

}  // namespace tovu::qubit::pauli::canonical
