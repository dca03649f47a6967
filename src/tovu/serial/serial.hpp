#pragma once
// The compact binary form of every value type that travels between processes: Serial<T> writes a
// T into a ByteWriter and reads one back from a ByteReader, checking everything a value of T
// promises (bits above a row's length zero, widths matching the register, explicit qubit lists
// distinct, ...), so a decoded value is always one the rest of the core could have built.
//
// `to_bytes` and `from_bytes` add the version byte and check word (see utils/bytes.hpp).
#include <cstdint>
#include <span>

#include "tovu/cmpnt/state_springs.hpp"
#include "tovu/container/coeffs/complex_sign.hpp"
#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/coeffs/sign.hpp"
#include "tovu/container/coeffs/unity.hpp"
#include "tovu/container/map.hpp"
#include "tovu/fermion/mode.hpp"
#include "tovu/fermion/operator/general/cmpnt_list.hpp"
#include "tovu/fermion/operator/normal/cmpnt_list.hpp"
#include "tovu/fermion/operator/normal/springs.hpp"
#include "tovu/fermion/state/cmpnt_list.hpp"
#include "tovu/mappings/mapper.hpp"
#include "tovu/qubit/clifford/gates.hpp"
#include "tovu/qubit/mode.hpp"
#include "tovu/qubit/pauli/cmpnt_major/cmpnt_list.hpp"
#include "tovu/qubit/pauli/springs.hpp"
#include "tovu/qubit/state/cmpnt_list.hpp"
#include "tovu/utils/bytes.hpp"

namespace tovu::serial {

using utils::bytes::ByteReader;
using utils::bytes::ByteWriter;
using utils::bytes::DecodeError;

template <class T>
struct Serial;

template <class T>
concept Serialisable = requires(ByteWriter& w, ByteReader& r, const T& value) {
    Serial<T>::write(w, value);
    { Serial<T>::read(r) } -> std::same_as<Result<T, DecodeError>>;
};

// The sealed bytes of `value`, in storage from `alloc(size)` (see utils::bytes::seal).
template <Serialisable T, class Alloc>
std::uint8_t* to_bytes(const T& value, Alloc&& alloc) {
    return utils::bytes::seal([&](ByteWriter& w) { Serial<T>::write(w, value); },
                              std::forward<Alloc>(alloc));
}

template <Serialisable T>
Result<T, DecodeError> from_bytes(std::span<const std::uint8_t> data) {
    return utils::bytes::read_sealed<T>(data, [](ByteReader& r) { return Serial<T>::read(r); });
}

#define TOVU_SERIAL(T)                                     \
    template <>                                            \
    struct Serial<T> {                                     \
        static void write(ByteWriter& w, const T& value);  \
        static Result<T, DecodeError> read(ByteReader& r); \
    }

TOVU_SERIAL(container::coeffs::Sign);
TOVU_SERIAL(container::coeffs::ComplexSign);
TOVU_SERIAL(container::coeffs::Unity);
TOVU_SERIAL(container::coeffs::SignVec);
TOVU_SERIAL(container::coeffs::ComplexSignVec);
TOVU_SERIAL(container::coeffs::UnityVec);
TOVU_SERIAL(container::coeffs::RealVec);
TOVU_SERIAL(container::coeffs::ComplexVec);
TOVU_SERIAL(container::Map);
TOVU_SERIAL(qubit::mode::Qubits);
TOVU_SERIAL(qubit::mode::PauliMatrix);
TOVU_SERIAL(qubit::mode::SymplecticPart);
TOVU_SERIAL(qubit::clifford::CliffordGate);
TOVU_SERIAL(qubit::clifford::CliffordGateList);
TOVU_SERIAL(qubit::pauli::CmpntList);
TOVU_SERIAL(qubit::state::CmpntList);
TOVU_SERIAL(fermion::mode::Modes);
TOVU_SERIAL(fermion::state::CmpntList);
TOVU_SERIAL(qubit::pauli::springs::Springs);
TOVU_SERIAL(qubit::pauli::springs::ManyPartSprings);
TOVU_SERIAL(fermion::op::normal::springs::Springs);
TOVU_SERIAL(cmpnt::state_springs::BinarySprings);
TOVU_SERIAL(fermion::op::normal::CmpntList);
TOVU_SERIAL(mappings::OperatorMapper);
TOVU_SERIAL(fermion::op::general::CmpntList);

#undef TOVU_SERIAL

}  // namespace tovu::serial
