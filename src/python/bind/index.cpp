/*
 * Raises IndexError for an index outside a container, and normalises a list of indices one at a
 * time through try_py_index. That function adds the length to a negative index before it checks
 * the range.
 */
#include "python/bind/index.hpp"

#include <string>

namespace tovu::py {

// The message shows the index after the length was added: index -5 with length 3 reports -2.
void raise_index_error(__int128 adjusted, std::uint64_t len) {
    // |adjusted| < 2^64, so it prints through a signed or unsigned 64-bit form.
    const std::string j = adjusted < 0 ? std::to_string(static_cast<std::int64_t>(adjusted))
                                       : std::to_string(static_cast<std::uint64_t>(adjusted));
    throw_error(PyExc_IndexError, "Element index " + j +
                                      " is out-of-bounds for container of length " +
                                      std::to_string(len) + ".");
}

std::vector<std::uint64_t> try_py_indices(const std::vector<std::int64_t>& indices,
                                          std::uint64_t len) {
    std::vector<std::uint64_t> out;
    out.reserve(indices.size());
    for (const std::int64_t index : indices) out.push_back(try_py_index(index, len));
    return out;
}

}  // namespace tovu::py
