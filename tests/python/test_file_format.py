"""The binary file of QubitPauliArray: the exact bytes, round trips, and loading of damaged or
hostile files, which must fail cleanly and never build an inconsistent array."""

import contextlib
import errno
import functools
import os
import pathlib
import random
import resource
import shutil
import signal
import stat
import subprocess
import sys
import textwrap
import threading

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


# ---- large arrays ---------------------------------------------------------------------------


@functools.cache
def big_array():
    """40000 strings on 100 qubits (over 1 MiB of file, so reads and writes cross buffer ends),
    and the file's bytes built independently."""
    rng = random.Random(7)
    letters = [[rng.choice("IXYZ") for _ in range(100)] for _ in range(50)]
    texts = [" ".join(f"{p}{k}" for k, p in enumerate(row) if p != "I") for row in letters]
    bits = [
        (
            sum(1 << k for k, p in enumerate(row) if p in "XY"),
            sum(1 << k for k, p in enumerate(row) if p in "YZ"),
        )
        for row in letters
    ]
    order = [rng.randrange(50) for _ in range(40000)]
    array = QubitPauliArray(Qubits.from_count(100), PauliSprings(", ".join(texts)))
    array = array.cmpnts_clone(order)
    data = expected_bytes([bits[i][0] for i in order], [bits[i][1] for i in order], 100, (0, [100]))
    return array, data


def test_large_files_round_trip_and_truncate(path):
    array, data = big_array()
    assert len(data) > 1 << 20 and saved(array, path) == data
    assert QubitPauliArray.load_from_file(path) == array
    for cut in [1 << 20, (1 << 20) + 1, len(data) // 2, len(data) - 1]:
        with open(path, "wb") as f:
            f.write(data[:cut])
        with pytest.raises(OSError, match=r"^IO read error\.$"):
            QubitPauliArray.load_from_file(path)


def test_empty_rows_beyond_a_signed_length(path):
    # Rows of 0 qubits hold no words: 2^64 - 1 of them are written and read as counts alone.
    array = QubitPauliArray()
    array.resize(2**64 - 1)
    part = b"\x00\x00" + varint(2**64 - 1) + b"\x00"
    assert saved(array, path) == part + part + b"\x00\x00"
    loaded = QubitPauliArray.load_from_file(path)
    shorter = QubitPauliArray()
    shorter.resize(2**64 - 2)
    assert loaded == array and loaded != shorter
    with pytest.raises(OverflowError):
        len(loaded)


def test_register_numbers_sharing_a_hash_bucket(path):
    # Multiples of the bucket count a hash set of 300000 numbers takes: checking them for repeats
    # with such a set takes minutes, with a sort a moment.
    n = 300_000
    inds = [351061 * (i + 1) for i in range(n)]
    with open(path, "wb") as f:
        f.write(expected_bytes([], [], n, (2, [n, *inds])))
    loaded = QubitPauliArray.load_from_file(path)
    assert len(loaded) == 0 and len(loaded.qubits) == n


# ---- paths ----------------------------------------------------------------------------------


class FsPath:
    def __init__(self, value):
        self.value = value

    def __fspath__(self):
        return self.value


@pytest.mark.parametrize("form", ["str", "bytes", "pathlib", "fspath-bytes"])
def test_every_name_open_accepts(tmp_path, form):
    # A name that is not UTF-8, as os.listdir gives it: bytes, or a str with escaped bytes.
    raw = os.fsencode(tmp_path) + b"/caf\xe9-\xff.bin"
    name = {
        "str": os.fsdecode(raw),
        "bytes": raw,
        "pathlib": pathlib.Path(os.fsdecode(raw)),
        "fspath-bytes": FsPath(raw),
    }[form]
    array = QubitPauliArray(Qubits.from_count(2), PauliSprings("X0 Z1"))
    array.save_to_file(name)
    assert os.listdir(os.fsencode(tmp_path)) == [b"caf\xe9-\xff.bin"]
    assert QubitPauliArray.load_from_file(name) == array
    os.remove(raw)
    with pytest.raises(FileNotFoundError) as info:
        QubitPauliArray.load_from_file(name)
    assert info.value.filename is name


@pytest.mark.parametrize(
    ("bad", "error"),
    [
        (3, TypeError),
        (None, TypeError),
        (bytearray(b"x.bin"), TypeError),
        (FsPath(3), TypeError),
        ("a\0b", ValueError),
        (b"a\0b", ValueError),
        (pathlib.Path("a\0b"), ValueError),
    ],
)
def test_refused_paths(tmp_path, monkeypatch, bad, error):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error, match="^argument 'path': "):
        QubitPauliArray.load_from_file(bad)
    with pytest.raises(error, match="^argument 'path': "):
        QubitPauliArray().save_to_file(bad)
    assert os.listdir(tmp_path) == []


# ---- replacing files ------------------------------------------------------------------------


@pytest.mark.parametrize("via_link", [False, True])
def test_replacing_a_file_keeps_its_permissions(tmp_path, via_link):
    real = tmp_path / "real.bin"
    QubitPauliArray().save_to_file(str(real))
    os.chmod(real, 0o640)
    name = real
    if via_link:  # the link stays a link; the file it names is replaced
        name = tmp_path / "link.bin"
        name.symlink_to(real)
    array = QubitPauliArray(Qubits.from_count(2), PauliSprings("X0 Z1"))
    array.save_to_file(str(name))
    assert QubitPauliArray.load_from_file(str(real)) == array
    assert stat.S_IMODE(os.stat(real).st_mode) == 0o640
    assert name.is_symlink() == via_link
    assert sorted(os.listdir(tmp_path)) == sorted({"real.bin", name.name})


def test_a_failed_save_keeps_the_old_file(tmp_path):
    target = tmp_path / "a.bin"
    old = saved(QubitPauliArray(Qubits.from_count(3), PauliSprings("X0")), str(target))
    array, _ = big_array()
    # Files may not grow past 1 MiB here: the write fails half way (EFBIG).
    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, hard))
    try:
        with pytest.raises(OSError) as info:
            array.save_to_file(str(target))
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
    assert info.value.errno == errno.EFBIG and info.value.filename == str(target)
    assert str(info.value).startswith(f"[Errno {errno.EFBIG}] IO write error. ")
    assert target.read_bytes() == old and os.listdir(tmp_path) == ["a.bin"]


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full")
def test_write_errors_name_the_file_and_the_reason():
    with pytest.raises(OSError) as info:
        QubitPauliArray().save_to_file("/dev/full")
    assert info.value.errno == errno.ENOSPC and info.value.filename == "/dev/full"
    reason = os.strerror(errno.ENOSPC)
    assert str(info.value) == f"[Errno {errno.ENOSPC}] IO write error. {reason}: '/dev/full'"


def test_a_directory_is_no_array_file(tmp_path):
    with pytest.raises(IsADirectoryError):
        QubitPauliArray().save_to_file(str(tmp_path))
    with pytest.raises(IsADirectoryError):
        QubitPauliArray.load_from_file(str(tmp_path))
    with pytest.raises(IsADirectoryError):
        QubitPauliArray().save_to_file(str(tmp_path) + "/")
    assert os.listdir(tmp_path) == []


def run_unprivileged(code):
    """Runs Python code in a child for which file permissions hold (root drops its overrides)."""
    command = [sys.executable, "-c", textwrap.dedent(code)]
    if os.geteuid() == 0:
        if shutil.which("setpriv") is None:
            pytest.skip("running as root without setpriv to drop the permission overrides")
        command = ["setpriv", "--bounding-set=-all", "--inh-caps=-all", *command]
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def test_a_directory_that_takes_no_new_files(tmp_path):
    directory = tmp_path / "locked"
    directory.mkdir()
    existing = directory / "old.bin"
    QubitPauliArray().save_to_file(str(existing))
    directory.chmod(0o555)
    try:
        out = run_unprivileged(f"""
            from _tovu import PauliSprings, QubitPauliArray, Qubits
            array = QubitPauliArray(Qubits.from_count(2), PauliSprings("X0 Z1"))
            array.save_to_file({str(existing)!r})  # writable: rewritten in place
            try:
                array.save_to_file({str(directory / "new.bin")!r})
            except PermissionError:
                print("refused")
        """)
    finally:
        directory.chmod(0o755)
    assert out == "refused\n" and os.listdir(directory) == ["old.bin"]
    assert QubitPauliArray.load_from_file(str(existing)).cmpnt_to_string(0) == "X0 Z1"


# ---- pipes, signals and memory --------------------------------------------------------------


# What a paced child has besides its own code: `ready()` tells the parent that the child has
# reached the point the parent waits for, and `go()` waits for the parent's word. A child that has
# no word for a minute gives up, which fails the parent's call (its end of the FIFO closes) instead
# of leaving the test waiting.
PACING = """
import select
import sys

def ready():
    print("ready", flush=True)

def go():
    if not select.select([sys.stdin], [], [], 60)[0] or not sys.stdin.readline():
        sys.exit("no word from the parent")
"""


def start_child(code, paced=False):
    if not paced:
        return subprocess.Popen([sys.executable, "-c", textwrap.dedent(code)])
    return subprocess.Popen(
        [sys.executable, "-c", PACING + textwrap.dedent(code)],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        text=True,
    )


@contextlib.contextmanager
def alarms_through_a_call(child, raising):
    """SIGALRM every 10 ms once `child` says it is ready, until the body ends; yields the list of
    the handler's calls. Raising, the handler interrupts its first call; else its second tells
    `child` to go on, so a call that waits for the child cannot end before two signals were
    handled inside it. The signals go to the main thread itself: a process-wide timer may be
    delivered to any other thread of the process (an earlier test may leave some running), and
    then no system call of the main thread is interrupted."""
    calls, main, stop = [], threading.main_thread().ident, threading.Event()

    def handler(signum, frame):
        # One interrupt: the alarms stop with it, and a signal already on its way is only
        # counted, so no KeyboardInterrupt can escape after the call has answered the first.
        calls.append(signum)
        if raising and len(calls) == 1:
            stop.set()
            raise KeyboardInterrupt
        if not raising and len(calls) == 2:
            child.stdin.write("go\n")
            child.stdin.flush()

    def tick():
        if child.stdout.readline() == "ready\n":
            while not stop.is_set():
                signal.pthread_kill(main, signal.SIGALRM)
                stop.wait(0.01)

    old = signal.signal(signal.SIGALRM, handler)
    ticker = threading.Thread(target=tick, daemon=True)
    ticker.start()
    try:
        yield calls
    finally:
        stop.set()
        ticker.join()
        signal.signal(signal.SIGALRM, old)
        child.kill()
        child.wait()


@pytest.mark.parametrize("raising", [False, True])
def test_loading_from_a_fifo_through_signals(tmp_path, raising):
    array, data = big_array()
    source, fifo = tmp_path / "a.bin", str(tmp_path / "fifo")
    source.write_bytes(data)
    os.mkfifo(fifo)
    # The writer stops half way, so the reader waits in read() while the alarms come. Half the
    # data is far more than a pipe holds: once it is written, the reader is inside its call.
    writer = start_child(
        f"""
        data = open({str(source)!r}, "rb").read()
        with open({fifo!r}, "wb") as f:
            f.write(data[: len(data) // 2])
            f.flush()
            ready()
            go()
            f.write(data[len(data) // 2 :])
        """,
        paced=True,
    )
    with alarms_through_a_call(writer, raising) as calls:
        if raising:
            with pytest.raises(KeyboardInterrupt):
                QubitPauliArray.load_from_file(fifo)
        else:
            assert QubitPauliArray.load_from_file(fifo) == array
    assert 1 <= len(calls) <= 2 if raising else len(calls) > 1


@pytest.mark.parametrize("raising", [False, True])
def test_saving_to_a_fifo_through_signals(tmp_path, raising):
    array, data = big_array()
    fifo, received = str(tmp_path / "fifo"), tmp_path / "received"
    os.mkfifo(fifo)
    # The reader opens its end (which it can only do once the writer opens the other, inside its
    # call) and reads nothing until told, so the writer waits in write() on a full pipe while the
    # alarms come.
    reader = start_child(
        f"""
        with open({fifo!r}, "rb") as f:
            ready()
            go()
            data = f.read()
        open({str(received)!r}, "wb").write(data)
        print("received", flush=True)
        """,
        paced=True,
    )
    with alarms_through_a_call(reader, raising) as calls:
        if raising:
            with pytest.raises(KeyboardInterrupt):
                array.save_to_file(fifo)
        else:
            array.save_to_file(fifo)
            assert reader.stdout.readline() == "received\n"
    # Written in place: the FIFO is still there, and nothing was made beside it.
    assert stat.S_ISFIFO(os.stat(fifo).st_mode)
    assert set(os.listdir(tmp_path)) <= {"fifo", "received"}
    if raising:
        assert 1 <= len(calls) <= 2
    else:
        assert len(calls) > 1 and received.read_bytes() == data


@pytest.mark.parametrize("source", ["file", "fifo"])
def test_announced_lengths_take_no_memory_the_input_cannot_fill(tmp_path, source):
    # 2^40 words announced. The file holds 32 MiB of zeros: too few, so nothing is read. The
    # FIFO's length is unknown: its 4 MiB of zeros are read, with storage growing as they come.
    head = b"\xfd" + (2**40).to_bytes(8, "little")
    path = str(tmp_path / source)
    writer = None
    if source == "file":
        with open(path, "wb") as f:
            f.write(head + bytes(32 << 20))
    else:
        os.mkfifo(path)
        writer = start_child(f"""
            with open({path!r}, "wb") as f:
                f.write({head!r} + bytes(4 << 20))
        """)
    code = f"""
        import resource
        from _tovu import QubitPauliArray
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        try:
            QubitPauliArray.load_from_file({path!r})
        except OSError as e:
            print(e)
        print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) // 1024)
    """
    try:
        out = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True
        )
    finally:
        if writer is not None:
            writer.kill()
            writer.wait()
    message, growth_mb = out.stdout.split("\n")[:2]
    assert message == "IO read error."
    # Decoded, 4 MiB of zeros fill 32 MiB of words; 2^40 words would fill 8 TiB.
    assert int(growth_mb) < (8 if source == "file" else 100)
