#pragma once
// Reserving room before a change, so the steps after it cannot fail on allocation.
#include <algorithm>
#include <cstdint>

namespace tovu::utils {

// Capacity for n elements, growing geometrically so that reserving a little more at a time stays
// linear overall.
template <class Vec>
void reserve_geometric(Vec& v, std::uint64_t n) {
    if (n <= v.capacity()) return;
    v.reserve(std::max<std::uint64_t>(n, 2 * v.capacity()));
}

}  // namespace tovu::utils
