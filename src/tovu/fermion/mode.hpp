#pragma once
// Fermionic mode spaces, and the packed table of mode indices that raw ladder strings keep their
// operands in.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tovu/container/errors.hpp"
#include "tovu/serial/codec.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::fermion::mode {

// ---- errors -------------------------------------------------------------------------------------

// Two fermionic operands on unequal mode spaces.
struct DifferentSpaces {
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const {
        return "Fermionic objects are based on different fermionic mode spaces.";
    }
    bool operator==(const DifferentSpaces&) const = default;
};

// ---- mode spaces --------------------------------------------------------------------------------

struct CountKind {
    std::uint64_t n;  // modes
    bool operator==(const CountKind&) const = default;
};
struct SpinMajorPairsKind {
    std::uint64_t n;  // spin-orbital pairs: 2n modes
    bool operator==(const SpinMajorPairsKind&) const = default;
};
struct SpinMinorPairsKind {
    std::uint64_t n;
    bool operator==(const SpinMinorPairsKind&) const = default;
};
// The alternatives' order is their tag in the binary form.
using Kind = std::variant<CountKind, SpinMajorPairsKind, SpinMinorPairsKind>;

// How many modes the components of a fermionic array live on, and how layers above read the
// indices (pairs of spin-orbitals in either ordering). Two spaces are equal only when both the
// kind and the count agree.
class Modes {
  public:
    Modes() : kind_(CountKind{0}) {}

    static Modes from_count(std::uint64_t n) { return Modes(CountKind{n}); }
    // 2n modes; n must stay below 2^63 (callers check `pair_count_fits`).
    static Modes from_pair_count_spin_major(std::uint64_t n);
    static Modes from_pair_count_spin_minor(std::uint64_t n);
    static constexpr bool pair_count_fits(std::uint64_t n) { return n <= UINT64_MAX / 2; }
    // ceil(log2(dim)) modes; a dimension of 0 or 1 gives the empty space.
    static Modes from_fock_space_dim(std::uint64_t dim);
    // A space exactly as decoded; none when its mode count does not fit 64 bits.
    static std::optional<Modes> from_kind(Kind kind);

    std::uint64_t len() const;
    const Kind& kind() const { return kind_; }
    std::string debug() const;

    bool operator==(const Modes&) const = default;

  private:
    explicit Modes(Kind kind) : kind_(kind) {}
    Kind kind_;
};

// Operands must live on one mode space.
template <class A, class B>
Result<void, DifferentSpaces> check_same_modes(const A& a, const B& b) {
    if (!(a.modes() == b.modes())) return unexpected(DifferentSpaces{});
    return {};
}

// ---- packed mode indices ------------------------------------------------------------------------

// The width in bits of one packed index for a space of n modes: enough for n - 1, at least 1.
std::uint64_t bits_per_index(std::uint64_t n_mode);

// One fixed-capacity row of small unsigned integers per component. An index never straddles two
// words: each word holds floor(64 / b) indices, least significant first, and its top bits stay
// zero. A row does not record how many entries are in use; its owner keeps the lengths, and
// guarantees that rows and entry counts are in range and that values fit b bits.
class ModeInds {
  public:
    ModeInds() : ModeInds(1, 0) {}
    ModeInds(std::uint64_t bits_per_index, std::uint64_t words_per_row);
    // A table sized for rows of `capacity` indices of a space of n_mode modes.
    static ModeInds for_strings(std::uint64_t n_mode, std::uint64_t capacity);

    std::uint64_t bits_per_index() const { return b_; }
    std::uint64_t per_word() const { return 64 / b_; }
    std::uint64_t words_per_row() const { return w_; }
    std::uint64_t row_capacity() const { return w_ * per_word(); }
    std::uint64_t n_row() const { return n_row_; }
    std::span<const std::uint64_t> row_words(std::uint64_t r) const {
        return {words_.data() + r * w_, w_};
    }
    const std::vector<std::uint64_t>& words() const { return words_; }

    void push_vec(std::span<const std::uint64_t> inds);
    // push_vec of the concatenation of `first` and `second`.
    void push_iter(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second);
    void set_row(std::uint64_t r, std::span<const std::uint64_t> inds);
    std::vector<std::uint64_t> read_row(std::uint64_t r, std::uint64_t k) const;
    std::uint64_t get(std::uint64_t r, std::uint64_t k) const;

    bool operator==(const ModeInds&) const = default;

  private:
    void pack(std::uint64_t r, std::uint64_t start, std::span<const std::uint64_t> inds);
    std::uint64_t mask() const {
        return b_ == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << b_) - 1;
    }

    std::vector<std::uint64_t> words_;
    std::uint64_t w_ = 0;
    std::uint64_t n_row_ = 0;
    std::uint64_t b_ = 1;
};

}  // namespace tovu::fermion::mode

TOVU_CODEC(tovu::fermion::mode::Modes);
