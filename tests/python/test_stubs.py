"""The type stubs describe the built module: the same classes and members, and the same
parameter names as the runtime text signatures."""

import ast
import inspect
import pathlib

import pytest

import _tovu

# Installed, the stubs are the stub-only package `_tovu-stubs` beside the module; a build tree
# keeps them beside the module as `_tovu.pyi`.
_HERE = pathlib.Path(_tovu.__file__).parent
STUB = next(
    (p for p in (_HERE / "_tovu-stubs" / "__init__.pyi", _HERE / "_tovu.pyi") if p.is_file()),
    _HERE / "_tovu-stubs" / "__init__.pyi",
)
OBJECT_MEMBERS = set(dir(object))


def stub_classes():
    tree = ast.parse(STUB.read_text())
    classes = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            members = {}
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    members[item.name] = item
                elif isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name):
                    members[item.target.id] = item
            classes[node.name] = members
    return classes


def runtime_members(cls):
    """Members a class defines itself (not those every object has)."""
    own = set(vars(cls)) - {"__doc__", "__new__", "__init__"}
    return {name for name in own if name not in OBJECT_MEMBERS or name in ("__eq__", "__ne__")}


def parameter_names(params):
    return [p.name for p in params if p.name not in ("self", "cls")]


def test_stub_is_installed_beside_the_module():
    assert STUB.is_file()


def test_stub_lists_every_public_class():
    public = [name for name in vars(_tovu) if not name.startswith("__")]
    assert sorted(stub_classes()) == sorted(public)


@pytest.mark.parametrize("name", sorted(stub_classes()))
def test_stub_members_match_runtime(name):
    cls = getattr(_tovu, name)
    stub = stub_classes()[name]
    dunder_slots = {"__len__", "__int__", "__eq__", "__ne__", "__getitem__", "__setitem__"}
    dunder_slots |= {"__mul__", "__rmul__", "__imul__", "__pow__"}
    missing = {m for m in runtime_members(cls) if m not in stub and not m.startswith("__")}
    assert not missing, f"runtime members missing from the stub: {missing}"
    for member, node in stub.items():
        if member == "__buffer__" and not hasattr(cls, member):
            # The buffer slot shows as `__buffer__` only from Python 3.12 on.
            assert memoryview(cls()).ndim == 1, f"{name} exports no buffer"
            continue
        assert hasattr(cls, member), f"{name}.{member} is in the stub but not in the module"
        if not isinstance(node, ast.FunctionDef) or member in dunder_slots:
            continue
        if any(isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list):
            assert isinstance(getattr(cls, member), property) or inspect.isdatadescriptor(
                getattr(cls, member)
            ), f"{name}.{member}"
            continue
        # The constructor's signature is the class's own text signature.
        constructor = member in ("__init__", "__new__")
        runtime = inspect.signature(cls if constructor else getattr(cls, member))
        stub_params = node.args.posonlyargs + node.args.args + node.args.kwonlyargs
        assert parameter_names(runtime.parameters.values()) == [
            a.arg for a in stub_params if a.arg not in ("self", "cls")
        ], f"{name}.{member}"
