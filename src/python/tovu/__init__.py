"""Tovu's operator and state objects: Pauli sums, normal-ordered fermionic sums, sparse states,
and fermion-to-qubit encodings, over the compiled module ``_tovu``.

>>> import numpy as np
>>> from tovu import FermionSum
>>> h = FermionSum.from_text("(-1, F0^ F1), (-1, F1^ F0), (0.5, F0^ F0)")
>>> q = h.to_qubits("bravyi_kitaev")
>>> round(float(np.linalg.eigvalsh(q.to_dense())[0]), 6)
-0.780776
>>> from tovu import ENCODINGS
>>> sorted(ENCODINGS)
['bravyi_kitaev', 'jordan_wigner', 'paraparticular', 'parity']
"""

from importlib import metadata as _metadata

from ._fermion import ENCODINGS, FermionSum
from ._pauli import PauliSum
from ._states import FermionStates, QubitStates, sector_indices

__all__ = [
    "ENCODINGS",
    "FermionStates",
    "FermionSum",
    "PauliSum",
    "QubitStates",
    "sector_indices",
]

try:
    # The version lives in one place, pyproject.toml, and reaches here through the installed
    # package's metadata.
    __version__ = _metadata.version("tovu")
except _metadata.PackageNotFoundError:  # run from a source tree that was never installed
    __version__ = "unknown"
