// libFuzzer targets on the core entry points that read outside input: the three sparse-string
// parsers, the coefficient-vector parse, and the Pauli array file reader. Each target checks what
// must hold for any input (a successful parse displays and re-parses to the same strings; a
// loaded array is consistent), and the sanitizers catch memory and undefined-behaviour faults.
//
// Built once per target with -DTOVU_FUZZ_TARGET=<name>; see `make fuzz`.
#include <cstdint>
#include <string_view>

#include "tovu/cmpnt/state_springs.hpp"
#include "tovu/container/coeffs/vec.hpp"
#include "tovu/fermion/op/normal/springs.hpp"
#include "tovu/qubit/pauli/file.hpp"
#include "tovu/qubit/pauli/springs.hpp"

namespace {

using namespace tovu;

#define CHECK(cond) ((cond) ? void(0) : __builtin_trap())

template <class K>
void parse_and_reparse(std::string_view text) {
    const auto parts = cmpnt::springs::all_parts_from_str<K>(text);
    if (!parts) return;
    // Every item has one factor at least and one per part at most.
    const K& factors = parts->factors;
    CHECK(factors.mode_inds.n_string() >= parts->n_item());
    CHECK((parts->n_item() == 0) == (parts->n_part() == 0));
    for (std::uint64_t i = 0; i < parts->n_item(); ++i) {
        CHECK(parts->factor(0, i).has_value());
        if (parts->n_part() > 0) CHECK(!parts->factor(parts->n_part(), i).has_value());
    }
    // The display of the factors is itself a valid text; without blank strings (which a text
    // can only carry between commas) it reads back as one part with the same strings.
    const std::string shown = cmpnt::springs::display(factors);
    const auto again = cmpnt::springs::all_parts_from_str<K>(shown);
    CHECK(again.has_value());
    bool blank = false;
    for (std::uint64_t i = 0; i < factors.mode_inds.n_string(); ++i)
        blank |= factors.to_string_ind(i).empty();
    if (!blank && factors.mode_inds.n_string() > 0) {
        CHECK(again->n_part() == 1);
        CHECK(cmpnt::springs::display(again->factors) == shown);
    }
    // The first part, written out, holds the first factor of every item.
    if (parts->n_part() > 0) {
        const K first = parts->part(0);
        CHECK(first.mode_inds.n_string() == parts->n_item());
        for (std::uint64_t i = 0; i < parts->n_item(); ++i)
            CHECK(first.to_string_ind(i) == factors.to_string_ind(*parts->factor(0, i)));
    }
}

template <class V>
void parse_coeffs(std::string_view text) {
    const auto v = container::coeffs::try_parse<V>(text);
    if (v) (void)container::coeffs::display_vec(*v);
}

void load_array(const std::uint8_t* data, std::size_t size) {
    auto reader = utils::io::BinFileReader::from_memory({data, size});
    const auto list = qubit::pauli::file::read_array(reader);
    if (!list) return;
    // A loaded array is consistent: every row fits its register and prints.
    CHECK(list->table().width == 2 * container::words_for_bits(list->n_qubit()));
    // (A list of 0 qubits may hold billions of empty rows: print only the first few.)
    for (std::uint64_t i = 0; i < list->len() && i < 1000; ++i) (void)list->fmt_elem(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
#if defined(TOVU_FUZZ_pauli)
    parse_and_reparse<qubit::pauli::springs::Springs>(text);
#elif defined(TOVU_FUZZ_fermion)
    parse_and_reparse<fermion::op::normal::springs::Springs>(text);
#elif defined(TOVU_FUZZ_binary)
    parse_and_reparse<cmpnt::state_springs::BinarySprings>(text);
#elif defined(TOVU_FUZZ_coeffs)
    parse_coeffs<container::coeffs::RealVec>(text);
    parse_coeffs<container::coeffs::ComplexVec>(text);
    parse_coeffs<container::coeffs::SignVec>(text);
    parse_coeffs<container::coeffs::ComplexSignVec>(text);
#elif defined(TOVU_FUZZ_pauli_file)
    load_array(data, size);
#else
#error "define TOVU_FUZZ_<target>"
#endif
    return 0;
}
