#include "tovu/qubit/pauli/sparse_matrix.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "tovu/container/word_iters/terms.hpp"
#include "tovu/qubit/pauli/products.hpp"
#include "tovu/utils/interrupt.hpp"
#include "tovu/utils/parallel.hpp"

namespace tovu::qubit::pauli::sparse_matrix {

namespace wi = container::word_iters;
using products::phased;
using products::unit_im;
using products::unit_re;

Result<std::uint64_t, OutOfBounds> matrix_dim(const CmpntList& list) {
    const std::uint64_t n = list.n_qubit();
    if (n >= 64) return unexpected(OutOfBounds{n, 64, container::Dimension::Element});
    return std::uint64_t(1) << n;
}

template <class V>
Result<SparsePlan, OutOfBounds> plan_sparse(const CmpntList& cmpnts, const V& coeffs) {
    const auto dim = matrix_dim(cmpnts);
    if (!dim) return unexpected(dim.error());
    SparsePlan plan;
    plan.n_qubit = cmpnts.n_qubit();
    plan.dim = *dim;
    plan.real = std::is_same_v<typename V::Elem, double>;
    const std::uint64_t n_term = std::min(cmpnts.len(), coeffs.len());
    const bool has_words = cmpnts.n_word() > 0;  // a register of 0 qubits has no word 0
    plan.terms.reserve(n_term);
    plan.xs.reserve(n_term);
    utils::InterruptPoll poll;
    for (std::uint64_t t = 0; t < n_term; ++t) {
        poll.step();
        SparsePlan::Term term{};
        term.x = has_words ? cmpnts.x_row(t)[0] : 0;
        term.z = has_words ? cmpnts.z_row(t)[0] : 0;
        if constexpr (std::is_same_v<typename V::Elem, double>) {
            term.real_coeff = coeffs.get_unchecked(t);
        } else {
            term.unit_coeff = coeffs.get_unchecked(t);
        }
        plan.terms.push_back(term);
        plan.xs.push_back(term.x);
    }
    // Sorting, not hashing, groups the x words: its cost does not depend on which words they are.
    std::ranges::sort(plan.xs);
    plan.xs.erase(std::unique(plan.xs.begin(), plan.xs.end()), plan.xs.end());
    for (auto& term : plan.terms) {
        poll.step();
        term.group =
            static_cast<std::uint64_t>(std::ranges::lower_bound(plan.xs, term.x) - plan.xs.begin());
    }
    return plan;
}

template Result<SparsePlan, OutOfBounds> plan_sparse(const CmpntList&, const RealVec&);
template Result<SparsePlan, OutOfBounds> plan_sparse(const CmpntList&, const ComplexVec&);

namespace {

// Below this much work (rows times terms and x words) a matrix is filled on one thread: the
// fill then takes about a millisecond, the time to start and join a few threads.
constexpr std::uint64_t min_split_work = std::uint64_t(1) << 20;
constexpr unsigned max_split_threads = 256;
constexpr std::uint64_t blocks_per_thread = 4;

// A term of the plan as the row fill reads it: its z word and its two possible contributions.
// On the ket state s, (x, z) picks up i^k with k = popcount(x & z) + 2 popcount(z & s) (mod 4): Y
// gives +i on |0> and -i on |1>, Z gives -1 on |1>. So the parity of popcount(z & s) chooses
// between two values, each computed once by `phased`, as i^k c for the k it stands for.
struct RowTerm {
    std::uint64_t z;
    Complex value[2];
};

// The prepared plan: the x words sorted by their column offset y (x as an index; reverse_low_bits
// is linear over XOR, so row r meets x word g in column r XOR y_g), each with its terms in plan
// order; and the binary trie of the sorted y's as the tree of its branch points. Branch point p
// (1 <= p < n_group) sits between sorted positions p - 1 and p, on the highest bit where their
// y's differ; its children are branch points or leaves (sorted positions, marked by `leaf`).
// Reading the trie with the children swapped at every bit where r has a 1 gives the columns
// r XOR y in increasing order.
struct RowPlan {
    static constexpr std::uint64_t leaf = std::uint64_t(1) << 63;
    // Paths through the trie take one bit each, from bit 63 down, so a walk that keeps both
    // children of every branch point it passes holds at most 65 nodes.
    static constexpr std::size_t max_stack = 66;
    std::vector<std::uint64_t> ys, xs;  // per sorted position: column offset and x word
    std::vector<std::uint64_t> begin;   // terms of position j: begin[j] .. begin[j + 1]
    std::vector<RowTerm> terms;
    std::vector<std::uint64_t> left, right;  // per branch point: its children
    std::vector<std::uint8_t> bit;           // per branch point: the bit it splits on
    std::uint64_t root = leaf;
    // Rows that differ only below this bit walk the trie's upper part alike: the walk stops at
    // the same cut, leaves and branch points on lower bits, each over a range of sorted positions
    // (lo and hi of a branch point). Below the cut the order depends on the row's low bits p
    // alone: order[p * n_group + q] for q in the range of each node of the cut.
    unsigned low_bits = 0;
    std::vector<std::uint64_t> lo, hi;
    std::vector<std::uint32_t> order;
    // Rows whose entries are computed together, x word by x word (see fill_rows).
    static constexpr std::uint64_t max_block_rows = 16;
    std::uint64_t block_rows = 1;
};

// Appends to `out` the nodes below `node` where the walk for rows r stops: leaves, and branch
// points on bits below `low` (so the same for every row that shares r's bits from `low` up), in
// the order of their columns; answers the new end.
std::uint64_t* walk(const RowPlan& rows, std::uint64_t node, std::uint64_t r, unsigned low,
                    std::uint64_t* out) {
    std::uint64_t stack[RowPlan::max_stack];
    std::size_t depth = 0;
    stack[depth++] = node;
    while (depth > 0) {
        node = stack[--depth];
        if ((node & RowPlan::leaf) != 0 || rows.bit[node] < low) {
            *out++ = node;
            continue;
        }
        // Where r has the bit, the columns of the upper child come first.
        const bool swap = ((r >> rows.bit[node]) & 1) != 0;
        stack[depth++] = swap ? rows.left[node] : rows.right[node];
        stack[depth++] = swap ? rows.right[node] : rows.left[node];
    }
    return out;
}

RowPlan plan_rows(const SparsePlan& plan, bool big_endian, utils::InterruptPoll& poll) {
    const std::uint64_t n = plan.n_qubit, n_group = plan.xs.size();
    RowPlan rows;
    rows.ys.resize(n_group);
    rows.xs.resize(n_group);
    rows.begin.assign(n_group + 1, 0);
    rows.terms.resize(plan.terms.size());
    rows.left.resize(n_group);
    rows.right.resize(n_group);
    rows.bit.resize(n_group);
    std::vector<std::uint64_t> position(n_group);  // sorted position of each x word
    std::vector<std::uint64_t> spine;              // branch points still open to the right
    spine.reserve(n_group);
    // The x words are ascending; as big-endian indices they need sorting again.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> by_y(n_group);
    for (std::uint64_t g = 0; g < n_group; ++g) {
        poll.step();
        by_y[g] = {big_endian ? reverse_low_bits(plan.xs[g], n) : plan.xs[g], g};
    }
    if (big_endian) std::ranges::sort(by_y);
    for (std::uint64_t j = 0; j < n_group; ++j) {
        poll.step();
        rows.ys[j] = by_y[j].first;
        rows.xs[j] = plan.xs[by_y[j].second];
        position[by_y[j].second] = j;
    }
    // The terms grouped by sorted position, keeping plan order within a group.
    for (const auto& term : plan.terms) ++rows.begin[position[term.group] + 1];
    for (std::uint64_t j = 0; j < n_group; ++j) rows.begin[j + 1] += rows.begin[j];
    std::vector<std::uint64_t> next(rows.begin.begin(), rows.begin.end() - 1);
    for (const auto& term : plan.terms) {
        poll.step();
        const unsigned n_y = std::popcount(term.x & term.z);
        RowTerm& out = rows.terms[next[position[term.group]]++];
        out.z = term.z;
        for (unsigned parity = 0; parity < 2; ++parity) {
            const auto k = static_cast<std::uint8_t>((n_y + 2 * parity) & 3);
            out.value[parity] = plan.real ? phased(k, term.real_coeff) : phased(k, term.unit_coeff);
        }
    }
    // The trie's branch points as a tree whose root is the highest (a Cartesian tree), built left
    // to right with the open right spine on a stack.
    if (n_group == 0) return rows;
    for (std::uint64_t p = 1; p < n_group; ++p) {
        poll.step();
        rows.bit[p] = static_cast<std::uint8_t>(63 - std::countl_zero(rows.ys[p - 1] ^ rows.ys[p]));
        std::uint64_t below = RowPlan::leaf | (p - 1);
        while (!spine.empty() && rows.bit[spine.back()] < rows.bit[p]) {
            rows.right[spine.back()] = below;
            below = spine.back();
            spine.pop_back();
        }
        rows.left[p] = below;
        spine.push_back(p);
    }
    std::uint64_t below = RowPlan::leaf | (n_group - 1);
    while (!spine.empty()) {
        rows.right[spine.back()] = below;
        below = spine.back();
        spine.pop_back();
    }
    rows.root = below;
    // Runs of rows as long as the orders below the cut allow within about 64 Ki positions.
    TOVU_ASSERT(n_group <= UINT32_MAX);
    unsigned low = 0;
    while (low < n && (n_group << (low + 1)) <= (std::uint64_t(1) << 16)) ++low;
    rows.low_bits = low;
    rows.lo.resize(n_group);
    rows.hi.resize(n_group);
    rows.order.resize(n_group << low);
    // The cut in the order of row 0, that is by sorted position; each node's range runs from its
    // leftmost leaf to the next node's.
    std::vector<std::uint64_t> cut(n_group), below_cut(n_group);
    const std::uint64_t n_cut =
        static_cast<std::uint64_t>(walk(rows, rows.root, 0, low, cut.data()) - cut.data());
    std::vector<std::uint64_t> cut_lo(n_cut + 1, n_group);
    for (std::uint64_t k = 0; k < n_cut; ++k) {
        std::uint64_t node = cut[k];
        while ((node & RowPlan::leaf) == 0) node = rows.left[node];
        cut_lo[k] = node & ~RowPlan::leaf;
    }
    for (std::uint64_t k = 0; k < n_cut; ++k) {
        if ((cut[k] & RowPlan::leaf) != 0) continue;
        rows.lo[cut[k]] = cut_lo[k];
        rows.hi[cut[k]] = cut_lo[k + 1];
    }
    for (std::uint64_t p = 0; p < (std::uint64_t(1) << low); ++p) {
        poll.steps(1 + 2 * n_group);
        std::uint32_t* const order = rows.order.data() + p * n_group;
        for (std::uint64_t k = 0; k < n_cut; ++k) {
            const std::uint64_t* const end = walk(rows, cut[k], p, 0, below_cut.data());
            for (const std::uint64_t* q = below_cut.data(); q != end; ++q)
                order[cut_lo[k] + static_cast<std::uint64_t>(q - below_cut.data())] =
                    static_cast<std::uint32_t>(*q & ~RowPlan::leaf);
        }
    }
    // A block's entries stay within about 256 KiB.
    rows.block_rows =
        std::clamp<std::uint64_t>((std::uint64_t(1) << 14) / n_group, 1, RowPlan::max_block_rows);
    return rows;
}

// A thread's scratch for fill_rows: the nodes of a run's upper walk, and the entries of a block
// of rows, row by row in sorted-position order.
struct RowScratch {
    std::vector<std::uint64_t> front, front_lo, front_hi;
    std::vector<Complex> values;
    std::vector<std::uint8_t> present;
};

// The rows first .. last - 1, each written in increasing column order into its own stretch of
// n_group slots from r * n_group; indptr[r + 1] gets the number of entries of row r. The entry at
// column c is the sum of the contributions of its x word's terms on the ket state of c, in plan
// order: the first creates it (even a zero), later ones are added, and a sum that cancels to
// exactly zero drops it until a later term creates it again.
//
// The rows go in runs of 2^low that differ only in their low bits: the walk through the trie's
// upper levels down to the cut is made once per run, and each row reads the order below each node
// of the cut from the table of its low bits. Within a run, the entries of a block of rows are
// computed x word by x word (the same terms for every row of the block) before the rows are
// written out.
template <class I>
void fill_rows(const RowPlan& rows, std::uint64_t n, bool big_endian, std::uint64_t first,
               std::uint64_t last, CsrSpans<I> out, RowScratch& scratch,
               utils::InterruptPoll& poll) {
    const std::uint64_t n_group = rows.ys.size();
    const unsigned low = rows.low_bits;
    const std::uint64_t block = rows.block_rows;
    std::uint64_t bras[RowPlan::max_block_rows];
    Complex sums[RowPlan::max_block_rows];
    bool present[RowPlan::max_block_rows];
    for (std::uint64_t run = first; run < last;) {
        const std::uint64_t run_end = std::min(last, ((run >> low) + 1) << low);
        poll.steps(1 + 2 * n_group);
        const std::uint64_t n_front = static_cast<std::uint64_t>(
            walk(rows, rows.root, run, low, scratch.front.data()) - scratch.front.data());
        for (std::uint64_t k = 0; k < n_front; ++k) {
            const std::uint64_t node = scratch.front[k];
            const bool is_leaf = (node & RowPlan::leaf) != 0;
            scratch.front_lo[k] = is_leaf ? node & ~RowPlan::leaf : rows.lo[node];
            scratch.front_hi[k] = is_leaf ? (node & ~RowPlan::leaf) + 1 : rows.hi[node];
        }
        for (std::uint64_t r0 = run; r0 < run_end; r0 += block) {
            const std::uint64_t n_row = std::min(block, run_end - r0);
            poll.steps(n_row * (1 + rows.terms.size() + n_group));
            for (std::uint64_t i = 0; i < n_row; ++i)
                bras[i] = big_endian ? reverse_low_bits(r0 + i, n) : r0 + i;
            for (std::uint64_t j = 0; j < n_group; ++j) {
                const std::uint64_t x = rows.xs[j];
                for (std::uint64_t i = 0; i < n_row; ++i) {
                    sums[i] = Complex();
                    present[i] = false;
                }
                for (std::uint64_t t = rows.begin[j]; t < rows.begin[j + 1]; ++t) {
                    const RowTerm& term = rows.terms[t];
                    for (std::uint64_t i = 0; i < n_row; ++i) {
                        const Complex v = term.value[std::popcount(term.z & (bras[i] ^ x)) & 1];
                        // The first contribution (or the first after a cancellation) creates the
                        // entry; only a sum that cancels drops it, zeros added to a zero keep it.
                        const Complex added = sums[i] + v;
                        const bool keep =
                            !present[i] || wi::is_exact_zero(sums[i]) || !wi::is_exact_zero(added);
                        sums[i] = present[i] ? added : v;
                        present[i] = keep;
                    }
                }
                for (std::uint64_t i = 0; i < n_row; ++i) {
                    scratch.values[i * n_group + j] = sums[i];
                    scratch.present[i * n_group + j] = present[i];
                }
            }
            for (std::uint64_t i = 0; i < n_row; ++i) {
                const std::uint64_t r = r0 + i;
                const Complex* const values = scratch.values.data() + i * n_group;
                const std::uint8_t* const stored = scratch.present.data() + i * n_group;
                const std::uint64_t from = r * n_group;
                std::uint64_t slot = from;
                const std::uint32_t* const order =
                    rows.order.data() + (r & ((std::uint64_t(1) << low) - 1)) * n_group;
                for (std::uint64_t k = 0; k < n_front; ++k) {
                    for (std::uint64_t q = scratch.front_lo[k]; q < scratch.front_hi[k]; ++q) {
                        const std::uint32_t j = order[q];
                        if (!stored[j]) continue;
                        out.indices[slot] = static_cast<I>(r ^ rows.ys[j]);
                        out.data[slot] = values[j];
                        ++slot;
                    }
                }
                out.indptr[r + 1] = static_cast<I>(slot - from);
            }
        }
        run = run_end;
    }
}

// Moves the entries of each row to the front, after the rows before it, and sets indptr. Until
// then row r's entries lead its stretch of n_group slots from r * n_group, and indptr[r + 1]
// counts them.
template <class I>
std::uint64_t pack_rows(std::uint64_t dim, std::uint64_t n_group, CsrSpans<I> out,
                        utils::InterruptPoll& poll) {
    std::uint64_t nnz = 0;
    out.indptr[0] = 0;
    for (std::uint64_t r = 0; r < dim; ++r) {
        poll.step();
        const std::uint64_t from = r * n_group;
        const auto count = static_cast<std::uint64_t>(out.indptr[r + 1]);
        if (count != 0 && from != nnz) {
            std::memmove(out.indices.data() + nnz, out.indices.data() + from, count * sizeof(I));
            std::memmove(static_cast<void*>(out.data.data() + nnz), out.data.data() + from,
                         count * sizeof(Complex));
        }
        nnz += count;
        out.indptr[r + 1] = static_cast<I>(nnz);
    }
    return nnz;
}

}  // namespace

SparseSplit split_sparse(const SparsePlan& plan, unsigned max_threads) {
    const std::uint64_t n_group = plan.xs.size();
    if (max_threads <= 1 || n_group == 0 || n_group > UINT32_MAX || plan.dim < 2) return {};
    if (saturating_mul(plan.dim, plan.terms.size() + n_group) < min_split_work) return {};
    const unsigned n_threads = std::min(max_threads, max_split_threads);
    const std::uint64_t n_blocks =
        std::min(plan.dim, blocks_per_thread * std::bit_ceil(std::uint64_t(n_threads)));
    return {static_cast<unsigned>(std::min<std::uint64_t>(n_threads, n_blocks)), n_blocks};
}

template <class I>
std::uint64_t fill_sparse(const SparsePlan& plan, bool big_endian, CsrSpans<I> out,
                          SparseSplit split) {
    TOVU_ASSERT(out.indptr.size() == plan.dim + 1);
    TOVU_ASSERT(out.indices.size() >= plan.capacity() && out.data.size() >= plan.capacity());
    const std::uint64_t dim = plan.dim, n_group = plan.xs.size();
    utils::InterruptPoll poll;
    // Everything the threads read is prepared here, before any starts; they allocate nothing.
    const RowPlan rows = plan_rows(plan, big_endian, poll);
    if (n_group == 0) {
        std::ranges::fill(out.indptr, 0);
        return 0;
    }
    const std::uint64_t n_blocks = std::clamp<std::uint64_t>(split.n_blocks, 1, dim);
    const unsigned n_workers =
        static_cast<unsigned>(std::min<std::uint64_t>(std::max(split.n_threads, 1u), n_blocks));
    std::vector<RowScratch> scratch(n_workers);
    for (auto& one : scratch) {
        one.front.resize(n_group);
        one.front_lo.resize(n_group);
        one.front_hi.resize(n_group);
        one.values.resize(rows.block_rows * n_group);
        one.present.resize(rows.block_rows * n_group);
    }
    if (n_blocks == 1) {
        fill_rows(rows, plan.n_qubit, big_endian, 0, dim, out, scratch[0], poll);
    } else {
        // Equal blocks of rows, each written by one thread to its rows' stretches alone.
        utils::parallel_for(n_workers, n_blocks, [&](unsigned w, std::uint64_t t) {
            utils::InterruptPoll block_poll;
            const std::uint64_t size = dim / n_blocks, extra = dim % n_blocks;
            const std::uint64_t first = size * t + std::min(t, extra);
            const std::uint64_t last = first + size + (t < extra ? 1 : 0);
            fill_rows(rows, plan.n_qubit, big_endian, first, last, out, scratch[w], block_poll);
        });
    }
    return pack_rows(dim, n_group, out, poll);
}

template <class I>
std::uint64_t fill_cmpnt_sparse(const CmpntList& list, std::uint64_t i, bool big_endian,
                                CsrSpans<I> out) {
    const std::uint64_t n = list.n_qubit();
    TOVU_ASSERT(n < 64);
    const std::uint64_t dim = std::uint64_t(1) << n;
    TOVU_ASSERT(out.indptr.size() == dim + 1 && out.indices.size() >= dim &&
                out.data.size() >= dim);
    const std::uint64_t x = n > 0 ? list.x_row(i)[0] : 0;
    const std::uint64_t z = n > 0 ? list.z_row(i)[0] : 0;
    // Row 0 (bra |0>) meets the ket x, where each Y gives -i; row r meets the ket r ^ x, and each
    // Y (i on |0>, -i on |1>) or Z (1, -1) whose bra bit r sets flips the sign. With the index bits
    // reversed (big-endian), so are x and z.
    const std::uint64_t n_y = std::popcount(x & z);
    const Complex first(unit_re[(4 - n_y % 4) % 4], unit_im[(4 - n_y % 4) % 4]);
    // 0.0 - x keeps the zero part of a unit positive.
    const Complex values[2] = {first, Complex(0.0 - first.real(), 0.0 - first.imag())};
    const std::uint64_t col_x = big_endian ? reverse_low_bits(x, n) : x;
    const std::uint64_t row_z = big_endian ? reverse_low_bits(z, n) : z;
    // One pass that writes each array once, in blocks between polls, so the loop vectorises.
    utils::InterruptPoll poll;
    constexpr std::uint64_t block = 4096;
    for (std::uint64_t begin = 0; begin < dim; begin += block) {
        const std::uint64_t end = std::min(dim, begin + block);
        poll.steps(end - begin);
        for (std::uint64_t r = begin; r < end; ++r) {
            out.indptr[r] = static_cast<I>(r);
            out.indices[r] = static_cast<I>(r ^ col_x);
            out.data[r] = values[std::popcount(r & row_z) & 1];
        }
    }
    out.indptr[dim] = static_cast<I>(dim);
    return dim;
}

template std::uint64_t fill_sparse(const SparsePlan&, bool, CsrSpans<std::int32_t>, SparseSplit);
template std::uint64_t fill_sparse(const SparsePlan&, bool, CsrSpans<std::int64_t>, SparseSplit);
template std::uint64_t fill_cmpnt_sparse(const CmpntList&, std::uint64_t, bool,
                                         CsrSpans<std::int32_t>);
template std::uint64_t fill_cmpnt_sparse(const CmpntList&, std::uint64_t, bool,
                                         CsrSpans<std::int64_t>);

}  // namespace tovu::qubit::pauli::sparse_matrix
