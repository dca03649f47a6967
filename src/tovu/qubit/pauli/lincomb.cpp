#include "tovu/qubit/pauli/lincomb.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "tovu/container/coeffs/traits.hpp"
#include "tovu/qubit/pauli/products.hpp"
#include "tovu/utils/interrupt.hpp"
#include "tovu/utils/parallel.hpp"

namespace tovu::qubit::pauli::lincomb {

namespace wi = container::word_iters;
using products::phased;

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
    std::uint64_t hashes[batch];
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
                hashes[b] = container::hash_u64it(std::span<const std::uint64_t>(row, 2 * w));
                product.map.prefetch(hashes[b]);
            }
            for (std::uint64_t b = 0; b < n_batch; ++b)
                wi::lincomb::scaled_iadd_hashed(
                    product, std::span<const std::uint64_t>(scratch.data() + b * 2 * w, 2 * w),
                    hashes[b], values[b]);
        }
    }
    product.map.shrink_to_fit();  // the guess above counted every product as new
    return product;
}

template Result<ProductTerms, DifferentQubits> mul(const CmpntList&, const CmpntList&,
                                                   const RealVec&, const CmpntList&,
                                                   const RealVec&);
template Result<ProductTerms, DifferentQubits> mul(const CmpntList&, const CmpntList&,
                                                   const ComplexVec&, const CmpntList&,
                                                   const ComplexVec&);

}  // namespace tovu::qubit::pauli::lincomb
