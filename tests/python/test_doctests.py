"""The examples of the user layer's docstrings, the README and the guide run and show what they
say, and every public name of the package has a docstring with an example.

Examples that import PySCF or a peer library are marked `peer`: here they are skipped where the
library is absent, and `make interop-test`, where every peer is installed, runs them."""

import doctest
import importlib
import inspect
import pathlib
import pkgutil
import re

import pytest
from helpers import peer

import tovu

ROOT = pathlib.Path(__file__).resolve().parents[2]
MODULES = ["tovu"] + [f"tovu.{m.name}" for m in pkgutil.iter_modules(tovu.__path__)]
PUBLIC_MODULES = [name for name in MODULES[1:] if not name.rsplit(".", 1)[1].startswith("_")]
# Pages whose code blocks run: the front page and every page of the guide.
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").rglob("*.md"))]

# What examples may import beyond the package's own dependencies: PySCF and the peers. A module
# is named by its top-level package.
OPTIONAL = {"pyscf", "openfermion", "qiskit", "qiskit_nature", "stim", "pennylane"}
IMPORT = re.compile(r"^\s*(?:>>>\s*)?(?:from|import)\s+([A-Za-z_]\w*)", re.MULTILINE)


def needed(source):
    """The optional libraries that `source` imports, sorted."""
    return sorted(set(IMPORT.findall(source)) & OPTIONAL)


def case(value, source, name):
    """A test case of `value` whose code is `source`: marked `peer` when it needs a library that
    the package does not depend on."""
    marks = [pytest.mark.peer] if needed(source) else []
    return pytest.param(value, marks=marks, id=name)


def import_optional(name):
    """The module `name`, or None where it needs the Dask extra and that is not installed."""
    try:
        return importlib.import_module(name)
    except ModuleNotFoundError as error:
        if name == "tovu.dask" and error.name == "distributed":
            return None
        raise


# ---- docstrings --------------------------------------------------------------------------------


def docstring_cases():
    finder = doctest.DocTestFinder()
    cases = []
    for name in MODULES:
        module = import_optional(name)
        if module is None:
            mark = pytest.mark.skip(reason="tovu.dask needs the dask extra")
            cases.append(pytest.param(None, marks=mark, id=name))
            continue
        for test in finder.find(module):
            if test.examples:
                source = "".join(example.source for example in test.examples)
                cases.append(case(test, source, test.name))
    return cases


def run_doctest(test):
    for library in needed("".join(example.source for example in test.examples)):
        peer(library)
    report = []
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    result = runner.run(test, out=report.append)
    assert result.failed == 0, "".join(report)


@pytest.mark.parametrize("test", docstring_cases())
def test_docstring_examples(test):
    run_doctest(test)


# ---- every public name -------------------------------------------------------------------------


def public_names():
    """Every public name of the package, found by inspection: the names of ``tovu.__all__``, the
    public methods and properties of its classes (inherited ones included), and the public
    functions and constants of its public modules (their ``__all__``, or else every function
    they define). Answers ``(qualified name, object)`` pairs and the modules that could not be
    imported (an optional extra missing)."""
    found, missing = [], []
    for name in tovu.__all__:
        obj = getattr(tovu, name)
        found.append((f"tovu.{name}", obj))
        if inspect.isclass(obj):
            for attr, value in inspect.getmembers(obj):
                if not attr.startswith("_"):
                    found.append((f"tovu.{name}.{attr}", value))
    for module_name in PUBLIC_MODULES:
        module = import_optional(module_name)
        if module is None:
            missing.append(module_name)
            continue
        found.append((module_name, module))
        names = getattr(module, "__all__", None) or [
            n
            for n, v in vars(module).items()
            if not n.startswith("_") and inspect.isfunction(v) and v.__module__ == module_name
        ]
        found.extend((f"{module_name}.{n}", getattr(module, n)) for n in names)
    return found, missing


def is_constant(obj):
    return not (callable(obj) or inspect.ismodule(obj) or isinstance(obj, (property, classmethod)))


def has_doc_comment(name):
    """Whether the constant `name` is assigned in the package under a ``#:`` comment (what the
    API reference shows for it)."""
    pattern = re.compile(rf"^#:.*\n(?:#:.*\n)*{re.escape(name)}\s*[:=]", re.MULTILINE)
    for module_name in MODULES:
        path = pathlib.Path(tovu.__file__).with_name(module_name.split(".")[-1] + ".py")
        if module_name != "tovu" and path.is_file() and pattern.search(path.read_text()):
            return True
    return False


def test_every_public_name_has_a_docstring_with_an_example():
    found, missing = public_names()
    assert len(found) > 100  # the classes' members were found, not only the top-level names
    undocumented = []
    for name, obj in found:
        if is_constant(obj):
            if not has_doc_comment(name.rsplit(".", 1)[1]):
                undocumented.append(f"{name} (a constant: no #: comment)")
            continue
        doc = inspect.getdoc(obj)
        if not doc:
            undocumented.append(f"{name} (no docstring)")
        elif ">>>" not in doc:
            undocumented.append(f"{name} (no example)")
    assert not undocumented, "\n".join(undocumented)
    if missing:
        pytest.skip(f"not importable here, so not checked: {', '.join(missing)}")


# ---- the README and the guide ------------------------------------------------------------------

FENCE = re.compile(r"^```(python|pycon)\n(.*?)^```", re.MULTILINE | re.DOTALL)


def block_cases():
    cases = []
    for page in PAGES:
        text = page.read_text()
        for match in FENCE.finditer(text):
            line = text.count("\n", 0, match.start()) + 2  # the block's first line of code
            name = f"{page.relative_to(ROOT)}:{line}"
            cases.append(case((name, match.group(1), match.group(2)), match.group(2), name))
    return cases


def test_the_pages_have_code_blocks():
    assert len(block_cases()) >= 10  # the fences were recognised


@pytest.mark.parametrize("block", block_cases())
def test_page_code_blocks(block, tmp_path, monkeypatch):
    name, language, source = block
    if "distributed" in IMPORT.findall(source):
        pytest.importorskip("distributed")
    monkeypatch.chdir(tmp_path)  # whatever a block writes lands in a temporary folder
    if language == "pycon":
        test = doctest.DocTestParser().get_doctest(source, {}, name, name, 0)
        run_doctest(test)
        return
    for library in needed(source):
        peer(library)
    exec(compile(source, name, "exec"), {"__name__": "__main__"})
