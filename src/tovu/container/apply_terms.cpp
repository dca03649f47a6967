#include "tovu/container/apply_terms.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

#include "tovu/utils/errors.hpp"
#include "tovu/utils/interrupt.hpp"
#include "tovu/utils/parallel.hpp"

namespace tovu::container::apply_terms {

namespace {

// 2^12 rows: a tile of complex outputs (64 KiB) and a transform's sums stay in the second-level
// cache, and a transform's 12 passes are few beside the rows' own work.
constexpr unsigned max_tile_bits = 12;
// Below this many terms a group sums its terms row by row: a transform costs about L / 2 + 1
// operations a row, a term about two.
constexpr std::uint64_t min_transform_terms = 8;
// Work (rows times groups) below which threads cost more than they save.
constexpr std::uint64_t min_split_work = std::uint64_t(1) << 20;

template <class C>
C value_of(const Term& t) {
    if constexpr (std::is_same_v<C, double>) {
        return t.value.real();
    } else {
        return t.value;
    }
}

bool finite(const Complex& v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); }

// The entry of group g on ket u, term by term in order (as the sparse matrix sums it).
template <class C, bool Conditional>
C entry(const SpacePlan& plan, std::uint64_t g, std::uint64_t u) {
    C sum{};
    for (std::uint64_t t = plan.begin[g]; t < plan.begin[g + 1]; ++t) {
        const Term& term = plan.terms[t];
        if constexpr (Conditional) {
            if ((u & term.need) != term.need || (u & term.forbid) != 0) continue;
        }
        const C value = value_of<C>(term);
        sum += (std::popcount(term.z & u) & 1) != 0 ? -value : value;
    }
    return sum;
}

// e[s] becomes sum over w of e[w] (-1)^popcount(w & s), for the 2^bits entries of e.
template <class C>
void walsh_hadamard(C* e, unsigned bits) {
    const std::uint64_t size = std::uint64_t(1) << bits;
    for (std::uint64_t h = 1; h < size; h <<= 1)
        for (std::uint64_t i = 0; i < size; i += 2 * h)
            for (std::uint64_t j = i; j < i + h; ++j) {
                const C a = e[j], b = e[j + h];
                e[j] = a + b;
                e[j + h] = a - b;
            }
}

// The rows of tile b (2^L of them, n_vec columns each) into y, which starts at the tile's first
// row. `sums` is scratch for one transform (2^L entries).
template <class C, class V, bool One>
void tile_rows(const SpacePlan& plan, std::uint64_t b, const V* in, ProductOf<C, V>* y,
               std::uint64_t n_vec, C* sums, utils::InterruptPoll& poll) {
    const unsigned bits = plan.tile_bits;
    const std::uint64_t tile = std::uint64_t(1) << bits, low = tile - 1;
    const std::uint64_t width = One ? 1 : n_vec;
    std::fill(y, y + tile * width, ProductOf<C, V>{});
    const std::uint64_t first = b << bits;
    for (std::uint64_t g = 0; g < plan.n_group(); ++g) {
        const std::uint64_t x = plan.xs[g], x_low = x & low;
        const std::uint64_t base = (first ^ x) & ~low;  // the kets' tile
        const V* ket_rows = in + base * width;
        const std::uint64_t t0 = plan.begin[g], t1 = plan.begin[g + 1];
        poll.steps(tile * (plan.by_transform[g] ? bits : t1 - t0) + 1);
        const auto add_row = [&](std::uint64_t r, std::uint64_t u_low, const C& value) {
            if (value == C{}) return;  // not an entry of the matrix
            const V* xr = ket_rows + u_low * width;
            ProductOf<C, V>* yr = y + r * width;
            for (std::uint64_t j = 0; j < width; ++j)
                sector_matrix::add_product(yr[j], value, xr[j]);
        };
        if (plan.by_transform[g]) {
            std::fill(sums, sums + tile, C{});
            for (std::uint64_t t = t0; t < t1; ++t) {
                const Term& term = plan.terms[t];
                const C value = value_of<C>(term);
                sums[term.z & low] += (std::popcount(term.z & base) & 1) != 0 ? -value : value;
            }
            walsh_hadamard(sums, bits);
            for (std::uint64_t r = 0; r < tile; ++r) add_row(r, r ^ x_low, sums[r ^ x_low]);
        } else if (plan.conditional) {
            for (std::uint64_t r = 0; r < tile; ++r)
                add_row(r, r ^ x_low, entry<C, true>(plan, g, base | (r ^ x_low)));
        } else if (t1 - t0 == 1) {
            const C value = value_of<C>(plan.terms[t0]);
            const std::uint64_t z = plan.terms[t0].z;
            for (std::uint64_t r = 0; r < tile; ++r) {
                const std::uint64_t u = base | (r ^ x_low);
                add_row(r, r ^ x_low, (std::popcount(z & u) & 1) != 0 ? -value : value);
            }
        } else {
            for (std::uint64_t r = 0; r < tile; ++r)
                add_row(r, r ^ x_low, entry<C, false>(plan, g, base | (r ^ x_low)));
        }
    }
}

// The threads worth starting for a product: none for small work.
unsigned workers_for(const SpacePlan& plan, unsigned max_threads) {
    const std::uint64_t n_tiles = std::uint64_t(1) << (plan.n_qubit - plan.tile_bits);
    const std::uint64_t work = (std::uint64_t(1) << plan.n_qubit) * (plan.n_group() + 1);
    if (work < min_split_work) return 1;
    return static_cast<unsigned>(std::min<std::uint64_t>(std::max(max_threads, 1u), n_tiles));
}

// body(worker, tile) for every tile, the tiles handed out to n_workers threads.
template <class Body>
void for_tiles(const SpacePlan& plan, unsigned n_workers, Body&& body) {
    const std::uint64_t n_tiles = std::uint64_t(1) << (plan.n_qubit - plan.tile_bits);
    if (n_workers <= 1) {
        for (std::uint64_t b = 0; b < n_tiles; ++b) body(0u, b);
        return;
    }
    utils::parallel_for(n_workers, n_tiles, [&](unsigned w, std::uint64_t b) { body(w, b); });
}

}  // namespace

Result<SpacePlan, OutOfBounds> plan_space(std::uint64_t n_qubit, std::vector<Term> terms) {
    if (n_qubit > max_space_bits)
        return unexpected(OutOfBounds{n_qubit, max_space_bits + 1, Dimension::Element});
    SpacePlan plan;
    static_cast<TermGroups&>(plan) = sector_matrix::group_terms(std::move(terms));
    plan.n_qubit = n_qubit;
    plan.tile_bits = static_cast<unsigned>(std::min<std::uint64_t>(n_qubit, max_tile_bits));
    plan.by_transform.assign(plan.n_group(), 0);
    for (std::uint64_t g = 0; g < plan.n_group(); ++g) {
        if (plan.begin[g + 1] - plan.begin[g] < min_transform_terms) continue;
        bool ok = true;
        for (std::uint64_t t = plan.begin[g]; t < plan.begin[g + 1]; ++t) {
            const Term& term = plan.terms[t];
            ok = ok && term.need == 0 && term.forbid == 0 && finite(term.value);
        }
        plan.by_transform[g] = ok ? 1 : 0;
    }
    return plan;
}

template <class C, class V>
void apply_space(const SpacePlan& plan, std::span<const V> in, std::span<ProductOf<C, V>> out,
                 std::uint64_t n_vec, unsigned max_threads) {
    const std::uint64_t dim = std::uint64_t(1) << plan.n_qubit;
    TOVU_ASSERT(in.size() == out.size() && n_vec != 0 && in.size() / n_vec == dim &&
                in.size() % n_vec == 0);
    TOVU_ASSERT((std::is_same_v<C, Complex> || plan.real));
    const std::uint64_t tile = std::uint64_t(1) << plan.tile_bits;
    const unsigned n_workers = workers_for(plan, max_threads);
    // Everything the threads use exists before any starts.
    std::vector<C> sums(tile * n_workers);
    for_tiles(plan, n_workers, [&](unsigned w, std::uint64_t b) {
        utils::InterruptPoll poll;
        ProductOf<C, V>* y = out.data() + (b << plan.tile_bits) * n_vec;
        C* scratch = sums.data() + w * tile;
        if (n_vec == 1)
            tile_rows<C, V, true>(plan, b, in.data(), y, 1, scratch, poll);
        else
            tile_rows<C, V, false>(plan, b, in.data(), y, n_vec, scratch, poll);
    });
}

template <class C, class V>
Complex expect_space(const SpacePlan& plan, std::span<const V> psi, unsigned max_threads) {
    using O = ProductOf<C, V>;
    const std::uint64_t dim = std::uint64_t(1) << plan.n_qubit;
    TOVU_ASSERT(psi.size() == dim);
    TOVU_ASSERT((std::is_same_v<C, Complex> || plan.real));
    const std::uint64_t tile = std::uint64_t(1) << plan.tile_bits;
    const std::uint64_t n_tiles = dim >> plan.tile_bits;
    const unsigned n_workers = workers_for(plan, max_threads);
    std::vector<C> sums(tile * n_workers);
    std::vector<O> rows(tile * n_workers);
    std::vector<Complex> tile_sums(n_tiles);
    for_tiles(plan, n_workers, [&](unsigned w, std::uint64_t b) {
        utils::InterruptPoll poll;
        O* y = rows.data() + w * tile;
        tile_rows<C, V, true>(plan, b, psi.data(), y, 1, sums.data() + w * tile, poll);
        const V* bra = psi.data() + (b << plan.tile_bits);
        Complex sum{};
        for (std::uint64_t r = 0; r < tile; ++r) {
            if constexpr (std::is_same_v<V, double>) {
                sum += bra[r] * y[r];
            } else {
                sector_matrix::add_product(sum, std::conj(bra[r]), Complex(y[r]));
            }
        }
        tile_sums[b] = sum;
    });
    Complex total{};
    for (const Complex& s : tile_sums) total += s;
    return total;
}

#define TOVU_APPLY_SPACE(C, V)                                                            \
    template void apply_space<C, V>(const SpacePlan&, std::span<const V>,                 \
                                    std::span<ProductOf<C, V>>, std::uint64_t, unsigned); \
    template Complex expect_space<C, V>(const SpacePlan&, std::span<const V>, unsigned);
TOVU_APPLY_SPACE(double, double)
TOVU_APPLY_SPACE(double, Complex)
TOVU_APPLY_SPACE(Complex, double)
TOVU_APPLY_SPACE(Complex, Complex)
#undef TOVU_APPLY_SPACE

}  // namespace tovu::container::apply_terms
