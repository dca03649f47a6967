#pragma once
// Python classes of the coefficient kinds and the coefficient vectors.
#include "python/bind/python.hpp"

namespace tovu::py::container {

PyTypeObject* sign_class();
PyTypeObject* complex_sign_class();
PyTypeObject* unity_class();

PyTypeObject* sign_vec_class();
PyTypeObject* complex_sign_vec_class();
PyTypeObject* unity_vec_class();
PyTypeObject* real_vec_class();
PyTypeObject* complex_vec_class();

}  // namespace tovu::py::container
