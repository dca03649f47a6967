#pragma once
// Python-style index normalisation: negative indices count from the end.
#include <cstdint>
#include <vector>

#include "python/bind/errors.hpp"

namespace tovu::py {

[[noreturn]] void raise_index_error(__int128 adjusted, std::uint64_t len);

inline std::uint64_t try_py_index(std::int64_t index, std::uint64_t len) {
    const __int128 adjusted = index < 0 ? static_cast<__int128>(index) + len : index;
    if (adjusted < 0 || adjusted >= static_cast<__int128>(len)) raise_index_error(adjusted, len);
    return static_cast<std::uint64_t>(adjusted);
}

// Every index normalised in order; the first bad one raises and nothing is returned.
std::vector<std::uint64_t> try_py_indices(const std::vector<std::int64_t>& indices,
                                          std::uint64_t len);

}  // namespace tovu::py
