#include "tovu/qubit/pauli/grouping.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>

#include "tovu/utils/errors.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::qubit::pauli::grouping {

namespace {

using u64 = std::uint64_t;

// Groups are tested 64 at a time, one bit of a word each.
constexpr u64 chunk = 64;
// The members of a general group that are kept beside the group's first (the rest sit in a
// buffer of the group). Against random strings, four tests in a row leave one group in 16 of a
// block open; a fifth to eighth member made the tests no faster and take memory for every group.
constexpr std::size_t n_level = 4;

// The strings' rows are the X words then the Z words, w each; N is w when known at compile time
// (0: read it at run time), so the loops over words unroll for the common widths.
template <std::size_t N>
struct Width {
    std::size_t w;
    std::size_t words() const {
        if constexpr (N != 0) {
            return N;
        } else {
            return w;
        }
    }
};

// 1 when the two strings anticommute: the parity of the positions where one has X and the other
// Z (Y counting as both), summed over the words before one popcount.
template <std::size_t N>
inline u64 anticommute(const u64* a, const u64* b, Width<N> width) {
    const std::size_t w = width.words();
    u64 acc = 0;
    for (std::size_t k = 0; k < w; ++k) acc ^= (a[k] & b[w + k]) ^ (a[w + k] & b[k]);
    return static_cast<u64>(std::popcount(acc) & 1);
}

// The interrupt poll, counting the steps of the passes (group and member tests) as their work.
struct Meter {
    utils::InterruptPoll poll;
    std::uint64_t work = 0;
    void step() { steps(1); }
    void steps(std::uint64_t n) {
        poll.steps(n);
        work += n;
    }
};

// The bits of the groups [0, n) within a chunk.
inline u64 low_bits(u64 n) { return n >= chunk ? ~u64(0) : (u64(1) << n) - 1; }

// Groups of pairwise commuting strings, each kept member by member: the first n_level members
// of a group side by side (one cache line for strings of up to 64 qubits), the rest in a buffer
// of the group. Missing members are zero rows, which commute with everything.
template <std::size_t N>
class CommutingGroups {
  public:
    static constexpr bool by_support = false;
    explicit CommutingGroups(Width<N> width) : width_(width) {}

    u64 count() const { return n_group_; }

    // The first group whose members all commute with `row`, or count() when there is none.
    u64 find(const u64* row, Meter& poll) const {
        const std::size_t rw = row_words(), stride = n_level * rw;
        for (u64 base = 0; base < n_group_; base += chunk) {
            const u64 n = std::min(chunk, n_group_ - base);
            poll.steps(n);
            // The first member of each of the 64 groups, without a branch; then the next members
            // of the groups still open, which most often are few.
            const u64* heads = heads_.data() + base * stride;
            u64 bad = 0;
            for (u64 b = 0; b < chunk; ++b)
                bad |= anticommute(row, heads + b * stride, width_) << b;
            u64 open = low_bits(n) & ~bad;
            for (std::size_t k = 1; k < n_level && open != 0; ++k) {
                for (u64 rest = open; rest != 0; rest &= rest - 1) {
                    const auto b = static_cast<u64>(std::countr_zero(rest));
                    open &= ~(anticommute(row, heads + b * stride + k * rw, width_) << b);
                }
            }
            for (; open != 0; open &= open - 1) {
                const u64 g = base + static_cast<u64>(std::countr_zero(open));
                if (commutes_with_later(g, row, poll)) return g;
            }
        }
        return n_group_;
    }

    // Adds `row` to group g, or to a new group when g is count().
    void add(u64 g, const u64* row) {
        const std::size_t rw = row_words();
        if (g == n_group_) {
            // Room for the next 64 groups at once, zero rows.
            if (n_group_ % chunk == 0) heads_.resize(heads_.size() + chunk * n_level * rw, 0);
            later_.emplace_back();
            sizes_.push_back(0);
            ++n_group_;
        }
        const u64 k = sizes_[g];
        if (k < n_level) {
            std::memcpy(heads_.data() + (g * n_level + k) * rw, row, rw * sizeof(u64));
        } else {
            later_[g].insert(later_[g].end(), row, row + rw);
        }
        ++sizes_[g];
    }

  private:
    std::size_t row_words() const { return 2 * width_.words(); }

    // Whether `row` commutes with the members of group g beyond the first n_level, tested four
    // at a time without a branch between them.
    bool commutes_with_later(u64 g, const u64* row, Meter& poll) const {
        const std::size_t rw = row_words();
        const std::vector<u64>& members = later_[g];
        const u64 n = members.size() / rw;
        poll.steps(n);
        const u64* p = members.data();
        u64 k = 0;
        for (; k + 4 <= n; k += 4, p += 4 * rw) {
            const u64 bad = anticommute(row, p, width_) | anticommute(row, p + rw, width_) |
                            anticommute(row, p + 2 * rw, width_) |
                            anticommute(row, p + 3 * rw, width_);
            if (bad) return false;
        }
        for (; k < n; ++k, p += rw)
            if (anticommute(row, p, width_)) return false;
        return true;
    }

    Width<N> width_;
    u64 n_group_ = 0;
    std::vector<u64> heads_;
    std::vector<std::vector<u64>> later_;
    std::vector<u64> sizes_;
};

// Groups of strings that agree qubit by qubit. A group is its merged string, the letter of any
// member on each qubit (the members agree wherever they carry one). The merged strings of 64
// groups are kept bit-sliced: for each qubit, one word of the 64 groups' X bits and one of their
// Z bits. A string is then tested against 64 groups at once with three operations per letter it
// carries, and the test stops once every one of the 64 clashes.
template <std::size_t N>
class QubitWiseGroups {
  public:
    static constexpr bool by_support = true;
    explicit QubitWiseGroups(Width<N> width) : width_(width) {}

    u64 count() const { return n_group_; }

    u64 find(const u64* row, Meter& poll) {
        read_letters(row);
        const std::size_t nq = positions();
        for (u64 base = 0; base < n_group_; base += chunk) {
            const u64 n = std::min(chunk, n_group_ - base);
            poll.steps(n);
            const u64* xs = slices_.data() + base / chunk * 2 * nq;
            const u64* zs = xs + nq;
            const u64 all = low_bits(n);
            u64 bad = 0;
            for (std::size_t k = 0; k < letters_.size(); ++k) {
                const Letter& l = letters_[k];
                // Groups with a letter on this qubit, other than the string's.
                bad |= (xs[l.q] | zs[l.q]) & ((xs[l.q] ^ l.x) | (zs[l.q] ^ l.z));
                if (k % 8 == 7 && (bad & all) == all) break;
            }
            const u64 open = all & ~bad;
            if (open != 0) return base + static_cast<u64>(std::countr_zero(open));
        }
        return n_group_;
    }

    void add(u64 g, const u64* row) {
        const std::size_t nq = positions();
        if (g == n_group_) {
            if (n_group_ % chunk == 0) slices_.resize(slices_.size() + 2 * nq, 0);
            ++n_group_;
        }
        read_letters(row);
        u64* xs = slices_.data() + g / chunk * 2 * nq;
        u64* zs = xs + nq;
        const u64 bit = u64(1) << (g % chunk);
        for (const Letter& l : letters_) {
            xs[l.q] |= l.x & bit;
            zs[l.q] |= l.z & bit;
        }
    }

  private:
    // A letter of a string: its qubit, and its X and Z bits each spread over a whole word.
    struct Letter {
        std::size_t q;
        u64 x, z;
    };

    std::size_t positions() const { return 64 * width_.words(); }

    void read_letters(const u64* row) {
        const std::size_t w = width_.words();
        letters_.reserve(positions());  // once: later strings reuse the room
        letters_.clear();
        for (std::size_t k = 0; k < w; ++k) {
            for (u64 bits = row[k] | row[w + k]; bits != 0; bits &= bits - 1) {
                const auto b = static_cast<unsigned>(std::countr_zero(bits));
                const u64 x = (row[k] >> b) & 1, z = (row[w + k] >> b) & 1;
                letters_.push_back({64 * k + b, u64(0) - x, u64(0) - z});
            }
        }
    }

    Width<N> width_;
    u64 n_group_ = 0;
    std::vector<u64> slices_;
    std::vector<Letter> letters_;
};

// One pass: the strings of `order` placed in turn, each in the first group that takes it.
// Writes the group of each into `label` and answers the number of groups.
template <class Groups>
u64 first_fit(Groups groups, const CmpntList& paulis, std::span<const u64> order,
              std::span<u64> label, Meter& poll) {
    for (const u64 t : order) {
        const u64* row = paulis.table().row(t).data();
        const u64 g = groups.find(row, poll);
        groups.add(g, row);
        label[t] = g;
    }
    return groups.count();
}

// The order of a next pass: the groups of `label` (numbered 0 to n_group - 1), in the order
// `rank` gives them, each group's members in the order they had in `order`.
void regroup(std::span<const u64> order, std::span<const u64> label, std::span<const u64> rank,
             std::vector<u64>& start, std::vector<u64>& next, Meter& poll) {
    const u64 n_group = rank.size();
    std::fill(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(n_group + 1), 0);
    for (const u64 t : order) ++start[rank[label[t]] + 1];
    for (u64 r = 0; r < n_group; ++r) start[r + 1] += start[r];
    for (const u64 t : order) {
        poll.step();
        next[start[rank[label[t]]]++] = t;
    }
}

// How the passes after the first order the groups they start from: alternately the smallest
// groups first and the reverse of the order the groups were made in (the ones made later first
// among groups of one size). Tried on molecular Hamiltonians beside other orders (largest first,
// one of the two alone), this alternation brought the fewest groups.
void pass_rank(u64 pass, std::span<const u64> sizes, std::vector<u64>& by, std::span<u64> rank) {
    const u64 n_group = sizes.size();
    by.resize(n_group);
    for (u64 g = 0; g < n_group; ++g) by[g] = n_group - 1 - g;
    // std::sort with a total order: std::stable_sort would take a buffer that it does without,
    // silently, when the allocation fails.
    if (pass % 2 == 0)
        std::sort(by.begin(), by.end(),
                  [&](u64 a, u64 b) { return sizes[a] != sizes[b] ? sizes[a] < sizes[b] : a > b; });
    for (u64 r = 0; r < n_group; ++r) rank[by[r]] = r;
}

// Passes in a row that may bring no fewer groups before the search stops, and the most passes
// after the first.
constexpr u64 patience = 3;
constexpr u64 max_passes = 24;
// The work the passes after the first may do in all: 8 times the first's, unless that is more
// than 2^28 group tests (about a second) and more than the first's own work. On molecular
// Hamiltonians of 10^4 terms the later passes bring 20% fewer groups than the first, so they get
// their full budget; on large random sums, where they bring about 1%, they get one pass.
constexpr u64 budget_factor = 8;
constexpr u64 budget_floor = u64(1) << 28;

u64 support(std::span<const u64> row) {
    const std::size_t w = row.size() / 2;
    u64 n = 0;
    for (std::size_t k = 0; k < w; ++k) n += static_cast<u64>(std::popcount(row[k] | row[w + k]));
    return n;
}

template <class Groups>
std::vector<u64> group_strings(const CmpntList& paulis, std::span<const double> weights,
                               const Groups& empty) {
    const u64 m = paulis.len();
    TOVU_ASSERT(weights.size() == m);
    Meter poll;

    // The strings other than the identity, heaviest first (NaN as the heaviest), ties in list
    // order: a weight's bits as an unsigned number order as the weight does, for weights >= 0.
    std::vector<std::pair<u64, u64>> keyed;
    keyed.reserve(m);
    std::vector<u64> label(m, 0);
    for (u64 i = 0; i < m; ++i) {
        poll.step();
        const auto row = paulis.table().row(i);
        if (std::all_of(row.begin(), row.end(), [](u64 word) { return word == 0; })) continue;
        const double w = std::isnan(weights[i]) ? INFINITY : std::fabs(weights[i]);
        keyed.emplace_back(~std::bit_cast<u64>(w), i);
    }
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        poll.step();
        return a < b;
    });
    const u64 n = keyed.size();
    if (n == 0) return label;
    std::vector<u64> heaviest(n), order(n);
    for (u64 k = 0; k < n; ++k) heaviest[k] = keyed[k].second;
    keyed = {};
    order = heaviest;
    // Qubit-wise, a string with more letters clashes with more others; placing those first (the
    // largest-first rule of graph colouring, without the graph) gives fewer groups.
    if (Groups::by_support) {
        std::vector<std::pair<u64, u64>> by_letters(n);  // (fewest letters last, rank by weight)
        for (u64 k = 0; k < n; ++k) {
            poll.step();
            by_letters[k] = {~support(paulis.table().row(heaviest[k])), k};
        }
        std::sort(by_letters.begin(), by_letters.end(), [&](const auto& a, const auto& b) {
            poll.step();
            return a < b;
        });
        for (u64 k = 0; k < n; ++k) order[k] = heaviest[by_letters[k].second];
    }

    // The passes, until they stop paying or have spent their budget (all of it counted in group
    // and member tests, so the same input always takes the same passes). Every pass keeps each
    // group of the one before together, so it can never need more groups.
    std::vector<u64> next(n), start(n + 1), sizes, by, rank;
    const u64 work_before = poll.work;
    const u64 n_group_first = first_fit(empty, paulis, order, label, poll);
    const u64 first_work = poll.work - work_before;
    const u64 full = first_work > ~u64(0) / budget_factor ? ~u64(0) : budget_factor * first_work;
    const u64 budget = std::min(full, std::max(first_work, budget_floor));
    u64 n_group = n_group_first, stale = 0;
    // Groups of one string each are already the fewest: every string was tested against every
    // group made before it.
    for (u64 pass = 1; pass <= max_passes && stale < patience && n_group < n &&
                       poll.work - work_before - first_work < budget;
         ++pass) {
        sizes.assign(n_group, 0);
        for (const u64 t : order) ++sizes[label[t]];
        rank.resize(n_group);
        pass_rank(pass, sizes, by, rank);
        regroup(order, label, rank, start, next, poll);
        order.swap(next);
        const u64 now = first_fit(empty, paulis, order, label, poll);
        TOVU_ASSERT(now <= n_group);
        stale = now == n_group ? stale + 1 : 0;
        n_group = now;
    }

    // Groups renumbered by their heaviest member; the identity strings stay in group 0.
    std::vector<u64> id(n_group, ~u64(0));
    u64 next_id = 0;
    for (const u64 t : heaviest) {
        poll.step();
        if (id[label[t]] == ~u64(0)) id[label[t]] = next_id++;
    }
    for (const u64 t : heaviest) label[t] = id[label[t]];
    return label;
}

}  // namespace

std::vector<std::uint64_t> group_by_weights(const CmpntList& paulis,
                                            std::span<const double> weights, Relation relation) {
    const std::size_t w = paulis.n_word();
    const auto run = [&]<std::size_t N>(Width<N> width) {
        if (relation == Relation::QubitWise)
            return group_strings(paulis, weights, QubitWiseGroups<N>(width));
        return group_strings(paulis, weights, CommutingGroups<N>(width));
    };
    if (w == 1) return run(Width<1>{1});
    if (w == 2) return run(Width<2>{2});
    return run(Width<0>{w});
}

template <class V>
Result<std::vector<std::uint64_t>, TermsError> group_commuting(const CmpntList& paulis,
                                                               const V& coeffs, Relation relation) {
    const std::uint64_t m = paulis.len();
    if (coeffs.len() != m) return unexpected(TermsError{TermsError::Kind::CountMismatch});
    std::vector<double> weights(m);
    for (std::uint64_t i = 0; i < m; ++i) weights[i] = std::abs(coeffs.get_unchecked(i));
    return group_by_weights(paulis, weights, relation);
}

template Result<std::vector<std::uint64_t>, TermsError> group_commuting(const CmpntList&,
                                                                        const RealVec&, Relation);
template Result<std::vector<std::uint64_t>, TermsError> group_commuting(const CmpntList&,
                                                                        const ComplexVec&,
                                                                        Relation);

}  // namespace tovu::qubit::pauli::grouping
