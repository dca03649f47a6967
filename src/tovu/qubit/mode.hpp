#pragma once
// Qubit registers and the single-qubit enumerations.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tovu/container/errors.hpp"
#include "tovu/serial/codec.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::qubit::mode {

using container::OutOfBounds;

// ---- errors -----------------------------------------------------------------------------------

// A qubit number given twice for a new register.
struct CoincidentIndex {
    std::uint64_t index;
    static constexpr ErrorKind kind() { return ErrorKind::Index; }
    std::string display() const;
    bool operator==(const CoincidentIndex&) const = default;
};

// A register of `new_count` qubits offered in place of one of `current_count`.
struct DifferentModeCounts {
    std::uint64_t new_count;
    std::uint64_t current_count;
    static constexpr ErrorKind kind() { return ErrorKind::Index; }
    std::string display() const;
    bool operator==(const DifferentModeCounts&) const = default;
};

struct BasisError {
    std::variant<OutOfBounds, DifferentModeCounts, CoincidentIndex> error;
    static constexpr ErrorKind kind() { return ErrorKind::Index; }
    std::string display() const;
    bool operator==(const BasisError&) const = default;
};

struct DifferentQubits {
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const {
        return "Qubits-based objects are based on different qubit spaces.";
    }
    bool operator==(const DifferentQubits&) const = default;
};

// ---- registers --------------------------------------------------------------------------------

struct CountKind {
    std::uint64_t n;
    bool operator==(const CountKind&) const = default;
};
struct OffsetKind {
    std::uint64_t offset;  // never 0: a run from 0 is a CountKind
    std::uint64_t n;
    bool operator==(const OffsetKind&) const = default;
};
struct ExplicitKind {
    std::vector<std::uint64_t> inds;
    bool operator==(const ExplicitKind&) const = default;
};
// The alternatives' order is their tag in the file format.
using Kind = std::variant<CountKind, OffsetKind, ExplicitKind>;

// An ordered list of distinct qubit numbers, always in its canonical form: 0..n-1 is the count
// form, a run from above 0 the offset form, anything else the explicit form. So equality of the
// representation is equality of the registers.
class Qubits {
  public:
    Qubits() : kind_(CountKind{0}) {}

    static Qubits from_count(std::uint64_t n) { return Qubits(CountKind{n}); }
    // Qubits offset, ..., offset + n - 1; the last must fit in 64 bits (callers check
    // `offset_fits` first).
    static Qubits from_offset(std::uint64_t offset, std::uint64_t n);
    static bool offset_fits(std::uint64_t offset, std::uint64_t n) {
        return n == 0 || offset <= UINT64_MAX - (n - 1);
    }
    static Result<Qubits, BasisError> from_inds(std::vector<std::uint64_t> inds);
    // A register exactly as decoded from a file, not brought to its canonical form; none when
    // it is not a register at all (repeated numbers, or numbers beyond 64 bits).
    static std::optional<Qubits> from_kind_as_is(Kind kind);
    // ceil(log2(dim)) qubits; a dimension of 0 gives the empty register.
    static Qubits from_hilbert_space_dim(std::uint64_t dim);

    std::uint64_t len() const;
    Result<std::uint64_t, OutOfBounds> get(std::uint64_t k) const;
    std::uint64_t get_unchecked(std::uint64_t k) const;
    std::vector<std::uint64_t> inds() const;
    // The largest qubit number, none for the empty register.
    std::optional<std::uint64_t> largest() const;
    bool is_count() const { return std::holds_alternative<CountKind>(kind_); }
    const Kind& kind() const { return kind_; }

    bool operator==(const Qubits&) const = default;

  private:
    explicit Qubits(Kind kind) : kind_(std::move(kind)) {}
    Kind kind_;
};

// ---- single-qubit enumerations ----------------------------------------------------------------

// Symplectic bits: I (0,0), X (1,0), Y (1,1), Z (0,1); a stored Y carries no phase.
enum class PauliMatrix : std::uint8_t { I = 0, X = 1, Y = 2, Z = 3 };
inline constexpr PauliMatrix all_pauli_matrices[] = {PauliMatrix::I, PauliMatrix::X, PauliMatrix::Y,
                                                     PauliMatrix::Z};

constexpr bool x_bit(PauliMatrix p) { return p == PauliMatrix::X || p == PauliMatrix::Y; }
constexpr bool z_bit(PauliMatrix p) { return p == PauliMatrix::Y || p == PauliMatrix::Z; }
constexpr PauliMatrix pauli_from_bits(bool x, bool z) {
    return x ? (z ? PauliMatrix::Y : PauliMatrix::X) : (z ? PauliMatrix::Z : PauliMatrix::I);
}
constexpr char pauli_char(PauliMatrix p) { return "IXYZ"[static_cast<int>(p)]; }

enum class SymplecticPart : std::uint8_t { X = 0, Z = 1 };
inline constexpr SymplecticPart all_symplectic_parts[] = {SymplecticPart::X, SymplecticPart::Z};
constexpr char symplectic_char(SymplecticPart p) { return "XZ"[static_cast<int>(p)]; }

}  // namespace tovu::qubit::mode

TOVU_CODEC(tovu::qubit::mode::Qubits);
TOVU_CODEC(tovu::qubit::mode::PauliMatrix);
TOVU_CODEC(tovu::qubit::mode::SymplecticPart);
