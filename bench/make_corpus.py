#!/usr/bin/env python3
"""The benchmark corpus: ROOT/mixed (text, program code, random and zero files of 0.75-6 MB) and ROOT/small
(20,000 files of 100-6,000 bytes in 40 directories), both scaled by SCALE percent. The same seed gives the same
files (the random ones aside) on a machine whose /usr holds the same files.

Usage: make_corpus.py ROOT SCALE"""
import os, random, sys
root, scale = sys.argv[1], int(sys.argv[2]) / 100.0
rng = random.Random(2024)

def sources(dirs, suffixes, limit):
    """Bytes of real files (headers, programs, libraries), up to limit."""
    out, total = [], 0
    for d in dirs:
        for base, _, names in os.walk(d):
            for n in sorted(names):
                if not n.endswith(suffixes):
                    continue
                p = os.path.join(base, n)
                try:
                    if os.path.islink(p) or not os.path.isfile(p):
                        continue
                    with open(p, "rb") as f:
                        b = f.read()
                except OSError:
                    continue
                out.append(b)
                total += len(b)
                if total >= limit:
                    return b"".join(out)
    return b"".join(out) or bytes(rng.getrandbits(8) for _ in range(1 << 16))

MB = 1 << 20
text = sources(["/usr/include", "/usr/share/doc"], (".h", ".hpp", ".txt", ".md", "copyright"), int(32 * MB))
code = sources(["/usr/bin", "/usr/lib/x86_64-linux-gnu"], ("", ), int(32 * MB))

def piece(src, size):
    start = rng.randrange(0, max(1, len(src) - size))
    chunk = src[start:start + size]
    while len(chunk) < size:
        chunk += src[:size - len(chunk)]
    return chunk

mixed = os.path.join(root, "mixed")
os.makedirs(mixed, exist_ok=True)
plan = [("txt", text, 70, 1.5), ("bin", code, 50, 1.5), ("rnd", None, 10, 4), ("zero", None, 5, 4)]
for kind, src, count, mb in plan:
    for i in range(max(1, int(count * scale))):
        size = int(mb * MB * (0.5 + rng.random()))
        if kind == "rnd":
            data = os.urandom(size)
        elif kind == "zero":
            data = bytes(size)
        else:
            data = piece(src, size)
        with open(os.path.join(mixed, f"{kind}{i:03d}.{kind}"), "wb") as f:
            f.write(data)

small = os.path.join(root, "small")
for i in range(max(1, int(20000 * scale))):
    d = os.path.join(small, f"d{i // 500:02d}")
    os.makedirs(d, exist_ok=True)
    src = text if i % 3 else code
    with open(os.path.join(d, f"f{i:05d}.dat"), "wb") as f:
        f.write(piece(src, rng.randrange(100, 6000)))
