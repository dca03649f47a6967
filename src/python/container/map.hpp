#pragma once
// The Python class Map: the content index kept beside an array.
#include "python/bind/python.hpp"

namespace tovu::py::container {

PyTypeObject* map_class();

}  // namespace tovu::py::container
