"""Checks an installed wheel in its own clean environment (run by `make wheel`, and by
cibuildwheel, from outside the source tree, so nothing is imported from it): both modules import
from the environment, the version is the one in pyproject.toml, a small computation gives the right
numbers, and a type checker finds the stubs of `_tovu` and checks code against them.

Usage: python tools/wheel_smoke.py (from any folder but the source tree's root)
"""

import os
import pathlib
import re
import subprocess
import sys
import sysconfig
import tempfile

import numpy as np

import _tovu
import tovu

# Code that uses the low-level module as the stubs describe it, and code that the stubs refuse:
# if the stubs were not found, mypy would say so about the first and could not refuse the second
# for the stated reason.
GOOD = """\
import _tovu

qubits: _tovu.Qubits = _tovu.Qubits.from_count(3)
paulis = _tovu.QubitPauliArray(qubits, _tovu.PauliSprings("X0 Y1, Z2"))
width: int = len(paulis.qubits)
text: str = paulis.cmpnt_to_string(0)
"""
BAD = """\
import _tovu

text: str = len(_tovu.Qubits.from_count(3))
"""


def mypy(source, folder):
    path = pathlib.Path(folder, "snippet.py")
    path.write_text(source)
    env = {k: v for k, v in os.environ.items() if k not in ("MYPYPATH", "PYTHONPATH")}
    run = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", str(path)],
        cwd=folder,
        env=env,
        capture_output=True,
        text=True,
    )
    return run.returncode, run.stdout + run.stderr


def main():
    pyproject = pathlib.Path(__file__).resolve().parents[1] / "pyproject.toml"
    expected = re.search(r'^version = "(.+)"', pyproject.read_text(), re.MULTILINE).group(1)
    site = pathlib.Path(sysconfig.get_paths()["platlib"]).resolve()
    for module in (tovu, _tovu):
        where = pathlib.Path(module.__file__).resolve()
        assert site in where.parents, f"{module.__name__} comes from {where}, not {site}"
    assert tovu.__version__ == expected, (tovu.__version__, expected)
    stub = site / "_tovu-stubs" / "__init__.pyi"
    assert stub.is_file(), f"no stub package at {stub}"

    # -(a+_0 a_1 + a+_1 a_0) on qubits: eigenvalues -1, 0, 0, 1 under every encoding.
    hopping = tovu.FermionSum.from_text("(-1, F0^ F1), (-1, F1^ F0)")
    for encoding in tovu.ENCODINGS:
        if encoding == "paraparticular":
            continue  # no fermionic signs between modes: another operator
        values = np.linalg.eigvalsh(hopping.to_qubits(encoding).to_dense())
        assert np.allclose(values, [-1, 0, 0, 1]), (encoding, values)

    with tempfile.TemporaryDirectory() as folder:
        code, out = mypy(GOOD, folder)
        assert code == 0, f"mypy refused code that matches the stubs:\n{out}"
        code, out = mypy(BAD, folder)
        assert code == 1 and "[assignment]" in out, f"mypy did not check against the stubs:\n{out}"
    print(f"wheel smoke test passed: tovu {tovu.__version__} from {site}")


if __name__ == "__main__":
    main()
