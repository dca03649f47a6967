"""Measurement groups of a Pauli sum: the compiled kernel gives each term a group number, and the
groups become sums of their own here, with a few calls per group and no loop over terms."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

import numpy as np
import numpy.typing as npt

from ._common import Complexes, to_vec

if TYPE_CHECKING:
    from ._pauli import PauliSum


def check_qubit_wise(qubit_wise: object) -> bool:
    """The flag itself: anything but ``True`` or ``False`` is refused, since a truthy string or
    number is far more likely a mistake than a choice."""
    if not isinstance(qubit_wise, bool):
        raise TypeError(f"qubit_wise must be True or False, got {type(qubit_wise).__name__}")
    return qubit_wise


def split_by_group(
    cls: type[PauliSum], array: Any, coeffs: Complexes, labels: npt.NDArray[np.int64]
) -> list[PauliSum]:
    """The sums of the terms of each group number 0, 1, ... (each term's string in `array`, its
    coefficient in `coeffs`, its group in `labels`), each sum's terms in their order in `array`.
    The terms of a sum are distinct, so each selection is one already."""
    if len(labels) == 0:
        return []
    order = np.argsort(labels, kind="stable")
    ends = np.cumsum(np.bincount(labels))
    groups = []
    begin = 0
    for end in ends.tolist():
        chosen = order[begin:end]
        groups.append(cls._trusted(array.cmpnts_clone(chosen.tolist()), to_vec(coeffs[chosen])))
        begin = end
    return groups
