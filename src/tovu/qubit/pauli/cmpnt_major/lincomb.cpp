#include "tovu/qubit/pauli/cmpnt_major/lincomb.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <optional>

#include "tovu/container/coeffs/traits.hpp"
#include "tovu/qubit/pauli/products.hpp"
#include "tovu/utils/interrupt.hpp"
#include "tovu/utils/parallel.hpp"

namespace tovu::qubit::pauli::cmpnt_major::lincomb {

namespace wi = container::word_iters;
using container::coeffs::scaled_complex;

namespace {

// i^k as (real part, imaginary part).
constexpr double unit_re[4] = {1.0, 0.0, -1.0, 0.0};
constexpr double unit_im[4] = {0.0, 1.0, 0.0, -1.0};

// i^k c: for a real c both parts of i^k are scaled by it.
Complex phased(std::uint8_t k, double c) { return scaled_complex(c, unit_re[k], unit_im[k]); }
Complex phased(std::uint8_t k, Complex c) { return scaled_complex(c, unit_re[k], unit_im[k]); }

// The power of i that a string (x, z) picks up on the basis state s: Y gives +i on |0> and -i on
// |1>, Z gives -1 on |1>.
std::uint8_t op_state_phase(std::uint64_t x, std::uint64_t z, std::uint64_t s) {
    const unsigned up = std::popcount(x & z & ~s);
    const unsigned down = std::popcount(x & z & s);
    const unsigned minus = std::popcount(~x & z & s);
    return static_cast<std::uint8_t>((up + 3 * down + 2 * minus) & 3);
}

}  // namespace

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out;
    return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}

std::uint64_t invert_endian(std::uint64_t value, std::uint64_t n_bit) {
    if (n_bit == 0) return 0;
    std::uint64_t v = value;
    v = ((v >> 1) & 0x5555555555555555ULL) | ((v & 0x5555555555555555ULL) << 1);
    v = ((v >> 2) & 0x3333333333333333ULL) | ((v & 0x3333333333333333ULL) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((v & 0x0F0F0F0F0F0F0F0FULL) << 4);
    v = std::byteswap(v);
    return v >> (64 - n_bit);
}

// ---- products -----------------------------------------------------------------------------------

template <class V>
Result<ProductTerms, DifferentQubits> mul(const CmpntList& out, const CmpntList& lhs,
                                          const V& lhs_coeffs, const CmpntList& rhs,
                                          const V& rhs_coeffs) {
    if (!(out.qubits() == lhs.qubits() && lhs.qubits() == rhs.qubits()))
        return unexpected(DifferentQubits{});
    ProductTerms product(out.empty_clone());
    const std::uint64_t n_lhs = std::min(lhs.len(), lhs_coeffs.len());
    const std::uint64_t n_rhs = std::min(rhs.len(), rhs_coeffs.len());
    const std::uint64_t w = lhs.n_word();
    // Room for every product up front, as long as that is a modest guess (equal products merge,
    // so the count is only an upper bound): the map and the rows then rarely grow.
    const std::uint64_t guess = std::min<std::uint64_t>(
        n_rhs == 0 ? 0 : std::min(n_lhs, (std::uint64_t(1) << 22) / n_rhs) * n_rhs, std::uint64_t(1)
                                                                                        << 22);
    product.map.reserve(guess);
    product.cmpnts.table_mut().reserve_rows(guess);
    product.coeffs.reserve(guess);
    // Products are formed a batch at a time, their map slots prefetched, then added: on large
    // outputs each addition is a cache miss in the map, and the batch lets the misses overlap.
    constexpr std::uint64_t batch = 32;
    std::vector<std::uint64_t> scratch(batch * 2 *
                                       w);  // per product: its x words, then its z words
    Complex values[batch];
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n_lhs; ++i) {
        const auto lx = lhs.x_row(i), lz = lhs.z_row(i);
        const auto a = lhs_coeffs.get_unchecked(i);
        for (std::uint64_t j0 = 0; j0 < n_rhs; j0 += batch) {
            const std::uint64_t n_batch = std::min(batch, n_rhs - j0);
            poll.steps(n_batch * (1 + w));
            for (std::uint64_t b = 0; b < n_batch; ++b) {
                const std::uint64_t j = j0 + b;
                const auto rx = rhs.x_row(j), rz = rhs.z_row(j);
                std::uint64_t* const row = scratch.data() + b * 2 * w;
                products::PhaseCounts counts;
                for (std::uint64_t k = 0; k < w; ++k) {
                    counts.add_word(lx[k], lz[k], rx[k], rz[k]);
                    row[k] = lx[k] ^ rx[k];
                    row[w + k] = lz[k] ^ rz[k];
                }
                const auto c = rhs_coeffs.get_unchecked(j);
                if constexpr (std::is_same_v<typename V::Elem, double>) {
                    values[b] = phased(counts.power(), a * c);
                } else {
                    values[b] = wi::times(phased(counts.power(), a), c);
                }
                product.map.prefetch(
                    container::hash_u64it(std::span<const std::uint64_t>(row, 2 * w)));
            }
            for (std::uint64_t b = 0; b < n_batch; ++b)
                wi::lincomb::scaled_iadd_u64it(
                    product, std::span<const std::uint64_t>(scratch.data() + b * 2 * w, 2 * w),
                    values[b]);
        }
    }
    return product;
}

template Result<ProductTerms, DifferentQubits> mul(const CmpntList&, const CmpntList&,
                                                   const RealVec&, const CmpntList&,
                                                   const RealVec&);
template Result<ProductTerms, DifferentQubits> mul(const CmpntList&, const CmpntList&,
                                                   const ComplexVec&, const CmpntList&,
                                                   const ComplexVec&);

// ---- matrices -----------------------------------------------------------------------------------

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

// Below this much work (columns times terms and x words) a matrix is filled on one thread: the
// fill then takes about a millisecond, the time to start and join a few threads.
constexpr std::uint64_t min_split_work = std::uint64_t(1) << 20;
constexpr unsigned max_split_threads = 256;
constexpr std::uint64_t blocks_per_thread = 4;

// The entries of the column whose input state is s: sums[g] is the entry in the row of x word g,
// kept where present[g] is set. One copy of this code serves every split, so every entry is the
// same sum of the same terms in the same order however the columns are shared.
[[gnu::noinline]] void column_sums(const SparsePlan& plan, std::uint64_t s, std::span<Complex> sums,
                                   std::span<std::uint8_t> present) {
    std::ranges::fill(present, 0);
    for (const auto& term : plan.terms) {
        const std::uint8_t k = op_state_phase(term.x, term.z, s);
        const Complex v = plan.real ? phased(k, term.real_coeff) : phased(k, term.unit_coeff);
        Complex& sum = sums[term.group];
        if (!present[term.group]) {
            sum = v;
            present[term.group] = 1;
        } else {
            // Only a sum that cancels is dropped: zeros added to a zero entry keep it.
            const bool was_zero = wi::is_exact_zero(sum);
            sum += v;
            if (!was_zero && wi::is_exact_zero(sum)) present[term.group] = 0;
        }
    }
}

// Moves the entries of each row to the front, after the rows before it, and sets indptr. Until
// then row r's entries sit in order in its stretch of n_group slots from r * n_group: `count(r)`
// answers how many entries lead the stretch, or nothing when they are spread through it, its
// unused slots marked with column -1.
template <class I, class Count>
std::uint64_t pack_rows(std::uint64_t dim, std::uint64_t n_group, CsrSpans<I> out, Count count,
                        utils::InterruptPoll& poll) {
    std::uint64_t nnz = 0;
    for (std::uint64_t r = 0; r < dim; ++r) {
        const std::uint64_t from = r * n_group;
        const std::optional<std::uint64_t> leading = count(r);
        if (leading) {
            poll.step();
            if (*leading != 0 && from != nnz) {
                std::memmove(out.indices.data() + nnz, out.indices.data() + from,
                             *leading * sizeof(I));
                std::memmove(static_cast<void*>(out.data.data() + nnz), out.data.data() + from,
                             *leading * sizeof(Complex));
            }
            nnz += *leading;
        } else {
            // Slots only ever move towards lower addresses, so they are moved one by one in order.
            poll.steps(1 + n_group);
            for (std::uint64_t j = from; j < from + n_group; ++j) {
                if (out.indices[j] == I(-1)) continue;
                out.indices[nnz] = out.indices[j];
                out.data[nnz] = out.data[j];
                ++nnz;
            }
        }
        out.indptr[r + 1] = static_cast<I>(nnz);
    }
    return nnz;
}

template <class I>
std::uint64_t fill_sparse_serial(const SparsePlan& plan, bool big_endian, CsrSpans<I> out) {
    const std::uint64_t dim = plan.dim, n = plan.n_qubit;
    const std::uint64_t n_group = plan.xs.size();
    // Until the rows are packed, indptr[r + 1] counts the entries of row r, which sit at
    // r * n_group onwards.
    std::ranges::fill(out.indptr, 0);
    // The running entry of each x word's row in the current column.
    std::vector<Complex> sums(n_group);
    std::vector<std::uint8_t> present(n_group);
    utils::InterruptPoll poll;
    for (std::uint64_t c = 0; c < dim; ++c) {
        poll.steps(1 + plan.terms.size() + n_group);
        const std::uint64_t s = big_endian ? invert_endian(c, n) : c;
        column_sums(plan, s, sums, present);
        for (std::uint64_t g = 0; g < n_group; ++g) {
            if (!present[g]) continue;
            const std::uint64_t row_state = s ^ plan.xs[g];
            const std::uint64_t r = big_endian ? invert_endian(row_state, n) : row_state;
            const std::uint64_t slot = r * n_group + out.indptr[r + 1]++;
            out.indices[slot] = static_cast<I>(c);
            out.data[slot] = sums[g];
        }
    }
    return pack_rows(
        dim, n_group, out,
        [&](std::uint64_t r) {
            return std::optional<std::uint64_t>(static_cast<std::uint64_t>(out.indptr[r + 1]));
        },
        poll);
}

// The columns in 2^m blocks of 2^k columns each (k = n - m), one block per task. Column c meets
// x word g in row c XOR y_g, with y_g = x_g as an index (invert_endian is linear over XOR), so the
// rows of block t that x word g reaches form the row block t XOR h_g, h_g = y_g >> k. Row r (in
// row block q) thus receives cnt[q XOR t] entries at most from block t, cnt[h] being the number of
// x words whose high part is h; its stretch holds the sub-stretches of blocks 0, 1, ... in turn.
// All of that follows from the x words alone, so the blocks write to disjoint places, each into
// its sub-stretches in increasing column order: row by row, the same order as one thread's.
template <class I>
std::uint64_t fill_sparse_blocks(const SparsePlan& plan, bool big_endian, CsrSpans<I> out,
                                 SparseSplit split) {
    static_assert(std::atomic_ref<I>::is_always_lock_free);
    const std::uint64_t dim = plan.dim, n = plan.n_qubit;
    const std::uint64_t n_group = plan.xs.size();
    const std::uint64_t n_blocks = split.n_blocks;
    TOVU_ASSERT(std::has_single_bit(n_blocks) && n_blocks <= dim && n_group <= UINT32_MAX);
    const unsigned k = static_cast<unsigned>(n) - static_cast<unsigned>(std::countr_zero(n_blocks));
    const std::uint64_t block_len = std::uint64_t(1) << k;
    utils::InterruptPoll poll;

    // Everything the threads use is allocated here, before any starts.
    std::vector<std::uint64_t> ys(n_group);
    std::vector<std::uint64_t> cnt(n_blocks);  // x words per high part
    for (std::uint64_t g = 0; g < n_group; ++g) {
        poll.step();
        ys[g] = big_endian ? invert_endian(plan.xs[g], n) : plan.xs[g];
        ++cnt[ys[g] >> k];
    }
    // The high parts that occur, numbered in increasing order; each x word's number.
    std::vector<std::uint64_t> highs;
    std::vector<std::uint32_t> high_number(n_blocks);
    for (std::uint64_t h = 0; h < n_blocks; ++h) {
        if (cnt[h] == 0) continue;
        high_number[h] = static_cast<std::uint32_t>(highs.size());
        highs.push_back(h);
    }
    const std::uint64_t n_high = highs.size();
    std::vector<std::uint32_t> group_high(n_group);
    for (std::uint64_t g = 0; g < n_group; ++g) group_high[g] = high_number[ys[g] >> k];
    // start[t * n_high + j]: where block t's sub-stretch begins in the stretch of a row of row
    // block t XOR highs[j], counted from the stretch's start.
    std::vector<std::uint64_t> start(n_blocks * n_high);
    for (std::uint64_t q = 0; q < n_blocks; ++q) {
        poll.steps(n_blocks);
        std::uint64_t offset = 0;
        for (std::uint64_t t = 0; t < n_blocks; ++t) {
            const std::uint64_t h = q ^ t;
            if (cnt[h] == 0) continue;
            start[t * n_high + high_number[h]] = offset;
            offset += cnt[h];
        }
    }
    struct Worker {
        std::vector<Complex> sums;
        std::vector<std::uint8_t> present;
        // The entries written so far in the current block to each row it reaches, the row
        // numbered by its high part's number and its low bits.
        std::vector<std::uint32_t> used;
        utils::InterruptPoll poll;
    };
    const unsigned n_workers =
        static_cast<unsigned>(std::min<std::uint64_t>(std::max(split.n_threads, 1u), n_blocks));
    std::vector<Worker> workers(n_workers);
    for (auto& worker : workers) {
        worker.sums.resize(n_group);
        worker.present.resize(n_group);
        worker.used.resize(n_high * block_len);
    }
    // Until the rows are packed, indptr[r + 1] tells whether row r has unused slots (marked with
    // column -1) somewhere in its stretch.
    std::ranges::fill(out.indptr, 0);

    utils::parallel_for(n_workers, n_blocks, [&](unsigned w, std::uint64_t t) {
        Worker& worker = workers[w];
        std::ranges::fill(worker.used, 0);
        const std::uint64_t* const block_start = start.data() + t * n_high;
        for (std::uint64_t c = t << k; c < (t + 1) << k; ++c) {
            worker.poll.steps(1 + plan.terms.size() + n_group);
            const std::uint64_t s = big_endian ? invert_endian(c, n) : c;
            column_sums(plan, s, worker.sums, worker.present);
            for (std::uint64_t g = 0; g < n_group; ++g) {
                if (!worker.present[g]) continue;
                const std::uint64_t r = c ^ ys[g];
                const std::uint32_t j = group_high[g];
                const std::uint64_t slot = r * n_group + block_start[j] +
                                           worker.used[j * block_len + (r & (block_len - 1))]++;
                out.indices[slot] = static_cast<I>(c);
                out.data[slot] = worker.sums[g];
            }
        }
        // Sub-stretches left short (by sums that cancelled) end in slots marked unused.
        for (std::uint64_t j = 0; j < n_high; ++j) {
            worker.poll.steps(block_len);
            const std::uint64_t len = cnt[highs[j]];
            const std::uint64_t first_row = (t ^ highs[j]) << k;
            for (std::uint64_t low = 0; low < block_len; ++low) {
                const std::uint64_t used = worker.used[j * block_len + low];
                if (used == len) continue;
                const std::uint64_t r = first_row | low;
                const std::uint64_t from = r * n_group + block_start[j];
                std::fill(out.indices.begin() + from + used, out.indices.begin() + from + len,
                          I(-1));
                std::atomic_ref<I>(out.indptr[r + 1]).store(1, std::memory_order_relaxed);
            }
        }
    });

    return pack_rows(
        dim, n_group, out,
        [&](std::uint64_t r) {
            return out.indptr[r + 1] == 0 ? std::optional<std::uint64_t>(n_group) : std::nullopt;
        },
        poll);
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
    if (split.n_blocks <= 1 || plan.xs.empty()) return fill_sparse_serial(plan, big_endian, out);
    return fill_sparse_blocks(plan, big_endian, out, split);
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
    // Row 0 (bra |0>) meets the ket x, where each Y gives -i.
    const std::uint64_t n_y = std::popcount(x & z);
    out.indices[0] = static_cast<I>(big_endian ? invert_endian(x, n) : x);
    out.data[0] = Complex(unit_re[(4 - n_y % 4) % 4], unit_im[(4 - n_y % 4) % 4]);
    utils::InterruptPoll poll;
    for (std::uint64_t g = 0; g < n; ++g) {
        // Setting index bit g sets the bra's bit at this position: the ket's bit flips with it,
        // and Y (i on |0>, -i on |1>) and Z (1, -1) change sign there.
        const std::uint64_t position = big_endian ? n - 1 - g : g;
        const bool negate = ((z >> position) & 1) != 0;
        const std::uint64_t h = std::uint64_t(1) << g;
        for (std::uint64_t v = 0; v < h; ++v) {
            poll.step();
            out.indices[v + h] = static_cast<I>(out.indices[v] ^ static_cast<I>(h));
            const Complex value = out.data[v];
            // 0.0 - x keeps the zero part of a unit positive.
            out.data[v + h] = negate ? Complex(0.0 - value.real(), 0.0 - value.imag()) : value;
        }
    }
    for (std::uint64_t r = 0; r <= dim; ++r) {
        poll.step();
        out.indptr[r] = static_cast<I>(r);
    }
    return dim;
}

template std::uint64_t fill_sparse(const SparsePlan&, bool, CsrSpans<std::int32_t>, SparseSplit);
template std::uint64_t fill_sparse(const SparsePlan&, bool, CsrSpans<std::int64_t>, SparseSplit);
template std::uint64_t fill_cmpnt_sparse(const CmpntList&, std::uint64_t, bool,
                                         CsrSpans<std::int32_t>);
template std::uint64_t fill_cmpnt_sparse(const CmpntList&, std::uint64_t, bool,
                                         CsrSpans<std::int64_t>);

}  // namespace tovu::qubit::pauli::cmpnt_major::lincomb
