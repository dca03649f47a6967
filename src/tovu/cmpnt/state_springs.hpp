#pragma once
// Parsed basis-state sparse strings: '[1, 0, 1], [0, 1]'. Each entry is a position and its
// non-zero setting; zeros store nothing but count towards the largest index.
#include <cstdint>
#include <string>
#include <vector>

#include "tovu/cmpnt/springs.hpp"
#include "tovu/serial/codec.hpp"

namespace tovu::cmpnt::state_springs {

using springs::BadParse;
using springs::ModeInds;

struct StateSprings {
    ModeInds mode_inds;
    std::vector<std::uint8_t> settings;

    // Parses one factor '[v0, v1, ...]' with every setting at most `max`; unchanged on failure.
    Result<void, BadParse> push_str_with_max(std::string_view factor, std::uint8_t max);
    Result<void, BadParse> push_str(std::string_view factor) {
        return push_str_with_max(factor, 255);
    }

    std::uint64_t n_string() const { return mode_inds.n_string(); }
    std::uint8_t get_setting(std::uint64_t k) const { return settings[k]; }
    // Calls f(position, setting) for each entry of string i, positions ascending.
    template <class F>
    void get_iter(std::uint64_t i, F&& f) const {
        for (std::uint64_t k = mode_inds.string_begin(i); k < mode_inds.string_end(i); ++k)
            f(mode_inds.inds[k], settings[k]);
    }
    // '[' and the stored settings joined by ", " and ']': zeros and positions are not shown.
    std::string to_string_ind(std::uint64_t i) const;
    bool operator==(const StateSprings&) const = default;
};

// Binary basis states: settings 0 or 1, so every entry marks a set bit.
struct BinarySprings : StateSprings {
    Result<void, BadParse> push_str(std::string_view factor) {
        return push_str_with_max(factor, 1);
    }
    std::uint64_t default_n_qubit() const { return mode_inds.default_n_mode(); }
    bool operator==(const BinarySprings&) const = default;
};

}  // namespace tovu::cmpnt::state_springs

TOVU_CODEC(tovu::cmpnt::state_springs::BinarySprings);
