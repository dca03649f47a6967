"""Saving and loading a QubitPauliArray file against NumPy's uncompressed .npz of the same packed
bits: 10^6 uniformly random strings on 100 qubits (two 64-bit words per string in each of the X
and Z parts, 32 MB of bits). Rates are MB of those bits per second, best of several runs, with
the files in the page cache. Run with `make bench`."""

import os
import tempfile
import time

import numpy as np

from _tovu import QubitPauliArray

N = 1_000_000
N_QUBIT = 100
REPEAT = 5


def varint(v):
    if v <= 250:
        return bytes([v])
    for tag, size in [(0xFB, 2), (0xFC, 4), (0xFD, 8)]:
        if v < 1 << (8 * size):
            return bytes([tag]) + v.to_bytes(size, "little")
    raise ValueError(v)


def encode_words(words):
    """The varints of a run of words, built with NumPy (shortest form of each)."""
    lens = np.select([words <= 250, words <= 0xFFFF, words <= 0xFFFFFFFF], [1, 3, 5], 9)
    ends = np.cumsum(lens)
    starts = ends - lens
    out = np.zeros(int(ends[-1]), np.uint8)
    le = words.astype("<u8").view(np.uint8).reshape(-1, 8)
    small = lens == 1
    out[starts[small]] = words[small]
    for tag, size in [(0xFB, 2), (0xFC, 4), (0xFD, 8)]:
        sel = lens == size + 1
        out[starts[sel]] = tag
        for b in range(size):
            out[starts[sel] + 1 + b] = le[sel, b]
    return out.tobytes()


def array_file(x, z, n_qubit=N_QUBIT):
    """The file of an array on Qubits.from_count(n_qubit) with these X and Z rows (words)."""
    n_row, width = x.shape

    def part(words):
        body = encode_words(words.reshape(-1)) if words.size else b""
        tail = varint(width) + varint(n_row) + varint(n_qubit)
        return varint(words.size) + body + tail

    return part(x) + part(z) + varint(0) + varint(n_qubit)


def best(fn):
    times = []
    for _ in range(REPEAT):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    rng = np.random.default_rng(0)
    width = (N_QUBIT + 63) // 64
    top = np.uint64((1 << (N_QUBIT - 64 * (width - 1))) - 1)
    x = rng.integers(0, 2**64, size=(N, width), dtype=np.uint64)
    z = rng.integers(0, 2**64, size=(N, width), dtype=np.uint64)
    x[:, -1] &= top
    z[:, -1] &= top
    payload = (x.nbytes + z.nbytes) / 1e6

    with tempfile.TemporaryDirectory() as tmp:
        ours = os.path.join(tmp, "array.bin")
        theirs = os.path.join(tmp, "array.npz")
        with open(ours, "wb") as f:
            f.write(array_file(x, z))
        array = QubitPauliArray.load_from_file(ours)

        def np_load():
            with np.load(theirs) as data:
                return data["x"], data["z"]

        rows = [
            (
                "save",
                lambda: array.save_to_file(ours),
                "np.savez",
                lambda: np.savez(theirs, x=x, z=z),
            ),
            ("load", lambda: QubitPauliArray.load_from_file(ours), "np.load", np_load),
        ]
        print(f"{N} random {N_QUBIT}-qubit strings, {payload:.0f} MB of packed bits:")
        for what, ours_fn, peer, theirs_fn in rows:
            t_ours, t_theirs = best(ours_fn), best(theirs_fn)
            print(
                f"  {what}: ours {payload / t_ours:7.0f} MB/s   {peer:8} {payload / t_theirs:7.0f}"
                f" MB/s   ours / theirs {t_theirs / t_ours:5.2f}x"
            )
        loaded_x, loaded_z = np_load()
        assert np.array_equal(loaded_x, x) and np.array_equal(loaded_z, z)
        assert QubitPauliArray.load_from_file(ours) == array
        sizes = os.path.getsize(ours) / 1e6, os.path.getsize(theirs) / 1e6
        print(f"  file size: ours {sizes[0]:.1f} MB, .npz {sizes[1]:.1f} MB")


if __name__ == "__main__":
    main()
