"""The binary file of QubitPauliArray: the exact bytes, round trips, and loading of damaged or
hostile files, which must fail cleanly and never build an inconsistent array."""

import os

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from _tovu import PauliMatrix, PauliSprings, QubitPauliArray, Qubits


def varint(v):
    if v <= 250:
        return bytes([v])
    for tag, size in [(0xFB, 2), (0xFC, 4), (0xFD, 8)]:
        if v < 1 << (8 * size):
            return bytes([tag]) + v.to_bytes(size, "little")
    raise ValueError(v)


def expected_bytes(x_rows, z_rows, n_bit, register):
    """The file built independently from the layout: both parts, then the register."""
    width = (n_bit + 63) // 64

    def part(rows):
        words = [(row >> (64 * w)) & (2**64 - 1) for row in rows for w in range(width)]
        out = varint(len(words)) + b"".join(varint(w) for w in words)
        return out + varint(width) + varint(len(rows)) + varint(n_bit)

    kind, fields = register
    tail = varint(kind) + b"".join(varint(f) for f in fields)
    return part(x_rows) + part(z_rows) + tail


@pytest.fixture
def path(tmp_path):
    return str(tmp_path / "array.bin")


def saved(array, path):
    array.save_to_file(path)
    with open(path, "rb") as f:
        return f.read()


def test_documented_examples(path):
    one = QubitPauliArray(Qubits.from_count(2), PauliSprings("X0 Z1"))
    assert saved(one, path).hex(" ") == "01 01 01 01 02 01 02 01 01 02 00 02"
    assert saved(QubitPauliArray(), path) == bytes(10)


@pytest.mark.parametrize(
    ("qubits", "register"),
    [
        (Qubits.from_count(3), (0, [3])),
        (Qubits.from_offset(3, 2), (1, [3, 2])),
        (Qubits.from_inds([4, 2]), (2, [2, 4, 2])),
        (Qubits.from_inds([9, 0, 300]), (2, [3, 9, 0, 300])),
    ],
)
def test_register_forms(path, qubits, register):
    array = QubitPauliArray(qubits, PauliSprings("Y1, X0"))
    # Y1: both bits at position 1; X0: the X bit at position 0.
    data = saved(array, path)
    assert data == expected_bytes([0b10, 0b01], [0b10, 0b00], len(qubits), register)
    assert QubitPauliArray.load_from_file(path) == array


@pytest.mark.parametrize(
    ("text", "n_qubit"),
    [("", 0), ("", 5), ("X0, Y63", 64), ("Z64 X0, Y63, ", 65), ("X7 Y8 Z9", 130), ("X0", 1)],
)
def test_round_trips(path, text, n_qubit):
    springs = PauliSprings(text) if text else None
    array = QubitPauliArray(Qubits.from_count(n_qubit), springs)
    array.append_clear()
    array.save_to_file(path)
    loaded = QubitPauliArray.load_from_file(path)
    assert loaded == array and loaded.qubits == array.qubits and len(loaded) == len(array)


def test_word_encodings(path):
    array = QubitPauliArray(Qubits.from_count(64), None)
    array.resize(1)
    for k in range(8):  # X bits 0..7 set: the X word is 255 -> FB FF 00
        array.cmpnt_set_pauli(0, k, PauliMatrix.X)
    assert saved(array, path)[:4] == bytes([1, 0xFB, 0xFF, 0x00])
    array.cmpnt_clear(0)
    array.cmpnt_set_pauli(0, 63, PauliMatrix.X)  # the word 2^63
    assert saved(array, path)[:10] == bytes([1, 0xFD]) + (2**63).to_bytes(8, "little")


def test_file_mode_follows_the_umask(tmp_path):
    target = str(tmp_path / "mode.bin")
    old = os.umask(0o027)
    try:
        QubitPauliArray().save_to_file(target)
    finally:
        os.umask(old)
    assert os.stat(target).st_mode & 0o777 == 0o666 & ~0o027


def test_saving_into_a_missing_directory(tmp_path):
    target = tmp_path / "missing" / "array.bin"
    with pytest.raises(FileNotFoundError):
        QubitPauliArray().save_to_file(str(target))
    assert not target.parent.exists()


@pytest.mark.parametrize("bad", [b"x.bin", 3, None])
def test_path_must_be_a_str(bad):
    with pytest.raises(TypeError, match="^argument 'path'"):
        QubitPauliArray.load_from_file(bad)


def test_embedded_null_in_path(tmp_path):
    with pytest.raises(ValueError):
        QubitPauliArray().save_to_file(str(tmp_path / "a\0b"))


def test_every_truncation_fails_with_read_error(path):
    array = QubitPauliArray(Qubits.from_inds([4, 2, 70]), PauliSprings("X0 Y2, Z1"))
    data = saved(array, path)
    for cut in range(len(data)):
        with open(path, "wb") as f:
            f.write(data[:cut])
        with pytest.raises(OSError, match=r"^IO read error\.$"):
            QubitPauliArray.load_from_file(path)


def test_bytes_after_the_register_are_ignored(path):
    array = QubitPauliArray(Qubits.from_count(3), PauliSprings("X2"))
    with open(path, "wb") as f:
        f.write(saved(array, path) + b"\xff\xff trailing")
    assert QubitPauliArray.load_from_file(path) == array


LEGAL = expected_bytes([0b01], [0b10], 2, (0, [2]))


@pytest.mark.parametrize(
    ("data", "message"),
    [
        (LEGAL[:-2] + b"\x03\x02", "variant index 0 <= i < 3"),
        (LEGAL[:-2] + b"\xfd" + bytes(8) + b"\x02", "nine-byte"),
        (LEGAL[:-2] + b"\xfc\x00\x00\x00\x00\x02", None),  # a longer form than needed is fine
        (b"\xfe" + LEGAL[1:], "integer"),
        (b"\xff" + LEGAL[1:], "integer"),
        # contradicting fields
        (expected_bytes([0b01], [0b10], 2, (0, [3])), "qubit count"),
        (expected_bytes([0b01], [0b10, 0b01], 2, (0, [2])), "row counts"),
        (expected_bytes([0b101], [0b10], 2, (0, [2])), "beyond"),
        (expected_bytes([0b01], [0b10], 2, (2, [2, 1, 1])), "register"),
        (expected_bytes([0b01], [0b10], 2, (1, [2**64 - 1, 2])), "register"),
        (b"\x02\x01\x01" + LEGAL[2:], "width times rows"),
        (b"\x01\x01\x02\x01\x02" + LEGAL[5:], "width"),
    ],
)
def test_malformed_content(path, data, message):
    with open(path, "wb") as f:
        f.write(data)
    if message is None:
        assert QubitPauliArray.load_from_file(path).cmpnt_to_string(0) == "X0 Z1"
        return
    with pytest.raises(ValueError, match=message):
        QubitPauliArray.load_from_file(path)


def test_huge_length_fields_reserve_nothing(path):
    # 2^62 words announced, none present: the reader fails at the end of the file.
    with open(path, "wb") as f:
        f.write(b"\xfd" + (2**62).to_bytes(8, "little") + b"\x01\x02")
    with pytest.raises(OSError, match=r"^IO read error\.$"):
        QubitPauliArray.load_from_file(path)


@settings(max_examples=300, deadline=None)
@given(st.binary(max_size=60), st.data())
def test_damaged_files_load_consistently_or_fail(tmp_path_factory, noise, data):
    path = str(tmp_path_factory.mktemp("fuzz") / "a.bin")
    base = expected_bytes([0b101, 0b010], [0b011, 0b110], 3, (2, [3, 7, 1, 9]))
    cut = data.draw(st.integers(0, len(base)))
    content = base[:cut] + noise + base[cut:]
    with open(path, "wb") as f:
        f.write(content)
    try:
        array = QubitPauliArray.load_from_file(path)
    except (OSError, ValueError):
        return
    # Whatever loaded is a consistent array: it saves and loads back equal to itself.
    again = path + ".again"
    array.save_to_file(again)
    assert QubitPauliArray.load_from_file(again) == array
    assert all(len(array.cmpnt_get_list(i)) == len(array.qubits) for i in range(len(array)))
    os.remove(again)


def test_many_rows_of_zero_qubits_load_at_once(path):
    # 2^43 identity strings on 0 qubits hold no words; loading must not walk them one by one.
    rows = varint(2**43)
    part = b"\x00\x00" + rows + b"\x00"
    with open(path, "wb") as f:
        f.write(part + part + b"\x00\x00")
    array = QubitPauliArray.load_from_file(path)
    assert len(array) == 2**43 and len(array.qubits) == 0
    assert array.cmpnt_to_string(-1) == ""
