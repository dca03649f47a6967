#include "tovu/container/sector_matrix.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "tovu/container/map.hpp"
#include "tovu/utils/bits.hpp"
#include "tovu/utils/interrupt.hpp"
#include "tovu/utils/parallel.hpp"

namespace tovu::container::sector_matrix {

using utils::bits::saturating_mul;

Sector::Sector(std::uint64_t n_qubit, std::uint64_t n_set, std::optional<std::uint64_t> n_odd)
    : n_qubit_(n_qubit), n_set_(n_set), n_odd_(n_odd.value_or(0)), spin_(n_odd.has_value()) {
    TOVU_ASSERT(n_qubit < 64 && n_set <= n_qubit);
    TOVU_ASSERT(!spin_ ||
                (n_odd_ <= n_set && n_odd_ <= n_qubit / 2 && n_set - n_odd_ <= (n_qubit + 1) / 2));
    for (std::uint64_t n = 0; n < 64; ++n) {
        choose_[n][0] = 1;
        for (std::uint64_t k = 1; k <= 64; ++k)
            choose_[n][k] = n == 0 ? 0 : choose_[n - 1][k - 1] + choose_[n - 1][k];
    }
    if (!spin_) return;
    const std::uint64_t n_even_set = n_set_ - n_odd_;
    spin_terms_.resize(n_qubit_ * (n_even_set + 1) * (n_odd_ + 1));
    for (std::uint64_t p = 0; p < n_qubit_; ++p)
        for (std::uint64_t e = 0; e <= n_even_set; ++e)
            for (std::uint64_t o = 0; o <= n_odd_; ++o)
                spin_terms_[(p * (n_even_set + 1) + e) * (n_odd_ + 1) + o] =
                    binomial((p + 1) / 2, e) * binomial(p / 2, o);
}

std::uint64_t Sector::rank(std::uint64_t state) const {
    std::uint64_t index = 0;
    if (!spin_) {
        for (std::uint64_t j = 1; state != 0; ++j, state &= state - 1)
            index += choose_[std::countr_zero(state)][j];
        return index;
    }
    // For each set bit p, every state of the sector that agrees above p and has p clear comes
    // first: its set bits at p and below (e even, o odd) lie anywhere below p instead.
    std::uint64_t even = 0, odd = 0;
    for (; state != 0; state &= state - 1) {
        const unsigned p = std::countr_zero(state);
        ++(p % 2 == 0 ? even : odd);
        index += spin_term(p, even, odd);
    }
    return index;
}

std::uint64_t Sector::unrank(std::uint64_t index) const {
    std::uint64_t state = 0;
    if (!spin_) {
        // The largest bit p_k with C(p_k, k) <= index, then the same for k - 1 below it, and so
        // on: C(j - 1, j) = 0 ends every search.
        std::uint64_t p = n_qubit_;
        for (std::uint64_t j = n_set_; j >= 1; --j) {
            do --p;
            while (choose_[p][j] > index);
            state |= std::uint64_t(1) << p;
            index -= choose_[p][j];
        }
        return state;
    }
    std::uint64_t even = n_set_ - n_odd_, odd = n_odd_;
    for (std::uint64_t p = n_qubit_; p-- > 0 && even + odd > 0;) {
        const std::uint64_t clear = binomial((p + 1) / 2, even) * binomial(p / 2, odd);
        if (index < clear) continue;
        index -= clear;
        state |= std::uint64_t(1) << p;
        --(p % 2 == 0 ? even : odd);
    }
    return state;
}

std::uint64_t Sector::next(std::uint64_t state, std::uint64_t index) const {
    if (spin_) return unrank(index + 1);
    // The lowest run of set bits moves its top bit up by one and the rest to the bottom.
    const std::uint64_t t = state | (state - 1);
    return (t + 1) | (((~t & (t + 1)) - 1) >> (std::countr_zero(state) + 1));
}

std::uint64_t TermGroups::find(std::uint64_t x) const {
    const std::uint64_t mask = slots.size() - 1;
    for (std::uint64_t i = map::KeyedMix()(x) & mask;; i = (i + 1) & mask) {
        const std::uint64_t g = slots[i];
        if (g == empty || xs[g] == x) return g;
    }
}

namespace {

// The x words of weight up to 2 * max_half that move a row of the sector within it: h of its set
// bits and h of its clear bits, for every h. Their count, the same for every row, saturating.
std::uint64_t candidates_per_row(const SectorPlan& plan) {
    const Sector& s = plan.sector;
    const std::uint64_t k = s.n_set(), n = s.n_qubit();
    std::uint64_t total = 0;
    for (std::uint64_t h = 0; h <= plan.max_half; ++h) {
        const std::uint64_t more = saturating_mul(s.binomial(k, h), s.binomial(n - k, h));
        total = more > ~total ? ~std::uint64_t(0) : total + more;
    }
    return total;
}

// The steps one row takes: a look at every group, or a lookup per candidate x word.
std::uint64_t work_per_row(const SectorPlan& plan) {
    return plan.scan ? plan.n_group() + 1 : candidates_per_row(plan) + 1;
}

}  // namespace

TermGroups group_terms(std::vector<Term> terms) {
    TermGroups plan;
    utils::InterruptPoll poll;
    const std::uint64_t n_term = terms.size();
    // Slots at most half full keep the probes short.
    plan.slots.assign(std::bit_ceil(std::max<std::uint64_t>(2 * n_term, 2)), TermGroups::empty);
    plan.xs.reserve(n_term);
    std::vector<std::uint64_t> group_of(n_term);
    std::vector<std::uint64_t> size;  // terms per group
    size.reserve(n_term);
    const std::uint64_t mask = plan.slots.size() - 1;
    for (std::uint64_t t = 0; t < n_term; ++t) {
        poll.step();
        const Term& term = terms[t];
        std::uint64_t i = map::KeyedMix()(term.x) & mask;
        while (plan.slots[i] != TermGroups::empty && plan.xs[plan.slots[i]] != term.x)
            i = (i + 1) & mask;
        if (plan.slots[i] == TermGroups::empty) {
            plan.slots[i] = plan.xs.size();
            plan.xs.push_back(term.x);
            size.push_back(0);
            plan.max_half = std::max<std::uint64_t>(plan.max_half, std::popcount(term.x) / 2);
        }
        ++size[plan.slots[i]];
        group_of[t] = plan.slots[i];
        plan.real = plan.real && term.value.imag() == 0.0;
        plan.conditional = plan.conditional || term.need != 0 || term.forbid != 0;
    }
    // The terms grouped, in term order within each group (a stable counting sort).
    plan.begin.assign(plan.xs.size() + 1, 0);
    for (std::uint64_t g = 0; g < plan.xs.size(); ++g) plan.begin[g + 1] = plan.begin[g] + size[g];
    plan.terms.resize(n_term);
    std::vector<std::uint64_t> next(plan.begin.begin(), plan.begin.end() - 1);
    for (std::uint64_t t = 0; t < n_term; ++t) {
        poll.step();
        plan.terms[next[group_of[t]]++] = terms[t];
    }
    return plan;
}

Result<SectorPlan, OutOfBounds> plan_sector(std::uint64_t n_qubit, SectorSpec spec,
                                            std::vector<Term> terms) {
    const std::uint64_t n_set = spec.n_set;
    if (n_qubit >= 64) return unexpected(OutOfBounds{n_qubit, 64, Dimension::Element});
    if (n_set > n_qubit) return unexpected(OutOfBounds{n_set, n_qubit + 1, Dimension::Element});
    if (spec.n_odd) {
        const std::uint64_t odd = *spec.n_odd, n_odd_bits = n_qubit / 2;
        if (odd > n_set || odd > n_odd_bits)
            return unexpected(
                OutOfBounds{odd, std::min(n_set, n_odd_bits) + 1, Dimension::Element});
        if (n_set - odd > (n_qubit + 1) / 2)
            return unexpected(OutOfBounds{n_set - odd, (n_qubit + 1) / 2 + 1, Dimension::Element});
    }
    SectorPlan plan{Sector(n_qubit, n_set, spec.n_odd)};
    utils::InterruptPoll poll;
    // Terms of odd weight never stay in the sector.
    std::erase_if(terms, [&](const Term& t) {
        poll.step();
        return std::popcount(t.x) % 2 != 0;
    });
    static_cast<TermGroups&>(plan) = group_terms(std::move(terms));
    // A lookup costs a few times a look at one group's x word.
    plan.scan = saturating_mul(candidates_per_row(plan), 4) > plan.n_group();
    return plan;
}

namespace {

constexpr std::uint64_t min_split_work = std::uint64_t(1) << 20;
constexpr unsigned max_split_threads = 256;
constexpr std::uint64_t blocks_per_thread = 8;

// f(mask) for every set of h of the positions pos[0 .. count), each as a word of those bits.
template <class F>
void for_each_subset(const std::uint8_t* pos, unsigned count, unsigned h, F&& f) {
    if (h > count) return;
    unsigned idx[64];
    for (unsigned i = 0; i < h; ++i) idx[i] = i;
    while (true) {
        std::uint64_t mask = 0;
        for (unsigned i = 0; i < h; ++i) mask |= std::uint64_t(1) << pos[idx[i]];
        f(mask);
        unsigned i = h;
        while (i > 0 && idx[i - 1] == count - h + i - 1) --i;
        if (i == 0) return;
        ++idx[i - 1];
        for (unsigned j = i; j < h; ++j) idx[j] = idx[j - 1] + 1;
    }
}

// visit(g, ket) for every group g whose x word takes the bra `row` to a ket of the sector.
template <class Visit>
void for_each_group(const SectorPlan& plan, std::uint64_t row, Visit&& visit) {
    if (plan.scan) {
        const std::uint64_t n_group = plan.n_group();
        for (std::uint64_t g = 0; g < n_group; ++g) {
            const std::uint64_t x = plan.xs[g];
            if (2 * std::popcount(x & row) == std::popcount(x) && plan.sector.holds(row ^ x))
                visit(g, row ^ x);
        }
        return;
    }
    std::uint8_t set[64], clear[64];
    unsigned n_in = 0, n_out = 0;
    for (unsigned q = 0; q < plan.sector.n_qubit(); ++q)
        ((row >> q) & 1 ? set[n_in++] : clear[n_out++]) = static_cast<std::uint8_t>(q);
    for (unsigned h = 0; h <= plan.max_half; ++h) {
        for_each_subset(set, n_in, h, [&](std::uint64_t out) {
            for_each_subset(clear, n_out, h, [&](std::uint64_t in) {
                const std::uint64_t g = plan.find(out | in);
                if (g != SectorPlan::empty && plan.sector.holds(row ^ out ^ in))
                    visit(g, row ^ out ^ in);
            });
        });
    }
}

// The entry of group g on the ket: its terms in order, each negated where popcount(z & ket) is
// odd, and skipped where the ket lacks a `need` bit or has a `forbid` bit.
template <class T, bool Conditional>
T entry(const SectorPlan& plan, std::uint64_t g, std::uint64_t ket) {
    T sum{};
    for (std::uint64_t t = plan.begin[g]; t < plan.begin[g + 1]; ++t) {
        const Term& term = plan.terms[t];
        if constexpr (Conditional) {
            if ((ket & term.need) != term.need || (ket & term.forbid) != 0) continue;
        }
        const bool odd = (std::popcount(term.z & ket) & 1) != 0;
        if constexpr (std::is_same_v<T, double>) {
            sum += odd ? -term.value.real() : term.value.real();
        } else {
            sum += odd ? -term.value : term.value;
        }
    }
    return sum;
}

template <class T>
T entry(const SectorPlan& plan, std::uint64_t g, std::uint64_t ket) {
    return plan.conditional ? entry<T, true>(plan, g, ket) : entry<T, false>(plan, g, ket);
}

// Rows [first, last) in blocks handed to the threads of `split` (or all on this thread).
template <class Rows>
void for_blocks(const SectorPlan& plan, Split split, Rows&& rows) {
    const std::uint64_t dim = plan.sector.dim();
    const std::uint64_t n_blocks =
        std::clamp<std::uint64_t>(split.n_blocks, 1, std::max<std::uint64_t>(dim, 1));
    const unsigned n_workers =
        static_cast<unsigned>(std::min<std::uint64_t>(std::max(split.n_threads, 1u), n_blocks));
    if (n_blocks == 1) {
        rows(0u, std::uint64_t(0), dim);
        return;
    }
    utils::parallel_for(n_workers, n_blocks, [&](unsigned w, std::uint64_t b) {
        const std::uint64_t size = dim / n_blocks, extra = dim % n_blocks;
        const std::uint64_t first = size * b + std::min(b, extra);
        rows(w, first, first + size + (b < extra ? 1 : 0));
    });
}

}  // namespace

Split split_sector(const SectorPlan& plan, unsigned max_threads) {
    const std::uint64_t dim = plan.sector.dim();
    if (max_threads <= 1 || dim < 2) return {};
    if (saturating_mul(dim, work_per_row(plan)) < min_split_work) return {};
    const unsigned n_threads = std::min(max_threads, max_split_threads);
    const std::uint64_t n_blocks =
        std::min(dim, blocks_per_thread * std::bit_ceil(std::uint64_t(n_threads)));
    return {static_cast<unsigned>(std::min<std::uint64_t>(n_threads, n_blocks)), n_blocks};
}

std::uint64_t count_sector(const SectorPlan& plan, std::span<std::uint64_t> counts, Split split) {
    TOVU_ASSERT(counts.size() == plan.sector.dim());
    const std::uint64_t work = work_per_row(plan);
    for_blocks(plan, split, [&](unsigned, std::uint64_t first, std::uint64_t last) {
        utils::InterruptPoll poll;
        std::uint64_t row = first < last ? plan.sector.unrank(first) : 0;
        for (std::uint64_t r = first; r < last; ++r) {
            poll.steps(work);
            std::uint64_t count = 0;
            for_each_group(plan, row, [&](std::uint64_t, std::uint64_t) { ++count; });
            counts[r] = count;
            if (r + 1 < last) row = plan.sector.next(row, r);
        }
    });
    std::uint64_t total = 0;
    for (const std::uint64_t c : counts) total += c;
    return total;
}

template <class I, class T>
std::uint64_t fill_sector(const SectorPlan& plan, std::span<const std::uint64_t> counts,
                          std::span<I> indptr, std::span<I> indices, std::span<T> data,
                          Split split) {
    const std::uint64_t dim = plan.sector.dim();
    TOVU_ASSERT(counts.size() == dim && indptr.size() == dim + 1);
    utils::InterruptPoll poll;
    // Row r's entries are written from start[r], the room the counts gave the rows before it,
    // then packed to the front. Everything the threads use exists before any starts.
    std::vector<std::uint64_t> start(dim), kept(dim);
    std::uint64_t room = 0, widest = 0;
    for (std::uint64_t r = 0; r < dim; ++r) {
        poll.step();
        start[r] = room;
        room += counts[r];
        widest = std::max(widest, counts[r]);
    }
    TOVU_ASSERT(indices.size() >= room && data.size() >= room);
    // A row's entries are sorted by column as words (column << shift | position in the row),
    // which sorts several times faster than pairs; the columns of a sector too large for that
    // (never met in practice) sort as pairs.
    const unsigned shift = static_cast<unsigned>(std::bit_width(widest));
    const bool as_words = std::bit_width(dim) + shift <= 64;
    struct Scratch {
        std::vector<std::uint64_t> keys;
        std::vector<T> values;
        std::vector<std::pair<std::uint64_t, T>> pairs;
    };
    const unsigned n_workers = std::max(split.n_threads, 1u);
    std::vector<Scratch> scratch(n_workers);
    for (auto& one : scratch) {
        one.keys.reserve(as_words ? widest : 0);
        one.values.reserve(as_words ? widest : 0);
        one.pairs.reserve(as_words ? 0 : widest);
    }
    const std::uint64_t work = work_per_row(plan);
    for_blocks(plan, split, [&](unsigned w, std::uint64_t first, std::uint64_t last) {
        utils::InterruptPoll block_poll;
        Scratch& mine = scratch[w];
        std::uint64_t row = first < last ? plan.sector.unrank(first) : 0;
        for (std::uint64_t r = first; r < last; ++r) {
            block_poll.steps(work);
            mine.keys.clear();
            mine.values.clear();
            mine.pairs.clear();
            for_each_group(plan, row, [&](std::uint64_t g, std::uint64_t ket) {
                // A group of many terms (the diagonal's) costs a step per term.
                block_poll.steps(plan.begin[g + 1] - plan.begin[g] + 1);
                const T value = entry<T>(plan, g, ket);
                if (value == T{}) return;
                const std::uint64_t column = plan.sector.rank(ket);
                if (as_words) {
                    mine.keys.push_back(column << shift | mine.values.size());
                    mine.values.push_back(value);
                } else {
                    mine.pairs.emplace_back(column, value);
                }
            });
            std::uint64_t slot = start[r];
            if (as_words) {
                std::ranges::sort(mine.keys);
                const std::uint64_t low = (std::uint64_t(1) << shift) - 1;
                for (const std::uint64_t key : mine.keys) {
                    indices[slot] = static_cast<I>(key >> shift);
                    data[slot] = mine.values[key & low];
                    ++slot;
                }
            } else {
                std::ranges::sort(mine.pairs, {}, &std::pair<std::uint64_t, T>::first);
                for (const auto& [column, value] : mine.pairs) {
                    indices[slot] = static_cast<I>(column);
                    data[slot] = value;
                    ++slot;
                }
            }
            kept[r] = slot - start[r];
            if (r + 1 < last) row = plan.sector.next(row, r);
        }
    });
    std::uint64_t nnz = 0;
    indptr[0] = 0;
    for (std::uint64_t r = 0; r < dim; ++r) {
        poll.step();
        if (kept[r] != 0 && start[r] != nnz) {
            std::memmove(indices.data() + nnz, indices.data() + start[r], kept[r] * sizeof(I));
            std::memmove(static_cast<void*>(data.data() + nnz), data.data() + start[r],
                         kept[r] * sizeof(T));
        }
        nnz += kept[r];
        indptr[r + 1] = static_cast<I>(nnz);
    }
    return nnz;
}

namespace {

// Sector::rank by table, a lookup per byte of the state: the set bits of byte c add to the rank an
// amount that depends only on them and on how many set bits lie below the byte (how many at even
// and at odd positions, for a spin sector), which the table holds for every byte value. A
// product ranks every entry of every row, where the matrix is ranked once.
class ByteRanks {
  public:
    static constexpr unsigned byte_bits = 8;

    explicit ByteRanks(const Sector& s)
        : spin_(s.is_spin()),
          n_bytes_((s.n_qubit() + byte_bits - 1) / byte_bits),
          // Counts below a byte: (even, odd) for a spin sector, (all, 0) otherwise.
          n_even_(spin_ ? s.n_set() - s.n_odd() : s.n_set()),
          n_odd_(spin_ ? s.n_odd() : 0) {
        table_.resize(n_bytes_ * 256 * (n_even_ + 1) * (n_odd_ + 1));
        for (std::uint64_t c = 0; c < n_bytes_; ++c)
            for (std::uint64_t pattern = 0; pattern < 256; ++pattern)
                for (std::uint64_t e0 = 0; e0 <= n_even_; ++e0)
                    for (std::uint64_t o0 = 0; o0 <= n_odd_; ++o0)
                        table_[at(c, pattern, e0, o0)] = part(s, c, pattern, e0, o0);
    }

    std::uint64_t rank(std::uint64_t state) const {
        std::uint64_t index = 0, e = 0, o = 0;
        for (std::uint64_t c = 0; c < n_bytes_; ++c) {
            const std::uint64_t pattern = (state >> (c * byte_bits)) & 255;
            index += table_[at(c, pattern, std::min(e, n_even_), std::min(o, n_odd_))];
            if (spin_) {
                e += static_cast<std::uint64_t>(std::popcount(pattern & even_in_byte));
                o += static_cast<std::uint64_t>(std::popcount(pattern & ~even_in_byte & 255));
            } else {
                e += static_cast<std::uint64_t>(std::popcount(pattern));
            }
        }
        return index;
    }

  private:
    static constexpr std::uint64_t even_in_byte = 0x55;  // bytes start at even positions

    std::uint64_t at(std::uint64_t c, std::uint64_t pattern, std::uint64_t e,
                     std::uint64_t o) const {
        return ((c * 256 + pattern) * (n_even_ + 1) + e) * (n_odd_ + 1) + o;
    }

    // What the set bits of `pattern` in byte c add, with e0 (and o0) set bits below the byte;
    // zero where the counts exceed the sector's (no state of the sector has them).
    std::uint64_t part(const Sector& s, std::uint64_t c, std::uint64_t pattern, std::uint64_t e0,
                       std::uint64_t o0) const {
        std::uint64_t sum = 0, e = e0, o = o0;
        for (std::uint64_t bits = pattern; bits != 0; bits &= bits - 1) {
            const std::uint64_t p =
                c * byte_bits + static_cast<std::uint64_t>(std::countr_zero(bits));
            if (p >= s.n_qubit()) return 0;
            if (!spin_) {
                if (++e > n_even_) return 0;
                sum += s.binomial(p, e);
                continue;
            }
            ++(p % 2 == 0 ? e : o);
            if (e > n_even_ || o > n_odd_) return 0;
            sum += s.binomial((p + 1) / 2, e) * s.binomial(p / 2, o);
        }
        return sum;
    }

    bool spin_;
    std::uint64_t n_bytes_, n_even_, n_odd_;
    std::vector<std::uint64_t> table_;
};

}  // namespace

template <class C, class V>
void apply_sector(const SectorPlan& plan, std::span<const V> in, std::span<ProductOf<C, V>> out,
                  std::uint64_t n_vec, Split split) {
    using O = ProductOf<C, V>;
    const std::uint64_t dim = plan.sector.dim();
    TOVU_ASSERT(in.size() / std::max<std::uint64_t>(n_vec, 1) == dim && in.size() == out.size());
    TOVU_ASSERT((std::is_same_v<C, Complex> || plan.real));
    if (n_vec == 0) return;
    const std::uint64_t work = work_per_row(plan) + n_vec;
    const ByteRanks ranks(plan.sector);
    for_blocks(plan, split, [&](unsigned, std::uint64_t first, std::uint64_t last) {
        utils::InterruptPoll poll;
        std::uint64_t row = first < last ? plan.sector.unrank(first) : 0;
        for (std::uint64_t r = first; r < last; ++r) {
            poll.steps(work);
            O* y = out.data() + r * n_vec;
            std::fill(y, y + n_vec, O{});
            for_each_group(plan, row, [&](std::uint64_t g, std::uint64_t ket) {
                poll.steps(plan.begin[g + 1] - plan.begin[g] + n_vec);
                const C value = entry<C>(plan, g, ket);
                if (value == C{}) return;
                const V* x = in.data() + ranks.rank(ket) * n_vec;
                for (std::uint64_t j = 0; j < n_vec; ++j) add_product(y[j], value, x[j]);
            });
            if (r + 1 < last) row = plan.sector.next(row, r);
        }
    });
}

template void apply_sector<double, double>(const SectorPlan&, std::span<const double>,
                                           std::span<double>, std::uint64_t, Split);
template void apply_sector<double, Complex>(const SectorPlan&, std::span<const Complex>,
                                            std::span<Complex>, std::uint64_t, Split);
template void apply_sector<Complex, double>(const SectorPlan&, std::span<const double>,
                                            std::span<Complex>, std::uint64_t, Split);
template void apply_sector<Complex, Complex>(const SectorPlan&, std::span<const Complex>,
                                             std::span<Complex>, std::uint64_t, Split);

template std::uint64_t fill_sector(const SectorPlan&, std::span<const std::uint64_t>,
                                   std::span<std::int32_t>, std::span<std::int32_t>,
                                   std::span<double>, Split);
template std::uint64_t fill_sector(const SectorPlan&, std::span<const std::uint64_t>,
                                   std::span<std::int64_t>, std::span<std::int64_t>,
                                   std::span<double>, Split);
template std::uint64_t fill_sector(const SectorPlan&, std::span<const std::uint64_t>,
                                   std::span<std::int32_t>, std::span<std::int32_t>,
                                   std::span<Complex>, Split);
template std::uint64_t fill_sector(const SectorPlan&, std::span<const std::uint64_t>,
                                   std::span<std::int64_t>, std::span<std::int64_t>,
                                   std::span<Complex>, Split);

}  // namespace tovu::container::sector_matrix
