#pragma once
// Products of a planned operator with dense NumPy vectors (the columns of a float64 or complex128
// array), and its expectation in a dense state: the binding half of container/apply_terms.hpp and
// of the sector engine's apply_sector. Arrays are checked before any work; the kernels run on
// kernel_threads() threads without the interpreter lock, and write only a new array.
#include "python/bind/convert.hpp"
#include "tovu/container/apply_terms.hpp"
#include "tovu/container/sector_matrix.hpp"

namespace tovu::py {

// The parameter kind "a C-contiguous float64 or complex128 array of one or two dimensions":
// TypeError for anything else than an array of those dtypes, ValueError for another number of
// dimensions or an array laid out otherwise (a NumPy copy, np.ascontiguousarray, makes one).
struct DenseArray : Held {
    using Held::Held;
};

template <>
struct Arg<DenseArray> {
    static DenseArray convert(PyObject* obj, const char* param);
};

// op @ vector as a new array of the vector's shape: float64 when the plan is real and the vector
// float64, else complex128. The vector's first dimension must be the space's size (ValueError).
Owned space_product(const container::apply_terms::SpacePlan& plan, const DenseArray& vector);
Owned sector_product(const container::sector_matrix::SectorPlan& plan, const DenseArray& vector);

// <psi| op |psi> for a one-dimensional state psi of the space's size (ValueError otherwise).
Complex space_expectation(const container::apply_terms::SpacePlan& plan, const DenseArray& psi);

}  // namespace tovu::py
