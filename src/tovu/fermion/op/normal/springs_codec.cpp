/*
 * Serializes Springs as its mode indices followed by the raw words of its creation flags, and
 * reads them back in that same order.
 */
#include "tovu/cmpnt/springs_codec.hpp"

#include <utility>

#include "tovu/container/codec.hpp"
#include "tovu/fermion/op/normal/springs.hpp"

namespace tovu::serial {

using cmpnt::springs::codec::read_mode_inds;
using cmpnt::springs::codec::write_mode_inds;
using container::codec::read_bits;

void Serial<fermion::op::normal::springs::Springs>::write(
    ByteWriter& w, const fermion::op::normal::springs::Springs& s) {
    write_mode_inds(w, s.mode_inds);
    w.words(s.settings.words);
}
Result<fermion::op::normal::springs::Springs, DecodeError>
Serial<fermion::op::normal::springs::Springs>::read(ByteReader& r) {
    TOVU_READ(inds, read_mode_inds(r));
    const std::uint64_t n = inds.inds.size();
    // The flag count is taken from the entries just read, so the decoded flag vector has one bit
    // per entry.
    TOVU_READ(words, read_bits(r, n, "creation flags"));
    return fermion::op::normal::springs::Springs{std::move(inds),
                                                 container::BitVec{std::move(words), n}};
}

}  // namespace tovu::serial
