#include <utility>

#include "tovu/container/codec.hpp"
#include "tovu/fermion/op/normal/cmpnt_list.hpp"

namespace tovu::serial {

// The mode space, the number of products, then the table's words as they lie: each product's
// creation words then its annihilation words.
void Serial<fermion::op::normal::CmpntList>::write(ByteWriter& w,
                                                   const fermion::op::normal::CmpntList& list) {
    Serial<fermion::mode::Modes>::write(w, list.modes());
    w.varint(list.len());
    w.words(list.table().words);
}
Result<fermion::op::normal::CmpntList, DecodeError> Serial<fermion::op::normal::CmpntList>::read(
    ByteReader& r) {
    TOVU_READ(modes, Serial<fermion::mode::Modes>::read(r));
    TOVU_READ(n_row, r.varint());
    fermion::op::normal::CmpntList list(modes);
    // Bits above the last mode stay zero in both halves of every row.
    auto ok = container::codec::read_rows(r, list.table_mut(), n_row, 2, list.n_mode(),
                                          "operator products",
                                          "an operator product has bits set beyond its last mode");
    if (!ok) return unexpected(std::move(ok.error()));
    return list;
}

}  // namespace tovu::serial
