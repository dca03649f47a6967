/*
 * Encodes BinarySprings as its mode indices alone, since every stored setting is 1. Reading
 * rebuilds the settings as all ones after checking that positions strictly rise within each
 * string.
 */
#include <utility>

#include "tovu/cmpnt/springs_codec.hpp"
#include "tovu/cmpnt/state_springs.hpp"

namespace tovu::serial {

using cmpnt::springs::codec::read_mode_inds;
using cmpnt::springs::codec::write_mode_inds;

// Settings are all 1 (zeros store nothing) and positions rise within each string.
void Serial<cmpnt::state_springs::BinarySprings>::write(
    ByteWriter& w, const cmpnt::state_springs::BinarySprings& s) {
    write_mode_inds(w, s.mode_inds);
}
Result<cmpnt::state_springs::BinarySprings, DecodeError>
Serial<cmpnt::state_springs::BinarySprings>::read(ByteReader& r) {
    TOVU_READ(inds, read_mode_inds(r));
    for (std::uint64_t s = 0; s < inds.n_string(); ++s) {
        // Starting one past string_begin compares each entry with its predecessor in the same
        // string, so a repeat such as 2, 2 is rejected.
        for (std::uint64_t k = inds.string_begin(s) + 1; k < inds.string_end(s); ++k)
            if (inds.inds[k] <= inds.inds[k - 1])
                return unexpected(bad("positions of a basis state that do not rise"));
    }
    cmpnt::state_springs::BinarySprings out;
    // The settings are sized from inds before inds is moved into out.
    out.settings.assign(inds.inds.size(), 1);
    out.mode_inds = std::move(inds);
    return out;
}

}  // namespace tovu::serial
