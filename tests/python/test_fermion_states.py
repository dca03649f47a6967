"""FermionStateArray: occupation-number basis states over a fermionic mode space. Its single
components, dense vectors and inner products run the code QubitStateArray runs and are tested on
both in test_state_array; here construction on a given space and the mode space checks."""

import pytest
from test_state_array import snapshot, states

from _tovu import (
    BinarySprings,
    FermionStateArray,
    Map,
    Modes,
    Qubits,
    QubitStateArray,
    RealVec,
)

COUNT4 = Modes.from_count(4)
PAIRS2 = Modes.from_pair_count_spin_major(2)  # also 4 modes, another space
DIFFERENT_SPACES = "^Fermionic objects are based on different fermionic mode spaces\\.$"


# ---- construction -------------------------------------------------------------------------------


def test_construction_on_a_given_space():
    a = FermionStateArray(PAIRS2, BinarySprings("[1, 1], [0, 0, 0, 1]"))
    assert a.modes == PAIRS2 and a.modes != COUNT4
    assert a.modes is not a.modes  # a new object on every read
    assert [a.cmpnt_get_set(i) for i in range(2)] == [{0, 1}, {3}]
    assert len(FermionStateArray(modes=PAIRS2)) == 0
    with pytest.raises(
        IndexError, match="^Bit index 4 is out-of-bounds for bit matrix with 4 bits"
    ):
        FermionStateArray(PAIRS2, BinarySprings("[1], [0, 0, 0, 0, 1]"))
    with pytest.raises(TypeError, match="argument 'modes'"):
        FermionStateArray(Qubits.from_count(4))
    with pytest.raises(TypeError, match="argument 'springs'"):
        FermionStateArray(COUNT4, "[1]")


# ---- mode spaces --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "call",
    [
        lambda a, m, o: a.cmpnt_copy_external(0, o, 0),
        lambda a, m, o: a.mapped_insert(m, o, 0),
        lambda a, m, o: a.mapped_lookup(m, o, 0),
        lambda a, m, o: a.mapped_remove(m, o, 0),
        lambda a, m, o: a.mapped_equal(m, o),
    ],
)
def test_different_spaces_are_refused_unchanged(call):
    """A space of as many modes but another kind is another space."""
    a = states(COUNT4, [[True], [False, True]])
    m = Map()
    a.refresh_map(m)
    other = states(PAIRS2, [[True]])
    before = snapshot(a, m)
    with pytest.raises(ValueError, match=DIFFERENT_SPACES):
        call(a, m, other)
    assert snapshot(a, m) == before


def test_comparisons_across_spaces_answer_false():
    a, b = states(COUNT4, [[True]]), states(PAIRS2, [[True]])
    assert a.cmpnt_to_string(0) == b.cmpnt_to_string(0)
    assert not a.cmpnt_equal(0, b, 0) and not a.cmpnts_eq(None, b, None) and a != b
    with pytest.raises(ValueError, match="^Incompatible component spaces\\.$"):
        a.scaled_iadd_real(RealVec(1), Map(), b, RealVec(1), 1.0)


def test_space_errors_come_before_index_errors():
    a = states(COUNT4, [[True]])
    with pytest.raises(ValueError, match=DIFFERENT_SPACES):
        a.cmpnt_copy_external(5, states(PAIRS2, []), 5)


def test_not_a_qubit_state_array():
    with pytest.raises(TypeError, match="argument 'src'"):
        states(COUNT4, [[]]).cmpnt_copy_external(0, QubitStateArray(Qubits.from_count(4)), 0)
