"""What the operator and state classes share below their base classes: coefficient vectors to and
from NumPy, exact scaling, operand checks, registers given as counts, and files written
atomically."""

from __future__ import annotations

import operator
import os
import secrets
from collections.abc import Callable
from typing import IO, Any

import numpy as np
import numpy.typing as npt

from _tovu import ComplexVec

Complexes = npt.NDArray[np.complex128]
Path = str | os.PathLike[str]


# ---- coefficient vectors ------------------------------------------------------------------------


def to_vec(values: Any) -> ComplexVec:
    """A new coefficient vector holding `values` (anything NumPy reads as complex numbers)."""
    try:
        array = np.ascontiguousarray(values, dtype=np.complex128)
    except (TypeError, ValueError) as error:
        raise TypeError(f"coefficients must be numbers: {error}") from None
    if array.ndim != 1:
        raise ValueError(f"coefficients must be one-dimensional, got shape {array.shape}")
    return ComplexVec.from_array(array)


def to_numpy(vec: ComplexVec) -> Complexes:
    """The coefficients as a new NumPy array (one copy from the vector's buffer). A copy rather
    than a view: a live view holds a borrow of the vector, which would refuse later changes."""
    with memoryview(vec) as view:
        values = np.frombuffer(view, dtype=np.complex128)
        out = values.copy()
        del values  # the memoryview is released only once nothing exports from it
    return out


def has_zero(vec: ComplexVec) -> bool:
    """Whether some coefficient is exactly zero (read through a view, nothing copied)."""
    with memoryview(vec) as view:
        values = np.frombuffer(view, dtype=np.complex128)
        found = not bool(values.all())  # a complex value is truthy unless both parts are 0
        del values
    return found


def _parts(re: Any, im: Any) -> Complexes:
    out = np.empty(np.shape(re), dtype=np.complex128)
    out.real, out.imag = re, im
    return out


def scaled(values: Complexes, scalar: complex) -> Complexes:
    """`values` times `scalar`. A scalar with no imaginary part scales each part as a real number,
    so infinite coefficients stay infinite (NumPy's complex product would add inf * 0 = NaN)."""
    if scalar.imag == 0:
        return _parts(values.real * scalar.real, values.imag * scalar.real)
    return values * scalar


def divided(values: Complexes, scalar: complex) -> Complexes:
    """`values` divided by `scalar` (not zero), each part by a real divisor when it is real."""
    if scalar == 0:
        raise ZeroDivisionError("division by zero")
    if scalar.imag == 0:
        return _parts(values.real / scalar.real, values.imag / scalar.real)
    return values / scalar


def times_i_power(values: Complexes, powers: npt.NDArray[np.int64]) -> Complexes:
    """``values * 1j**powers`` done by swapping and negating parts, so nothing is rounded and an
    infinite or NaN part stays where it was."""
    k = powers % 4
    re, im = values.real, values.imag
    out = np.empty_like(values)
    out.real = np.select([k == 0, k == 1, k == 2], [re, -im, -re], im)
    out.imag = np.select([k == 0, k == 1, k == 2], [im, re, -im], -re)
    return out


def is_scalar(value: object) -> bool:
    """A number that scales a sum: a Python or NumPy int, float or complex, never a bool."""
    return isinstance(value, (int, float, complex, np.number)) and not isinstance(
        value, (bool, np.bool_)
    )


def as_tolerance(atol: object, name: str = "atol") -> float:
    """A non-negative real tolerance."""
    if isinstance(atol, bool) or not isinstance(atol, (int, float, np.integer, np.floating)):
        raise TypeError(f"{name} must be a real number, got {type(atol).__name__}")
    value = float(atol)
    if not value >= 0:
        raise ValueError(f"{name} must be a non-negative number, got {value!r}")
    return value


def as_count(value: object, name: str) -> int:
    """A non-negative integer (anything with ``__index__`` but a bool)."""
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an integer, got bool")
    try:
        n = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be an integer, got {type(value).__name__}") from None
    if n < 0:
        raise ValueError(f"{name} must not be negative, got {n}")
    return int(n)


def expect(value: Any, cls: type | tuple[type, ...], what: str) -> None:
    """TypeError naming what `what` must be when `value` is not an instance of `cls`."""
    if not isinstance(value, cls):
        names = cls.__name__ if isinstance(cls, type) else " or ".join(c.__name__ for c in cls)
        raise TypeError(f"{what} must be a {names}, got {type(value).__name__}")


# ---- files --------------------------------------------------------------------------------------


def write_atomically(path: Path, write: Callable[[IO[bytes]], None]) -> None:
    """Writes a file under exactly the name `path` by `write(file)`: into a new file beside it,
    flushed to the disk, then renamed over `path`. A write that fails part-way leaves any old file
    at `path` as it was and removes what it wrote. The new file is created with the usual
    permissions (the process's umask applies)."""
    target = os.fspath(path)
    if isinstance(target, bytes):
        raise TypeError("the path must be a str or os.PathLike of str, not bytes")
    directory = os.path.dirname(os.path.abspath(target))
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0)
    while True:
        temporary = os.path.join(directory, f".{os.path.basename(target)}.{secrets.token_hex(6)}")
        try:
            fd = os.open(temporary, flags, 0o666)
            break
        except FileExistsError:
            continue
        except OSError as error:
            raise _about(error, target) from None
    try:
        with os.fdopen(fd, "wb") as file:
            write(file)
            file.flush()
            os.fsync(file.fileno())
        try:
            os.replace(temporary, target)
        except OSError as error:
            raise _about(error, target) from None
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def _about(error: OSError, target: str) -> OSError:
    """The same failure told about the file the caller named, not the one written beside it."""
    return type(error)(error.errno, error.strerror, target)
