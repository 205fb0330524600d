#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/TARGET/.

Usage: fuzz/make_seeds.py BUILD_DIR   (a build with tavro-mksfx; Info-ZIP zip on PATH)

Archives are made here with Info-ZIP zip and Python's zlib, or taken from tests/fixtures (7-Zip's
deflate64 archives), and moved behind a 4096-byte stand-in for the stub by our builder, as the fuzz
harness places them. Damaged seeds are cut or altered copies of good ones."""
import functools, hashlib, io, operator, os, shutil, struct, subprocess, sys, tempfile, zipfile, zlib

STUB_SIZE = 4096
here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
build = os.path.abspath(sys.argv[1])
mksfx = os.path.join(build, "tavro-mksfx")
fixtures = os.path.join(root, "tests", "fixtures", "deflate64")
corpus = os.path.join(here, "corpus")
work = tempfile.mkdtemp()


def write(target, name, data):
    os.makedirs(os.path.join(corpus, target), exist_ok=True)
    with open(os.path.join(corpus, target, name), "wb") as f:
        f.write(data)


def stand_in_stub():
    """The harness's stand-in for the stub: an ELF header whose one section header ends the image at 4096."""
    stub = bytearray(STUB_SIZE)
    stub[0:7] = b"\x7fELF\x02\x01\x01"
    struct.pack_into("<Q", stub, 0x28, STUB_SIZE - 64)
    stub[0x3A] = 64
    stub[0x3C] = 1
    path = os.path.join(work, "stub")
    with open(path, "wb") as f:
        f.write(stub)
    return path


def behind_stub(zip_path, *builder_options):
    """The archive as the harness's program file holds it after the stand-in, offsets moved."""
    out = os.path.join(work, "out.sfx")
    subprocess.run([mksfx, "--stub", stand_in_stub(), *builder_options, zip_path, out], check=True)
    with open(out, "rb") as f:
        return f.read()[STUB_SIZE:]


SPLIT_MARKER = b"PK\x07\x08"


def split_input(parts):
    """A fuzz_archive input (without its choice byte) holding a split set: the marker, the number of parts,
    the lengths of all but the last, then the parts; the first begins with the marker as a first part does."""
    head = SPLIT_MARKER + bytes([len(parts) - 2])
    return head + b"".join(struct.pack("<I", len(p)) for p in parts[:-1]) + b"".join(parts)


def split_set_from_zip_s(zip_path, size):
    """A set made by zip -s and our builder, parts as the harness writes them."""
    base = os.path.join(work, "zs")
    subprocess.run(["zip", "-q", "-s", size, zip_path, "--out", base + ".zip"], check=True)
    out = os.path.join(work, "zs-sfx")
    subprocess.run([mksfx, "--stub", stand_in_stub(), base + ".zip", out], check=True)
    parts = [open(out, "rb").read()[STUB_SIZE:]]
    n = 2
    while os.path.exists("%s.z%02d" % (out, n)):
        parts.append(open("%s.z%02d" % (out, n), "rb").read())
        n += 1
    parts.append(open(out + ".zip", "rb").read())
    return parts


def split_set_by_hand(zip_path, cut_entries):
    """The entries of a one-file archive cut into parts in the middle of the data of the entries named by
    index, with the directory behind the last piece; disk numbers and offsets as a split set has them."""
    z = open(zip_path, "rb").read()
    end = z.rfind(b"PK\x05\x06")
    count, dir_size, dir_offset = struct.unpack_from("<HII", z, end + 10)
    headers, pos = [], dir_offset
    for _ in range(count):
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", z, pos + 28)
        headers.append(pos)
        pos += 46 + name_len + extra_len + comment_len
    stream = SPLIT_MARKER + z[:dir_offset]
    cuts = []
    for i in cut_entries:
        local = 4 + struct.unpack_from("<I", z, headers[i] + 42)[0]
        csize = struct.unpack_from("<I", z, headers[i] + 20)[0]
        name_len, extra_len = struct.unpack_from("<HH", stream, local + 26)
        cuts.append(local + 30 + name_len + extra_len + csize // 2)
    starts = [0] + cuts
    directory = bytearray(z[dir_offset:dir_offset + dir_size])
    for h in headers:
        at = h - dir_offset
        local = 4 + struct.unpack_from("<I", directory, at + 42)[0]
        disk = sum(1 for c in cuts if c <= local)
        struct.pack_into("<H", directory, at + 34, disk)
        struct.pack_into("<I", directory, at + 42, local - starts[disk] + (STUB_SIZE if disk == 0 else 0))
    last = len(cuts)
    pieces = [stream[a:b] for a, b in zip(starts, cuts + [len(stream)])]
    end_record = struct.pack("<IHHHHIIH", 0x06054B50, last, last, count, count, dir_size, len(pieces[-1]), 0)
    pieces[-1] += bytes(directory) + end_record
    return pieces


def zip_of(name, files, *flags):
    """An archive made by Info-ZIP zip from files {path: bytes}."""
    src = os.path.join(work, name + ".d")
    os.makedirs(src)
    for path, data in files.items():
        full = os.path.join(src, path)
        if path.endswith("/"):
            os.makedirs(full, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        os.utime(full, (946684800, 946684800))
    out = os.path.join(work, name + ".zip")
    subprocess.run(["zip", "-q", "-r", *flags, out, "."], cwd=src, check=True)
    return out


text = b"".join(b"line %d of a small text file\r\n" % i for i in range(60))
binary = bytes((i * 7919) % 251 for i in range(3000))
files = {"readme.txt": text, "bin/data.bin": binary, "empty/": b"", "bin/zero.dat": b""}

# fuzz_archive: one byte of options, then the archive.
archives = {
    "deflated": zip_of("deflated", files),
    "stored": zip_of("stored", files, "-0"),
    "encrypted": zip_of("encrypted", {"secret.txt": text}, "-P", "fuzz"),
    "no-extra": zip_of("noextra", files, "-X"),
    "deflate64-7zip": os.path.join(fixtures, "text.txt.zip"),
    "deflate64-zipcrypto-7zip": os.path.join(fixtures, "text.txt.zipcrypto.zip"),
}
for name, path in archives.items():
    data = behind_stub(path)
    for choice in (0x00, 0x02, 0x25, 0x47):
        write("archive", "%s-%02x" % (name, choice), bytes([choice]) + data)
# A directory longer than one read chunk (65,368 bytes), so that it is loaded in pieces.
many = {"m/%03d-%s" % (i, "n" * 236): b"" for i in range(240)}
write("archive", "long-directory", b"\x00" + behind_stub(zip_of("long", many, "-X")))
good = behind_stub(archives["deflated"])
write("archive", "damaged-truncated", b"\x00" + good[: len(good) // 2] + good[-22:])
write("archive", "damaged-no-end-record", b"\x00" + good[:-22])
cut = bytearray(good)
cut[-6:-2] = struct.pack("<I", 0xFFFFFF00)  # directory offset far outside the file
write("archive", "damaged-directory-offset", b"\x00" + bytes(cut))

# Authenticity: archives marked by the builder, whose record is opened after the last entry; DOS-made
# entries with data checks (internal attributes bit 2) written by Python's zipfile, then marked; and
# records that fail: two of them, one too short, one cut short by the end of its extra field.
marked = ("--authenticity", "fuzz seed", "--authenticity-note", "a note\nof two lines", "--serial", "1234567")
for name in ("deflated", "stored"):
    data = behind_stub(archives[name], *marked)
    for choice in (0x00, 0x02, 0x40):
        write("archive", "marked-%s-%02x" % (name, choice), bytes([choice]) + data)


def python_zip(name, entries):
    """A stored archive of entries (name, data, host system, external and internal attributes, extra)."""
    out = os.path.join(work, name + ".zip")
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for entry_name, data, system, external, internal, extra in entries:
            info = zipfile.ZipInfo(entry_name, (2020, 6, 15, 13, 45, 30))
            info.create_system, info.external_attr, info.internal_attr, info.extra = system, external, internal, extra
            z.writestr(info, data)
    return out


def data_check(data, attributes):
    return functools.reduce(operator.xor, data, 0) << 24 | (sum(data) & 0xFFFF) << 8 | attributes


def record_block(size, declared=None):
    return struct.pack("<HH", 7, size if declared is None else declared) + bytes(i * 37 & 0xFF for i in range(size))


readme = b"read me\r\n" * 20
checked = [("readme.txt", readme, 0, data_check(readme, 0x20), 5, b""),
           ("bin/data.bin", binary, 0, data_check(binary, 0x21), 4, b""),
           ("tool.sh", b"#!/bin/sh\n", 3, 0o100755 << 16, 4, b"")]
write("archive", "marked-data-checks-00", b"\x00" + behind_stub(python_zip("checked", checked), *marked))
write("archive", "marked-data-checks-41", b"\x41" + behind_stub(python_zip("checked", checked), *marked))
failing = {
    "two-records": [("a.txt", b"a", 0, 0x20, 2, record_block(20)),
                    ("b.txt", b"b", 3, 0o100644 << 16, 2, record_block(20))],
    "short-record": [("a.txt", b"a", 0, 0x20, 2, record_block(11))],
    "cut-record": [("a.txt", b"a", 0, 0x20, 2, record_block(12, 40))],
}
for name, entries in failing.items():
    write("archive", name + "-00", b"\x00" + behind_stub(python_zip(name, entries)))

# Symbolic-link entries, made as links under choice 2 (-directories -links): a library chain, a link to a
# folder, and the hostile kinds the program refuses.
LINK = 0o120777 << 16
links = [("lib/libz.so.1.2", b"library", 3, 0o100644 << 16, 0, b""),
         ("lib/libz.so.1", b"libz.so.1.2", 3, LINK, 0, b""),
         ("lib/libz.so", b"libz.so.1", 3, LINK, 0, b""),
         ("include", b"lib", 3, LINK, 0, b""),
         ("abs", b"/etc/passwd", 3, LINK, 0, b""),
         ("a/up", b"../../outside", 3, LINK, 0, b""),
         ("d", b"lib", 3, LINK, 0, b""),
         ("d/inside.txt", b"x", 3, 0o100644 << 16, 0, b""),
         ("b/up", b"..", 3, LINK, 0, b""),
         ("b/through", b"up/..", 3, LINK, 0, b"")]
for choice in (0x02, 0x00):
    write("archive", "links-%02x" % choice, bytes([choice]) + behind_stub(python_zip("links", links)))

# Split sets, cut into parts that the harness writes beside the program file.
write("archive", "split-deflated-by-hand", b"\x00" + split_input(split_set_by_hand(archives["deflated"], [0, 1])))
write("archive", "split-stored-by-hand", b"\x02" + split_input(split_set_by_hand(archives["stored"], [0, 1, 2])))
spanning = zip_of("spanning", {"noise.bin": bytes((i * 2654435761 >> 13) & 255 for i in range(140000)),
                               "readme.txt": text}, "-n", ".bin")
write("archive", "split-zip-s", b"\x00" + split_input(split_set_from_zip_s(spanning, "64k")))


def zip64_form(data, base):
    """The archive (or a split set's last part holding its directory) with its records in the Zip64 form:
    every central header's sizes, local header offset and disk number marked and held by a Zip64 block, a
    Zip64 end record and its locator before the end record, whose fields are all marked. The data's offsets
    count from `base` bytes before it."""
    end = data.rfind(b"PK\x05\x06")
    disk, directory_disk, _, count, _, start = struct.unpack_from("<HHHHII", data, end + 4)
    directory, p = b"", start - base
    for _ in range(count):
        fixed = bytearray(data[p:p + 46])
        compressed, size, name, extra, comment, disk_start = struct.unpack_from("<IIHHHH", fixed, 20)
        offset = struct.unpack_from("<I", fixed, 42)[0]
        block = struct.pack("<HHQQQI", 1, 28, size, compressed, offset, disk_start)
        struct.pack_into("<H", fixed, 6, 45)
        struct.pack_into("<IIHHHH", fixed, 20, 0xFFFFFFFF, 0xFFFFFFFF, name, extra + len(block), comment, 0xFFFF)
        struct.pack_into("<I", fixed, 42, 0xFFFFFFFF)
        body = data[p + 46:p + 46 + name + extra]
        directory += bytes(fixed) + body + block + data[p + 46 + name + extra:p + 46 + name + extra + comment]
        p += 46 + name + extra + comment
    record = start + len(directory)
    tail = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 0x031E, 45, disk, directory_disk, count, count,
                       len(directory), start)
    tail += struct.pack("<IIQI", 0x07064B50, disk, record, disk + 1)
    end_record = bytearray(data[end:])
    struct.pack_into("<HHHHII", end_record, 4, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
    return data[:start - base] + directory + tail + bytes(end_record)


# Zip64: archives that zip -fz, zip reading a pipe and Python's force_zip64 write; one in the Zip64 form
# throughout, with damaged copies; a split set whose last part holds the Zip64 records.
fz = behind_stub(zip_of("fz", files, "-fz"))
for choice in (0x00, 0x0e):
    write("archive", "zip64-fz-%02x" % choice, bytes([choice]) + fz)
piped = os.path.join(work, "piped.zip")
subprocess.run(["zip", "-q", piped, "-"], input=text, check=True)
write("archive", "zip64-pipe-00", b"\x00" + behind_stub(piped))
forced = os.path.join(work, "forced.zip")
with zipfile.ZipFile(forced, "w", zipfile.ZIP_DEFLATED) as z:
    for entry_name, data in (("readme.txt", text), ("bin/data.bin", binary)):
        with z.open(entry_name, "w", force_zip64=True) as target:
            target.write(data)
write("archive", "zip64-python-00", b"\x00" + behind_stub(forced))
wide = zip64_form(behind_stub(archives["deflated"]), STUB_SIZE)
for choice in (0x00, 0x02, 0x18):
    write("archive", "zip64-form-%02x" % choice, bytes([choice]) + wide)
locator = wide.rfind(b"PK\x06\x07")
record = wide.rfind(b"PK\x06\x06")
far = bytearray(wide)
struct.pack_into("<Q", far, locator + 8, 1 << 40)
write("archive", "zip64-damaged-locator", b"\x00" + bytes(far))
crowded = bytearray(wide)
struct.pack_into("<Q", crowded, record + 32, 1000)
write("archive", "zip64-damaged-count", b"\x00" + bytes(crowded))
pieces = split_set_by_hand(archives["stored"], [0, 1])
write("archive", "zip64-split-by-hand", b"\x00" + split_input(pieces[:-1] + [zip64_form(pieces[-1], 0)]))

# fuzz_inflate: choice byte, stated size, CRC, then a raw stream.
def inflate_seed(name, choice, plain, stream):
    write("inflate", name, bytes([choice]) + struct.pack("<II", len(plain), zlib.crc32(plain)) + stream)

for level in (0, 1, 6, 9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    inflate_seed("deflate-level%d" % level, 0x02, text, c.compress(text) + c.flush())
c = zlib.compressobj(9, zlib.DEFLATED, -15, 9, zlib.Z_FIXED)
inflate_seed("deflate-fixed", 0x06, binary, c.compress(binary) + c.flush())
for fixture in ("text.txt", "repeats.bin"):
    with open(os.path.join(fixtures, fixture + ".zip"), "rb") as f:
        z = f.read()
    name_len, extra_len = struct.unpack_from("<HH", z, 26)
    size = struct.unpack_from("<I", z, 18)[0]
    start = 30 + name_len + extra_len
    with open(os.path.join(fixtures, fixture), "rb") as f:
        plain = f.read()
    inflate_seed("deflate64-7zip-" + fixture, 0x01, plain, z[start:start + size])

# fuzz_local_header: choice byte, the local header after its signature, name, extra field and data.
for name, path in (("deflated", archives["deflated"]), ("stored", archives["stored"]),
                   ("no-extra", archives["no-extra"])):
    with open(path, "rb") as f:
        z = f.read()
    offset = 0
    while z[offset:offset + 4] == b"PK\x03\x04":
        csize, _, name_len, extra_len = struct.unpack_from("<IIHH", z, offset + 18)
        end = offset + 30 + name_len + extra_len + csize
        entry = z[offset + 30:offset + 30 + name_len].decode().replace("/", "_")
        write("local_header", "%s-%s" % (name, entry), bytes([0x03]) + z[offset + 4:end])
        offset = end

# fuzz_command_line: words one per line; after a NUL, the list file "list".
command_lines = {
    "test": b"-test",
    "sorted-dir": b"-sort=-date\n-dir\n-overwrite=all\n*.txt",
    "list-file": b"@list\x00-test\n-exclude=*.dat\n\n-ignored after the empty line",
    "dates": b"-after=1-1-2005\n-before=12/31/2020\n-console",
    "version": b"-version=minor",
    "mask": b"-mask=hidden,-readonly\n-times=access,+create\n-lowercase\nout/",
    "prefixes": b"-te\n-ov=nev\n-so=na,si\n-silent",
    "help": b"-help",
    "print": b"-print\n-translate=dos\na.txt",
}
for name, words in command_lines.items():
    write("command_line", name, words)

# fuzz_wildcard: include pattern, NUL, exclude pattern, NUL, name.
for name, seed in {"star": b"*.txt\x00*a*\x00dir/a.txt", "question": b"?a*\x00\x00abc",
                   "dirs": b"dir/*\x00*.dat\x00dir/b.dat", "stars": b"*.*\x00\x00noext",
                   "high": b"\xe4*\x00\x00\xc4bc"}.items():
    write("wildcard", name, seed)

# fuzz_outside_text: a choice byte (bit 0: a text of lines; the rest: a buffer size), then the text.
for name, seed in {"name-escapes": b"\x40dir/\x1b[2Jname\x07\rx", "comment-lines": b"\x01top\nline\r\n\tend\n\r",
                   "utf8-and-c1": b"\x20caf\xc3\xa9 \xe2\x82\xac \xc2\x9b2J \xf0\x9f\x98\x80",
                   "invalid-utf8": b"\x11\x9b\xc0\xaf\xe0\x82\x9b\xed\xa0\x80\xf4\x90\x80\x80\xc3"}.items():
    write("outside_text", name, seed)

# fuzz_config: a choice byte, then the block before scrambling: format version, flags, items.
def config_item(tag, text, extra=b""):
    return struct.pack("<IH", len(text) + 2, tag) + text + extra


def options_item(words):
    """The stored default options: an item of its own tag whose length counts the words alone."""
    return struct.pack("<IH", len(words), 0x4F54) + words


def config_block(flags, items, version=2):
    return struct.pack("<HH", version, flags) + b"".join(items)


config_seeds = {
    "run-and-log": (0x00, config_block(0x60, [config_item(2, b"%0run.sh --flag"), config_item(1, b"title")])),
    "open-request": (0x0c, config_block(0x40, [config_item(2, b"${open,-x}%0README.txt")])),
    # CONFIG_RUN_UNATTENDED with CONFIG_RUN_PROGRAM: the program is started without the question.
    "run-unattended": (0x00, config_block(0x8040, [config_item(2, b"%0run.sh --flag")])),
    "earlier-form": (0x01, config_block(0x60, [config_item(2, b"go.sh", b"\0"), config_item(5, b"five", b"\0"),
                                               config_item(6, b"six")])),
    "text-flags": (0x04, config_block(0x560, [config_item(3, b"three"), config_item(4, b"four")])),
    "unknown-tag-and-end": (0x08, config_block(0x20, [struct.pack("<IH", 3, 9) + b"xyz", config_item(2, b"a"),
                                                      struct.pack("<I", 0)])),
    "stated-too-long": (0x02, struct.pack("<H", 2169) + config_block(0x20, [])),
    "stated-cut-short": (0x02, struct.pack("<H", 64) + config_block(0x20, [])),
    "longest-texts": (0x00, config_block(0x20, [config_item(1, b"a" * 260), config_item(3, b"c" * 1040),
                                                config_item(6, b"f" * 38)])),
    "after-earlier": (0x10, config_block(0x40, [config_item(2, b"x")])),
    "default-options": (0x0c, config_block(0x20, [config_item(2, b"go.sh"),
                                                  options_item(b"-dir myapp/ -overwrite=never")])),
    "default-options-bad": (0x00, config_block(0x20, [options_item(b"-bogus "), options_item(b'"a b" /abs/')])),
}


def integrity_item(set_length, first_part_length, parts=1, version=1):
    """The integrity item of an unsigned file: its fields, then the BLAKE2b-128 check of them."""
    fields = struct.pack("<HHIQQ", version, 0, parts, set_length, first_part_length)
    return fields + hashlib.blake2b(fields, digest_size=16).digest()


def integrity_config_item(content):
    """An item other than a text: its length counts the content alone."""
    return struct.pack("<IH", len(content), 0x4954) + content


# A file of these lengths cannot be the harness's: the run ends with E20 or E21, or goes on as without a
# record when the item is of another version.
config_seeds["integrity-item"] = (0x00, config_block(0x20, [integrity_config_item(integrity_item(1 << 20, 1 << 20))]))
config_seeds["integrity-item-damaged"] = (0x04, config_block(0x00, [integrity_config_item(b"\x01" * 40)]))
config_seeds["integrity-item-other-version"] = (
    0x00, config_block(0x20, [integrity_config_item(integrity_item(100, 100, version=2))]))
for name, (choice, block) in config_seeds.items():
    write("config", name, bytes([choice]) + block)

# fuzz_trust: a choice byte (bit 0 signed, bits 1-2 the user's key: none, the signer's, another, another with
# the signer's id; bit 3 raw), the content's length and the content, then changes of five bytes each: kind
# (0 a file byte, 1 a cut, 2 a byte appended, 3 an item byte), place, value.
def trust_change(kind, place, value):
    return struct.pack("<BIB", kind, place, value)


trust_zip = io.BytesIO()
with zipfile.ZipFile(trust_zip, "w") as z:
    z.writestr(zipfile.ZipInfo("a.txt", (2020, 1, 1, 0, 0, 0)), b"alpha\n")
trust_content = trust_zip.getvalue()
trust_sealed = {
    "unsigned": (0x00, []),
    "signed": (0x01, []),
    "signed-right-key": (0x03, []),
    "signed-other-key": (0x05, []),
    "signed-same-id-other-key": (0x07, []),
    "unsigned-with-key": (0x02, []),
    "byte-changed": (0x01, [trust_change(0, 10, 0x20)]),
    "seal-digit-changed": (0x00, [trust_change(0, len(trust_content) + 40, 0x01)]),
    "trailer-changed": (0x01, [trust_change(0, len(trust_content) + 157 + 300, 0x01)]),
    "cut-short": (0x01, [trust_change(1, len(trust_content) // 2, 0)]),
    "appended": (0x00, [trust_change(2, 0, 0x0a)]),
    "item-changed": (0x01, [trust_change(3, 9, 0x01)]),
    "changed-back": (0x00, [trust_change(0, 3, 0x41), trust_change(0, 3, 0x41)]),
}
for name, (choice, changes) in trust_sealed.items():
    write("trust", name, bytes([choice]) + struct.pack("<H", len(trust_content)) + trust_content + b"".join(changes))
seal_line = b"\nTAVRO integrity BLAKE2b-512 " + b"0" * 128 + b"\n"
write("trust", "raw-seal-without-item", bytes([0x18, 0]) + trust_content + seal_line)
write("trust", "raw-item-and-seal", bytes([0x08, 40]) + integrity_item(len(trust_content) + len(seal_line),
                                                                        len(trust_content) + len(seal_line)) +
      trust_content + seal_line)

shutil.rmtree(work)
