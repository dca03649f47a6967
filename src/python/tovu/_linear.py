"""Operators as SciPy ``LinearOperator``s: products with dense NumPy vectors, never the matrix."""

from __future__ import annotations

from collections.abc import Callable
from typing import Any

import numpy as np
from scipy.sparse.linalg import LinearOperator

#: How an operator multiplies the columns of a C-contiguous float64 or complex128 array.
Apply = Callable[[Any], Any]


def dense_operand(x: Any) -> Any:
    """`x` as the kernels read it: float64 and complex128 arrays of any layout or byte order are
    copied to C order in the machine's byte order (when they are not already); anything else is
    passed as it is, for the kernel to refuse by name."""
    x = np.asarray(x)
    if (x.dtype.kind, x.dtype.itemsize) in (("f", 8), ("c", 16)):
        return np.ascontiguousarray(x, dtype=x.dtype.newbyteorder("="))
    return x


class TermsOperator(LinearOperator[Any]):
    """A sum of terms acting on dense vectors of `dim` entries (a SciPy ``LinearOperator``): each
    product is one call into the multi-threaded kernel. The operator was copied when this was
    made, so later changes to the sum do not reach it. Its dtype is the kernel's: float64 when
    every term contributes a real value, else complex128."""

    def __init__(self, apply: Apply, adjoint: Callable[[], Apply], dim: int) -> None:
        # Columns of no vector cost only the kernel's preparation and tell its output dtype.
        dtype = apply(np.zeros((dim, 0))).dtype
        # SciPy's own subclasses call this; its stubs declare only the factory form of __new__.
        super().__init__(dtype=dtype, shape=(dim, dim))  # type: ignore[call-arg]
        self._apply = apply
        self._make_adjoint = adjoint
        self._adjoint_op: TermsOperator | None = None

    def _matvec(self, x: Any) -> Any:
        return self._apply(dense_operand(x))

    def _matmat(self, x: Any) -> Any:
        return self._apply(dense_operand(x))

    def _adjoint(self) -> TermsOperator:
        # Made once, on first use: the adjoint's terms (conjugated coefficients) and its plan.
        if self._adjoint_op is None:
            self._adjoint_op = TermsOperator(
                self._make_adjoint(), lambda: self._apply, self.shape[0]
            )
            self._adjoint_op._adjoint_op = self
        return self._adjoint_op

    def _rmatvec(self, x: Any) -> Any:
        return self._adjoint()._matvec(x)

    def _rmatmat(self, x: Any) -> Any:
        return self._adjoint()._matmat(x)
