"""The module frame: its classes, their flags, repeated initialisation and sub-interpreters."""

import builtins
import ctypes
import dataclasses
import importlib
import inspect
import os
import pydoc
import sys
import tempfile
import textwrap
import typing

import pytest

import _tovu

# The registered classes, in module order, with (subclassable, has constructor).
CLASSES = [
    ("Sign", True, True),
    ("SignVec", True, True),
    ("ComplexSign", True, True),
    ("ComplexSignVec", True, True),
    ("RealVec", True, True),
    ("ComplexVec", True, True),
    ("Map", True, True),
    ("QubitPauliArray", True, True),
    ("QubitStateArray", True, True),
    ("JordanWignerMapper", False, True),
    ("BravyiKitaevMapper", False, True),
    ("ParityMapper", False, True),
    ("ParaparticularMapper", False, True),
    ("Modes", False, False),
    ("FermionSprings", True, True),
    ("FermionStateArray", True, True),
    ("NormalFermionOperatorArray", True, True),
    ("GeneralFermionOperatorArray", True, True),
    ("BinarySprings", True, True),
    ("CliffordGateList", True, True),
    ("CliffordGate", False, False),
    ("PauliSprings", True, True),
    ("Qubits", False, False),
    ("PauliMatrix", False, False),
    ("SymplecticPart", False, False),
]


def test_docstring():
    assert _tovu.__doc__ == "The Python bindings to Tovu."


def test_classes_in_order():
    public = [name for name in vars(_tovu) if not name.startswith("__")]
    assert public == [name for name, _, _ in CLASSES]


@pytest.mark.parametrize(("name", "subclassable", "constructible"), CLASSES)
def test_class_flags(name, subclassable, constructible):
    cls = getattr(_tovu, name)
    assert cls.__name__ == cls.__qualname__ == name
    assert cls.__module__ == "builtins" and repr(cls) == f"<class '{name}'>"
    assert "__dict__" not in dir(cls) and "__weakref__" not in dir(cls)
    if subclassable:
        assert issubclass(type("Sub", (cls,), {}), cls)
    else:
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    if not constructible:
        with pytest.raises(TypeError):
            cls()


@pytest.mark.parametrize("name", ["Unity", "UnityVec", "ManyPartPauliSprings"])
def test_hidden_classes_are_not_attributes(name):
    with pytest.raises(AttributeError):
        getattr(_tovu, name)


@pytest.mark.parametrize("name", [name for name, _, _ in CLASSES])
def test_classes_work_with_the_standard_tools(name):
    """A class without a module behaves like a builtin type for pydoc, typing, dataclasses and
    inspect, which all read `__module__`."""
    cls = getattr(_tovu, name)
    assert inspect.getmodule(cls) is builtins
    assert repr(typing.List[cls]) == f"typing.List[{name}]"  # noqa: UP006
    assert repr(typing.Optional[cls]) == f"typing.Optional[{name}]"  # noqa: UP045

    @dataclasses.dataclass
    class Holder:
        item: cls  # type: ignore[valid-type]

    assert [f.type for f in dataclasses.fields(Holder)] == [cls]
    text = pydoc.render_doc(cls, renderer=pydoc.plaintext)
    assert f"class {name}" in text


def test_help_lists_the_methods():
    text = pydoc.render_doc(_tovu.QubitPauliArray, renderer=pydoc.plaintext)
    assert "cmpnt_set_pauli(self, /, i_cmpnt, i_qubit, pauli)" in text
    assert "Set the Pauli matrix on a single qubit." in text


def test_class_docstrings():
    assert _tovu.PauliMatrix.__doc__ == "Pauli matrices and the identity"
    assert _tovu.Qubits.__doc__.startswith("Python wrapper for Qubits, which can either")


def test_repeated_initialisation_returns_the_same_module():
    first = sys.modules.pop("_tovu")
    try:
        again = importlib.import_module("_tovu")
        assert again is first
        init = ctypes.PyDLL(first.__file__).PyInit__tovu
        init.restype = ctypes.py_object
        assert init() is first
    finally:
        sys.modules["_tovu"] = first


def test_sub_interpreter_gets_import_error():
    testcapi = pytest.importorskip("_testcapi")
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "result")
        code = textwrap.dedent(
            f"""
            try:
                import _tovu
                result = "imported"
            except ImportError as e:
                result = "ImportError: " + str(e)
            with open({out!r}, "w") as f:
                f.write(result)
            """
        )
        assert testcapi.run_in_subinterp(code) == 0
        with open(out) as f:
            assert f.read().startswith("ImportError: ")


class AlwaysEqual:
    """A foreign object that says it equals anything, and whose own `!=` is not `not ==`."""

    def __eq__(self, other):
        return True

    def __ne__(self, other):
        return "foreign __ne__"

    __hash__ = None


class NeverCompares:
    def __eq__(self, other):
        return NotImplemented

    __hash__ = None


COMPARING = [
    lambda: _tovu.Sign(True),
    lambda: _tovu.ComplexSign(1),
    lambda: _tovu.SignVec(3),
    lambda: _tovu.RealVec(2),
    lambda: _tovu.QubitPauliArray(),
    lambda: _tovu.QubitStateArray(),
    lambda: _tovu.Modes.from_count(2),
    lambda: _tovu.FermionStateArray(),
    lambda: _tovu.Qubits.from_count(2),
    lambda: _tovu.PauliMatrix.X,
]


@pytest.mark.parametrize("make", COMPARING)
def test_not_equal_negates_the_interpreters_equality(make):
    obj = make()
    # `obj == AlwaysEqual()` is True through the foreign __eq__, so `!=` is False.
    assert obj.__ne__(AlwaysEqual()) is False
    assert (obj != AlwaysEqual()) is False
    # Neither side compares: `==` falls back to identity (False), so `!=` is True.
    assert obj.__ne__(NeverCompares()) is True
    assert (obj != NeverCompares()) is True
    assert obj.__ne__(1) is True
    assert obj.__eq__(1) is NotImplemented
    assert (obj != make()) is False and (obj != obj) is False
    assert obj.__lt__(obj) is NotImplemented
