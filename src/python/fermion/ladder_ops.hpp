#pragma once
// Raw ladder-operator strings from Python: a sequence of (mode, is_creation) pairs, and the
// operators of one parsed fermionic spring.
#include <vector>

#include "python/bind/convert.hpp"
#include "tovu/fermion/op/normal/springs.hpp"
#include "tovu/fermion/op/normal_order.hpp"

namespace tovu::py {

template <>
struct Arg<tovu::fermion::op::LadderOp> {
    static tovu::fermion::op::LadderOp convert(PyObject* obj, const char* param) {
        const SequenceItems pair(obj, param);
        if (pair.size() != 2)
            argument_error(PyExc_TypeError, param, "each operator is a (mode, is_creation) pair");
        return {to_count(pair[0], param), Arg<bool>::convert(pair[1], param)};
    }
};

}  // namespace tovu::py

namespace tovu::py::fermion {

// The operators of spring i, in the order written.
inline std::vector<tovu::fermion::op::LadderOp> spring_ops(
    const tovu::fermion::op::normal::springs::Springs& src, std::uint64_t i) {
    std::vector<tovu::fermion::op::LadderOp> ops;
    src.get_ladder_op_iter(
        i, [&](std::uint64_t mode, bool creation) { ops.push_back({mode, creation}); });
    return ops;
}

}  // namespace tovu::py::fermion
