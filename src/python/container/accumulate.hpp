#pragma once
// Methods that add terms into an output linear combination given as (components, map,
// coefficients), kept in step by the caller: the three must describe one combination before
// anything is added, and the sum is built on a copy that replaces them only once it is complete,
// so a failure or Ctrl-C leaves them as they were.
#include <utility>

#include "python/bind/class.hpp"
#include "tovu/container/map.hpp"
#include "tovu/container/word_iters/set.hpp"
#include "tovu/container/word_iters/terms.hpp"

namespace tovu::py::container {

template <class L, class V, class Fill>
void accumulate_into(Mut<L>& out_cmpnts, Mut<tovu::container::Map>& out_map, Mut<V>& out_coeffs,
                     Fill&& fill) {
    namespace wi = tovu::container::word_iters;
    if (out_coeffs->len() != wi::len(*out_cmpnts))
        ErrorToException::raise(wi::TermsError{wi::TermsError::Kind::CountMismatch});
    to_py_result(wi::set::ViewMut<L>{*out_cmpnts, *out_map}.check_in_step());
    wi::term_set::TermSet<L, V> out(*out_cmpnts);
    out.coeffs = *out_coeffs;
    out.map = *out_map;
    std::forward<Fill>(fill)(out);
    *out_cmpnts = std::move(out.cmpnts);
    *out_coeffs = std::move(out.coeffs);
    *out_map = std::move(out.map);
}

}  // namespace tovu::py::container
