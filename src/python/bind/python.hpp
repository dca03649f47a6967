#pragma once
// The one place the binding layer includes the CPython headers.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
