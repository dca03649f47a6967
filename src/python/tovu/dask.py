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

from _tovu import ComplexVec, Map

from ._common import without_zeros
from ._fermion import FermionSum, mapper_for
from ._pauli import PauliSum, _mapped

__all__ = ["DEFAULT_CHUNK_SIZE", "DEFAULT_FAN_IN", "DEFAULT_PARTS", "chunks", "load_sum"]
__all__ += ["map_reduce", "map_sum", "map_to_qubits", "multiply", "to_sparse"]

DEFAULT_CHUNK_SIZE = 100_000  # terms per chunk: a few MB shipped, a fraction of a second of work
DEFAULT_PARTS = 8  # hash parts merged side by side: enough to keep a few workers busy
DEFAULT_FAN_IN = 8  # partial sums added by one merge task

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
    _check_count("chunk_size", chunk_size)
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
    """``task(part, *args)`` for every part, merged by a fixed pairwise tree: results ``2k`` and
    ``2k+1`` by ``merge(left, right)`` (which must return a new object and leave both inputs as
    they were), then those pairwise, an odd one out moving up a level unchanged; `empty` when
    there is no part. Any result that can be added works (``to_sparse`` adds matrices); sums of
    terms merge faster part by part with ``map_sum``. Each of `args` is shipped once per worker,
    not once per part. With `client` None everything runs here, in the same tree."""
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


def _sparse_added(left: Any, right: Any) -> Any:
    return (left + right).tocsr()


# ---- sums merged part by part ------------------------------------------------------------------

# A piece of a sum: its component array and coefficients, distinct components and no exact zero.
# Pieces travel without their content map; whoever adds them builds the map it needs.
Piece = tuple[Any, ComplexVec]


def _content(terms: PauliSum | FermionSum) -> Piece:
    return (terms._paulis if isinstance(terms, PauliSum) else terms._ops), terms._coeffs


def _split(terms: PauliSum | FermionSum, n_parts: int) -> list[Piece]:
    """The terms of `terms` cut into `n_parts` pieces by content hash, each in term order."""
    if not isinstance(terms, (PauliSum, FermionSum)):
        raise TypeError(f"a chunk gave {type(terms).__name__}, not a PauliSum or FermionSum")
    array, coeffs = _content(terms)
    if n_parts == 1:
        return [(array, coeffs)]
    pieces: list[Piece] = array.split_terms_complex(coeffs, n_parts)
    return pieces


def _split_task(part: Any, n_parts: int, task: Callable[..., Any], *args: Any) -> list[Piece]:
    return _split(task(part, *args), n_parts)


def _merged(*pieces: Piece) -> Piece:
    """The pieces added in order into a new piece (the inputs stay as they were): a component
    keeps its first position, and one whose contributions cancel exactly leaves at the end."""
    array = pieces[0][0].cmpnts_clone([])
    coeffs, map_ = ComplexVec(), Map()
    for other, other_coeffs in pieces:
        array.scaled_iadd_complex(coeffs, map_, other, other_coeffs, 1.0)
    array, coeffs, _ = without_zeros(array, coeffs, map_)
    return array, coeffs


def _joined(empty: Sum, *pieces: Piece) -> Sum:
    """One sum of the class of `empty` from pieces that share no component, in order: the pieces
    are concatenated and the map is built once, with no lookup of one piece in another."""
    array, _ = _content(empty)
    array = array.cmpnts_clone([])
    coeffs = ComplexVec()
    for other, other_coeffs in pieces:
        array.extend(other)
        coeffs.extend_external(other_coeffs)
    return type(empty)(array, coeffs, _mapped(array))


def _merge_tree(level: list[Any], fan_in: int, merge: Callable[[list[Any]], Any]) -> Any:
    """The root of the tree adding `level` (not empty) in groups of at most `fan_in`, in order;
    a group of one moves up unchanged."""
    while len(level) > 1:
        groups = [level[k : k + fan_in] for k in range(0, len(level), fan_in)]
        level = [group[0] if len(group) == 1 else merge(group) for group in groups]
    return level[0]


def _check_count(name: str, value: int) -> None:
    if isinstance(value, bool) or not isinstance(value, int) or value < 1:
        raise ValueError(f"{name} must be a positive integer, got {value!r}")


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
    `out`, the sum is written there by a worker (``save``) and nothing is returned."""
    _check_count("n_parts", n_parts)
    _check_count("fan_in", fan_in)
    if client is None:
        split = [_split_task(part, n_parts, task, *args) for part in parts]
        if not split:
            result = empty
        else:
            merged = [
                _merge_tree([pieces[j] for pieces in split], fan_in, lambda g: _merged(*g))
                for j in range(n_parts)
            ]
            result = _joined(empty, *merged)
        if out is None:
            return result
        _save(result, os.fspath(out))
        return None
    shared = [client.submit(_same, arg, pure=False) for arg in args]
    split_futures = [
        client.submit(_split_task, part, n_parts, task, *shared, pure=False) for part in parts
    ]
    every: list[Future[Any]] = list(split_futures)

    def merge(group: list[Future[Any]]) -> Future[Any]:
        future = client.submit(_merged, *group, pure=False)
        every.append(future)
        return future

    merged = []
    for j in range(n_parts if split_futures else 0):
        pieces = [client.submit(operator.getitem, f, j, pure=False) for f in split_futures]
        every.extend(pieces)
        merged.append(_merge_tree(pieces, fan_in, merge))
    if out is not None:
        saved = client.submit(_save_joined, empty, os.fspath(out), *merged, pure=False)
        every.append(saved)
    if show_progress:
        progress(every)  # type: ignore[no-untyped-call]
    if out is not None:
        saved.result()
        return None
    # Each merged part is fetched as soon as it is ready, while the others are still merging.
    fetched: list[Piece | None] = [None] * len(merged)
    position = {future.key: j for j, future in enumerate(merged)}
    for future in as_completed(merged):  # type: ignore[no-untyped-call]
        fetched[position[future.key]] = future.result()
    return _joined(empty, *(piece for piece in fetched if piece is not None))


def _save_joined(empty: Sum, path: str, *pieces: Piece) -> str:
    return _save(_joined(empty, *pieces), path)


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
    """``FermionSum.to_qubits(encoding, mode_ordering)`` chunk by chunk on the workers of
    `client`, merged part by part into one collected ``PauliSum`` (see the module notes on the
    merge, `n_parts`, `fan_in` and exactness). With `out`, a worker writes the result there
    (``PauliSum.save``; the path must be reachable from the workers) and nothing is returned to
    this process."""
    terms = _source(source)
    if not isinstance(terms, FermionSum):
        raise TypeError("map_to_qubits takes a FermionSum (or a file of one)")
    ordering = None if mode_ordering is None else [int(m) for m in mode_ordering]
    mapper_for(encoding, terms.n_modes, ordering)  # bad arguments fail here, before any work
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
    with the same rounding bound."""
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
