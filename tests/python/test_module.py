"""The module frame: its classes, their flags, repeated initialisation and sub-interpreters."""

import ctypes
import importlib
import os
import sys
import tempfile
import textwrap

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
    ("FermionSprings", True, True),
    ("BinarySprings", True, True),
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
    assert "__module__" not in vars(cls)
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
