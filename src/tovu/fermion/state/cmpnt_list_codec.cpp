/*
 * Serializes fermionic occupation-state lists through the shared basis-state codec in both
 * directions, so their bytes follow the layout of every basis-state list; reading names the
 * dimension "mode".
 */
#include "tovu/container/basis_states_codec.hpp"
#include "tovu/fermion/state/cmpnt_list.hpp"

namespace tovu::serial {

using container::codec::read_basis_states;
using container::codec::write_basis_states;

void Serial<fermion::state::CmpntList>::write(ByteWriter& w,
                                              const fermion::state::CmpntList& list) {
    write_basis_states(w, list);
}
Result<fermion::state::CmpntList, DecodeError> Serial<fermion::state::CmpntList>::read(
    ByteReader& r) {
    return read_basis_states<fermion::state::CmpntList>(r, "mode");
}

}  // namespace tovu::serial
