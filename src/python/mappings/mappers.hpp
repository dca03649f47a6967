#pragma once
// The four mapper classes: JordanWignerMapper, BravyiKitaevMapper, ParityMapper,
// ParaparticularMapper, one engine behind them.
#include "python/bind/python.hpp"

namespace tovu::py::mappings {

PyTypeObject* jordan_wigner_mapper_class();
PyTypeObject* bravyi_kitaev_mapper_class();
PyTypeObject* parity_mapper_class();
PyTypeObject* paraparticular_mapper_class();

}  // namespace tovu::py::mappings
