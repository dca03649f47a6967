#pragma once
// Parsed fermionic sparse strings: 'F3^ F1, F0^ F0'. Each entry is a mode index and a creation
// flag (F3^ creates, F3 annihilates), kept in the order written.
#include <cstdint>
#include <string>

#include "tovu/cmpnt/springs.hpp"
#include "tovu/container/bit_vec.hpp"
#include "tovu/serial/codec.hpp"

namespace tovu::fermion::op::normal::springs {

using cmpnt::springs::BadParse;
using cmpnt::springs::ModeInds;

struct Springs {
    ModeInds mode_inds;
    container::BitVec settings;  // creation flags

    Result<void, BadParse> push_str(std::string_view factor);

    std::uint64_t n_string() const { return mode_inds.n_string(); }
    std::uint64_t default_n_mode() const { return mode_inds.default_n_mode(); }

    // The creation flag of entry k, as a setting (1 creates, 0 annihilates).
    std::uint8_t get_setting(std::uint64_t k) const { return settings.get(k) ? 1 : 0; }
    // Calls f(mode, setting) for each entry of string i, in the order written.
    template <class F>
    void get_iter(std::uint64_t i, F&& f) const {
        for (std::uint64_t k = mode_inds.string_begin(i); k < mode_inds.string_end(i); ++k)
            f(mode_inds.inds[k], get_setting(k));
    }
    // Calls f(mode, is_creation) for each ladder operator of string i, in the order written.
    template <class F>
    void get_ladder_op_iter(std::uint64_t i, F&& f) const {
        for (std::uint64_t k = mode_inds.string_begin(i); k < mode_inds.string_end(i); ++k)
            f(mode_inds.inds[k], settings.get(k));
    }
    std::string to_string_ind(std::uint64_t i) const;
    bool operator==(const Springs&) const = default;
};

}  // namespace tovu::fermion::op::normal::springs

TOVU_CODEC(tovu::fermion::op::normal::springs::Springs);
