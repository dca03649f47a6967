#include "tovu/container/apply_terms.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

#include "tovu/utils/bits.hpp"
#include "tovu/utils/errors.hpp"
#include "tovu/utils/interrupt.hpp"
#include "tovu/utils/parallel.hpp"

namespace tovu::container::apply_terms {

namespace {

// 2^12 rows: a tile of complex outputs (64 KiB) and a transform's sums stay in the second-level
// cache, and a transform's 12 passes are few beside the rows' own work.
constexpr unsigned max_tile_bits = 12;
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
    for (const std::uint64_t g : plan.order) {
        const std::uint64_t x = plan.xs[g], x_low = x & low;
        const std::uint64_t base = (first ^ x) & ~low;  // the kets' tile
        const V* ket_rows = in + base * width;
        const std::uint64_t t0 = plan.begin[g], t1 = plan.begin[g + 1];
        // Ket u = base | u_low goes to bra u_low ^ x_low of the tile.
        const auto add = [&](std::uint64_t u_low, const C& value) {
            if (value == C{}) return;  // not an entry of the matrix
            const V* xr = ket_rows + u_low * width;
            ProductOf<C, V>* yr = y + (u_low ^ x_low) * width;
            for (std::uint64_t j = 0; j < width; ++j)
                sector_matrix::add_product(yr[j], value, xr[j]);
        };
        switch (plan.ways[g]) {
            case SpacePlan::by_cubes: {
                const std::uint64_t fixed = plan.varying[g], free = low & ~fixed;
                const std::uint64_t z0 = plan.terms[t0].z;
                poll.steps(tile + ((t1 - t0) << std::popcount(fixed)));
                // Every pattern of the varying positions, then every row that has it: the sign of
                // term t on u is that of z_0 on u_low times that of (z_t & base) ^ (d_t & pattern),
                // where d_t = z_t ^ z_0 lies within the varying positions below the tile's bits.
                std::uint64_t pattern = 0;
                do {
                    const std::uint64_t u = base | pattern;  // every bit a condition looks at
                    C e{};
                    for (std::uint64_t t = t0; t < t1; ++t) {
                        const Term& term = plan.terms[t];
                        if ((u & term.need) != term.need || (u & term.forbid) != 0) continue;
                        const C value = value_of<C>(term);
                        const std::uint64_t sign = ((term.z ^ z0) & u) ^ (z0 & base);
                        e += (std::popcount(sign) & 1) != 0 ? -value : value;
                    }
                    if (e != C{}) {
                        std::uint64_t rest = 0;
                        do {
                            const std::uint64_t u_low = pattern | rest;
                            add(u_low, (std::popcount(z0 & u_low) & 1) != 0 ? -e : e);
                            rest = (rest - free) & free;
                        } while (rest != 0);
                    }
                    pattern = (pattern - fixed) & fixed;
                } while (pattern != 0);
                break;
            }
            case SpacePlan::by_transform: {
                poll.steps(tile * bits + (t1 - t0));
                std::fill(sums, sums + tile, C{});
                for (std::uint64_t t = t0; t < t1; ++t) {
                    const Term& term = plan.terms[t];
                    const C value = value_of<C>(term);
                    sums[term.z & low] += (std::popcount(term.z & base) & 1) != 0 ? -value : value;
                }
                walsh_hadamard(sums, bits);
                for (std::uint64_t u_low = 0; u_low < tile; ++u_low) add(u_low, sums[u_low]);
                break;
            }
            case SpacePlan::by_terms:
                poll.steps(tile * (t1 - t0));
                for (std::uint64_t u_low = 0; u_low < tile; ++u_low)
                    add(u_low, plan.conditional ? entry<C, true>(plan, g, base | u_low)
                                                : entry<C, false>(plan, g, base | u_low));
                break;
        }
    }
}

// The threads worth starting for a product: none for small work.
unsigned workers_for(const SpacePlan& plan, unsigned max_threads) {
    const std::uint64_t n_tiles = std::uint64_t(1) << (plan.n_qubit - plan.tile_bits);
    const std::uint64_t work =
        utils::bits::saturating_mul(std::uint64_t(1) << plan.n_qubit, plan.n_group() + 1);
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
    const std::uint64_t tile = std::uint64_t(1) << plan.tile_bits, low = tile - 1;
    plan.ways.assign(plan.n_group(), SpacePlan::by_terms);
    plan.varying.assign(plan.n_group(), 0);
    for (std::uint64_t g = 0; g < plan.n_group(); ++g) {
        const std::uint64_t t0 = plan.begin[g], t1 = plan.begin[g + 1], m = t1 - t0;
        bool plain = true;  // finite values, no `need` or `forbid`
        std::uint64_t varying = 0;
        for (std::uint64_t t = t0; t < t1; ++t) {
            const Term& term = plan.terms[t];
            plain = plain && term.need == 0 && term.forbid == 0 && finite(term.value);
            varying |= (term.z ^ plan.terms[t0].z) | term.need | term.forbid;
        }
        varying &= low;
        plan.varying[g] = varying;
        // Operations per tile of each way, a row's load and store counted as three: a term's
        // sign and sum are two a row; a cube's row is one pattern's sign and a step; the
        // transform adds L a row, after a sum per term.
        const auto n_varying = static_cast<unsigned>(std::popcount(varying));
        const std::uint64_t by_terms = (3 + 2 * m) * tile;
        const std::uint64_t by_cubes =
            n_varying < max_tile_bits ? 4 * tile + 2 * (m << n_varying) : ~std::uint64_t(0);
        const std::uint64_t by_transform =
            plain ? (plan.tile_bits + 5) * tile + m : ~std::uint64_t(0);
        if (by_cubes <= by_terms && by_cubes <= by_transform)
            plan.ways[g] = SpacePlan::by_cubes;
        else if (by_transform < by_terms)
            plan.ways[g] = SpacePlan::by_transform;
    }
    plan.order.resize(plan.n_group());
    for (std::uint64_t g = 0; g < plan.n_group(); ++g) plan.order[g] = g;
    // Ties in the order of the groups; std::sort allocates nothing (a stable sort would take a
    // buffer and fall back quietly when there is none).
    std::ranges::sort(plan.order, [&](std::uint64_t a, std::uint64_t b) {
        const std::uint64_t high_a = plan.xs[a] & ~low, high_b = plan.xs[b] & ~low;
        return high_a != high_b ? high_a < high_b : a < b;
    });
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
