/*
 * Encodes and decodes the core's value types in compact binary form: scalars and coefficient
 * vectors, the content map, registers and enumerations, Clifford gate lists, fermionic mode
 * spaces, component tables, parsed springs and operator mappers. Each write emits its lengths or
 * tags before the data, and the matching read consumes the same fields in the same order. A read
 * returns a DecodeError at the first field that breaks a rule of its type. Before allocating, most
 * reads test a count against the bytes still left, then fill the storage with the unchecked reader
 * calls. Long loops over decoded items poll for interrupts.
 */
#include "tovu/serial/serial.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tovu/utils/interrupt.hpp"

namespace tovu::serial {

namespace coeffs = container::coeffs;
using container::last_word_mask;
using container::words_for_bits;

// Propagates the error of an expression returning Result; otherwise gives its value.
#define TOVU_READ(var, expr)                                             \
    auto var##_read_ = (expr);                                           \
    if (!var##_read_) return unexpected(std::move(var##_read_.error())); \
    auto var = std::move(*var##_read_)

namespace {

DecodeError bad(std::string what) { return DecodeError{std::move(what)}; }

// ---- packed bits ------------------------------------------------------------------------------

void write_bits(ByteWriter& w, const std::vector<std::uint64_t>& words, std::uint64_t n_bit) {
    // Writes the bit length before the words and gives the words no length of their own; each
    // reader reads that length itself and derives the word count from it.
    w.varint(n_bit);
    w.words(words);
}

// n_bit bits as whole words; the bits above n_bit in the last word must be zero.
Result<std::vector<std::uint64_t>, DecodeError> read_bits(ByteReader& r, std::uint64_t n_bit,
                                                          const char* what) {
    const std::uint64_t n_word = words_for_bits(n_bit);
    // The word count is tested against the bytes left before the vector is made, so a huge length
    // read from the input fails here instead of allocating.
    if (n_word > r.remaining() / 8)
        return unexpected(bad(std::string("the data is too short for its ") + what));
    std::vector<std::uint64_t> words(n_word);
    r.words_unchecked(words);
    // Only the last word can hold spare bits, and the mask keeps its used low bits. For 70 bits,
    // two words are read, and bits 6 and up of the second must be zero.
    if (!words.empty() && (words.back() & ~last_word_mask(n_bit)) != 0)
        return unexpected(bad(std::string(what) + " has bits set beyond its length"));
    return words;
}

// ---- the parsed-spring storage ----------------------------------------------------------------

void write_mode_inds(ByteWriter& w, const cmpnt::springs::ModeInds& m) {
    // Writes the entries (16-bit mode indices as varints), then the string ends, then a 0/1 flag
    // followed by the largest index when one is present.
    w.varint(m.inds.size());
    for (const std::uint16_t i : m.inds) w.varint(i);
    w.varint(m.ends.size());
    std::uint64_t previous = 0;
    for (const std::uint64_t e : m.ends) {
        // Each end is written as its gap from the previous end, so ends 2, 5, 5 go out as 2, 3, 0;
        // the reader adds the gaps back up.
        w.varint(e - previous);  // ends never decrease
        previous = e;
    }
    w.u8(m.max_ind ? 1 : 0);
    if (m.max_ind) w.varint(*m.max_ind);
}

Result<std::uint16_t, DecodeError> read_u16(ByteReader& r) {
    TOVU_READ(v, r.varint());
    // Indices are stored as varints of 16-bit values, so any larger varint is refused.
    if (v > 0xFFFF) return unexpected(bad("a mode index beyond 16 bits"));
    return static_cast<std::uint16_t>(v);
}

// Strings own consecutive runs of entries that end exactly at the last entry, and the largest
// index is at least every stored index (it is absent only when no index was ever written).
Result<cmpnt::springs::ModeInds, DecodeError> read_mode_inds(ByteReader& r) {
    utils::InterruptPoll poll;
    cmpnt::springs::ModeInds m;
    // The first argument of count is the fewest bytes one item takes (one varint byte per entry),
    // so an entry count larger than the input can hold is refused before the reserve.
    TOVU_READ(n_entry, r.count(1, "entries"));
    m.inds.reserve(n_entry);
    // Tracks the largest entry so the stored maximum can be checked against it after the flag is
    // read.
    std::uint16_t largest = 0;
    for (std::uint64_t k = 0; k < n_entry; ++k) {
        poll.step();
        TOVU_READ(i, read_u16(r));
        largest = std::max(largest, i);
        m.inds.push_back(i);
    }
    TOVU_READ(n_string, r.count(1, "strings"));
    m.ends.reserve(n_string);
    std::uint64_t end = 0;
    for (std::uint64_t s = 0; s < n_string; ++s) {
        poll.step();
        TOVU_READ(step, r.varint());
        // Testing step > n_entry - end, rather than end + step > n_entry, keeps a huge step from
        // wrapping around. end never passes n_entry, so the subtraction cannot go below zero.
        if (step > n_entry - end) return unexpected(bad("a string ends beyond the entries"));
        end += step;
        m.ends.push_back(end);
    }
    // The last end must equal the entry count, so every entry belongs to some string. With zero
    // strings, any entry at all fails here.
    if (end != n_entry) return unexpected(bad("entries that belong to no string"));
    TOVU_READ(has_max, r.u8());
    if (has_max > 1) return unexpected(bad("a flag that is neither 0 nor 1"));
    if (has_max == 1) {
        TOVU_READ(max, read_u16(r));
        m.max_ind = max;
    }
    // With no entries, the maximum may be absent or any value. Otherwise it must be present and at
    // least each entry, so entries 3, 7 need a maximum of 7 or more.
    if (n_entry != 0 && (!m.max_ind || *m.max_ind < largest))
        return unexpected(bad("the largest index is below a stored index"));
    return m;
}

// Every stored Pauli code is X, Y or Z (identities are not stored).
Result<void, DecodeError> check_pauli_codes(const container::TwoBitVec& codes) {
    // Code 0 is the identity, which a stored Pauli string never holds, so any entry reading 0 is
    // refused.
    for (std::uint64_t k = 0; k < codes.len(); ++k)
        if (codes.get(k) == 0) return unexpected(bad("a stored identity in a Pauli string"));
    return {};
}

}  // namespace

// ---- scalars ------------------------------------------------------------------------------------

void Serial<coeffs::Sign>::write(ByteWriter& w, const coeffs::Sign& v) { w.u8(v.is_minus_one); }
Result<coeffs::Sign, DecodeError> Serial<coeffs::Sign>::read(ByteReader& r) {
    TOVU_READ(b, r.u8());
    // Only bytes 0 and 1 are valid, and 1 stands for minus one.
    if (b > 1) return unexpected(bad("a sign that is neither 0 nor 1"));
    return coeffs::Sign{b == 1};
}

// The power is kept as stored (0 to 255), as the class keeps it.
void Serial<coeffs::ComplexSign>::write(ByteWriter& w, const coeffs::ComplexSign& v) {
    w.u8(v.power);
}
Result<coeffs::ComplexSign, DecodeError> Serial<coeffs::ComplexSign>::read(ByteReader& r) {
    TOVU_READ(p, r.u8());
    return coeffs::ComplexSign{p};
}

// A unity carries no data, so nothing is written and reading consumes no bytes.
void Serial<coeffs::Unity>::write(ByteWriter&, const coeffs::Unity&) {}
Result<coeffs::Unity, DecodeError> Serial<coeffs::Unity>::read(ByteReader&) {
    return coeffs::Unity{};
}

// ---- coefficient vectors ----------------------------------------------------------------------

void Serial<coeffs::SignVec>::write(ByteWriter& w, const coeffs::SignVec& v) {
    // One bit per sign, written through write_bits with its length first.
    write_bits(w, v.bits.words, v.bits.len);
}
Result<coeffs::SignVec, DecodeError> Serial<coeffs::SignVec>::read(ByteReader& r) {
    // The length is read here rather than in read_bits, because each type derives its bit count
    // from its length in its own way.
    TOVU_READ(n, r.varint());
    TOVU_READ(words, read_bits(r, n, "sign vector"));
    return coeffs::SignVec{container::BitVec{std::move(words), n}};
}

void Serial<coeffs::ComplexSignVec>::write(ByteWriter& w, const coeffs::ComplexSignVec& v) {
    // The entry count goes first, then the words of the two-bit powers; the reader turns the count
    // into 2n bits.
    w.varint(v.len());
    w.words(v.powers.words);
}
Result<coeffs::ComplexSignVec, DecodeError> Serial<coeffs::ComplexSignVec>::read(ByteReader& r) {
    TOVU_READ(n, r.varint());
    // 2 * n must fit in 64 bits. A count above half the range would wrap, and no readable input
    // could hold that many words anyway, which is why the message speaks of short data.
    if (n > ~std::uint64_t(0) / 2) return unexpected(bad("the data is too short for its vector"));
    TOVU_READ(words, read_bits(r, 2 * n, "complex sign vector"));
    return coeffs::ComplexSignVec{container::TwoBitVec{std::move(words), 2 * n}};
}

// Only the length is stored; reading allocates nothing, so the length needs no bound.
void Serial<coeffs::UnityVec>::write(ByteWriter& w, const coeffs::UnityVec& v) { w.varint(v.n); }
Result<coeffs::UnityVec, DecodeError> Serial<coeffs::UnityVec>::read(ByteReader& r) {
    TOVU_READ(n, r.varint());
    return coeffs::UnityVec{n};
}

void Serial<coeffs::RealVec>::write(ByteWriter& w, const coeffs::RealVec& v) {
    w.varint(v.values.size());
    // A little-endian host copies the array's bytes in one call; any other host writes value by
    // value through f64.
    if constexpr (std::endian::native == std::endian::little) {
        w.raw(v.values.data(), v.values.size() * sizeof(double));
    } else {
        for (const double x : v.values) w.f64(x);
    }
}
Result<coeffs::RealVec, DecodeError> Serial<coeffs::RealVec>::read(ByteReader& r) {
    // At eight bytes per value, count refuses a length the remaining bytes cannot cover, before
    // the resize.
    TOVU_READ(n, r.count(8, "vector"));
    coeffs::RealVec out;
    out.values.resize(n);
    r.raw_unchecked(out.values.data(), n * sizeof(double));
    return out;
}

void Serial<coeffs::ComplexVec>::write(ByteWriter& w, const coeffs::ComplexVec& v) {
    w.varint(v.values.size());
    // Each complex value takes 16 bytes, real part then imaginary part, on both paths.
    if constexpr (std::endian::native == std::endian::little) {
        w.raw(v.values.data(), v.values.size() * 2 * sizeof(double));
    } else {
        for (const auto& x : v.values) {
            w.f64(x.real());
            w.f64(x.imag());
        }
    }
}
Result<coeffs::ComplexVec, DecodeError> Serial<coeffs::ComplexVec>::read(ByteReader& r) {
    // At sixteen bytes per value, the length is bounded by the input before any storage is made.
    TOVU_READ(n, r.count(16, "vector"));
    coeffs::ComplexVec out;
    out.values.resize(n);
    r.raw_unchecked(out.values.data(), n * 2 * sizeof(double));
    return out;
}

// ---- the content map ----------------------------------------------------------------------------

// Every recorded hash once, with its positions in lookup order.
void Serial<container::Map>::write(ByteWriter& w, const container::Map& map) {
    // A first pass counts the hashes so the count can come before them. The second pass writes
    // each hash as a fixed 8-byte word, then its position count and positions as varints.
    std::uint64_t n_hash = 0;
    map.for_each_entry([&](std::uint64_t, std::span<const std::uint64_t>) { ++n_hash; });
    w.varint(n_hash);
    map.for_each_entry([&](std::uint64_t h, std::span<const std::uint64_t> positions) {
        w.u64(h);
        w.varint(positions.size());
        for (const std::uint64_t p : positions) w.varint(p);
    });
}

// A hash appears once with at least one position; its positions are distinct and storable, and
// together they number the components of one array.
// Distinctness is checked on a sorted copy, so a long list costs n log n, not n^2.
Result<container::Map, DecodeError> Serial<container::Map>::read(ByteReader& r) {
    utils::InterruptPoll poll;
    TOVU_READ(n_hash, r.count(10, "map"));  // a hash, a count and a position at least
    container::Map map;
    // The reserve is bounded by the count check, which allows at least ten bytes per hash.
    map.reserve(n_hash);
    std::vector<std::uint64_t> positions;
    for (std::uint64_t e = 0; e < n_hash; ++e) {
        TOVU_READ(h, r.u64());
        TOVU_READ(k, r.count(1, "positions"));
        // An entry with no positions is refused; this is also what lets the lookup below treat a
        // non-empty answer as a hash read before.
        if (k == 0) return unexpected(bad("a map entry without positions"));
        // The lookup returns the positions already recorded for h, which are never empty, so any
        // answer means the hash appeared earlier in the input.
        if (!map.lookup(h).empty()) return unexpected(bad("a hash recorded twice in a map"));
        positions.clear();
        positions.reserve(k);
        for (std::uint64_t j = 0; j < k; ++j) {
            poll.step();
            TOVU_READ(p, r.varint());
            if (!container::Map::storable(p)) return unexpected(bad("a position out of range"));
            positions.push_back(p);
        }
        // A single position cannot repeat, so the sort is skipped. Positions 4, 1, 4 sort to 1, 4,
        // 4, and adjacent_find finds the pair.
        if (k > 1) {
            std::vector<std::uint64_t> sorted = positions;
            std::ranges::sort(sorted);
            if (std::ranges::adjacent_find(sorted) != sorted.end())
                return unexpected(bad("a position recorded twice under one hash"));
        }
        // Each insert is expected to succeed, since the hash is new and its positions are
        // distinct.
        for (const std::uint64_t p : positions) TOVU_ASSERT(map.insert(h, p));
    }
    // A map describes one array: its positions are 0 .. count-1, each recorded exactly once.
    std::vector<bool> seen(map.count(), false);
    bool complete = true;
    map.for_each_entry([&](std::uint64_t, std::span<const std::uint64_t> recorded) {
        for (const std::uint64_t p : recorded) {
            if (p >= seen.size() || seen[p])
                complete = false;
            else
                seen[p] = true;
        }
    });
    if (!complete) return unexpected(bad("map positions that are not 0 to count-1, once each"));
    return map;
}

// ---- registers and enumerations -----------------------------------------------------------------

// The form as stored (count, offset or explicit), so a register read from a file in another
// form comes back in that form.
void Serial<qubit::mode::Qubits>::write(ByteWriter& w, const qubit::mode::Qubits& q) {
    const auto& kind = q.kind();
    // The variant's index is the tag (0 count, 1 offset, 2 explicit), matching the reader's three
    // branches.
    w.u8(static_cast<std::uint8_t>(kind.index()));
    if (const auto* count = std::get_if<qubit::mode::CountKind>(&kind)) {
        w.varint(count->n);
    } else if (const auto* offset = std::get_if<qubit::mode::OffsetKind>(&kind)) {
        w.varint(offset->offset);
        w.varint(offset->n);
    } else {
        const auto& inds = std::get<qubit::mode::ExplicitKind>(kind).inds;
        w.varint(inds.size());
        for (const std::uint64_t i : inds) w.varint(i);
    }
}
Result<qubit::mode::Qubits, DecodeError> Serial<qubit::mode::Qubits>::read(ByteReader& r) {
    TOVU_READ(tag, r.u8());
    qubit::mode::Kind kind;
    if (tag == 0) {
        TOVU_READ(n, r.varint());
        kind = qubit::mode::CountKind{n};
    } else if (tag == 1) {
        TOVU_READ(offset, r.varint());
        TOVU_READ(n, r.varint());
        kind = qubit::mode::OffsetKind{offset, n};
    } else if (tag == 2) {
        // Only the explicit list loops over input of its own length, so only that branch polls.
        utils::InterruptPoll poll;
        TOVU_READ(n, r.count(1, "qubit list"));
        std::vector<std::uint64_t> inds;
        inds.reserve(n);
        for (std::uint64_t k = 0; k < n; ++k) {
            poll.step();
            TOVU_READ(i, r.varint());
            inds.push_back(i);
        }
        kind = qubit::mode::ExplicitKind{std::move(inds)};
    } else {
        return unexpected(bad("an unknown register form " + std::to_string(tag)));
    }
    // The register's own checks are left to from_kind_as_is. Its empty result carries no detail,
    // so one message covers both cases it names.
    auto qubits = qubit::mode::Qubits::from_kind_as_is(std::move(kind));
    if (!qubits) return unexpected(bad("the register repeats a qubit or exceeds 64-bit numbers"));
    return std::move(*qubits);
}

void Serial<qubit::mode::PauliMatrix>::write(ByteWriter& w, const qubit::mode::PauliMatrix& p) {
    w.u8(static_cast<std::uint8_t>(p));
}
Result<qubit::mode::PauliMatrix, DecodeError> Serial<qubit::mode::PauliMatrix>::read(
    ByteReader& r) {
    TOVU_READ(v, r.u8());
    // The matrix is stored as its byte, and values 0 to 3 are accepted.
    if (v > 3) return unexpected(bad("a Pauli matrix beyond Z"));
    return static_cast<qubit::mode::PauliMatrix>(v);
}

void Serial<qubit::mode::SymplecticPart>::write(ByteWriter& w,
                                                const qubit::mode::SymplecticPart& p) {
    w.u8(static_cast<std::uint8_t>(p));
}
Result<qubit::mode::SymplecticPart, DecodeError> Serial<qubit::mode::SymplecticPart>::read(
    ByteReader& r) {
    TOVU_READ(v, r.u8());
    // Only 0 and 1 are accepted.
    if (v > 1) return unexpected(bad("a symplectic part beyond Z"));
    return static_cast<qubit::mode::SymplecticPart>(v);
}

// ---- Clifford gates -----------------------------------------------------------------------------

void Serial<qubit::clifford::CliffordGate>::write(ByteWriter& w,
                                                  const qubit::clifford::CliffordGate& g) {
    w.u8(static_cast<std::uint8_t>(g));
}
Result<qubit::clifford::CliffordGate, DecodeError> Serial<qubit::clifford::CliffordGate>::read(
    ByteReader& r) {
    TOVU_READ(v, r.u8());
    // Gate kinds 0 to 2 are accepted, and the message names 2 as CX.
    if (v > 2) return unexpected(bad("a Clifford gate kind beyond CX"));
    return static_cast<qubit::clifford::CliffordGate>(v);
}

// The gate count, then per gate its kind and its one or two positions.
void Serial<qubit::clifford::CliffordGateList>::write(
    ByteWriter& w, const qubit::clifford::CliffordGateList& list) {
    // A one-qubit gate writes one position and only CX writes a second, so the reader must know
    // the kind before deciding whether to read b.
    w.varint(list.len());
    for (const auto& gate : list.gates()) {
        w.u8(static_cast<std::uint8_t>(gate.kind));
        w.varint(gate.a);
        if (gate.kind == qubit::clifford::CliffordGate::CX) w.varint(gate.b);
    }
}
Result<qubit::clifford::CliffordGateList, DecodeError>
Serial<qubit::clifford::CliffordGateList>::read(ByteReader& r) {
    using qubit::clifford::CliffordGate;
    using qubit::clifford::Gate;
    // Each gate takes at least a kind byte and one position byte, which bounds the count before
    // the reserve.
    TOVU_READ(n, r.count(2, "gate list"));
    qubit::clifford::CliffordGateList out;
    out.reserve(n);
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n; ++i) {
        poll.step();
        TOVU_READ(kind, Serial<CliffordGate>::read(r));
        TOVU_READ(a, r.varint());
        if (kind == CliffordGate::CX) {
            TOVU_READ(b, r.varint());
            // A CX must act on two different positions.
            if (a == b) return unexpected(bad("a CX gate whose control is its target"));
            out.push(Gate{kind, a, b});
        } else {
            // One-qubit gates get 0 in b; it is not read from the input.
            out.push(Gate{kind, a, 0});
        }
    }
    return out;
}

// ---- fermionic mode spaces ----------------------------------------------------------------------

// The kind's tag (count, spin-major pairs, spin-minor pairs), then its count.
void Serial<fermion::mode::Modes>::write(ByteWriter& w, const fermion::mode::Modes& m) {
    const auto& kind = m.kind();
    w.u8(static_cast<std::uint8_t>(kind.index()));
    // Every kind holds a single count n, so one visit writes it whatever the tag.
    w.varint(std::visit([](const auto& k) { return k.n; }, kind));
}
Result<fermion::mode::Modes, DecodeError> Serial<fermion::mode::Modes>::read(ByteReader& r) {
    TOVU_READ(tag, r.u8());
    // The count is read before the tag is judged, so an unknown tag is reported only after its
    // count has been consumed.
    TOVU_READ(n, r.varint());
    fermion::mode::Kind kind;
    if (tag == 0) {
        kind = fermion::mode::CountKind{n};
    } else if (tag == 1) {
        kind = fermion::mode::SpinMajorPairsKind{n};
    } else if (tag == 2) {
        kind = fermion::mode::SpinMinorPairsKind{n};
    } else {
        return unexpected(bad("an unknown mode-space kind " + std::to_string(tag)));
    }
    // from_kind rejects spaces whose mode count does not fit; its failure is reported with the
    // message below.
    auto modes = fermion::mode::Modes::from_kind(kind);
    if (!modes) return unexpected(bad("the mode space has more modes than 64-bit numbers hold"));
    return *modes;
}

// ---- Pauli arrays -------------------------------------------------------------------------------

// The register, the number of strings, then the table's words as they lie: each string's X words
// then its Z words.
void Serial<qubit::pauli::CmpntList>::write(ByteWriter& w, const qubit::pauli::CmpntList& list) {
    // The row width is not written; the reader learns it by building an empty list on the decoded
    // register.
    Serial<qubit::mode::Qubits>::write(w, list.qubits());
    w.varint(list.len());
    w.words(list.table().words);
}
Result<qubit::pauli::CmpntList, DecodeError> Serial<qubit::pauli::CmpntList>::read(ByteReader& r) {
    TOVU_READ(qubits, Serial<qubit::mode::Qubits>::read(r));
    TOVU_READ(n_row, r.varint());
    qubit::pauli::CmpntList list(std::move(qubits));
    auto& table = list.table_mut();
    const std::uint64_t width = table.width;
    // Each row is width words, so n_row rows need n_row * width * 8 bytes. Testing by division
    // keeps the product from overflowing: with 100 bytes left and width 2, at most 6 rows pass.
    if (width != 0 && n_row > r.remaining() / 8 / width)
        return unexpected(bad("the data is too short for its Pauli strings"));
    table.resize(n_row);
    r.words_unchecked(table.words);
    // Bits above the last qubit stay zero in both halves of every row.
    const std::uint64_t half = width / 2;
    const std::uint64_t mask = last_word_mask(list.n_qubit());
    utils::InterruptPoll poll;
    // half != 0 skips the loop for a register of zero qubits, where row[half - 1] would not exist.
    for (std::uint64_t i = 0; i < n_row && half != 0; ++i) {
        poll.step();
        const auto row = table.row(i);
        if (((row[half - 1] | row[width - 1]) & ~mask) != 0)
            return unexpected(bad("a Pauli string has bits set beyond its last qubit"));
    }
    return list;
}

// ---- basis-state arrays -------------------------------------------------------------------------

namespace {

// The space, the number of states, then the rows' words as they lie. `unit` names a position in
// the messages ("qubit", "mode").
template <class List>
void write_basis_states(ByteWriter& w, const List& list) {
    // The space's codec is chosen from the type of space(), so one routine serves both qubit
    // registers and fermionic mode spaces.
    Serial<std::decay_t<decltype(list.space())>>::write(w, list.space());
    w.varint(list.len());
    w.words(list.table().words);
}

// The row count is checked against the bytes left before any row is allocated, and bits above
// the last position must be zero in every row.
template <class List>
Result<List, DecodeError> read_basis_states(ByteReader& r, const char* unit) {
    using Space = std::decay_t<decltype(std::declval<const List&>().space())>;
    TOVU_READ(space, Serial<Space>::read(r));
    TOVU_READ(n_row, r.varint());
    const std::uint64_t n_bit = space.len();
    // One bit per position of the space, so the row width follows from the space's length and is
    // not stored.
    const std::uint64_t width = words_for_bits(n_bit);
    // The same division bound as for Pauli tables: the rows must fit in the bytes left before the
    // table is allocated.
    if (width != 0 && n_row > r.remaining() / 8 / width)
        return unexpected(bad("the data is too short for its basis states"));
    container::Table table(width, n_row);
    r.words_unchecked(table.words);
    const std::uint64_t mask = last_word_mask(n_bit);
    utils::InterruptPoll poll;
    // width != 0 skips the check for an empty space, where row(i)[width - 1] would not exist.
    for (std::uint64_t i = 0; i < n_row && width != 0; ++i) {
        poll.step();
        if ((table.row(i)[width - 1] & ~mask) != 0)
            return unexpected(
                bad(std::string("a basis state has bits set beyond its last ") + unit));
    }
    // The list is built on the decoded space and then given the table, so rows and space agree on
    // width.
    List list(std::move(space));
    list.table_mut() = std::move(table);
    return list;
}

}  // namespace

void Serial<qubit::state::CmpntList>::write(ByteWriter& w, const qubit::state::CmpntList& list) {
    write_basis_states(w, list);
}
Result<qubit::state::CmpntList, DecodeError> Serial<qubit::state::CmpntList>::read(ByteReader& r) {
    return read_basis_states<qubit::state::CmpntList>(r, "qubit");
}

// Fermionic states share the same routine and name their positions "mode" in messages.
void Serial<fermion::state::CmpntList>::write(ByteWriter& w,
                                              const fermion::state::CmpntList& list) {
    write_basis_states(w, list);
}
Result<fermion::state::CmpntList, DecodeError> Serial<fermion::state::CmpntList>::read(
    ByteReader& r) {
    return read_basis_states<fermion::state::CmpntList>(r, "mode");
}

// ---- parsed sparse strings ----------------------------------------------------------------------

void Serial<qubit::pauli::springs::Springs>::write(ByteWriter& w,
                                                   const qubit::pauli::springs::Springs& s) {
    // The codes' words follow the mode indices with no length, since the reader derives the 2n
    // bits from the entry count.
    write_mode_inds(w, s.mode_inds);
    w.words(s.settings.words);
}
Result<qubit::pauli::springs::Springs, DecodeError> Serial<qubit::pauli::springs::Springs>::read(
    ByteReader& r) {
    TOVU_READ(inds, read_mode_inds(r));
    const std::uint64_t n = inds.inds.size();
    // Two bits per entry; the check after the entries bounds the words by the input.
    TOVU_READ(words, read_bits(r, 2 * n, "Pauli codes"));
    qubit::pauli::springs::Springs out{std::move(inds),
                                       container::TwoBitVec{std::move(words), 2 * n}};
    // A well-formed word layout can still hold a code 0, so each code is checked after
    // construction.
    if (auto ok = check_pauli_codes(out.settings); !ok) return unexpected(std::move(ok.error()));
    return out;
}

// The factors as one spring, then the item count and, when some item has several factors, the end
// of each item among the factors.
void Serial<qubit::pauli::springs::ManyPartSprings>::write(
    ByteWriter& w, const qubit::pauli::springs::ManyPartSprings& s) {
    // Writes all factors as one spring, then the item count, then the end count and the ends (zero
    // ends when each item has one factor).
    Serial<qubit::pauli::springs::Springs>::write(w, s.parts.factors);
    w.varint(s.parts.n_items);
    w.varint(s.parts.item_ends.size());
    for (const std::uint64_t end : s.parts.item_ends) w.varint(end);
}
// Every item has at least one factor and the ends rise to the factor count; the ends are kept
// only when some item has several factors (as parsing keeps them), and each part's largest index
// is computed again from the factors.
Result<qubit::pauli::springs::ManyPartSprings, DecodeError>
Serial<qubit::pauli::springs::ManyPartSprings>::read(ByteReader& r) {
    TOVU_READ(factors, Serial<qubit::pauli::springs::Springs>::read(r));
    // The number of strings in the factor spring is the total factor count over all items.
    const std::uint64_t n_factor = factors.mode_inds.n_string();
    TOVU_READ(n_items, r.varint());
    TOVU_READ(n_ends, r.count(1, "item ends"));
    qubit::pauli::springs::ManyPartSprings out;
    auto& parts = out.parts;
    // With no ends stored, each item is exactly one factor, so the item and factor counts must
    // agree.
    if (n_ends == 0) {
        if (n_items != n_factor) return unexpected(bad("items without their factors"));
    } else {
        if (n_ends != n_items) return unexpected(bad("an item count unlike the item ends"));
        parts.item_ends.reserve(n_ends);
        std::uint64_t previous = 0;
        bool several = false;
        for (std::uint64_t i = 0; i < n_ends; ++i) {
            TOVU_READ(end, r.varint());
            // Ends must rise strictly, so each item has at least one factor. Ends 1, 3 over three
            // factors give items of one and two factors.
            if (end <= previous || end > n_factor)
                return unexpected(bad("item ends that do not rise to the factor count"));
            several |= end - previous > 1;
            parts.item_ends.push_back(end);
            previous = end;
        }
        if (previous != n_factor)
            return unexpected(bad("item ends that do not rise to the factor count"));
        // Parsing stores ends only when some item has several factors. A list whose ends are all
        // one apart has a second encoding with no ends, so it is refused, leaving one encoding per
        // value.
        if (!several) return unexpected(bad("item ends kept for items of one factor each"));
    }
    parts.n_items = n_items;
    parts.factors = std::move(factors);
    utils::InterruptPoll poll;
    // part_max[k] is the largest index among the k-th factors of all items. For items (X0 * Z3)
    // and (Y5), part_max[0] is 5 and part_max[1] is 3.
    for (std::uint64_t i = 0; i < n_items; ++i) {
        for (std::uint64_t k = 0;; ++k) {
            const auto f = parts.factor(k, i);
            if (!f) break;
            poll.step();
            // The list grows as deeper factors appear, so its length ends at the most factors any
            // item has.
            if (parts.part_max.size() <= k) parts.part_max.resize(k + 1);
            auto& largest = parts.part_max[k];
            const auto& inds = parts.factors.mode_inds;
            for (std::uint64_t e = inds.string_begin(*f); e < inds.string_end(*f); ++e)
                if (!largest || inds.inds[e] > *largest) largest = inds.inds[e];
        }
    }
    return out;
}

void Serial<fermion::op::normal::springs::Springs>::write(
    ByteWriter& w, const fermion::op::normal::springs::Springs& s) {
    // Shares the mode-index layout with the Pauli springs, followed by one creation flag bit per
    // entry.
    write_mode_inds(w, s.mode_inds);
    w.words(s.settings.words);
}
Result<fermion::op::normal::springs::Springs, DecodeError>
Serial<fermion::op::normal::springs::Springs>::read(ByteReader& r) {
    TOVU_READ(inds, read_mode_inds(r));
    const std::uint64_t n = inds.inds.size();
    // One flag per entry; the bit count comes from the entries, and read_bits bounds it by the
    // input.
    TOVU_READ(words, read_bits(r, n, "creation flags"));
    return fermion::op::normal::springs::Springs{std::move(inds),
                                                 container::BitVec{std::move(words), n}};
}

// Settings are all 1 (zeros store nothing) and positions rise within each string.
void Serial<cmpnt::state_springs::BinarySprings>::write(
    ByteWriter& w, const cmpnt::state_springs::BinarySprings& s) {
    // Only the positions are written, since every setting of a stored basis state is 1.
    write_mode_inds(w, s.mode_inds);
}
Result<cmpnt::state_springs::BinarySprings, DecodeError>
Serial<cmpnt::state_springs::BinarySprings>::read(ByteReader& r) {
    TOVU_READ(inds, read_mode_inds(r));
    // Each string's positions must rise strictly, so 1, 4, 4 fails on the repeat; this rules out
    // one position being set twice.
    for (std::uint64_t s = 0; s < inds.n_string(); ++s) {
        for (std::uint64_t k = inds.string_begin(s) + 1; k < inds.string_end(s); ++k)
            if (inds.inds[k] <= inds.inds[k - 1])
                return unexpected(bad("positions of a basis state that do not rise"));
    }
    cmpnt::state_springs::BinarySprings out;
    // The settings are rebuilt as one 1 per entry rather than read.
    out.settings.assign(inds.inds.size(), 1);
    out.mode_inds = std::move(inds);
    return out;
}

// ---- normal-ordered operator arrays
// --------------------------------------------------------------

// The mode space, the number of products, then the table's words as they lie: each product's
// creation words then its annihilation words.
void Serial<fermion::op::normal::CmpntList>::write(ByteWriter& w,
                                                   const fermion::op::normal::CmpntList& list) {
    // The row width is derived from the mode space, as the reader's empty list shows, so it is not
    // written.
    Serial<fermion::mode::Modes>::write(w, list.modes());
    w.varint(list.len());
    w.words(list.table().words);
}
Result<fermion::op::normal::CmpntList, DecodeError> Serial<fermion::op::normal::CmpntList>::read(
    ByteReader& r) {
    TOVU_READ(modes, Serial<fermion::mode::Modes>::read(r));
    TOVU_READ(n_row, r.varint());
    fermion::op::normal::CmpntList list(modes);
    auto& table = list.table_mut();
    const std::uint64_t width = table.width;
    // The same division bound as for Pauli tables, taken before the resize.
    if (width != 0 && n_row > r.remaining() / 8 / width)
        return unexpected(bad("the data is too short for its operator products"));
    table.resize(n_row);
    r.words_unchecked(table.words);
    // Bits above the last mode stay zero in both halves of every row.
    const std::uint64_t half = width / 2;
    const std::uint64_t mask = last_word_mask(list.n_mode());
    utils::InterruptPoll poll;
    // The last word of the creation half and of the annihilation half are the only words that can
    // hold bits beyond the last mode.
    for (std::uint64_t i = 0; i < n_row && half != 0; ++i) {
        poll.step();
        const auto row = table.row(i);
        if (((row[half - 1] | row[width - 1]) & ~mask) != 0)
            return unexpected(bad("an operator product has bits set beyond its last mode"));
    }
    return list;
}

// ---- mappers ------------------------------------------------------------------------------------

// What builds the mapper: the encoding, the register and the mode ordering as given; the Majorana
// strings are built again on reading.
void Serial<mappings::OperatorMapper>::write(ByteWriter& w, const mappings::OperatorMapper& m) {
    // The encoding goes out as a byte, then the register, then a 0/1 flag and, when set, the
    // ordering's length and entries.
    w.u8(static_cast<std::uint8_t>(m.encoding()));
    Serial<qubit::mode::Qubits>::write(w, m.qubits());
    w.u8(m.ordering().has_value());
    if (m.ordering()) {
        w.varint(m.ordering()->size());
        for (const std::uint64_t p : *m.ordering()) w.varint(p);
    }
}
Result<mappings::OperatorMapper, DecodeError> Serial<mappings::OperatorMapper>::read(
    ByteReader& r) {
    TOVU_READ(encoding, r.u8());
    // Only encodings 0 to 3 are accepted before the cast to the enum.
    if (encoding > 3) return unexpected(bad("an unknown encoding " + std::to_string(encoding)));
    TOVU_READ(qubits, Serial<qubit::mode::Qubits>::read(r));
    TOVU_READ(has_ordering, r.u8());
    if (has_ordering > 1) return unexpected(bad("an ordering flag that is neither 0 nor 1"));
    std::optional<std::vector<std::uint64_t>> ordering;
    if (has_ordering == 1) {
        // One byte per ordering entry at least, which bounds the reserve by the input.
        TOVU_READ(n, r.count(1, "mode ordering"));
        ordering.emplace();
        ordering->reserve(n);
        utils::InterruptPoll poll;
        for (std::uint64_t k = 0; k < n; ++k) {
            poll.step();
            TOVU_READ(p, r.varint());
            ordering->push_back(p);
        }
    }
    // Any mismatch among encoding, register and ordering is left to build, and its message is
    // passed on as the decode error.
    auto mapper = mappings::OperatorMapper::build(static_cast<mappings::Encoding>(encoding),
                                                  std::move(qubits), std::move(ordering));
    if (!mapper) return unexpected(bad(mapper.error().message));
    return std::move(*mapper);
}

// ---- raw ladder-string arrays -------------------------------------------------------------------

// The mode space, the string capacity, the number of strings, then the table's words as they
// lie: each string's packed mode words, its flag words and its length.
void Serial<fermion::op::general::CmpntList>::write(ByteWriter& w,
                                                    const fermion::op::general::CmpntList& list) {
    Serial<fermion::mode::Modes>::write(w, list.modes());
    w.varint(list.max_string_len());
    w.varint(list.len());
    w.words(list.table().words);
}
// Every row must be exactly what storing its string writes: a length within the capacity, modes
// below the mode count, and every entry, flag and spare bit past the length zero.
Result<fermion::op::general::CmpntList, DecodeError> Serial<fermion::op::general::CmpntList>::read(
    ByteReader& r) {
    using fermion::op::general::CmpntList;
    TOVU_READ(modes, Serial<fermion::mode::Modes>::read(r));
    TOVU_READ(capacity, r.varint());
    TOVU_READ(n_row, r.varint());
    std::optional<CmpntList> made;
    // The constructor sizes a row from the capacity and throws length_error for one too large.
    // Catching it turns an input value into a DecodeError instead of an exception.
    try {
        made.emplace(modes, capacity);
    } catch (const std::length_error&) {
        return unexpected(bad("a string capacity beyond any row"));
    }
    CmpntList& list = *made;
    const std::uint64_t width = list.table().width;  // at least the length word
    // Since width is at least one, the division needs no zero guard, unlike the other tables.
    if (n_row > r.remaining() / 8 / width)
        return unexpected(bad("the data is too short for its operator strings"));
    list.table_mut().resize(n_row);
    r.words_unchecked(list.table_mut().words);
    // A scratch list with one row: each decoded string is stored into it with set, and the decoded
    // row must equal it word for word, which rejects stray entries, flags or spare bits beyond the
    // length.
    CmpntList expected(modes, capacity);
    // min(n_row, 1) gives the scratch list no row when there are no rows to check.
    expected.table_mut().resize(std::min<std::uint64_t>(n_row, 1));
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n_row; ++i) {
        poll.step();
        // The length is checked before get so the read stays within the row's capacity.
        if (list.string_len(i) > capacity)
            return unexpected(bad("an operator string longer than its capacity"));
        auto [inds, adj] = list.get(i);
        // Polling is weighted by the string's length, so long strings count for more than short
        // ones.
        poll.steps(inds.size());
        for (const std::uint64_t m : inds)
            if (m >= list.n_mode())
                return unexpected(bad("an operator string names a mode beyond its space"));
        expected.set(0, inds, adj);
        if (!list.table().row_eq(i, expected.table(), 0))
            return unexpected(bad("an operator string has bits set beyond its operators"));
    }
    // The list lives inside the optional, so it is moved out into the result.
    return std::move(list);
}

#undef TOVU_READ

}  // namespace tovu::serial
