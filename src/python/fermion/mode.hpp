#pragma once
// The Python class Modes, and the `modes` property every fermionic array shares.
#include "python/bind/class.hpp"
#include "tovu/fermion/mode.hpp"

namespace tovu::py::fermion {

PyTypeObject* modes_class();

template <class L>
tovu::fermion::mode::Modes modes_of(Ref<L> self) {
    return self->modes();
}

template <class L>
ClassBuilder<L>& add_modes_property(ClassBuilder<L>& b) {
    return b.template property<&modes_of<L>>(
        "modes", "Get the fermionic mode space on which this term is based.");
}

}  // namespace tovu::py::fermion
