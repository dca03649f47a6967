#include "tovu/qubit/mode.hpp"

#include <algorithm>
#include <bit>
#include <unordered_set>

#include "tovu/container/map.hpp"

namespace tovu::qubit::mode {

std::string CoincidentIndex::display() const {
    return "Qubit mode " + std::to_string(index) + " appears more than once in the new basis.";
}

std::string DifferentModeCounts::display() const {
    return "Mode counts " + std::to_string(new_count) + " and " + std::to_string(current_count) +
           " differ.";
}

std::string BasisError::display() const {
    return std::visit([](const auto& e) { return e.display(); }, error);
}

Qubits Qubits::from_offset(std::uint64_t offset, std::uint64_t n) {
    TOVU_ASSERT(offset_fits(offset, n));
    if (offset == 0 || n == 0) return Qubits(CountKind{n});
    return Qubits(OffsetKind{offset, n});
}

Result<Qubits, BasisError> Qubits::from_inds(std::vector<std::uint64_t> inds) {
    if (inds.empty()) return Qubits(CountKind{0});
    // Most registers are runs; a run cannot repeat a number, so it needs no hash set.
    const std::uint64_t first = inds.front();
    bool run = offset_fits(first, inds.size());
    for (std::size_t k = 1; k < inds.size() && run; ++k) run = inds[k] == first + k;
    if (run) return from_offset(first, inds.size());

    // Qubit numbers come from the caller: mixed with the process key before picking a bucket, so
    // no list of numbers can be prepared to pile into one bucket.
    std::unordered_set<std::uint64_t, container::map::KeyedMix> seen;
    seen.reserve(inds.size());
    for (const std::uint64_t i : inds) {
        if (!seen.insert(i).second) return unexpected(BasisError{CoincidentIndex{i}});
    }
    return Qubits(ExplicitKind{std::move(inds)});
}

std::optional<Qubits> Qubits::from_kind_as_is(Kind kind) {
    if (const auto* offset = std::get_if<OffsetKind>(&kind)) {
        if (!offset_fits(offset->offset, offset->n)) return std::nullopt;
    } else if (const auto* list = std::get_if<ExplicitKind>(&kind)) {
        // Sorted rather than hashed: the numbers come from a file or a pickle, and numbers chosen
        // to share a hash bucket would make a hash set quadratic.
        std::vector<std::uint64_t> sorted = list->inds;
        std::ranges::sort(sorted);
        if (std::ranges::adjacent_find(sorted) != sorted.end()) return std::nullopt;
    }
    return Qubits(std::move(kind));
}

Qubits Qubits::from_hilbert_space_dim(std::uint64_t dim) {
    if (dim <= 1) return Qubits(CountKind{0});
    const std::uint64_t highest = 63 - std::countl_zero(dim);
    return Qubits(CountKind{std::has_single_bit(dim) ? highest : highest + 1});
}

std::uint64_t Qubits::len() const {
    struct {
        std::uint64_t operator()(const CountKind& k) const { return k.n; }
        std::uint64_t operator()(const OffsetKind& k) const { return k.n; }
        std::uint64_t operator()(const ExplicitKind& k) const { return k.inds.size(); }
    } visitor;
    return std::visit(visitor, kind_);
}

std::uint64_t Qubits::get_unchecked(std::uint64_t k) const {
    struct {
        std::uint64_t k;
        std::uint64_t operator()(const CountKind&) const { return k; }
        std::uint64_t operator()(const OffsetKind& o) const { return o.offset + k; }
        std::uint64_t operator()(const ExplicitKind& e) const { return e.inds[k]; }
    } visitor{k};
    return std::visit(visitor, kind_);
}

Result<std::uint64_t, OutOfBounds> Qubits::get(std::uint64_t k) const {
    const std::uint64_t n = len();
    if (k >= n) return unexpected(OutOfBounds{k, n, container::Dimension::Mode});
    return get_unchecked(k);
}

std::vector<std::uint64_t> Qubits::inds() const {
    std::vector<std::uint64_t> out(len());
    for (std::uint64_t k = 0; k < out.size(); ++k) out[k] = get_unchecked(k);
    return out;
}

std::optional<std::uint64_t> Qubits::largest() const {
    if (len() == 0) return std::nullopt;
    if (const auto* list = std::get_if<ExplicitKind>(&kind_))
        return *std::max_element(list->inds.begin(), list->inds.end());
    return get_unchecked(len() - 1);
}

}  // namespace tovu::qubit::mode
