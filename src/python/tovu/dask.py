"""Large sums over a Dask cluster: a ``FermionSum`` or ``PauliSum`` (or a file of one) is cut
into chunks of consecutive terms, the chunks go to the workers of a ``dask.distributed`` client
(pickled in the module's compact checked binary form), each worker maps, multiplies or builds a
partial sparse matrix, and the partial results are merged into one collected result. Importable
only where ``dask[distributed]`` is installed (``pip install tovu[dask]``).

>>> from tovu import FermionSum
>>> from tovu.dask import map_to_qubits
>>> h = FermionSum.from_text("(-1, F0^ F1), (-1, F1^ F0), (0.5, F0^ F0), (0.25, F1^ F1)")
>>> map_to_qubits(h, "jordan_wigner", chunk_size=2) == h.to_qubits("jordan_wigner")
True

With ``client=None`` (as above) the same chunks and the same merges run in this process; with a
``Client`` they run on its workers. The two give bit-identical results, in the same term order.

How partial sums merge. Merging costs about as much per term as producing the term did (a hash
insertion each), so one worker merging everything would undo the parallel work. Each chunk's
partial sum is therefore cut by the content hash of its terms into ``n_parts`` parts: equal
terms from different chunks always land in the same part, and the parts never share a term. The
parts with one number are merged on their own, in parallel, by a tree whose groups of at most
``fan_in`` inputs are added in chunk order (left first, so terms keep their order of first
appearance), and the merged parts are joined, part 0 first, into the result. The shapes depend
only on the number of chunks, ``n_parts`` and ``fan_in``, never on which worker finishes first,
so a run is reproducible bit for bit. ``to_sparse`` adds its partial matrices in a pairwise tree.

Exactness. Every chunk holds whole terms, so each term's expansion is computed in one place and
every partial result holds exactly the strings and coefficients that the one-process mapping
gives for those terms. Against ``FermionSum.to_qubits`` the strings are the same (their order
differs); a coefficient that gathers ``n`` contributions ``c_i`` from different terms is the same
sum with another bracketing, so the two differ by at most ``2 (n - 1) u sum |c_i|`` in real and
in imaginary part (``u = 2**-53``, to first order in ``n u``), and not at all when the partial
sums are exact (for example dyadic coefficients of moderate size). A coefficient that cancels to
exactly zero in one bracketing but not the other is therefore kept or dropped accordingly; such
a term is below the same bound. The bracketing of each coefficient depends only on the chunks
and ``fan_in``, so ``n_parts`` changes the term order and nothing else.

Engine. Every operation runs one engine over an executor: here (``client=None``) each task runs
when it is submitted; on a cluster each task is submitted to the client and its result fetched
when the tree needs it. The tasks and the tree are the same code either way.

Failures. A worker that dies in the middle of a run is replaced by Dask and its tasks rerun from
their inputs: merges never modify their inputs, so a rerun gives the same result. A Python
exception raised in a chunk reaches the caller unchanged.
"""

from __future__ import annotations

import operator
import os
from collections.abc import Callable, Iterator, Sequence
from typing import Any, TypeVar, overload

import numpy as np
import scipy.sparse
from distributed import Client, Future, as_completed, progress

from ._common import Path, as_count, expect
from ._fermion import FermionSum, mapper_for
from ._pauli import PauliSum
from ._sum import TermSum

__all__ = ["DEFAULT_CHUNK_SIZE", "DEFAULT_FAN_IN", "DEFAULT_PARTS", "chunks", "load_sum"]
__all__ += ["map_reduce", "map_sum", "map_to_qubits", "multiply", "to_sparse"]

#: Terms per chunk: a few MB shipped, a fraction of a second of work.
DEFAULT_CHUNK_SIZE = 100_000
#: Hash parts merged side by side: enough to keep a few workers busy.
DEFAULT_PARTS = 8
#: Partial sums added by one merge task.
DEFAULT_FAN_IN = 8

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
    expect(terms, (PauliSum, FermionSum), "the sum")
    size = _positive("chunk_size", chunk_size)  # checked now, not at the first chunk
    return (terms[start : start + size] for start in range(0, len(terms), size))


def load_sum(path: Path) -> PauliSum | FermionSum:
    """A sum from a file written by ``PauliSum.save`` or ``FermionSum.save``.

    >>> import os, tempfile
    >>> from tovu import FermionSum
    >>> with tempfile.TemporaryDirectory() as folder:
    ...     FermionSum.from_text("(1, F0^ F1)").save(os.path.join(folder, "h.npz"))
    ...     load_sum(os.path.join(folder, "h.npz"))
    FermionSum(1 term on 2 modes: 1 F0^ F1)
    """
    with np.load(path, allow_pickle=False) as data:
        fermionic = "products" in data.files  # FermionSum.save's name for its products
    return FermionSum.load(path) if fermionic else PauliSum.load(path)


def _positive(name: str, value: object, least: int = 1) -> int:
    try:
        n = as_count(value, name)
    except TypeError as error:
        raise ValueError(str(error)) from None
    if n < least:
        raise ValueError(f"{name} must be an integer of at least {least}, got {value!r}")
    return n


# ---- executors: where the tasks run -------------------------------------------------------------


class _Here:
    """Runs each task when it is submitted; a handle is the task's result."""

    def submit(self, fn: Callable[..., Any], *args: Any) -> Any:
        return fn(*args)

    def results(self, handles: list[Any]) -> list[Any]:
        return handles

    def show(self, handles: list[Any]) -> None:
        pass


class _Cluster:
    """Submits each task to the client's workers; a handle is a future. Tasks are impure (a
    rerun after a worker's death computes the same result from the same inputs)."""

    def __init__(self, client: Client) -> None:
        self.client = client

    def submit(self, fn: Callable[..., Any], *args: Any) -> Future[Any]:
        return self.client.submit(fn, *args, pure=False)

    def results(self, handles: list[Future[Any]]) -> list[Any]:
        # Fetched as each finishes, while the others still run.
        out: list[Any] = [None] * len(handles)
        position = {future.key: j for j, future in enumerate(handles)}
        for future in as_completed(handles):  # type: ignore[no-untyped-call]
            out[position[future.key]] = future.result()
        return out

    def show(self, handles: list[Future[Any]]) -> None:
        progress(handles)  # type: ignore[no-untyped-call]


def _executor(client: Client | None) -> _Here | _Cluster:
    return _Here() if client is None else _Cluster(client)


def _same(value: Any) -> Any:
    return value


# ---- the map and the merge trees ----------------------------------------------------------------


def _tree(level: list[Any], fan_in: int, merge: Callable[[list[Any]], Any]) -> Any:
    """The root of the tree adding `level` (not empty) in groups of at most `fan_in`, in order;
    a group of one moves up unchanged."""
    while len(level) > 1:
        groups = [level[k : k + fan_in] for k in range(0, len(level), fan_in)]
        level = [group[0] if len(group) == 1 else merge(group) for group in groups]
    return level[0]


def map_reduce(
    client: Client | None,
    parts: Sequence[Any] | Iterator[Any],
    task: Callable[..., R],
    merge: Callable[[R, R], R],
    empty: R,
    args: Sequence[Any] = (),
    show_progress: bool = False,
) -> R:
    """``task(part, *args)`` for every part, merged by a fixed pairwise tree: results ``2k`` and
    ``2k+1`` by ``merge(left, right)`` (which must return a new object and leave both inputs as
    they were), then those pairwise, an odd one out moving up a level unchanged; `empty` when
    there is no part. Any result that can be added works (``to_sparse`` adds matrices); sums of
    terms merge faster part by part with ``map_sum``. Each of `args` is shipped once per worker,
    not once per part. With `client` None everything runs here, in the same tree.

    >>> map_reduce(None, [1, 2, 3, 4], lambda x, k: k * x, lambda a, b: a + b, 0, args=(10,))
    100
    """
    run = _executor(client)
    # Shared arguments as tasks of their own (not scattered data): a worker that dies with a
    # copy loses nothing, Dask computes it again from the task.
    shared = [run.submit(_same, arg) for arg in args]
    level = [run.submit(task, part, *shared) for part in parts]
    every = list(level)

    def pair(group: list[Any]) -> Any:
        handle = run.submit(merge, *group)
        every.append(handle)
        return handle

    if not level:
        return empty
    root = _tree(level, 2, pair)
    if show_progress:
        run.show(every)
    result: R = run.results([root])[0]
    return result


def _split_task(part: Any, n_parts: int, task: Callable[..., Any], *args: Any) -> list[Any]:
    """The chunk's result cut by content hash into `n_parts` sums."""
    result = task(part, *args)
    if not isinstance(result, (PauliSum, FermionSum)):
        raise TypeError(f"a chunk gave {type(result).__name__}, not a PauliSum or FermionSum")
    return result.split_by_hash(n_parts)


def _merged(*pieces: Sum) -> Sum:
    """The pieces added in order into a new sum (the inputs stay as they were): a term keeps its
    first position, and one whose contributions cancel exactly leaves."""
    out = pieces[0].copy()
    for piece in pieces[1:]:
        out += piece
    return out


def _joined(empty: Sum, *pieces: Sum) -> Sum:
    """The pieces, which share no term, joined in order into one sum of the class of `empty`."""
    return type(empty).concatenate([empty, *pieces])  # type: ignore[list-item]


def _saved(result: TermSum, path: str) -> str:
    result.save(path)
    return path


def _save_joined(empty: Sum, path: str, *pieces: Sum) -> str:
    return _saved(_joined(empty, *pieces), path)


def map_sum(
    client: Client | None,
    parts: Sequence[Any] | Iterator[Any],
    task: Callable[..., Sum],
    empty: Sum,
    args: Sequence[Any] = (),
    *,
    n_parts: int = DEFAULT_PARTS,
    fan_in: int = DEFAULT_FAN_IN,
    out: Path | None = None,
    show_progress: bool = False,
) -> Sum | None:
    """The sum of ``task(part, *args)`` over all parts, each result a ``PauliSum`` or
    ``FermionSum`` of the class and space of `empty`, merged by content hash as the module notes
    describe; `empty` when there is no part. Each of `args` is shipped once per worker. With
    `out`, the sum is written there (``save``: exactly that name, atomically) by a worker and
    nothing is returned.

    >>> from tovu import PauliSum
    >>> def squared(chunk):
    ...     return chunk * chunk
    >>> parts = [PauliSum.from_text("(1, X0)"), PauliSum.from_text("(1, Z0), (1, X1)")]
    >>> map_sum(None, parts, squared, PauliSum(2))  # X0 X0 + (Z0 + X1)(Z0 + X1)
    PauliSum(2 terms on 2 qubits: 3 + 2 Z0 X1)
    """
    expect(empty, (PauliSum, FermionSum), "empty")
    n_parts = _positive("n_parts", n_parts)
    fan_in = _positive("fan_in", fan_in, least=2)
    target = None if out is None else os.fspath(out)
    run = _executor(client)
    shared = [run.submit(_same, arg) for arg in args]
    split = [run.submit(_split_task, part, n_parts, task, *shared) for part in parts]
    every = list(split)

    def merge(group: list[Any]) -> Any:
        handle = run.submit(_merged, *group)
        every.append(handle)
        return handle

    merged = []
    for j in range(n_parts if split else 0):
        pieces = [run.submit(operator.getitem, handle, j) for handle in split]
        every.extend(pieces)
        merged.append(_tree(pieces, fan_in, merge))
    if target is not None:
        saved = run.submit(_save_joined, empty, target, *merged)
        every.append(saved)
    if show_progress:
        run.show(every)
    if target is not None:
        run.results([saved])
        return None
    joined: Sum = _joined(empty, *run.results(merged))
    return joined


# ---- what the workers do ------------------------------------------------------------------------


def _map_chunk(chunk: FermionSum, encoding: str, mode_ordering: list[int] | None) -> PauliSum:
    # Every non-zero term: a term small in one chunk may be large once the chunks are merged.
    return chunk.to_qubits(encoding, mode_ordering, atol=0.0)


def _mul_chunk(chunk: Sum, right: Sum) -> Sum:
    return chunk * right


def _sparse_chunk(chunk: PauliSum, big_endian: bool) -> Any:
    return chunk.to_sparse(big_endian)


def _sparse_added(left: Any, right: Any) -> Any:
    return (left + right).tocsr()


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
    n_parts: int = ...,
    fan_in: int = ...,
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
    n_parts: int = ...,
    fan_in: int = ...,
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
    n_parts: int = DEFAULT_PARTS,
    fan_in: int = DEFAULT_FAN_IN,
    out: Path | None = None,
    show_progress: bool = False,
) -> PauliSum | None:
    """``FermionSum.to_qubits(encoding, mode_ordering, atol=0)`` chunk by chunk on the workers of
    `client`, merged part by part into one collected ``PauliSum`` (see the module notes on the
    merge, `n_parts`, `fan_in` and exactness). With `out`, a worker writes the result there
    (``PauliSum.save``; the path must be reachable from the workers) and nothing is returned to
    this process.

    >>> from tovu import FermionSum
    >>> h = FermionSum.from_text("(1, F0^ F1), (1, F1^ F0), (0.5, F2^ F2)")
    >>> map_to_qubits(h, "parity", chunk_size=1) == h.to_qubits("parity", atol=0)
    True
    """
    terms = _source(source)
    if not isinstance(terms, FermionSum):
        raise TypeError("map_to_qubits takes a FermionSum (or a file of one)")
    mapper_for(encoding, terms.n_modes, mode_ordering)  # bad arguments fail here, before any work
    ordering = None if mode_ordering is None else [int(m) for m in mode_ordering]
    parts = chunks(terms, chunk_size)
    return map_sum(
        client,
        parts,
        _map_chunk,
        PauliSum.zero(terms.n_modes),
        (encoding, ordering),
        n_parts=n_parts,
        fan_in=fan_in,
        out=out,
        show_progress=show_progress,
    )


@overload
def multiply(
    left: Sum | Path,
    right: Sum,
    *,
    client: Client | None = ...,
    chunk_size: int = ...,
    n_parts: int = ...,
    fan_in: int = ...,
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
    n_parts: int = ...,
    fan_in: int = ...,
    out: Path,
    show_progress: bool = ...,
) -> None: ...
def multiply(
    left: Sum | Path,
    right: Sum,
    *,
    client: Client | None = None,
    chunk_size: int = DEFAULT_CHUNK_SIZE,
    n_parts: int = DEFAULT_PARTS,
    fan_in: int = DEFAULT_FAN_IN,
    out: Path | None = None,
    show_progress: bool = False,
) -> Sum | None:
    """``left * right`` with `left` cut into chunks (each chunk times the whole of `right`,
    which is shipped once per worker), merged like ``map_to_qubits``. Both are ``PauliSum`` or
    both ``FermionSum``; a product term reached from several chunks is summed in chunk order,
    with the same rounding bound.

    >>> from tovu import PauliSum
    >>> h = PauliSum.from_text("(1, X0), (2, Z1), (3, Y0 Y1)")
    >>> multiply(h, h, chunk_size=2) == h * h
    True
    """
    terms = _source(left)
    if type(terms) is not type(right):
        raise TypeError(
            f"both factors must be of one class, got {type(terms).__name__} and "
            f"{type(right).__name__}"
        )
    if terms.space != right.space:
        raise ValueError("the factors act on different registers")
    empty: Any = type(terms)(terms.space)
    parts = chunks(terms, chunk_size)
    result: Sum | None = map_sum(
        client,
        parts,
        _mul_chunk,
        empty,
        (right,),
        n_parts=n_parts,
        fan_in=fan_in,
        out=out,
        show_progress=show_progress,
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
    """``PauliSum.to_sparse(big_endian)`` as the sum of the partial matrices of the chunks.

    >>> from tovu import PauliSum
    >>> h = PauliSum.from_text("(1, X0), (2, Z1), (3, Y0 Y1)")
    >>> (to_sparse(h, chunk_size=1) != h.to_sparse()).nnz
    0
    """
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
