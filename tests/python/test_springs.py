"""Parsed sparse strings: the text grammar, its errors, and the three kinds with their display."""

import copy
import json
import random
import subprocess
import sys

import pytest
from helpers import keyboard_interrupt_during_call
from hypothesis import given, settings
from hypothesis import strategies as st

import _tovu
from _tovu import BinarySprings, FermionSprings, PauliSprings

CLASSES = [PauliSprings, FermionSprings, BinarySprings]
ONE_PART = {
    PauliSprings: "Springs object does not have exactly one part",
    FermionSprings: "Fermion springs object does not have exactly one part",
    BinarySprings: "Binary springs object does not have exactly one part",
}


def bad_parse(message):
    return pytest.raises(
        ValueError, match="^" + __import__("re").escape("Bad parse: " + message) + "$"
    )


# ---- items, coefficients and factors ------------------------------------------------------------


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("text", ["", "   ", None, "\u3000\n"])
def test_no_items_is_not_one_part(cls, text):
    with pytest.raises(ValueError, match=f"^{ONE_PART[cls]}$"):
        cls(text)


@pytest.mark.parametrize(
    ("text", "shown", "n"),
    [
        ("X0,", "X0", 1),
        (",X0", ", X0", 2),
        ("X0, , Y1", "X0, , Y1", 3),
        ("X0,,Y1", "X0, , Y1", 3),
        ("  X0 Y1  ,Z2  ", "X0 Y1, Z2", 2),
        ("(0.5, X0 Y3), (-0.5, Z1)", "X0 Y3, Z1", 2),
        ("((1+2j, X0)), (-1j, Y1)", "X0, Y1", 2),
        ("(0.5, X0), Y1", "X0, Y1", 2),
        ("X0 I5, Y1", "X0, Y1", 2),
        ("X0, I2, Y1", "X0, , Y1", 3),
        ("(0.5, Z1 X0), (-1, Y2)", "Z1 X0, Y2", 2),
        ("X0 X0 Y0", "X0 X0 Y0", 1),
        ("X+3 Z007 Y65535", "X3 Z7 Y65535", 1),
        ("X0\u00a0Y1\u2003Z2", "X0 Y1 Z2", 1),
    ],
)
def test_pauli_items_and_display(text, shown, n):
    s = PauliSprings(text)
    assert str(s) == repr(s) == shown
    assert len(s) == n


@pytest.mark.parametrize(
    "text", ["X0 Y1]", "(X0, Y1", "[X0)", "X0, {Y1", "}", "(" * 10_000 + ")" * 9_999]
)
@pytest.mark.parametrize("cls", CLASSES)
def test_mismatched_brackets_anywhere(cls, text):
    with bad_parse("Mismatched brackets."):
        cls(text)


def test_deep_balanced_brackets_are_only_an_ill_formed_item():
    with bad_parse('"' + "(" * 5000 + ")" * 5000 + '" is ill-formed'):
        PauliSprings("(" * 5000 + ")" * 5000)


@pytest.mark.parametrize("text", ["(X0 Y3)", "(X0 Y3), Z1", "  ((Z1))  "])
def test_coefficient_item_without_comma_is_ill_formed(text):
    item = text.split(", Z1")[0].strip()
    with bad_parse(f'"{item}" is ill-formed'):
        PauliSprings(text)


@pytest.mark.parametrize(
    ("text", "parts"),
    [
        ("X0 * Y1", ["X0", "Y1"]),
        ("X0 * Y1, Z2", ["X0, Z2", "Y1, "]),
        ("X0, Z2 * Y1", ["X0, Z2", ", Y1"]),
        ("X0 * Y1 * Z2, X3", ["X0, X3", "Y1, ", "Z2, "]),
        ("(2, X0 * Y1)", ["X0", "Y1"]),
        ("", []),
    ],
)
def test_many_part_springs(text, parts):
    many = _tovu_many_part(text)
    assert str(many) == " ".join(f"({p})" for p in parts)
    n_items = 0 if not parts else parts[0].count(",") + 1
    assert len(many) == n_items
    if len(parts) > 1:
        with pytest.raises(ValueError, match=f"^{ONE_PART[PauliSprings]}$"):
            PauliSprings(text)


def _tovu_many_part(text):
    # ManyPartPauliSprings is not a module attribute; it is reached only for testing, through the
    # class of the only object that holds it: none exists, so build it from the type registry.
    cls = next(c for c in object.__subclasses__() if c.__name__ == "ManyPartPauliSprings")
    return cls(text)


def test_hidden_many_part_class():
    assert not hasattr(_tovu, "ManyPartPauliSprings")
    many = _tovu_many_part("X0 * Y1")
    assert type(copy.deepcopy(many)) is type(many) and str(copy.copy(many)) == "(X0) (Y1)"


def test_whole_text_fails_on_any_bad_item():
    with bad_parse('"W3" is not a valid Pauli matrix in a sparse string.'):
        PauliSprings("X0, Y1 * Z2, W3")


# ---- token grammars ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    "token", ["X-3", "X", "X+", "x0", "XX0", "X65536", "W1", "X0.5", "X1e2", "É0", "X٣", "+X0"]
)
def test_bad_pauli_tokens(token):
    with bad_parse(f'"{token}" is not a valid Pauli matrix in a sparse string.'):
        PauliSprings(f"Y7 {token} Z1")


@pytest.mark.parametrize(
    ("text", "n_qubit"),
    [("I5", 6), ("X2 I7", 8), ("X0 I7", 8), ("X65535", 65536), ("Z007", 8), ("I0", 1)],
)
def test_default_n_qubit_counts_identity_indices(text, n_qubit):
    assert PauliSprings(text).default_n_qubit() == n_qubit


def test_identity_string():
    s = PauliSprings("I0")
    assert (len(s), s.default_n_qubit(), str(s)) == (1, 1, "")


@pytest.mark.parametrize("token", ["F^", "F+1", "F3^^", "G3", "^", "F", "F65536", "F-1", "F3 ^"])
def test_bad_fermion_tokens(token):
    bad = token.split()[-1] if " " in token else token
    with bad_parse(f'"{bad}" is not a valid fermionic ladder operator in a sparse string.'):
        FermionSprings(f"F0 {token}")


def test_fermion_ops_in_written_order():
    f = FermionSprings("F3^ F1, F0^ F0")
    assert len(f) == 2 and str(f) == "F3^ F1, F0^ F0"
    assert f.get_ops(0) == [(3, True), (1, False)]
    assert f.get_ops(-1) == [(0, True), (0, False)]
    assert f.default_n_mode() == 4
    for bad, shown in [(2, 2), (-3, -1)]:
        with pytest.raises(IndexError, match=f"^Element index {shown} is out-of-bounds"):
            f.get_ops(bad)
    assert FermionSprings("F65535^").get_ops(0) == [(65535, True)]
    assert FermionSprings("((1, F0)), F1").get_ops(0) == [(0, False)]


@pytest.mark.parametrize(
    ("text", "shown", "n_qubit"),
    [
        ("[1, 0, 1], [0, 1]", "[1, 1], [1]", 3),
        ("[0, 0]", "[]", 2),
        ("[0, 0, 0]", "[]", 3),
        ("[]", "[]", 0),
        ("[ ]", "[]", 0),
        ("[1,0,]", "[1]", 2),
        ("[+1, 00]", "[1]", 2),
        ("(0.5, [1, 1]), (-1, [0, 1])", "[1, 1], [1]", 2),
    ],
)
def test_binary_springs(text, shown, n_qubit):
    b = BinarySprings(text)
    assert str(b) == shown
    assert b.default_n_qubit() == n_qubit


@pytest.mark.parametrize(
    ("text", "message"),
    [
        ("[2]", 'State setting "2" is unparsable or out of bounds.'),
        ("[1,,0]", 'State setting "" is unparsable or out of bounds.'),
        ("[,]", 'State setting "" is unparsable or out of bounds.'),
        ("[1,0,,]", 'State setting "" is unparsable or out of bounds.'),
        ("[-1]", 'State setting "-1" is unparsable or out of bounds.'),
        ("[ 1 x ]", 'State setting "1 x" is unparsable or out of bounds.'),
        ("1, 0", "State string should be between square brackets."),
        ("[1], 1", "State string should be between square brackets."),
    ],
)
def test_bad_binary_springs(text, message):
    with bad_parse(message):
        BinarySprings(text)


def test_state_strings_hold_at_most_65536_positions():
    at_limit = BinarySprings("[" + ", ".join(["0"] * 65535 + ["1"]) + "]")
    assert at_limit.default_n_qubit() == 65536
    with pytest.raises(ValueError, match="more than 65536"):
        BinarySprings("[" + ",".join(["0"] * 65537) + "]")


# ---- the Python classes ------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("cls", "text"),
    [(PauliSprings, "X0 Y1, Z2"), (FermionSprings, "F1^ F0"), (BinarySprings, "[1]")],
)
def test_copies_are_independent_base_objects(cls, text):
    sub = type("Sub", (cls,), {})(text)
    for duplicate in [copy.copy(sub), copy.deepcopy(sub)]:
        assert type(duplicate) is cls
        assert str(duplicate) == str(sub) and len(duplicate) == len(sub)
        assert duplicate is not sub


@pytest.mark.parametrize("cls", CLASSES)
def test_springs_compare_by_identity_and_take_only_str(cls):
    text = {PauliSprings: "X0", FermionSprings: "F0", BinarySprings: "[1]"}[cls]
    a, b = cls(text), cls(text)
    assert a == a and a != b
    with pytest.raises(TypeError, match="^argument 's'"):
        cls(b"X0")
    with pytest.raises(TypeError):
        cls()


# ---- cost on hostile texts -----------------------------------------------------------------------

# Texts of about a megabyte whose shapes once cost items times parts (",", "*" floods: a text of
# n items whose last has n factors), or that take the other long paths (many tiny items, one long
# factor, brackets, an index overflow at the very end). Each is parsed in a child process whose
# address space is capped a few hundred MB above what it holds after import, so a quadratic
# blow-up fails at once with MemoryError instead of taking the machine's memory.
N = 250_000
FLOODS = {
    "pauli , then *": ("PauliSprings", "',' * 4 * N + '*' * 4 * N", ONE_PART[PauliSprings]),
    "pauli * then ,": ("PauliSprings", "'*' * 4 * N + ',' * 4 * N", ONE_PART[PauliSprings]),
    "fermion , then *": ("FermionSprings", "',' * 4 * N + '*' * 4 * N", ONE_PART[FermionSprings]),
    "binary , then *": ("BinarySprings", "'[],' * N + '[]*' * N + '[]'", ONE_PART[BinarySprings]),
    "many-part , then *": ("ManyPartPauliSprings", "',' * 4 * N + '*' * 4 * N", 4 * N + 1),
    "many-part * then ,": ("ManyPartPauliSprings", "'*' * 4 * N + ',' * 4 * N", 4 * N),
    "many-part items of factors": ("ManyPartPauliSprings", "('X0*' * 500 + 'Y1,') * 600", 600),
    "pauli overflow after parts": (
        "PauliSprings",
        "',' * N + 'X0*' * N + 'X65536'",
        'Bad parse: "X65536" is not a valid Pauli matrix in a sparse string.',
    ),
    "fermion overflow after parts": (
        "FermionSprings",
        "',' * N + 'F0^*' * N + 'F65536'",
        'Bad parse: "F65536" is not a valid fermionic ladder operator in a sparse string.',
    ),
    "binary bad setting after parts": (
        "BinarySprings",
        "'[],' * N + '[1]*' * N + '[2]'",
        'Bad parse: State setting "2" is unparsable or out of bounds.',
    ),
    "pauli tiny items": ("PauliSprings", "'(1, X0),' * (N // 2)", N // 2),
    "pauli one long factor": ("PauliSprings", "'Z9 ' * N + 'I65535'", 1),
    "fermion tiny items": ("FermionSprings", "'F0^,' * N", N),
    "binary tiny items": ("BinarySprings", "'[1],' * N", N),
    "binary long state": ("BinarySprings", "'[' + '0,' * 65535 + '1]'", 1),
    "pauli nested brackets": (
        "PauliSprings",
        "'(' * 2 * N + ')' * 2 * N",
        'Bad parse: "' + "(" * 2 * N + ")" * 2 * N + '" is ill-formed',
    ),
    "pauli long number": ("PauliSprings", "'X' + '0' * 4 * N", 1),
}

_FLOOD_CHILD = """
import json, resource, sys
import _tovu
from _tovu import BinarySprings, FermionSprings, PauliSprings
N = %d
ManyPartPauliSprings = next(
    c for c in object.__subclasses__() if c.__name__ == "ManyPartPauliSprings")
def size(field):
    for line in open("/proc/self/status"):
        if line.startswith(field):
            return int(line.split()[1]) * 1024
cap = size("VmSize:") + (400 << 20)
resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
out = {}
for name, (cls, text) in json.loads(sys.stdin.read()).items():
    try:
        out[name] = len(globals()[cls](eval(text)))
    except Exception as e:
        out[name] = type(e).__name__ + ": " + str(e)
print(json.dumps(out))
"""


@pytest.fixture(scope="module")
def flood_results():
    cases = {name: (cls, text) for name, (cls, text, _) in FLOODS.items()}
    child = subprocess.run(
        [sys.executable, "-c", _FLOOD_CHILD % N],
        input=json.dumps(cases),
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert child.returncode == 0, child.stderr
    return json.loads(child.stdout)


@pytest.mark.parametrize("name", FLOODS)
def test_hostile_texts_cost_linear_memory(flood_results, name):
    expected = FLOODS[name][2]
    if isinstance(expected, str):
        expected = "ValueError: " + expected
    assert flood_results[name] == expected


# Long texts that end in a bad token: a parse that polls stops early on the signal; one that did
# not would read to the end and fail there instead. Built when used: they are megabytes each.
SIGNALLED = {
    "items": (PauliSprings, lambda: "X0 Y1, " * 1_000_000 + "W2"),
    "factor": (PauliSprings, lambda: "Y1 X0 " * 1_000_000 + "W2"),
    "parts": (FermionSprings, lambda: "F1^ * F2 * " * 500_000 + "G0"),
    "states": (BinarySprings, lambda: ("[" + "0, " * 65_535 + "1], ") * 30 + "[2]"),
}


@pytest.mark.parametrize("name", SIGNALLED)
def test_a_signal_stops_a_long_parse_without_leaking(name):
    from test_leaks import heap_in_use

    cls, make_text = SIGNALLED[name]
    text = make_text()
    for attempt in range(6):
        if attempt == 1:
            heap = heap_in_use()
        with keyboard_interrupt_during_call(interval=0.001), pytest.raises(KeyboardInterrupt):
            cls(text)
    assert heap_in_use() - heap < 1 << 20


# ---- totality and a round trip against a reference ----------------------------------------------

ALPHABET = "XYZIF^0123456789+-()[]{},*  .\u00a0\u3000é\ud7ff"


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet=ALPHABET, max_size=40) | st.text(max_size=20))
def test_parsing_is_total(text):
    for cls in CLASSES + [_many_part_class()]:
        try:
            result = cls(text)
        except ValueError:
            continue
        assert isinstance(str(result), str) and len(result) >= 0


def _many_part_class():
    return type(_tovu_many_part(""))


pauli_term = st.lists(st.tuples(st.sampled_from("IXYZ"), st.integers(0, 65535)), max_size=5)


@given(st.lists(pauli_term, min_size=1, max_size=6), st.randoms())
def test_pauli_text_round_trip(terms, rnd):
    def spaces():
        return rnd.choice(["", " ", "  ", "\t", "\u00a0"])

    # Every item gets a token: a blank item at the end of a text would start no string.
    terms = [term or [("I", 0)] for term in terms]
    items = []
    for term in terms:
        body = " ".join(
            f"{p}{'+' if rnd.random() < 0.2 else ''}{q:0{rnd.randint(1, 6)}d}" for p, q in term
        )
        item = spaces() + body + spaces()
        if rnd.random() < 0.3:
            item = f"({rnd.uniform(-1, 1)},{item})"
        items.append(item)
    s = PauliSprings(",".join(items))
    expected = ", ".join(" ".join(f"{p}{q}" for p, q in term if p != "I") for term in terms)
    assert str(s) == expected
    assert len(s) == len(terms)
    indices = [q for term in terms for _, q in term]
    assert s.default_n_qubit() == (max(indices) + 1 if indices else 0)


@given(st.lists(st.lists(st.integers(0, 1), max_size=70), min_size=1, max_size=5))
def test_binary_text_round_trip(states):
    b = BinarySprings(", ".join("[" + ", ".join(map(str, bits)) + "]" for bits in states))
    assert str(b) == ", ".join("[" + ", ".join("1" for v in bits if v) + "]" for bits in states)
    assert b.default_n_qubit() == max(len(bits) for bits in states)


def test_random_fermion_round_trip():
    rng = random.Random(5)
    for _ in range(200):
        strings = [
            [(rng.randrange(70000 // 2), rng.random() < 0.5) for _ in range(rng.randrange(5))]
            for _ in range(rng.randrange(1, 5))
        ]
        strings[-1].append((7, True))  # a blank last item would start no string
        text = ", ".join(" ".join(f"F{m}{'^' if c else ''}" for m, c in s) for s in strings)
        f = FermionSprings(text)
        assert [f.get_ops(i) for i in range(len(f))] == strings
        assert str(f) == text
