#pragma once
// The error vocabulary of the whole core: how an error reaches a caller (its kind), the values
// that containers and registers share (an index out of bounds, a stale map, an indistinct pair),
// and the one exception the core may throw.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tovu {

// How an error reaches a Python caller; the binding layer maps each kind to one exception type.
enum class ErrorKind : std::uint8_t { Index, Value, Os };

// Thrown only when an internal invariant is broken; never for a caller's mistake.
class InternalError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

[[noreturn]] void fail_invariant(const char* condition, const char* file, int line);

}  // namespace tovu

// Checked in every build: a failed invariant must never turn into silent memory corruption.
#define TOVU_ASSERT(cond) \
    ((cond) ? static_cast<void>(0) : ::tovu::fail_invariant(#cond, __FILE__, __LINE__))

namespace tovu::utils {

enum class Dimension : std::uint8_t { Row, Bit, Element, Cmpnt, Mode, String };

// An index that is not below the size of the dimension it addresses.
struct OutOfBounds {
    std::uint64_t index;
    std::uint64_t size;
    Dimension dimension;

    static constexpr ErrorKind kind() { return ErrorKind::Index; }
    std::string display() const;
    bool operator==(const OutOfBounds&) const = default;
};

// "3 rows", "1 row", "0 rows": the size followed by the dimension's noun.
std::string count_phrase(std::uint64_t n, const char* singular, const char* plural);

// A content map used with an array it does not describe (the array changed without it): an
// operation that would change both refuses before changing either.
struct StaleMap {
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    static constexpr const char* text =
        "The map does not describe this array; rebuild it with refresh_map.";
    std::string display() const { return text; }
    bool operator==(const StaleMap&) const = default;
};

// Two values that must differ (the control and target of a two-qubit gate, ...) are equal.
struct IndistinctError {
    std::uint64_t value;

    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const {
        return "Value " + std::to_string(value) +
               " is both elements of what is supposed to be a distinct pair.";
    }
    bool operator==(const IndistinctError&) const = default;
};

}  // namespace tovu::utils
