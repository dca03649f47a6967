"""Pickling: every class that holds a value travels through pickle (and so to worker processes)
in a compact, versioned, checked binary form, and a damaged form is refused with ValueError."""

import concurrent.futures
import copy
import math
import multiprocessing
import pickle
import random
import struct
import sys

import numpy as np
import pytest
from helpers import texts
from hypothesis import given, settings
from hypothesis import strategies as st

import _tovu
from _tovu import (
    BinarySprings,
    BravyiKitaevMapper,
    CliffordGate,
    CliffordGateList,
    ComplexSign,
    ComplexSignVec,
    ComplexVec,
    FermionSprings,
    FermionStateArray,
    GeneralFermionOperatorArray,
    JordanWignerMapper,
    Map,
    Modes,
    NormalFermionOperatorArray,
    ParaparticularMapper,
    ParityMapper,
    PauliMatrix,
    PauliSprings,
    QubitPauliArray,
    Qubits,
    QubitStateArray,
    RealVec,
    Sign,
    SignVec,
    SymplecticPart,
)


def hidden(name):
    """A class that exists but is not a module attribute."""
    return next(c for c in object.__subclasses__() if c.__name__ == name)


Unity = hidden("Unity")
UnityVec = hidden("UnityVec")
ManyPartPauliSprings = hidden("ManyPartPauliSprings")
restore = sys.modules["_tovu._pickle"].restore


def pauli_array(qubits, text):
    return QubitPauliArray(qubits=qubits, springs=PauliSprings(text))


def normal_array(modes, components):
    a = NormalFermionOperatorArray(modes)
    for cre, ann in components:
        a.append_clear()
        a.cmpnt_set_from_sets(-1, cre, ann)
    return a


def map_of(array):
    m = Map()
    array.refresh_map(m)
    return m


# An array with a repeated string, so its map holds a collision list as well as single entries.
MAPPED = pauli_array(Qubits.from_count(3), "X0, Y1, X0, Z2, X0")


def observe(obj):
    """What Python can see of a value, for the classes that do not compare with ==."""
    if isinstance(obj, Map):
        return len(obj), [MAPPED.mapped_lookup(obj, MAPPED, i) for i in range(len(MAPPED))]
    if isinstance(obj, (RealVec, ComplexVec)):
        # Bit for bit, so NaN and -0.0 count.
        return [struct.pack("<2d", complex(x).real, complex(x).imag) for x in obj.to_array()]
    if isinstance(obj, FermionSprings):
        return str(obj), obj.default_n_mode(), [obj.get_ops(i) for i in range(len(obj))]
    if isinstance(obj, (PauliSprings, BinarySprings)):
        return str(obj), obj.default_n_qubit(), len(obj)
    if isinstance(obj, ManyPartPauliSprings):
        return str(obj), len(obj)
    if isinstance(
        obj, (JordanWignerMapper, BravyiKitaevMapper, ParityMapper, ParaparticularMapper)
    ):
        strings, coeffs, _ = obj.apply_complex([(k, k % 2 == 0) for k in range(3)])
        return [(strings.cmpnt_to_string(i), coeffs[i]) for i in range(len(strings))]
    if isinstance(obj, (UnityVec, CliffordGateList)):
        return str(obj)
    return obj


def phases(cls, values):
    vec = cls(len(values))
    for i, v in enumerate(values):
        vec[i] = v
    return vec


EXAMPLES = {
    "Sign": lambda: Sign(True),
    "ComplexSign": lambda: ComplexSign(203),  # the stored byte is kept unreduced
    "Unity": lambda: Unity(),
    "SignVec": lambda: SignVec.from_phases(np.arange(130) % 3 == 0),
    "ComplexSignVec": lambda: ComplexSignVec.from_phases((np.arange(70) % 4).astype(np.uint8)),
    "UnityVec": lambda: UnityVec(12),
    "RealVec": lambda: RealVec.from_array(np.array([1.5, -0.0, math.nan, math.inf, 2e-308])),
    "ComplexVec": lambda: ComplexVec.from_array(np.array([1 + 2j, complex(math.nan, -0.0)])),
    "Map": lambda: map_of(MAPPED),
    "QubitPauliArray": lambda: pauli_array(Qubits.from_count(70), "X0 Y1 Z69, , Y64, X0"),
    "QubitPauliArray-offset": lambda: pauli_array(Qubits.from_offset(5, 3), "X0 Z2"),
    "QubitPauliArray-explicit": lambda: pauli_array(Qubits.from_inds([9, 2, 4]), "Y1, X0 Z2"),
    "QubitPauliArray-empty": lambda: QubitPauliArray(),
    "QubitStateArray": lambda: QubitStateArray(
        Qubits.from_count(70), BinarySprings("[1, 0, 1], [], [" + "0, " * 69 + "1]")
    ),
    "QubitStateArray-explicit": lambda: QubitStateArray(
        Qubits.from_inds([9, 2, 4]), BinarySprings("[0, 1], [1, 1, 1]")
    ),
    "QubitStateArray-empty": lambda: QubitStateArray(),
    "JordanWignerMapper": lambda: JordanWignerMapper(Qubits.from_count(70)),
    "BravyiKitaevMapper": lambda: BravyiKitaevMapper(Qubits.from_inds([9, 2, 4]), [2, 0, 1, 7]),
    "ParityMapper": lambda: ParityMapper(Qubits.from_count(5), [4, 3, 2, 1, 0]),
    "ParaparticularMapper": lambda: ParaparticularMapper(Qubits.from_offset(3, 4)),
    "Modes-count": lambda: Modes.from_count(2**64 - 1),
    "Modes-spin-major": lambda: Modes.from_pair_count_spin_major(2**63 - 1),
    "Modes-spin-minor": lambda: Modes.from_pair_count_spin_minor(3),
    "FermionStateArray": lambda: FermionStateArray(
        Modes.from_pair_count_spin_minor(35), BinarySprings("[1, 0, 1], [], [" + "0, " * 69 + "1]")
    ),
    "FermionStateArray-empty": lambda: FermionStateArray(),
    "NormalFermionOperatorArray": lambda: normal_array(
        Modes.from_pair_count_spin_major(35), [({69, 1}, {0}), (set(), set()), ({3}, {3, 64})]
    ),
    "NormalFermionOperatorArray-empty": lambda: NormalFermionOperatorArray(),
    "GeneralFermionOperatorArray": lambda: GeneralFermionOperatorArray(
        Modes.from_pair_count_spin_major(35), 3, FermionSprings("F69^ F1 F69 F0^ F0^, , F3")
    ),
    "GeneralFermionOperatorArray-empty": lambda: GeneralFermionOperatorArray(),
    "FermionSprings": lambda: FermionSprings("F3^ F1, , F0^ F0"),
    "BinarySprings": lambda: BinarySprings("[1, 0, 1], [0, 0, 0, 0], [1]"),
    "CliffordGateList": lambda: CliffordGateList.from_iterable(
        [(CliffordGate.S, 0), (CliffordGate.CX, 2**64 - 1, 3), (CliffordGate.H, 200)]
    ),
    "CliffordGateList-empty": lambda: CliffordGateList(),
    "CliffordGate": lambda: CliffordGate.CX,
    "PauliSprings": lambda: PauliSprings("X0 Y3 I9, Z1 Z1, "),
    "ManyPartPauliSprings": lambda: ManyPartPauliSprings("X0 * Y1, Z2 * X3 * Y4"),
    "Qubits-count": lambda: Qubits.from_count(100),
    "Qubits-offset": lambda: Qubits.from_offset(2**63, 7),
    "Qubits-explicit": lambda: Qubits.from_inds([5, 1, 2**64 - 1]),
    "PauliMatrix": lambda: PauliMatrix.Y,
    "SymplecticPart": lambda: SymplecticPart.Z,
}


@pytest.mark.parametrize("protocol", range(2, pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize("name", EXAMPLES)
def test_round_trip(name, protocol):
    obj = EXAMPLES[name]()
    back = pickle.loads(pickle.dumps(obj, protocol=protocol))
    assert type(back) is type(obj)
    assert observe(back) == observe(obj)


def test_every_class_with_a_value_pickles():
    covered = {type(make()).__name__ for make in EXAMPLES.values()}
    public = {name for name in vars(_tovu) if not name.startswith("__")}
    assert public | {"Unity", "UnityVec", "ManyPartPauliSprings"} == covered


@settings(max_examples=60, deadline=None)
@given(
    n_qubit=st.integers(0, 140),
    strings=st.lists(st.lists(st.tuples(st.integers(0, 139), st.sampled_from("XYZ"))), max_size=8),
)
def test_pauli_arrays_round_trip(n_qubit, strings):
    array = QubitPauliArray(qubits=Qubits.from_count(n_qubit))
    array.resize(len(strings))
    for i, string in enumerate(strings):
        for q, p in string:
            if q < n_qubit:
                array.cmpnt_set_pauli(i, q, getattr(PauliMatrix, p))
    back = pickle.loads(pickle.dumps(array))
    assert back == array
    assert texts(back) == texts(array)


@settings(max_examples=60, deadline=None)
@given(st.lists(st.floats(allow_nan=True, allow_infinity=True)))
def test_real_vectors_round_trip_bit_for_bit(values):
    vec = RealVec.from_array(np.array(values, dtype=np.float64))
    assert observe(pickle.loads(pickle.dumps(vec))) == observe(vec)


@pytest.mark.parametrize(
    "member",
    PauliMatrix.ALL + SymplecticPart.ALL + [CliffordGate.H, CliffordGate.S, CliffordGate.CX],
)
def test_members_unpickle_to_the_class_attribute(member):
    for protocol in range(2, pickle.HIGHEST_PROTOCOL + 1):
        assert pickle.loads(pickle.dumps(member, protocol=protocol)) is member
    assert pickle.loads(pickle.dumps(PauliMatrix.ALL)) == PauliMatrix.ALL


def test_unpickled_object_is_independent():
    array = pauli_array(Qubits.from_count(3), "X0, Y1")
    vec = RealVec.from_array(np.array([1.0, 2.0]))
    array2, vec2 = pickle.loads(pickle.dumps((array, vec)))
    array2.cmpnt_set_pauli(0, 2, PauliMatrix.Z)
    vec2[0] = 7.0
    assert array.cmpnt_to_string(0) == "X0" and vec[0] == 1.0
    assert array2.cmpnt_to_string(0) == "X0 Z2" and vec2[0] == 7.0


class SubArray(QubitPauliArray):
    pass


class SlottedSprings(PauliSprings):
    __slots__ = ("tag",)


def test_subclass_instances_unpickle_to_the_subclass_with_their_state():
    plain = SubArray(qubits=Qubits.from_count(2), springs=PauliSprings("X1"))
    extra = SubArray(qubits=Qubits.from_count(2), springs=PauliSprings("Z0"))
    extra.note = ["kept"]
    slotted = SlottedSprings("Y4")
    slotted.tag = 17
    plain2, extra2, slotted2 = pickle.loads(pickle.dumps((plain, extra, slotted)))
    assert type(plain2) is SubArray and plain2 == plain and vars(plain2) == {}
    assert type(extra2) is SubArray and extra2 == extra and extra2.note == ["kept"]
    assert type(slotted2) is SlottedSprings and str(slotted2) == "Y4" and slotted2.tag == 17


def test_copies_are_unchanged():
    springs = SlottedSprings("X0")
    assert type(copy.copy(springs)) is PauliSprings
    assert type(copy.deepcopy(springs)) is PauliSprings
    # The arrays have no copy methods; the copy module goes through pickling's reduction.
    array = SubArray(springs=PauliSprings("X0 Z1"))
    for dup in (copy.copy(array), copy.deepcopy(array)):
        assert type(dup) is SubArray and dup == array and not dup.same_as(array)


def test_large_array_pickles_to_about_its_payload():
    n_string, n_qubit = 10**6, 100
    array = QubitPauliArray(qubits=Qubits.from_count(n_qubit))
    array.resize(n_string)
    array.cmpnt_set_pauli(-1, 99, PauliMatrix.Y)
    payload = n_string * 2 * 2 * 8  # X and Z words, two words each for 100 qubits
    data = pickle.dumps(array, protocol=pickle.HIGHEST_PROTOCOL)
    assert payload <= len(data) <= payload + 100
    back = pickle.loads(data)
    assert len(back) == n_string and back.cmpnt_get_pauli(-1, 99) == PauliMatrix.Y
    assert back == array


def echo(*objects):
    return objects


def test_objects_travel_to_a_worker_process_and_back():
    objects = [EXAMPLES[name]() for name in EXAMPLES]
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(max_workers=1, mp_context=context) as pool:
        back = pool.submit(echo, *objects).result(timeout=120)
        n = pool.submit(len, EXAMPLES["QubitPauliArray"]()).result(timeout=120)
    assert [observe(b) for b in back] == [observe(o) for o in objects]
    assert back[-2] is PauliMatrix.Y
    assert n == 4


# ---- damaged and crafted payloads -------------------------------------------------------------


def payload_of(obj):
    fn, (who, payload) = obj.__reduce__()
    assert fn is restore and who == type(obj).__name__
    return payload


SMALL = ["Sign", "ComplexSignVec", "RealVec", "Map", "QubitPauliArray", "FermionSprings"]
SMALL += ["BinarySprings", "PauliSprings", "ManyPartPauliSprings", "Qubits-explicit"]
SMALL += ["Modes-spin-minor", "FermionStateArray", "NormalFermionOperatorArray"]
SMALL += ["BravyiKitaevMapper"]
SMALL += ["GeneralFermionOperatorArray"]


@pytest.mark.parametrize("name", SMALL)
def test_every_truncation_and_extension_is_refused(name):
    obj = EXAMPLES[name]()
    payload = payload_of(obj)
    cls = type(obj).__name__
    assert observe(restore(cls, payload)) == observe(obj)
    for k in range(len(payload)):
        with pytest.raises(ValueError):
            restore(cls, payload[:k])
    for tail in (b"\0", b"\1" * 9, payload):
        with pytest.raises(ValueError):
            restore(cls, payload + tail)


@pytest.mark.parametrize("name", SMALL)
def test_every_bit_flip_is_refused(name):
    obj = EXAMPLES[name]()
    payload = bytearray(payload_of(obj))
    cls = type(obj).__name__
    for bit in range(8 * len(payload)):
        payload[bit // 8] ^= 1 << (bit % 8)
        with pytest.raises(ValueError):
            restore(cls, bytes(payload))
        payload[bit // 8] ^= 1 << (bit % 8)


@pytest.mark.parametrize("name", SMALL)
def test_random_byte_damage_is_refused(name):
    obj = EXAMPLES[name]()
    payload = payload_of(obj)
    cls = type(obj).__name__
    rng = random.Random(name)
    for _ in range(300):
        damaged = bytearray(payload)
        for _ in range(rng.randint(1, 4)):
            damaged[rng.randrange(len(damaged))] = rng.randrange(256)
        if damaged != payload:
            with pytest.raises(ValueError):
                restore(cls, bytes(damaged))


@pytest.mark.parametrize("protocol", range(2, pickle.HIGHEST_PROTOCOL + 1))
def test_damage_inside_a_pickle_raises_value_error(protocol):
    obj = EXAMPLES["QubitPauliArray"]()
    payload = payload_of(obj)
    data = pickle.dumps(obj, protocol=protocol)
    rng = random.Random(protocol)
    if protocol >= 3:  # protocol 2 carries bytes as text
        start = data.index(payload)
        for _ in range(200):
            damaged = bytearray(data)
            damaged[start + rng.randrange(len(payload))] ^= 1 << rng.randrange(8)
            with pytest.raises(ValueError):
                pickle.loads(bytes(damaged))
    # A cut pickle stream is pickle's own error, whatever the cut.
    for k in range(len(data)):
        with pytest.raises((pickle.UnpicklingError, EOFError)):
            pickle.loads(data[:k])


# A payload with a valid check word around any body, to reach the checks behind the check word.
M64 = (1 << 64) - 1


def check_word(data):
    def step(h, w):
        h = ((h ^ w) * 0x9E3779B97F4A7C15) & M64
        return h ^ (h >> 29)

    h = 0x7F4A7C159E3779B9
    whole = len(data) // 8 * 8
    for i in range(0, whole, 8):
        h = step(h, int.from_bytes(data[i : i + 8], "little"))
    h = step(h, int.from_bytes(data[whole:], "little"))
    return step(h, len(data))


def seal(body, version=1):
    data = bytes([version]) + body
    return data + check_word(data).to_bytes(8, "little")


def v(n):
    """An integer in the shortest LEB128 form."""
    out = bytearray()
    while n >= 0x80:
        out.append(n & 0x7F | 0x80)
        n >>= 7
    return bytes(out + bytes([n]))


def w(*words):
    return b"".join(x.to_bytes(8, "little") for x in words)


H = w(0x1234)  # a map hash
COUNT3 = b"\0" + v(3)  # the register of qubits 0, 1, 2


def EMPTY_STRINGS(n):  # noqa: N802 - reads as a constant body
    """A Pauli spring body of n empty strings."""
    return v(0) + v(n) + v(0) * n + b"\0"


def test_crafted_payloads_decode_when_valid():
    assert restore("RealVec", seal(v(2) + struct.pack("<2d", 1.0, -2.0))) == RealVec.from_array(
        np.array([1.0, -2.0])
    )
    assert restore("QubitPauliArray", seal(COUNT3 + v(1) + w(0b101, 0b100))) == pauli_array(
        Qubits.from_count(3), "X0 Y2"
    )
    assert restore("Qubits", seal(b"\2" + v(2) + v(7) + v(3))) == Qubits.from_inds([7, 3])
    assert restore("Modes", seal(b"\2" + v(5))) == Modes.from_pair_count_spin_minor(5)
    assert restore("FermionStateArray", seal(b"\1" + v(2) + v(1) + w(0b1001))) == FermionStateArray(
        Modes.from_pair_count_spin_major(2), BinarySprings("[1, 0, 0, 1]")
    )
    gates = restore("CliffordGateList", seal(v(2) + b"\1" + v(300) + b"\2" + v(0) + v(9)))
    assert repr(gates) == "S(300), CX(0, 9)"
    m = restore("Map", seal(v(1) + H + v(2) + v(1) + v(0)))
    assert len(m) == 2


CRAFTED = [
    ("Sign", seal(b"\2"), "neither 0 nor 1"),
    ("Sign", seal(b"\1", version=2), "format version 2"),
    ("RealVec", seal(v(2**60)), "too short"),
    ("RealVec", seal(b"\x80\x00"), "longer form"),
    ("RealVec", seal(b"\xff" * 10 + b"\x7f"), "beyond 64 bits"),
    ("ComplexVec", seal(v(1) + w(0)), "too short"),
    ("SignVec", seal(v(2**64 - 1)), "too short"),
    ("SignVec", seal(v(3) + w(0b1000)), "beyond its length"),
    ("ComplexSignVec", seal(v(2**63)), "too short"),
    ("ComplexSignVec", seal(v(1) + w(0b100)), "beyond its length"),
    ("QubitPauliArray", seal(COUNT3 + v(2**50) + w(0, 0)), "too short"),
    ("QubitPauliArray", seal(COUNT3 + v(1) + w(0b1000, 0)), "beyond its last qubit"),
    ("QubitPauliArray", seal(COUNT3 + v(1) + w(0, 1 << 63)), "beyond its last qubit"),
    ("QubitPauliArray", seal(COUNT3 + v(1) + w(0, 0, 0)), "left over"),
    ("QubitPauliArray", seal(b"\2" + v(2) + v(7) + v(7) + v(0)), "repeats a qubit"),
    ("Qubits", seal(b"\3" + v(1)), "unknown register form"),
    ("Qubits", seal(b"\2" + v(2**62)), "too short"),
    ("Qubits", seal(b"\1" + v(2**64 - 1) + v(2)), "exceeds 64-bit"),
    ("Modes", seal(b"\3" + v(1)), "unknown mode-space kind 3"),
    ("Modes", seal(b"\1" + v(2**63)), "more modes than 64-bit numbers hold"),
    ("FermionStateArray", seal(b"\0" + v(3) + v(2**50) + w(0)), "too short"),
    ("FermionStateArray", seal(b"\0" + v(3) + v(1) + w(0b1000)), "beyond its last mode"),
    ("FermionStateArray", seal(b"\2" + v(33) + v(1) + w(0, 1 << 4)), "beyond its last mode"),
    ("FermionStateArray", seal(b"\0" + v(3) + v(1) + w(0, 0)), "left over"),
    ("PauliMatrix", seal(b"\4"), "beyond Z"),
    ("SymplecticPart", seal(b"\2"), "beyond Z"),
    ("CliffordGate", seal(b"\3"), "beyond CX"),
    ("CliffordGateList", seal(v(1) + b"\3" + v(0)), "beyond CX"),
    ("CliffordGateList", seal(v(1) + b"\2" + v(4) + v(4)), "control is its target"),
    ("CliffordGateList", seal(v(2**40)), "too short"),
    ("CliffordGateList", seal(v(1) + b"\0" + v(1) + v(2)), "left over"),
    ("Map", seal(v(2**40)), "too short"),
    ("Map", seal(v(1) + H + v(0) + v(0)), "without positions"),
    ("Map", seal(v(1) + H + v(2**40)), "too short"),
    ("Map", seal(v(1) + H + v(2) + v(5) + v(5)), "recorded twice"),
    ("Map", seal(v(2) + H + v(1) + v(0) + H + v(1) + v(1)), "hash recorded twice"),
    ("Map", seal(v(1) + H + v(1) + v(2**64 - 1)), "out of range"),
    ("Map", seal(v(1) + H + v(2) + v(4) + v(1)), "not 0 to count-1"),  # no array has this map
    ("Map", seal(v(2) + H + v(1) + v(0) + w(0x99) + v(1) + v(0)), "not 0 to count-1"),
    ("PauliSprings", seal(v(2**50)), "too short"),
    ("PauliSprings", seal(v(1) + v(0) + v(1) + v(1) + b"\1" + v(0) + w(0)), "stored identity"),
    ("PauliSprings", seal(v(1) + v(0) + v(1) + v(1) + b"\1" + v(0) + w(0b101)), "beyond"),
    ("PauliSprings", seal(v(1) + v(2**16) + v(1) + v(1) + b"\0" + w(1)), "beyond 16 bits"),
    ("PauliSprings", seal(v(1) + v(5) + v(1) + v(1) + b"\1" + v(4) + w(1)), "below a stored"),
    ("PauliSprings", seal(v(1) + v(5) + v(1) + v(1) + b"\0" + w(1)), "below a stored"),
    ("FermionSprings", seal(v(1) + v(0) + v(1) + v(2) + b"\1" + v(0) + w(1)), "ends beyond"),
    ("FermionSprings", seal(v(1) + v(0) + v(1) + v(0) + b"\1" + v(0) + w(1)), "no string"),
    ("FermionSprings", seal(v(0) + v(0) + b"\2"), "neither 0 nor 1"),
    ("BinarySprings", seal(v(2) + v(3) + v(1) + v(1) + v(2) + b"\1" + v(3)), "do not rise"),
    # Factors as one spring (here: no strings, or empty strings), items, then item ends.
    ("ManyPartPauliSprings", seal(v(0) + v(0) + b"\0" + v(2) + v(0)), "without their factors"),
    ("ManyPartPauliSprings", seal(EMPTY_STRINGS(1) + v(1) + v(1) + v(1)), "one factor each"),
    ("ManyPartPauliSprings", seal(EMPTY_STRINGS(2) + v(1) + v(1) + v(3)), "do not rise"),
    ("ManyPartPauliSprings", seal(EMPTY_STRINGS(3) + v(2) + v(2) + v(2) + v(2)), "do not rise"),
    ("ManyPartPauliSprings", seal(EMPTY_STRINGS(2) + v(1) + v(2) + v(1) + v(2)), "unlike the item"),
    ("ManyPartPauliSprings", seal(v(2**60)), "too short"),
    ("NormalFermionOperatorArray", seal(b"\0" + v(3) + v(1) + w(0b1000) + w(0)), "beyond its last"),
    (
        "NormalFermionOperatorArray",
        seal(b"\0" + v(3) + v(1) + w(0) + w(1 << 63)),
        "beyond its last",
    ),
    ("NormalFermionOperatorArray", seal(b"\0" + v(3) + v(2**40)), "too short"),
    ("NormalFermionOperatorArray", seal(b"\1" + v(2**63)), "more modes"),
    ("ParityMapper", seal(b"\4" + b"\0" + v(3) + b"\0"), "unknown encoding"),
    ("ParityMapper", seal(b"\0" + b"\0" + v(3) + b"\0"), "another encoding"),
    ("ParityMapper", seal(b"\1" + b"\0" + v(3) + b"\1" + v(2) + v(0) + v(1)), "fewer than"),
    ("ParityMapper", seal(b"\1" + b"\0" + v(3) + b"\1" + v(3) + v(0) + v(1) + v(3)), "not a pos"),
    ("ParityMapper", seal(b"\1" + b"\0" + v(3) + b"\2"), "neither 0 nor 1"),
    # Three modes (two bits per index), capacity 2, one string: mode word, flag word, length.
    ("GeneralFermionOperatorArray", seal(COUNT3 + v(2) + v(1) + w(0, 0, 3)), "longer than"),
    ("GeneralFermionOperatorArray", seal(COUNT3 + v(2) + v(1) + w(3, 1, 1)), "beyond its space"),
    ("GeneralFermionOperatorArray", seal(COUNT3 + v(2) + v(1) + w(1 << 4, 0, 1)), "beyond its op"),
    ("GeneralFermionOperatorArray", seal(COUNT3 + v(2) + v(1) + w(1 << 62, 0, 2)), "beyond its op"),
    ("GeneralFermionOperatorArray", seal(COUNT3 + v(2) + v(1) + w(0, 0b10, 1)), "beyond its op"),
    ("GeneralFermionOperatorArray", seal(COUNT3 + v(2) + v(2**40) + w(0, 0, 0)), "too short"),
    ("GeneralFermionOperatorArray", seal(COUNT3 + v(2) + v(1) + w(0, 0, 0, 0)), "left over"),
    (
        "GeneralFermionOperatorArray",
        seal(b"\0" + v(2**64 - 1) + v(2**64 - 1) + v(0)),
        "beyond any row",
    ),
]


@pytest.mark.parametrize(("cls", "payload", "message"), CRAFTED)
def test_crafted_payloads_are_refused(cls, payload, message):
    with pytest.raises(ValueError, match=message):
        restore(cls, payload)


@pytest.mark.parametrize(
    ("who", "payload", "error"),
    [
        ("NoSuchClass", seal(b""), ValueError),
        (int, seal(b""), TypeError),
        (3, seal(b""), TypeError),
        ("UnityVec", bytearray(seal(v(0))), TypeError),
    ],
)
def test_restore_refuses_what_is_not_a_pickled_class(who, payload, error):
    with pytest.raises(error):
        restore(who, payload)
