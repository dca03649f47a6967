"""Large sums over a Dask cluster: a ``FermionSum`` or ``PauliSum`` (or a file of one) is cut
into chunks of consecutive terms, the chunks go to the workers of a ``dask.distributed`` client
(pickled in the module's compact checked binary form), each worker maps, multiplies or builds a
partial sparse matrix, and the partial results are merged by a tree of pairwise additions into
one collected result. Importable only where ``dask[distributed]`` is installed
(``pip install tovu[dask]``).

>>> from tovu import FermionSum
>>> from tovu.dask import map_to_qubits
>>> h = FermionSum.from_text("(-1, F0^ F1), (-1, F1^ F0), (0.5, F0^ F0), (0.25, F1^ F1)")
>>> map_to_qubits(h, "jordan_wigner", chunk_size=2) == h.to_qubits("jordan_wigner")
True

With ``client=None`` (as above) the same chunks and the same merge tree run in this process;
with a ``Client`` they run on its workers. The two give bit-identical results.

Exactness. Every chunk holds whole terms, so each term's expansion is computed in one place and
every partial result holds exactly the strings and coefficients that the one-process mapping
gives for those terms. The partial sums are merged in a fixed tree: chunks ``2k`` and ``2k+1``
are added (left first, so terms keep their order of first appearance), then their sums pairwise,
and so on; an odd one out moves up a level unchanged. The shape of the tree depends only on the
number of chunks, never on which worker finishes first, so a run is reproducible bit for bit,
and a ``Client`` run equals the ``client=None`` run exactly. Against ``FermionSum.to_qubits``
the strings are the same (their order may differ where a partial sum cancels exactly); a
coefficient that gathers ``n`` contributions ``c_i`` from different terms is the same sum with
another bracketing, so the two differ by at most ``2 (n - 1) u sum |c_i|`` in real and in
imaginary part (``u = 2**-53``, to first order in ``n u``), and not at all
when the partial sums are exact (for example dyadic coefficients of moderate size). A
coefficient that cancels to exactly zero in one bracketing but not the other is therefore kept or
dropped accordingly; such a term is below the same bound.

Failures. A worker that dies in the middle of a run is replaced by Dask and its tasks rerun from
their inputs: merges never modify their inputs, so a rerun gives the same result. A Python
exception raised in a chunk reaches the caller unchanged.
"""

from __future__ import annotations

import os
from collections.abc import Callable, Iterator, Sequence
from typing import Any, TypeVar, overload

import numpy as np
import scipy.sparse
from distributed import Client, Future, progress

from ._fermion import FermionSum, mapper_for
from ._pauli import PauliSum, _mapped

__all__ = ["DEFAULT_CHUNK_SIZE", "chunks", "load_sum", "map_reduce", "map_to_qubits", "multiply"]
__all__ += ["to_sparse"]

DEFAULT_CHUNK_SIZE = 100_000  # terms per chunk: a few MB shipped, a fraction of a second of work

Path = str | os.PathLike[str]
Sum = TypeVar("Sum", PauliSum, FermionSum)
R = TypeVar("R")


# ---- cutting ------------------------------------------------------------------------------------


def chunks(terms: Sum, chunk_size: int) -> Iterator[Sum]:
    """Consecutive runs of at most `chunk_size` terms of `terms`, in term order (each a sum of
    the same class on the same register, its terms already distinct).

    >>> from tovu import PauliSum
    >>> [len(c) for c in chunks(PauliSum.from_text("(1, X0), (2, Y0), (3, Z0)"), 2)]
    [2, 1]
    """
    if isinstance(chunk_size, bool) or not isinstance(chunk_size, int) or chunk_size < 1:
        raise ValueError(f"chunk_size must be a positive integer, got {chunk_size!r}")
    n = len(terms)
    for start in range(0, n, chunk_size):
        stop = min(start + chunk_size, n)
        yield _slice(terms, start, stop)


def _slice(terms: Sum, start: int, stop: int) -> Sum:
    # The terms of a sum are distinct and non-zero, so a run of them is one already: no collection.
    indices = range(start, stop)
    coeffs = terms._coeffs.copy_slice(slice(start, stop))
    if isinstance(terms, PauliSum):
        paulis = terms._paulis.cmpnts_clone(indices)
        return PauliSum(paulis, coeffs, _mapped(paulis))
    ops = terms._ops.cmpnts_clone(indices)
    return FermionSum(ops, coeffs, _mapped(ops))


def load_sum(path: Path) -> PauliSum | FermionSum:
    """A sum from a file written by ``PauliSum.save`` or ``FermionSum.save``."""
    with np.load(path, allow_pickle=False) as data:
        fermionic = "products" in data.files
    return FermionSum.load(path) if fermionic else PauliSum.load(path)


# ---- the map and the merge tree -----------------------------------------------------------------


def map_reduce(
    client: Client | None,
    parts: Sequence[Any] | Iterator[Any],
    task: Callable[..., R],
    merge: Callable[[R, R], R],
    empty: R,
    args: Sequence[Any] = (),
    show_progress: bool = False,
) -> R:
    """``task(part, *args)`` for every part, merged by the fixed pairwise tree described above
    (``merge(left, right)`` must return a new object and leave both inputs as they were);
    `empty` when there is no part. Each of `args` is shipped once per worker, not once per part.
    With `client` None everything runs here, in the same tree."""
    if client is None:
        level = [task(part, *args) for part in parts]
        while len(level) > 1:
            level = _pairs(level, merge, lambda f, a, b: f(a, b))
        return level[0] if level else empty
    root = _submit_tree(client, parts, task, merge, args, show_progress)
    return empty if root is None else root.result()


def _submit_tree(
    client: Client,
    parts: Sequence[Any] | Iterator[Any],
    task: Callable[..., Any],
    merge: Callable[[Any, Any], Any],
    args: Sequence[Any],
    show_progress: bool,
) -> Future[Any] | None:
    # Shared arguments as tasks of their own (not scattered data): a worker that dies with a
    # copy loses nothing, Dask computes it again from the task.
    shared = [client.submit(_same, arg, pure=False) for arg in args]
    level = [client.submit(task, part, *shared, pure=False) for part in parts]
    every = list(level)
    while len(level) > 1:
        level = _pairs(level, merge, lambda f, a, b: client.submit(f, a, b, pure=False))
        every += level
    if not level:
        return None
    if show_progress:
        progress(every)  # type: ignore[no-untyped-call]
    return level[0]


def _pairs(level: list[Any], merge: Any, apply: Callable[[Any, Any, Any], Any]) -> list[Any]:
    out = [apply(merge, level[k], level[k + 1]) for k in range(0, len(level) - 1, 2)]
    if len(level) % 2:
        out.append(level[-1])
    return out


def _same(value: Any) -> Any:
    return value


def _added(left: Sum, right: Sum) -> Sum:
    # A new sum: a task's result may stay on its worker and feed a rerun of this merge.
    return left + right


def _sparse_added(left: Any, right: Any) -> Any:
    return (left + right).tocsr()


# ---- what the workers do ------------------------------------------------------------------------


def _map_chunk(chunk: FermionSum, encoding: str, mode_ordering: list[int] | None) -> PauliSum:
    return chunk.to_qubits(encoding, mode_ordering)


def _mul_chunk(chunk: Sum, right: Sum) -> Sum:
    return chunk * right


def _sparse_chunk(chunk: PauliSum, big_endian: bool) -> Any:
    return chunk.to_sparse(big_endian)


def _save(result: PauliSum | FermionSum, path: str) -> str:
    result.save(path)
    return path


# ---- the operations ------------------------------------------------------------------------------


def _source(source: Any) -> PauliSum | FermionSum:
    if isinstance(source, (PauliSum, FermionSum)):
        return source
    if isinstance(source, (str, os.PathLike)):
        return load_sum(source)
    raise TypeError(f"expected a PauliSum, a FermionSum or a path, got {type(source).__name__}")


@overload
def map_to_qubits(
    source: FermionSum | Path,
    encoding: str = ...,
    mode_ordering: Sequence[int] | None = ...,
    *,
    client: Client | None = ...,
    chunk_size: int = ...,
    out: None = ...,
    show_progress: bool = ...,
) -> PauliSum: ...
@overload
def map_to_qubits(
    source: FermionSum | Path,
    encoding: str = ...,
    mode_ordering: Sequence[int] | None = ...,
    *,
    client: Client | None = ...,
    chunk_size: int = ...,
    out: Path,
    show_progress: bool = ...,
) -> None: ...
def map_to_qubits(
    source: FermionSum | Path,
    encoding: str = "jordan_wigner",
    mode_ordering: Sequence[int] | None = None,
    *,
    client: Client | None = None,
    chunk_size: int = DEFAULT_CHUNK_SIZE,
    out: Path | None = None,
    show_progress: bool = False,
) -> PauliSum | None:
    """``FermionSum.to_qubits(encoding, mode_ordering)`` chunk by chunk on the workers of
    `client`, merged into one collected ``PauliSum`` (see the module notes on exactness). With
    `out`, the last merge writes the result there (``PauliSum.save``; the path must be
    reachable from the workers) and nothing is returned to this process."""
    terms = _source(source)
    if not isinstance(terms, FermionSum):
        raise TypeError("map_to_qubits takes a FermionSum (or a file of one)")
    ordering = None if mode_ordering is None else [int(m) for m in mode_ordering]
    mapper_for(encoding, terms.n_modes, ordering)  # bad arguments fail here, before any work
    parts = chunks(terms, chunk_size)
    result: PauliSum | None = _finish(
        client,
        parts,
        _map_chunk,
        _added,
        PauliSum.zero(terms.n_modes),
        (encoding, ordering),
        out,
        show_progress,
    )
    return result


@overload
def multiply(
    left: Sum | Path,
    right: Sum,
    *,
    client: Client | None = ...,
    chunk_size: int = ...,
    out: None = ...,
    show_progress: bool = ...,
) -> Sum: ...
@overload
def multiply(
    left: Sum | Path,
    right: Sum,
    *,
    client: Client | None = ...,
    chunk_size: int = ...,
    out: Path,
    show_progress: bool = ...,
) -> None: ...
def multiply(
    left: Sum | Path,
    right: Sum,
    *,
    client: Client | None = None,
    chunk_size: int = DEFAULT_CHUNK_SIZE,
    out: Path | None = None,
    show_progress: bool = False,
) -> Sum | None:
    """``left * right`` with `left` cut into chunks (each chunk times the whole of `right`,
    which is shipped once per worker), merged like ``map_to_qubits``. Both are ``PauliSum`` or
    both ``FermionSum``; a product term reached from several chunks is summed in the tree's
    order, with the same rounding bound."""
    terms = _source(left)
    if type(terms) is not type(right):
        raise TypeError(
            f"both factors must be of one class, got {type(terms).__name__} and "
            f"{type(right).__name__}"
        )
    if isinstance(right, PauliSum):
        assert isinstance(terms, PauliSum)
        if terms.qubits != right.qubits:
            raise ValueError("the factors act on different registers")
        empty: Any = PauliSum.zero(terms.qubits)
    else:
        assert isinstance(terms, FermionSum)
        if terms.modes != right.modes:
            raise ValueError("the factors act on different modes")
        empty = FermionSum.zero(terms.modes)
    parts = chunks(terms, chunk_size)
    result: Sum | None = _finish(
        client, parts, _mul_chunk, _added, empty, (right,), out, show_progress
    )
    return result


def to_sparse(
    source: PauliSum | Path,
    big_endian: bool = False,
    *,
    client: Client | None = None,
    chunk_size: int = DEFAULT_CHUNK_SIZE,
    show_progress: bool = False,
) -> scipy.sparse.csr_matrix:
    """``PauliSum.to_sparse(big_endian)`` as the sum of the partial matrices of the chunks."""
    terms = _source(source)
    if not isinstance(terms, PauliSum):
        raise TypeError("to_sparse takes a PauliSum (or a file of one)")
    dim = 1 << terms.n_qubits
    empty: Any = scipy.sparse.csr_matrix((dim, dim), dtype=np.complex128)  # type: ignore[arg-type]
    parts = chunks(terms, chunk_size)
    matrix = map_reduce(
        client, parts, _sparse_chunk, _sparse_added, empty, (bool(big_endian),), show_progress
    )
    return scipy.sparse.csr_matrix(matrix)


def _finish(
    client: Client | None,
    parts: Iterator[Any],
    task: Callable[..., Any],
    merge: Callable[[Any, Any], Any],
    empty: Any,
    args: Sequence[Any],
    out: Path | None,
    show_progress: bool,
) -> Any:
    if out is None:
        return map_reduce(client, parts, task, merge, empty, args, show_progress)
    path = os.fspath(out)
    if client is None:
        _save(map_reduce(None, parts, task, merge, empty, args), path)
        return None
    root = _submit_tree(client, parts, task, merge, args, show_progress)
    client.submit(_save, empty if root is None else root, path, pure=False).result()
    return None
