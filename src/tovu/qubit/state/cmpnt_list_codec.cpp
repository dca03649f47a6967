/*
 * Encodes qubit basis-state lists by passing both directions to the shared basis-state routines,
 * with "qubit" naming positions in read errors.
 */
#include "tovu/container/basis_states_codec.hpp"
#include "tovu/qubit/state/cmpnt_list.hpp"

namespace tovu::serial {

using container::codec::read_basis_states;
using container::codec::write_basis_states;

void Serial<qubit::state::CmpntList>::write(ByteWriter& w, const qubit::state::CmpntList& list) {
    write_basis_states(w, list);
}
Result<qubit::state::CmpntList, DecodeError> Serial<qubit::state::CmpntList>::read(ByteReader& r) {
    return read_basis_states<qubit::state::CmpntList>(r, "qubit");
}

}  // namespace tovu::serial
