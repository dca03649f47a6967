#pragma once
// The codec shared by the basis-state lists of qubits and of fermionic modes, which differ only in
// their space and in the word for a position.
#include <string>
#include <type_traits>
#include <utility>

#include "tovu/container/codec.hpp"

namespace tovu::container::codec {

// The space, the number of states, then the rows' words as they lie. `unit` names a position in
// the messages ("qubit", "mode").
template <class List>
void write_basis_states(ByteWriter& w, const List& list) {
    serial::Serial<std::decay_t<decltype(list.space())>>::write(w, list.space());
    w.varint(list.len());
    w.words(list.table().words);
}

// The row count is checked against the bytes left before any row is allocated, and bits above
// the last position must be zero in every row.
template <class List>
Result<List, DecodeError> read_basis_states(ByteReader& r, const char* unit) {
    using Space = std::decay_t<decltype(std::declval<const List&>().space())>;
    TOVU_READ(space, serial::Serial<Space>::read(r));
    TOVU_READ(n_row, r.varint());
    const std::uint64_t n_bit = space.len();
    container::Table table(container::words_for_bits(n_bit), 0);
    const std::string beyond = std::string("a basis state has bits set beyond its last ") + unit;
    if (auto ok = read_rows(r, table, n_row, 1, n_bit, "basis states", beyond.c_str()); !ok)
        return unexpected(std::move(ok.error()));
    List list(std::move(space));
    list.table_mut() = std::move(table);
    return list;
}

}  // namespace tovu::container::codec
