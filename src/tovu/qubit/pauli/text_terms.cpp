#include "tovu/qubit/pauli/text_terms.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "tovu/container/coeffs/number_text.hpp"
#include "tovu/container/coeffs/vec.hpp"
#include "tovu/container/hash.hpp"
#include "tovu/container/row_layout.hpp"
#include "tovu/qubit/pauli/products.hpp"
#include "tovu/qubit/pauli/springs.hpp"
#include "tovu/utils/bits.hpp"
#include "tovu/utils/capacity.hpp"
#include "tovu/utils/interrupt.hpp"
#include "tovu/utils/text.hpp"

namespace tovu::qubit::pauli::text_terms {

namespace {

using container::Map;
using container::Table;
using container::coeffs::Complex;
using container::coeffs::ComplexVec;
using mode::PauliMatrix;

// The largest register a text can name: qubit indices are read up to 65535.
constexpr std::uint64_t max_words = container::words_for_bits(std::uint64_t(1) << 16);

// `c` times i^k, by swapping and negating parts: nothing is rounded, and an infinite or NaN part
// stays where it was (a complex product would mix inf * 0 = NaN into the other part).
Complex times_i_power(Complex c, std::uint32_t k) {
    switch (k & 3) {
        case 1:
            return {-c.imag(), c.real()};
        case 2:
            return {-c.real(), -c.imag()};
        case 3:
            return {c.imag(), -c.real()};
        default:
            return c;
    }
}

// A part of a running sum plus the next term's: when both are NaN, the sum's NaN is kept as it is
// (sign and payload), as collecting an array's terms does; a compiler may otherwise put the
// operands of an addition in either order, and the hardware keeps the first one's NaN.
double plus(double sum, double x) { return std::isnan(sum) ? sum : sum + x; }

// Terms collected as they come: rows of 2W words (the X words, then the Z words) in a table, one
// coefficient per row, and the content map. A repeated row adds its coefficient to the first
// occurrence's, left to right, as collecting an array with its coefficients does; the first
// occurrence keeps its coefficient as written (a -0.0 part stays -0.0).
//
// A term is looked up a few terms after it arrives: its hash is computed and its map slot
// prefetched at once, so on a large map (every lookup a cache miss) the misses overlap. Terms are
// still taken in the order they came.
class Collector {
  public:
    static constexpr std::uint64_t most_ahead = 16;

    explicit Collector(std::uint64_t n_word)
        : table_(2 * n_word, 0),
          n_word_(n_word),
          ahead_(depth(n_word)),
          pending_rows_(ahead_ * 2 * n_word, 0) {}

    std::uint64_t n_word() const { return n_word_; }
    std::uint64_t len() const { return table_.n_row; }

    // Room for about n terms, so the rows, the coefficients and the map do not grow step by step
    // (a few million at most: equal strings may leave much of it unused, which `finish` gives
    // back). Rows are given room only while it stays within `bytes` (a multiple of the text's).
    void expect_terms(std::uint64_t n, std::uint64_t bytes) {
        n = std::min<std::uint64_t>(n, std::uint64_t(1) << 22);
        if (table_.width > 0 && n <= bytes / 8 / table_.width) table_.reserve_rows(n);
        coeffs_.reserve(n);
        map_.reserve(n);
    }

    // `row` holds 2 * n_word() words.
    void add(std::span<const std::uint64_t> row, Complex c) {
        if (n_pending_ == ahead_) take_oldest();
        const std::uint64_t k = (first_ + n_pending_) % ahead_;
        std::ranges::copy(row, pending_row(k).begin());
        pending_hash_[k] = container::hash_u64it(row);
        pending_coeff_[k] = c;
        map_.prefetch(pending_hash_[k]);
        ++n_pending_;
    }

    // Every row laid out again with n_word words per half (zero words added or dropped at the
    // top; the caller drops only zero words), and the map rebuilt for the new rows.
    void relayout(std::uint64_t n_word) {
        if (n_word == n_word_) return;
        flush();
        Table table = container::relayout(table_, container::RowLayout<2>{{n_word_, n_word_}},
                                          container::RowLayout<2>{{n_word, n_word}});
        Map map = Map::populated(table.n_row, [&](std::uint64_t r) { return table.row_hash(r); });
        std::vector<std::uint64_t> pending_rows(depth(n_word) * 2 * n_word, 0);
        table_ = std::move(table);
        map_ = std::move(map);
        pending_rows_ = std::move(pending_rows);
        n_word_ = n_word;
        ahead_ = depth(n_word);
        first_ = 0;  // the ring is empty: it starts again at its first row
    }

    // The terms on `qubits` (whose width the rows have), without those whose sum is exactly zero.
    Terms finish(mode::Qubits qubits) {
        flush();
        CmpntList list(std::move(qubits));
        TOVU_ASSERT(list.table().width == table_.width);
        const auto& values = coeffs_.values;
        if (std::ranges::any_of(values, [](Complex c) { return c == Complex(0.0, 0.0); })) {
            // Rows move down over the dropped ones, in order; the map is built anew for them.
            std::uint64_t kept = 0;
            utils::InterruptPoll poll;
            for (std::uint64_t r = 0; r < table_.n_row; ++r) {
                poll.step();
                if (values[r] == Complex(0.0, 0.0)) continue;
                table_.copy_row(kept, r);
                coeffs_.values[kept] = values[r];
                ++kept;
            }
            table_.resize(kept);
            coeffs_.resize(kept);
            map_ = Map::populated(kept, [&](std::uint64_t r) { return table_.row_hash(r); });
        } else {
            map_.shrink_to_fit();
        }
        // Room that equal strings left unused is given back when it is most of the storage.
        if (table_.words.capacity() > 2 * table_.words.size()) table_.words.shrink_to_fit();
        if (coeffs_.values.capacity() > 2 * coeffs_.values.size()) coeffs_.values.shrink_to_fit();
        list.table_mut() = std::move(table_);
        return Terms{std::move(list), std::move(coeffs_), std::move(map_)};
    }

  private:
    // How many terms wait for their lookup: enough to overlap the misses of short rows; a wide
    // row costs more to hash and compare than its miss, and is not copied more than once.
    static std::uint64_t depth(std::uint64_t n_word) { return n_word <= 32 ? most_ahead : 1; }

    std::span<std::uint64_t> pending_row(std::uint64_t k) {
        return {pending_rows_.data() + k * table_.width, table_.width};
    }

    void flush() {
        while (n_pending_ > 0) take_oldest();
    }

    void take_oldest() {
        const std::uint64_t k = first_;
        const std::span<const std::uint64_t> row = pending_row(k);
        const std::uint64_t h = pending_hash_[k];
        const Complex c = pending_coeff_[k];
        first_ = (first_ + 1) % ahead_;
        --n_pending_;
        for (const std::uint64_t p : map_.lookup(h)) {
            if (std::ranges::equal(table_.row(p), row)) {
                auto& d = coeffs_.values[p];
                d = Complex(plus(d.real(), c.real()), plus(d.imag(), c.imag()));
                return;
            }
        }
        const std::uint64_t n = table_.n_row;
        table_.reserve_rows(n + 1);
        utils::reserve_geometric(coeffs_.values, n + 1);
        TOVU_ASSERT(map_.insert(h, n));
        table_.push_row(row);  // within the reserved room: neither can fail
        coeffs_.push(c);
    }

    Table table_;
    std::uint64_t n_word_;
    ComplexVec coeffs_;
    Map map_;
    // The terms not yet looked up: a ring of ahead_ rows, hashes and coefficients.
    std::uint64_t ahead_;
    std::vector<std::uint64_t> pending_rows_;
    std::array<std::uint64_t, most_ahead> pending_hash_{};
    std::array<Complex, most_ahead> pending_coeff_{};
    std::uint64_t first_ = 0, n_pending_ = 0;
};

// ---- the plain form, in one pass ----------------------------------------------------------------

// The bytes that end a piece of an item: brackets and the comma split a text into items, and a
// '*' multiplies strings.
constexpr std::array<bool, 256> stop_bytes = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view("()[]{},*")) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

std::size_t next_stop(std::string_view s, std::size_t i) {
    while (i < s.size() && !stop_bytes[static_cast<unsigned char>(s[i])]) ++i;
    return i;
}

// Whether `s` is whitespace only, as trimming sees it; ASCII bytes are told apart here, and only
// a text with other bytes goes through the full Unicode check.
bool blank(std::string_view s) {
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80) return utils::trim(s).empty();
        if (b != ' ' && (b < 0x09 || b > 0x0D)) return false;
    }
    return true;
}

// The text in its plain form: items "(c, s)" separated by commas (a last comma allowed), with only
// whitespace around them, where the coefficient c has no bracket or comma, the string s no
// bracket, comma or '*', every coefficient reads and every string index lies in the register. Then
// the coefficient of item i is exactly the i-th coefficient the coefficient vector reads (each '('
// opens one, up to its first comma), and string i the i-th Pauli spring (the item between top-level
// commas, trimmed, without its brackets and the text up to its first comma): so the terms are
// those of the separate steps. Anything else answers none, and the text is read in steps.
std::optional<Terms> read_plain(std::string_view text, const std::optional<mode::Qubits>& qubits) {
    const std::string_view s = utils::trim(text);
    if (s.empty() || s.front() != '(') return std::nullopt;
    const bool inferred = !qubits;
    // A given register fixes the rows; without one, rows grow (doubling their words) as larger
    // indices come, and take the width of the largest index at the end.
    const std::uint64_t n_qubit = inferred ? 0 : qubits->len();
    Collector out(inferred ? 0 : container::words_for_bits(n_qubit));
    std::vector<std::uint64_t> row(2 * out.n_word(), 0);
    std::optional<std::uint16_t> max_index;  // every token's, identities included
    bool bad = false;
    utils::InterruptPoll poll;

    std::size_t at = 0;
    const std::uint64_t estimate_after = 1024;
    while (at < s.size()) {
        const std::size_t open = next_stop(s, at);
        if (open == s.size() || s[open] != '(' || !blank(s.substr(at, open - at)))
            return std::nullopt;
        const std::size_t comma = next_stop(s, open + 1);
        if (comma == s.size() || s[comma] != ',') return std::nullopt;
        const std::size_t close = next_stop(s, comma + 1);
        if (close == s.size() || s[close] != ')') return std::nullopt;
        const std::size_t after = next_stop(s, close + 1);
        if (after != s.size() && s[after] != ',') return std::nullopt;
        if (!blank(s.substr(close + 1, after - (close + 1)))) return std::nullopt;
        poll.steps(after - at + 1);

        const auto coeff =
            container::coeffs::parse_complex_text(s.substr(open + 1, comma - open - 1));
        if (!coeff) return std::nullopt;

        // The string, multiplied out position by position as the springs' rows are.
        std::uint32_t power = 0;
        std::uint64_t n_word = out.n_word();
        cmpnt::springs::for_each_token(
            s.substr(comma + 1, close - comma - 1), [&](std::string_view t) {
                const auto token = springs::read_token(t);
                if (!token) {
                    bad = true;
                    return false;
                }
                const std::uint64_t q = token->index;
                if (!max_index || token->index > *max_index) max_index = token->index;
                if (!token->stored) return true;
                if (q >= n_word * 64) {
                    if (!inferred) {
                        bad = true;  // outside the register: the steps report which string
                        return false;
                    }
                    // A wider row: the words read so far keep their places in each half.
                    const std::uint64_t wider =
                        std::max(container::words_for_bits(q + 1), std::min(2 * n_word, max_words));
                    std::vector<std::uint64_t> grown(2 * wider, 0);
                    std::copy_n(row.begin(), n_word, grown.begin());
                    std::copy_n(row.begin() + n_word, n_word, grown.begin() + wider);
                    row = std::move(grown);
                    n_word = wider;
                } else if (!inferred && q >= n_qubit) {
                    bad = true;
                    return false;
                }
                const auto p = static_cast<PauliMatrix>(token->setting);
                const std::span<std::uint64_t> x(row.data(), n_word),
                    z(row.data() + n_word, n_word);
                power += products::power_of_product(encoding::get_qubit(x, z, q), p);
                x[q / 64] ^= std::uint64_t(mode::x_bit(p)) << (q % 64);
                z[q / 64] ^= std::uint64_t(mode::z_bit(p)) << (q % 64);
                return true;
            });
        if (bad) return std::nullopt;
        if (n_word != out.n_word()) out.relayout(n_word);
        out.add(row, times_i_power(*coeff, power));
        std::ranges::fill(row, 0);

        at = after == s.size() ? after : after + 1;
        if (out.len() == estimate_after) {
            // Items so far tell the size of the rest (a quarter more, for items a little shorter
            // than the first ones): the storage is sized once for all of them.
            const std::uint64_t n = s.size() / std::max<std::size_t>(at / estimate_after, 1) + 1;
            out.expect_terms(n + n / 4, 4 * std::uint64_t(s.size()));
        }
    }

    if (!inferred) return out.finish(*qubits);
    const std::uint64_t n = max_index ? std::uint64_t(*max_index) + 1 : 0;
    out.relayout(container::words_for_bits(n));
    return out.finish(mode::Qubits::from_count(n));
}

// ---- any text, in steps -------------------------------------------------------------------------

Result<Terms, TextError> read_in_steps(std::string_view text,
                                       const std::optional<mode::Qubits>& qubits) {
    auto coeffs = container::coeffs::try_parse<ComplexVec>(text);
    if (!coeffs) return unexpected(TextError{std::move(coeffs.error())});
    auto parts = cmpnt::springs::all_parts_from_str<springs::Springs>(text);
    if (!parts) return unexpected(TextError{std::move(parts.error())});
    auto strings = parts->take_one_part();
    if (!strings) return unexpected(TextError{NotOnePart{}});
    auto built = qubits ? CmpntList::from_springs(*qubits, *strings)
                        : CmpntList::from_springs_default(*strings);
    if (!built) {
        const auto* out_of_bounds = std::get_if<container::OutOfBounds>(&built.error().error);
        TOVU_ASSERT(out_of_bounds != nullptr);  // building rows only checks the register
        return unexpected(TextError{*out_of_bounds});
    }
    const auto& [list, phases] = *built;
    if (list.len() != coeffs->len())
        return unexpected(TextError{CountMismatch{list.len(), coeffs->len()}});
    Collector out(list.n_word());
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < list.len(); ++i) {
        poll.step();
        out.add(list.table().row(i),
                times_i_power(coeffs->get_unchecked(i), phases.get_unchecked(i).reduced()));
    }
    return out.finish(list.qubits());
}

}  // namespace

Result<Terms, TextError> read_terms(std::string_view text,
                                    const std::optional<mode::Qubits>& qubits) {
    // The plain form is read in one pass; whatever it cannot vouch for (another form, or an error
    // to report) is read again in steps, which say exactly what the text holds. So is the text on
    // a register wider than any index a text can write (65536 qubits): its rows are built only
    // once the whole text has been read, so a bad text is reported before the memory for the
    // rows is asked for.
    if (!qubits || qubits->len() <= std::uint64_t(1) << 16) {
        auto plain = read_plain(text, qubits);
        if (plain) return std::move(*plain);
    }
    return read_in_steps(text, qubits);
}

}  // namespace tovu::qubit::pauli::text_terms
