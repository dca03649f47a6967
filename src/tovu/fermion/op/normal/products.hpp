#pragma once
// The product of two normal-ordered components as a sum of normal-ordered terms with coefficients
// ±1. Every annihilator of the left factor that meets a creator of the right factor on its mode
// is either contracted away or carried past it (c(t) c†(t) = 1 - c†(t) c(t)); a mode where the
// choice is open is a branching mode, and b of them give 2^b terms.
//
// Term t keeps the k-th smallest branching mode (k = 1..b) when bit b - k of t is set: term 0
// contracts every contractible mode, term 2^b - 1 keeps every branching one. Signs follow the
// canonical anticommutation relations relative to the canonical order of the components.
#include <cstdint>
#include <vector>

#include "tovu/container/bit_vec.hpp"
#include "tovu/fermion/op/normal/cmpnt_list.hpp"

namespace tovu::fermion::op::normal::products {

using mode::Modes;

struct ProductHelper {
    CmpntList cmpnts;         // one row per term, over the left factor's modes
    container::BitVec signs;  // bit set: coefficient -1
    std::uint64_t n_ann_lhs = 0, n_ann_rhs = 0, n_cre_lhs = 0, n_cre_rhs = 0;
    std::uint64_t n_contractible = 0;

    explicit ProductHelper(const Modes& modes) : cmpnts(modes) {}
    std::uint64_t len() const { return cmpnts.len(); }
    bool minus(std::uint64_t t) const { return signs.get(t); }
};

// Scratch reused by every product a caller forms in a loop, so a loop allocates only when a
// product has more terms than any before it.
struct Scratch {
    struct Event {
        std::uint64_t mode;
        std::uint8_t type;     // see products.cpp
        std::uint64_t branch;  // 1-based rank among the branching modes, 0 if not branching
    };
    std::vector<Event> events;
};

// Component i of lhs times component j of rhs (lists on equal mode spaces, checked by the
// caller) into `out`, replacing what it held. A vanishing product leaves `out` without terms.
// A product whose 2^b rows could not be represented is refused with std::length_error, and one
// whose rows do not fit memory with std::bad_alloc, both before the walk changes anything.
void mul_cmpnts_into(ProductHelper& out, Scratch& scratch, const CmpntList& lhs, std::uint64_t i,
                     const CmpntList& rhs, std::uint64_t j);

inline ProductHelper mul_cmpnts(const CmpntList& lhs, std::uint64_t i, const CmpntList& rhs,
                                std::uint64_t j) {
    ProductHelper out(lhs.modes());
    Scratch scratch;
    mul_cmpnts_into(out, scratch, lhs, i, rhs, j);
    return out;
}

}  // namespace tovu::fermion::op::normal::products
