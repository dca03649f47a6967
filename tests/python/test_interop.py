"""Round trips through the peer libraries (installed in the interop and benchmark environments;
elsewhere each test is skipped where its library is absent). Every test is marked `peer`, which
`make interop-test` and `make bench` select."""

import numpy as np
import pytest
from helpers import peer

from tovu import FermionSum, PauliSum, interop

pytestmark = pytest.mark.peer

PAULIS = PauliSum.from_text("(0.5, X0 Z2), (-1j, Y1), (0.25, ), (2, Z0 Z1 Z2 X3)")
FERMIONS = FermionSum.from_text("(0.5, F2^ F0), (0.5, F0^ F2), (1j, F1^ F3^ F3 F1), (-2, )")


def test_peer_openfermion_round_trips():
    openfermion = peer("openfermion")
    q = interop.to_openfermion(PAULIS)
    assert isinstance(q, openfermion.QubitOperator)
    assert interop.from_openfermion(q, 4) == PAULIS
    f = interop.to_openfermion(FERMIONS)
    assert interop.from_openfermion(f, 4) == FERMIONS
    # The same operator on both sides: OpenFermion's own Jordan-Wigner of the converted sum.
    theirs = interop.from_openfermion(openfermion.jordan_wigner(f), 4)
    assert np.allclose(theirs.to_dense(), FERMIONS.to_qubits().to_dense())


def test_peer_qiskit_round_trips_with_little_endian_labels():
    peer("qiskit")
    q = interop.to_qiskit(PAULIS)
    assert interop.from_qiskit(q) == PAULIS
    # Qiskit's matrix puts qubit 0 at the least significant bit, as to_sparse does by default.
    assert np.allclose(q.to_matrix(), PAULIS.to_dense())


def test_peer_stim_signs_fold_into_coefficients():
    stim = peer("stim")
    pairs = interop.to_stim(PAULIS)
    strings, coeffs = [s for s, _ in pairs], [c for _, c in pairs]
    assert interop.from_stim(strings, coeffs) == PAULIS
    assert interop.from_stim(stim.PauliString("-iXZ")) == PauliSum.from_list([("X0 Z1", -1j)])


def test_peer_pennylane_round_trips():
    pennylane = peer("pennylane")
    sentence = interop.to_pennylane(PAULIS)
    assert interop.from_pennylane(sentence, 4) == PAULIS
    named = pennylane.pauli.PauliSentence({pennylane.pauli.PauliWord({"a": "X"}): 1.0})
    with pytest.raises(ValueError, match="wire 'a' is not a qubit number"):
        interop.from_pennylane(named)


@pytest.mark.parametrize(
    "convert", [interop.to_openfermion, interop.to_qiskit, interop.to_stim, interop.to_pennylane]
)
def test_peer_conversions_refuse_what_they_cannot_convert(convert):
    with pytest.raises(TypeError, match="must be a"):
        convert(PAULIS.paulis)
