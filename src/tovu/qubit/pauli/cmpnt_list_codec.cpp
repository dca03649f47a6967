#include <utility>

#include "tovu/container/codec.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"

namespace tovu::serial {

// The register, the number of strings, then the table's words as they lie: each string's X words
// then its Z words.
void Serial<qubit::pauli::CmpntList>::write(ByteWriter& w, const qubit::pauli::CmpntList& list) {
    Serial<qubit::mode::Qubits>::write(w, list.qubits());
    w.varint(list.len());
    w.words(list.table().words);
}
Result<qubit::pauli::CmpntList, DecodeError> Serial<qubit::pauli::CmpntList>::read(ByteReader& r) {
    TOVU_READ(qubits, Serial<qubit::mode::Qubits>::read(r));
    TOVU_READ(n_row, r.varint());
    qubit::pauli::CmpntList list(std::move(qubits));
    // Bits above the last qubit stay zero in both halves of every row.
    auto ok =
        container::codec::read_rows(r, list.table_mut(), n_row, 2, list.n_qubit(), "Pauli strings",
                                    "a Pauli string has bits set beyond its last qubit");
    if (!ok) return unexpected(std::move(ok.error()));
    return list;
}

}  // namespace tovu::serial
