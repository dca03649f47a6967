"""The examples in the user layer's docstrings run and show what they say."""

import doctest
import importlib
import pkgutil

import pytest

import tovu

MODULES = ["tovu"] + [f"tovu.{m.name}" for m in pkgutil.iter_modules(tovu.__path__)]


@pytest.mark.parametrize("name", MODULES)
def test_docstring_examples(name):
    if name == "tovu.dask":
        pytest.importorskip("distributed")  # an optional extra
    module = importlib.import_module(name)
    result = doctest.testmod(module, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.failed == 0


def test_every_public_name_has_a_docstring_with_an_example():
    for name in tovu.__all__:
        obj = getattr(tovu, name)
        if isinstance(obj, dict):
            continue
        assert obj.__doc__ and ">>>" in obj.__doc__, name
