#pragma once
// Parsed Pauli sparse strings: 'X0 Y3, Z1'. Each entry is a qubit index and a Pauli code
// (1 = X, 2 = Y, 3 = Z; identity tokens store no entry but count towards the largest index).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovu/cmpnt/springs.hpp"
#include "tovu/container/two_bit_vec.hpp"
#include "tovu/qubit/mode.hpp"
#include "tovu/serial/codec.hpp"

namespace tovu::qubit::pauli::springs {

using cmpnt::springs::BadParse;
using cmpnt::springs::ModeInds;

// One token of a Pauli string: a letter I, X, Y or Z, then the qubit index (up to 65535, an
// optional leading '+'); I stores no entry. None when the token is not one. Inline: a text reads
// one per Pauli matrix.
inline std::optional<cmpnt::springs::Token> read_token(std::string_view token) {
    const auto code = std::string_view("IXYZ").find(token.front());
    const auto index = cmpnt::springs::parse_small_uint(token.substr(1), 65535, true);
    if (code == std::string_view::npos || !index) return std::nullopt;
    return cmpnt::springs::Token{static_cast<std::uint16_t>(*index),
                                 static_cast<std::uint8_t>(code), code != 0};
}

struct Springs {
    ModeInds mode_inds;
    container::TwoBitVec settings;

    // Parses one factor ('X0 Y3') and appends it as one string; unchanged on failure.
    Result<void, BadParse> push_str(std::string_view factor);

    std::uint64_t n_string() const { return mode_inds.n_string(); }
    std::uint64_t default_n_qubit() const { return mode_inds.default_n_mode(); }

    // The Pauli code (1 = X, 2 = Y, 3 = Z) of entry k.
    std::uint8_t get_setting(std::uint64_t k) const { return settings.get(k); }
    // Calls f(qubit, code) for each entry of string i, in the order written.
    template <class F>
    void get_iter(std::uint64_t i, F&& f) const {
        for (std::uint64_t k = mode_inds.string_begin(i); k < mode_inds.string_end(i); ++k)
            f(mode_inds.inds[k], settings.get(k));
    }
    // Calls f(qubit, PauliMatrix) for each entry of string i, in the order written.
    template <class F>
    void get_pauli_iter(std::uint64_t i, F&& f) const {
        for (std::uint64_t k = mode_inds.string_begin(i); k < mode_inds.string_end(i); ++k)
            f(mode_inds.inds[k], static_cast<mode::PauliMatrix>(settings.get(k)));
    }
    std::string to_string_ind(std::uint64_t i) const;
    bool operator==(const Springs&) const = default;
};

// A text whose items may be products of several factors: one Pauli spring per factor position,
// kept item by item (cmpnt::springs::Parts), so many items times many parts stays linear.
struct ManyPartSprings {
    cmpnt::springs::Parts<Springs> parts;
    // The number of items: every part has one string per item.
    std::uint64_t len() const { return parts.n_item(); }
    // Each part's display as "(...)", joined by one space. Its length is the number of parts
    // times the number of items, which is what the caller asked to see.
    std::string display() const;
    bool operator==(const ManyPartSprings&) const = default;
};

}  // namespace tovu::qubit::pauli::springs

TOVU_CODEC(tovu::qubit::pauli::springs::Springs);
TOVU_CODEC(tovu::qubit::pauli::springs::ManyPartSprings);
