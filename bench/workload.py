"""What a workload module gives the table: for each workload, how every library sets it up, and
how an answer is made comparable and compared."""

from collections.abc import Callable, Sequence
from dataclasses import dataclass, field
from typing import Any

OURS = "tovu"


def close_dicts(ours, theirs, where, tol=1e-9):
    """Two {term: coefficient} dicts with the same terms and coefficients within `tol`, terms
    whose coefficient is below 1e-12 left out on both sides."""
    ours = {k: complex(v) for k, v in ours.items() if abs(v) > 1e-12}
    theirs = {k: complex(v) for k, v in theirs.items() if abs(v) > 1e-12}
    missing, extra = ours.keys() - theirs.keys(), theirs.keys() - ours.keys()
    assert not missing and not extra, (
        f"{where}: different terms ({len(missing)} only ours, {len(extra)} only theirs; "
        f"e.g. {sorted(missing)[:2]} / {sorted(extra)[:2]})"
    )
    worst = max((abs(ours[k] - theirs[k]) for k in ours), default=0.0)
    assert worst < tol, f"{where}: coefficients differ by {worst}"


def equal(ours, theirs, where):
    assert ours == theirs, f"{where}: a different answer"


@dataclass
class Workload:
    name: str
    size: str
    # setup(library, *args) builds the inputs and answers the work as a callable without
    # arguments; a module-level function, so that a fresh process can run it for the peak.
    setup: Callable[..., Callable[[], Any]]
    args: tuple
    libraries: Sequence[str]  # ours first
    # answer(library, result): the result in a form comparable across libraries.
    answer: Callable[[str, Any], Any]
    # same(ours, theirs, where) raises AssertionError when the answers differ.
    same: Callable[[Any, Any, str], None] = equal
    # Peers whose route cannot run this workload here, each with the evidence (shown in the
    # table in place of a time).
    not_run: dict[str, str] = field(default_factory=dict)
