#!/usr/bin/env python3
"""Differential check of the stub against independent readers.

    fuzz/differential.py BUILD_DIR SECONDS [--seed N] [--out DIR]

Mutated archives (from the seeds of fuzz/corpus/archive and from archives made here with Python's zipfile
and Info-ZIP zip) are made self-extracting by the builder of BUILD_DIR and extracted by the real stub into a
sandbox (-extract -directories -overwrite=all). Every entry that the stub wrote as a file and that Python's
zipfile reads without error is compared byte for byte; so is what `unzip -p` gives for it, where unzip is
installed and reads it without error. Entries that the readers may rightly see differently are left out of
the comparison (see comparable()). A disagreement is reported, its input saved under --out, and the script
exits 1; it exits 0 otherwise, after printing its figures.
"""

import argparse
import io
import os
import random
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SPLIT_MARKER = b"PK\x07\x08"
END_SIGNATURE = b"PK\x05\x06"
CENTRAL_SIGNATURE = b"PK\x01\x02"
LOCAL_SIGNATURE = b"PK\x03\x04"
RUN_LIMIT = 20  # seconds for one run of a program; only a hang reaches it
# A name the stub writes as given: plain characters, no empty, "." or ".." step, not too long for its
# 260-byte paths.
PLAIN_NAME = re.compile(r"[A-Za-z0-9_.+-]+(/[A-Za-z0-9_.+-]+)*")
# Methods both readers decode: stored and deflated (zipfile cannot read deflate64, 9).
SHARED_METHODS = (0, 8)
INTERESTING = [0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF]


# The fuzz harness writes a stand-in of this many bytes before the archive: the seeds' offsets count it.
STAND_IN_SIZE = 4096


def seeds_from_corpus():
    """The archives of the fuzz seeds, less their option byte, behind room for the harness's stand-in; split
    sets are left out."""
    found = []
    folder = os.path.join(HERE, "corpus", "archive")
    for name in sorted(os.listdir(folder)):
        data = open(os.path.join(folder, name), "rb").read()[1:]
        if data.startswith(SPLIT_MARKER) or END_SIGNATURE not in data:
            continue
        found.append(("corpus/" + name, bytes(STAND_IN_SIZE) + data))
    return found


def made_seeds(work):
    """Archives written here: Python's zipfile (stored, deflated, levels, data descriptors) and zip."""
    rng = random.Random(7)
    texts = {
        "readme.txt": b"line of text\n" * 40,
        "dir/data.bin": bytes(rng.getrandbits(8) for _ in range(3000)),
        "dir/sub/zeros.bin": bytes(20000),
        "empty.txt": b"",
        "dir/": None,
    }
    found = []
    for label, method, level in (("stored", zipfile.ZIP_STORED, None), ("deflated", zipfile.ZIP_DEFLATED, 6),
                                 ("deflated-9", zipfile.ZIP_DEFLATED, 9), ("deflated-1", zipfile.ZIP_DEFLATED, 1)):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", method, compresslevel=level) as z:
            for name, content in texts.items():
                if content is None:
                    z.writestr(zipfile.ZipInfo(name), b"")
                else:
                    z.writestr(name, content)
        found.append(("zipfile-" + label, buffer.getvalue()))
    # Streamed: sizes in data descriptors.
    class Unseekable(io.RawIOBase):
        def __init__(self):
            self.data = bytearray()
        def writable(self):
            return True
        def write(self, b):
            self.data += b
            return len(b)
    sink = Unseekable()
    with zipfile.ZipFile(sink, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content in texts.items():
            if content is not None:
                with z.open(name, "w") as f:
                    f.write(content)
    found.append(("zipfile-streamed", bytes(sink.data)))
    if shutil.which("zip"):
        source = os.path.join(work, "zip-source")
        for name, content in texts.items():
            path = os.path.join(source, name)
            if content is None:
                os.makedirs(path, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "wb").write(content)
        for label, args in (("zip", []), ("zip-fd", ["-fd"]), ("zip-X-0", ["-X", "-0"])):
            target = os.path.join(work, label + ".zip")
            subprocess.run(["zip", "-q", "-r"] + args + [target, "."], cwd=source, check=True)
            found.append((label, open(target, "rb").read()))
    return found


def make_sfx(builder, stub, archive, work):
    """The archive made self-extracting by the builder, or None when the builder refuses it."""
    src = os.path.join(work, "in.zip")
    out = os.path.join(work, "in.sfx")
    open(src, "wb").write(archive)
    if os.path.exists(out):
        os.remove(out)
    r = subprocess.run([builder, "--stub", stub, src, out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=RUN_LIMIT)
    if r.returncode != 0 or not os.path.exists(out):
        return None
    return open(out, "rb").read()


def record_offsets(data, start):
    """Positions of the records in data (from start on): local, central and end."""
    found = {"local": [], "central": [], "end": []}
    for kind, signature in (("local", LOCAL_SIGNATURE), ("central", CENTRAL_SIGNATURE), ("end", END_SIGNATURE)):
        at = data.find(signature, start)
        while at != -1:
            found[kind].append(at)
            at = data.find(signature, at + 1)
    return found


def mutate(rng, sfx, start):
    """One to four changes to the archive part of a self-extracting file (the stub before start is kept)."""
    data = bytearray(sfx)
    records = record_offsets(bytes(data), start)
    for _ in range(rng.randint(1, 4)):
        size = len(data)
        if size <= start + 4:
            break
        choice = rng.randrange(10)
        if choice <= 2 and (records["central"] or records["local"]):
            # A field of a record: a central header's (46 bytes) or a local header's (30 bytes).
            kind = "central" if records["central"] and (choice != 2 or not records["local"]) else "local"
            base = rng.choice(records[kind])
            fields = ([(8, 2), (10, 2), (16, 4), (20, 4), (24, 4), (28, 2), (30, 2), (32, 2), (34, 2), (38, 4), (42, 4)]
                      if kind == "central" else [(6, 2), (8, 2), (14, 4), (18, 4), (22, 4), (26, 2), (28, 2)])
            offset, width = rng.choice(fields)
            if base + offset + width > size:
                continue
            old = int.from_bytes(data[base + offset:base + offset + width], "little")
            new = rng.choice([rng.choice(INTERESTING), old + rng.randint(-64, 64), old ^ (1 << rng.randrange(8 * width))])
            data[base + offset:base + offset + width] = (new & ((1 << (8 * width)) - 1)).to_bytes(width, "little")
        elif choice == 3 and records["central"]:
            # A name's bytes: steps, separators and characters that names must not hold.
            base = rng.choice(records["central"])
            if base + 46 > size:
                continue
            length = int.from_bytes(data[base + 28:base + 30], "little")
            if length == 0 or base + 46 + length > size:
                continue
            at = base + 46 + rng.randrange(length)
            piece = rng.choice([b"../", b"/", b"\\", b":", b"..", b"\x00", b"*", b"\xe9", b"a", b"//", b"./"])
            data[at:at + len(piece)] = piece[:size - at]
        elif choice == 4:
            at = rng.randrange(start, size)
            data[at] ^= 1 << rng.randrange(8)
        elif choice == 5:
            at = rng.randrange(start, size)
            data[at] = rng.randrange(256)
        elif choice == 6:
            # A run of bytes removed or inserted inside the archive.
            at = rng.randrange(start, size)
            if rng.random() < 0.5:
                del data[at:at + rng.randint(1, 16)]
            else:
                data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
        elif choice == 7:
            # Cut short.
            del data[rng.randrange(start, size):]
        elif choice == 8 and records["central"] and records["end"]:
            # A copy of a central header at the end of the directory, the counts raised to match.
            base = rng.choice(records["central"])
            end = records["end"][-1]
            if base >= end or end + 22 > size:
                continue
            length = 46 + sum(int.from_bytes(data[base + k:base + k + 2], "little") for k in (28, 30, 32))
            header = bytes(data[base:base + length])
            if base + length > end:
                continue
            data[end:end] = header
            for k in (8, 10):
                value = int.from_bytes(data[end + length + k:end + length + k + 2], "little")
                data[end + length + k:end + length + k + 2] = ((value + 1) & 0xFFFF).to_bytes(2, "little")
            dsize = int.from_bytes(data[end + length + 12:end + length + 16], "little")
            data[end + length + 12:end + length + 16] = ((dsize + length) & 0xFFFFFFFF).to_bytes(4, "little")
        else:
            # A span of bytes copied over another place.
            a = rng.randrange(start, size)
            b = rng.randrange(start, size)
            n = rng.randint(1, 64)
            data[b:b + n] = data[a:a + n]
        records = record_offsets(bytes(data), start)
    return bytes(data)


def comparable(info, counts):
    """Whether the readers must agree on this entry, and if not, why (the reason is counted)."""
    name = info.filename
    if not name:
        return "empty name"
    if info.flag_bits & 1:
        return "encrypted"
    if info.compress_type not in SHARED_METHODS:
        return "deflate64" if info.compress_type == 9 else "method neither stored nor deflated"
    if name.endswith("/"):
        return "directory"
    if (info.create_system == 3 and stat.S_ISLNK(info.external_attr >> 16)):
        return "link"
    if not PLAIN_NAME.fullmatch(name) or any(step in (".", "..") for step in name.split("/")):
        return "name refused or changed"
    if len(name) > 200 or name.count("/") > 20:
        return "long name"
    if counts.get(name.lower(), 0) > 1:
        return "name used twice"
    return None


ENTRY_LINE = re.compile(r"[A-Z][a-z]+ing: (\S+)")


def warned_entries(output):
    """Names of the entries after whose line the stub gave a warning or an error: it did not accept them."""
    warned = set()
    lines = list(ENTRY_LINE.finditer(output))
    for k, line in enumerate(lines):
        following = output[line.end():lines[k + 1].start() if k + 1 < len(lines) else len(output)]
        if re.search(r"\((W|E|Z)\d+\)", following):
            warned.add(line.group(1))
    return warned


def zipfile_reads(path, info):
    """The entry's bytes as zipfile reads them (CRC checked), or None when it refuses."""
    try:
        with zipfile.ZipFile(path) as z:
            with z.open(info) as f:
                return f.read(info.file_size + 1)
    except Exception:
        return None


def unzip_reads(path, name):
    try:
        r = subprocess.run(["unzip", "-p", "-qq", path, name], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           timeout=RUN_LIMIT)
    except subprocess.TimeoutExpired:
        return None
    return r.stdout if r.returncode == 0 else None


def check_one(sfx_path, sandbox, use_unzip, figures):
    """Runs the stub on the file, compares; returns a list of disagreements (texts)."""
    shutil.rmtree(sandbox, ignore_errors=True)
    os.makedirs(sandbox)
    try:
        # Standard error joins standard output so that a warning follows the line of its entry.
        r = subprocess.run([sfx_path, "-extract", "-directories", "-overwrite=all", "-password=fuzz"], cwd=sandbox,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=RUN_LIMIT)
    except subprocess.TimeoutExpired:
        return ["the stub ran past %d s" % RUN_LIMIT]
    if r.returncode < 0:
        return ["the stub ended by signal %d" % -r.returncode]
    figures["stub runs"] += 1
    warned = warned_entries(r.stdout.decode("latin-1"))
    try:
        with zipfile.ZipFile(sfx_path) as z:
            infos = z.infolist()
    except Exception:
        figures["zipfile refused the archive"] += 1
        return []
    counts = {}
    for info in infos:
        counts[info.filename.lower()] = counts.get(info.filename.lower(), 0) + 1
        # A file's name as a folder of another entry makes one of them fail.
        parts = info.filename.lower().split("/")
        for k in range(1, len(parts)):
            folder = "/".join(parts[:k])
            counts[folder] = counts.get(folder, 0) + 2
    problems = []
    for info in infos[:64]:
        why = comparable(info, counts)
        if why:
            figures["left out: " + why] += 1
            continue
        written = os.path.join(sandbox, info.filename)
        if not os.path.isfile(written) or os.path.islink(written):
            figures["not written by the stub"] += 1
            continue
        if info.filename in warned:
            figures["warned about by the stub"] += 1
            continue
        stub_bytes = open(written, "rb").read()
        theirs = zipfile_reads(sfx_path, info)
        if theirs is None:
            figures["refused by zipfile"] += 1
        else:
            figures["compared with zipfile"] += 1
            if theirs != stub_bytes:
                problems.append("%s: the stub wrote %d bytes, zipfile reads %d" % (info.filename, len(stub_bytes),
                                                                                    len(theirs)))
            else:
                figures["agreed with zipfile"] += 1
        if use_unzip:
            theirs = unzip_reads(sfx_path, info.filename)
            if theirs is None:
                figures["refused by unzip"] += 1
            else:
                figures["compared with unzip"] += 1
                if theirs != stub_bytes:
                    problems.append("%s: the stub wrote %d bytes, unzip -p gives %d" % (info.filename,
                                                                                         len(stub_bytes), len(theirs)))
                else:
                    figures["agreed with unzip"] += 1
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("seconds", type=float)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--out", default=None, help="where disagreeing inputs are saved")
    args = parser.parse_args()
    builder = os.path.join(args.build, "tavro-mksfx")
    stub = os.path.join(args.build, "tavro-sfx")
    for program in (builder, stub):
        if not os.access(program, os.X_OK):
            sys.exit("no %s: build the stub and the builder first" % program)
    seed = args.seed if args.seed is not None else int(time.time())
    rng = random.Random(seed)
    use_unzip = shutil.which("unzip") is not None
    work = tempfile.mkdtemp(prefix="tavro-differential-")
    out = args.out or os.path.join(work, "disagreements")
    os.makedirs(out, exist_ok=True)
    class Count(dict):
        def __missing__(self, key):
            return 0
    figures = Count()
    try:
        stub_size = os.path.getsize(stub)
        bases = []
        for label, archive in seeds_from_corpus() + made_seeds(work):
            sfx = make_sfx(builder, stub, archive, work)
            if sfx is None:
                figures["seeds the builder refused"] += 1
                continue
            bases.append((label, sfx))
        print("differential: seed %d, %d base files, unzip %s" % (seed, len(bases), "used" if use_unzip else "absent"))
        sfx_path = os.path.join(work, "program")
        sandbox = os.path.join(work, "sandbox")
        disagreements = 0
        deadline = time.monotonic() + args.seconds
        # Each base file as it is first, then mutated ones until the time is up.
        plan = iter(bases)
        while True:
            pick = next(plan, None)
            if pick is not None:
                label, data = pick
            elif time.monotonic() < deadline:
                label, base = rng.choice(bases)
                data = mutate(rng, base, stub_size)
            else:
                break
            with open(sfx_path, "wb") as f:
                f.write(data)
            os.chmod(sfx_path, 0o755)
            figures["inputs"] += 1
            problems = check_one(sfx_path, sandbox, use_unzip, figures)
            if problems:
                disagreements += 1
                saved = os.path.join(out, "disagreement-%d-%d" % (seed, figures["inputs"]))
                open(saved, "wb").write(data)
                print("DISAGREEMENT (from %s), saved as %s:" % (label, saved))
                for p in problems:
                    print("   ", p)
        figures["disagreeing inputs"] = disagreements
        width = max(len(k) for k in figures)
        for key in sorted(figures):
            print("  %-*s %d" % (width, key, figures[key]))
        return 1 if disagreements else 0
    finally:
        shutil.rmtree(os.path.join(work, "sandbox"), ignore_errors=True)
        if not os.listdir(out):
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
