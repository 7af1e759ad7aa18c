#!/usr/bin/env python3
"""Writes decompression bombs into a directory, for the tests and the
benchmark that run the program on them. Every bomb but the quine holds a
FILE_ID.DIZ that a reader without limits would reach, so a run that
describes one has read it whole; a reader without limits never ends the
quine. Usage: make_bombs.py DIR [NAME...] (no names: all of them)."""
import bz2
import gzip
import io
import lzma
import os
import struct
import sys
import tarfile
import zlib

DIZ = b"Bomb description\r\nthat no budget reaches\r\n"
MIB = 1 << 20


def tar_bytes(members):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as t:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 0
            t.addfile(info, io.BytesIO(data))
    return out.getvalue()


def small_tar():
    return tar_bytes([("PROG.EXE", b"MZ"), ("FILE_ID.DIZ", DIZ)])


def deep_gzip(path):
    """Two hundred gzip layers around a stream of 2 GiB of zeros."""
    zeros = bytes(MIB)
    co = zlib.compressobj(9, zlib.DEFLATED, 31)
    parts = [co.compress(zeros) for _ in range(2048)]
    parts.append(co.flush())
    data = b"".join(parts)
    for _ in range(199):
        data = gzip.compress(data, 9, mtime=0)
    open(path, "wb").write(data)


def nested_gzip(path):
    """A TAR with its FILE_ID.DIZ gzipped 50 times over."""
    data = small_tar()
    for _ in range(50):
        data = gzip.compress(data, 9, mtime=0)
    open(path, "wb").write(data)


def huge_dictionary_xz(path):
    """A TAR.XZ whose block header declares a 1.5 GiB dictionary."""
    data = bytearray(
        lzma.compress(small_tar(), format=lzma.FORMAT_XZ,
                      filters=[{"id": lzma.FILTER_LZMA2, "dict_size": MIB}]))
    at = 12
    size = (data[at] + 1) * 4
    flags = data[at + 1]
    pos = at + 2

    def varint(p):
        while data[p] & 0x80:
            p += 1
        return p + 1

    if flags & 0x40:
        pos = varint(pos)
    if flags & 0x80:
        pos = varint(pos)
    assert data[pos] == 0x21 and data[pos + 1] == 1
    data[pos + 2] = 37  # (2 | 1) << (37 / 2 + 11): 1.5 GiB
    crc = zlib.crc32(bytes(data[at:at + size - 4]))
    data[at + size - 4:at + size] = struct.pack("<I", crc)
    open(path, "wb").write(bytes(data))


def number_7z(v):
    for i in range(9):
        if i == 8 or v < (1 << (7 * (i + 1))):
            first = (0xFF << (8 - i)) & 0xFF
            if i < 8:
                first |= v >> (8 * i)
            return bytes([first]) + (v & ((1 << (8 * i)) - 1)).to_bytes(i, "little")


def huge_dictionary_7z(path):
    """A 7-Zip archive holding FILE_ID.DIZ in an LZMA2 folder that declares
    a 1.5 GiB dictionary."""
    packed = lzma.compress(DIZ, format=lzma.FORMAT_RAW,
                           filters=[{"id": lzma.FILTER_LZMA2, "dict_size": MIB}])
    name = "FILE_ID.DIZ\0".encode("utf-16-le")
    header = (b"\x01\x04\x06" + number_7z(0) + number_7z(1) + b"\x09" +
              number_7z(len(packed)) + b"\x00" + b"\x07\x0b" + number_7z(1) +
              b"\x00" + b"\x01\x21\x21\x01\x25" + b"\x0c" + number_7z(len(DIZ)) +
              b"\x00" + b"\x08\x0a\x01" + struct.pack("<I", zlib.crc32(DIZ)) + b"\x00" +
              b"\x00" + b"\x05" + number_7z(1) + b"\x11" +
              number_7z(len(name) + 1) + b"\x00" + name + b"\x00\x00")
    start = struct.pack("<QQI", len(packed), len(header), zlib.crc32(header))
    sig = b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start
    open(path, "wb").write(sig + packed + header)


def solid_7z(path, dictionary=0x10):
    """A 7-Zip archive of one solid LZMA2 block: 64 GiB of zeros, then
    FILE_ID.DIZ. Its 2 MiB chunks of zeros are one chunk repeated, each
    starting afresh, so the archive is 12 MB; reading it costs time. The
    dictionary the folder declares is LZMA2's property byte (0x10: 1 MiB)."""
    lzma2 = [{"id": lzma.FILTER_LZMA2, "dict_size": MIB}]
    # The first 64 MiB in one run of chunks, which fills the dictionary.
    lead = lzma.compress(bytes(64 * MIB), format=lzma.FORMAT_RAW, filters=lzma2)[:-1]
    chunk = lzma.compress(bytes(2 * MIB), format=lzma.FORMAT_RAW, filters=lzma2)[:-1]
    diz = lzma.compress(DIZ, format=lzma.FORMAT_RAW, filters=lzma2)
    zeros = 64 * 1024 * MIB
    packed = lead + chunk * ((zeros - 64 * MIB) // (2 * MIB)) + diz
    names = "ZEROS.BIN\0FILE_ID.DIZ\0".encode("utf-16-le")
    header = (b"\x01\x04\x06" + number_7z(0) + number_7z(1) + b"\x09" +
              number_7z(len(packed)) + b"\x00" + b"\x07\x0b" + number_7z(1) +
              b"\x00" + b"\x01\x21\x21\x01" + bytes([dictionary]) + b"\x0c" +
              number_7z(zeros + len(DIZ)) +
              b"\x00" + b"\x08\x0d" + number_7z(2) + b"\x09" + number_7z(zeros) + b"\x00" +
              b"\x00" + b"\x05" + number_7z(2) + b"\x11" +
              number_7z(len(names) + 1) + b"\x00" + names + b"\x00\x00")
    start = struct.pack("<QQI", len(packed), len(header), zlib.crc32(header))
    sig = b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start
    open(path, "wb").write(sig + packed + header)


def zeros_before_diz_bz2(path):
    """A TAR.BZ2 whose 1 GiB member of zeros comes before FILE_ID.DIZ (bzip2
    streams one after another, as parallel bzip2 writes them)."""
    info = tarfile.TarInfo("ZEROS.BIN")
    info.size = 1024 * MIB
    info.mtime = 0
    head = info.tobuf(format=tarfile.USTAR_FORMAT)
    chunk = bz2.compress(bytes(32 * MIB), 9)
    tail = tar_bytes([("FILE_ID.DIZ", DIZ)])
    with open(path, "wb") as f:
        f.write(bz2.compress(head, 9))
        for _ in range(32):
            f.write(chunk)
        f.write(bz2.compress(tail, 9))


def overlapping_zip(path):
    """A ZIP of a few kilobytes whose 1000 members all are one deflated
    member of 16 MiB of zeros: 16 GB unpacked. FILE_ID.DIZ comes last."""
    kernel = zlib.compress(bytes(16 * MIB), 9)[2:-4]
    crc = zlib.crc32(bytes(16 * MIB))
    out = bytearray()

    def local(name, method, data, size, crc):
        return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0, crc,
                           len(data), size, len(name), 0) + name + data

    def central(name, method, packed, size, crc, offset):
        return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0,
                           crc, packed, size, len(name), 0, 0, 0, 0, 0, offset) + name

    out += local(b"Z.BIN", 8, kernel, 16 * MIB, crc)
    diz_at = len(out)
    out += local(b"FILE_ID.DIZ", 0, DIZ, len(DIZ), zlib.crc32(DIZ))
    directory = bytearray()
    for i in range(1000):
        directory += central(b"Z.BIN" if i == 0 else b"Z%04d.BIN" % i, 8, len(kernel),
                             16 * MIB, crc, 0)
    directory += central(b"FILE_ID.DIZ", 0, len(DIZ), len(DIZ), zlib.crc32(DIZ), diz_at)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1001, 1001, len(directory), len(out), 0)
    open(path, "wb").write(bytes(out + directory + end))


def spanning_zip(path):
    """A ZIP whose 100 stored members each span the headers after them and
    one 1 MiB block at the end: distinct headers, the same bytes."""
    def local(name, size, crc=0):
        return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, crc, size, size,
                           len(name), 0) + name

    names = [b"S%03d.BIN" % i for i in range(100)]
    kernel = bytes(MIB)
    heads = b"".join(local(n, 0) for n in names)
    out = bytearray()
    offsets = []
    for i, n in enumerate(names):
        offsets.append(len(out))
        after = len(heads) - len(out) - 30 - len(n)
        out += local(n, after + len(kernel))
    out += kernel
    diz_at = len(out)
    out += local(b"FILE_ID.DIZ", len(DIZ), zlib.crc32(DIZ)) + DIZ
    directory = bytearray()
    for n, at in zip(names, offsets):
        size = len(heads) - at - 30 - len(n) + len(kernel)
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, 0,
                                 size, size, len(n), 0, 0, 0, 0, 0, at) + n
    directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0,
                             zlib.crc32(DIZ), len(DIZ), len(DIZ), 11, 0, 0, 0, 0, 0,
                             diz_at) + b"FILE_ID.DIZ"
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 101, 101, len(directory), len(out), 0)
    open(path, "wb").write(bytes(out + directory + end))


def many_members_tar(path):
    """A TAR.GZ of 1,000,000 empty members, then FILE_ID.DIZ."""
    info = tarfile.TarInfo("F0000000")
    info.mtime = 0
    template = bytearray(info.tobuf(format=tarfile.USTAR_FORMAT))
    template[148:156] = b"        "
    base = sum(template) - sum(b"F0000000")
    with gzip.GzipFile(path, "wb", compresslevel=1, mtime=0) as f:
        block = bytearray()
        for i in range(1000000):
            name = b"F%07d" % i
            template[0:8] = name
            template[148:156] = b"%06o\0 " % (base + sum(name))
            block += template
            if len(block) >= 4 * MIB:
                f.write(block)
                block = bytearray()
        block += tar_bytes([("FILE_ID.DIZ", DIZ)])
        f.write(block)


class Bits:
    """DEFLATE's bit order: fields from the low bit up, Huffman codes from
    their top bit down."""

    def __init__(self):
        self.value = 0
        self.count = 0

    def field(self, value, width):
        self.value |= value << self.count
        self.count += width

    def code(self, value, width):
        for i in reversed(range(width)):
            self.field((value >> i) & 1, 1)

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


def fixed_copy(bits, length, distance):
    """One copy in fixed-Huffman codes, for the few lengths and distances
    the quine uses."""
    lengths = {10: (264, 0, 0), 12: (265, 1, 1)}  # symbol, extra bits, extra value
    distances = {12: (6, 2, 3), 20: (8, 3, 3)}
    symbol, width, extra = lengths[length]
    bits.code(symbol - 256, 7)
    bits.field(extra, width)
    symbol, width, extra = distances[distance]
    bits.code(symbol, 5)
    bits.field(extra, width)


def literal_op(n):
    """A stored block: prints the n bytes after it."""
    return struct.pack("<BHH", 0, n, n ^ 0xFFFF)


def repeat_op(n, final):
    """A fixed-Huffman block that prints its last n bytes again. The
    non-final one ends on a byte boundary (two copies of 10 fill exactly 40
    bits), so stored blocks can follow it."""
    bits = Bits()
    bits.field(1 if final else 0, 1)
    bits.field(1, 2)
    if n == 20:
        fixed_copy(bits, 10, 20)
        fixed_copy(bits, 10, 20)
        assert bits.count + 7 == 40
    else:
        fixed_copy(bits, n, n)
    bits.code(0, 7)  # end of block
    return bits.bytes()


def solve_crc(build):
    """build(x) is the file with the 64 bits of x in it: the low 32 are the
    CRC-32 it stores, the high 32 free bytes. CRC-32 is affine over GF(2) at
    a fixed length, so crc(build(x)) ^ (x & 0xFFFFFFFF) is too: solve it for
    zero."""
    def miss(x):
        return zlib.crc32(build(x)) ^ (x & 0xFFFFFFFF)

    base = miss(0)
    rows = []  # (pivot bit of the column, column, x that gives it)
    for i in range(64):
        column, x = miss(1 << i) ^ base, 1 << i
        for pivot, c, cx in rows:
            if column >> pivot & 1:
                column, x = column ^ c, x ^ cx
        if column:
            pivot = column.bit_length() - 1
            rows = [(p, c ^ column, cx ^ x) if c >> pivot & 1 else (p, c, cx)
                    for p, c, cx in rows]
            rows.append((pivot, column, x))
    x = 0
    for pivot, c, cx in rows:
        if base >> pivot & 1:
            x ^= cx
    data = build(x)
    assert miss(x) == 0
    return data


def quine_gzip(path):
    """A gzip file that unpacks to exactly itself, so a reader that unpacks
    gzip layers meets another one without end. Its DEFLATE stream is a
    program of two ops: a stored block, lit(n), prints the n bytes after it;
    a fixed-Huffman block copying n bytes from n back, rep(n), prints the last
    n bytes again. Every op is 5 bytes but the final REP(12), which is 4:

        header noop lit(20) [header noop lit(20)] rep(20)
        lit(20) [rep(20) lit(20) rep(20) lit(20)] rep(20)
        lit(20) [free(8) REP(12) trailer] REP(12) trailer

    A lit(20) and the rep(20) after it print the bracketed bytes twice, and
    so each of the first two lines (the noop prints nothing). The last lit
    prints its bytes once, then REP(12) prints its own encoding and the
    trailer. Four of the free bytes, printed once, and the trailer's CRC-32
    are solved for the CRC to match the file."""
    header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"
    noop, lit = literal_op(0), literal_op(20)
    rep, final = repeat_op(20, False), repeat_op(12, True)

    def build(x, size):
        trailer = struct.pack("<II", x & 0xFFFFFFFF, size)
        tail = (x >> 32).to_bytes(4, "little") + bytes(4) + final + trailer
        assert len(tail) == 20
        return (header + noop + lit + header + noop + lit + rep +
                lit + rep + lit + rep + lit + rep +
                lit + tail + final + trailer)

    size = len(build(0, 0))
    data = solve_crc(lambda x: build(x, size))
    assert zlib.decompress(data, 31) == data
    open(path, "wb").write(data)

BOMBS = {
    "DEEP.TGZ": deep_gzip,
    "NEST50.TGZ": nested_gzip,
    "QUINE.TGZ": quine_gzip,
    "DICT.TXZ": huge_dictionary_xz,
    "DICT.7Z": huge_dictionary_7z,
    "ZEROS.TBZ": zeros_before_diz_bz2,
    "SOLID.7Z": solid_7z,
    # The same with a 32 MiB dictionary, which the decoder fills: the memory
    # a reader within its limits may take.
    "SOLID32.7Z": lambda path: solid_7z(path, 0x1a),
    "OVERLAP.ZIP": overlapping_zip,
    "SPAN.ZIP": spanning_zip,
    "MANY.TGZ": many_members_tar,
}

def small_upload(path):
    """Not a bomb: the small TAR.GZ that runs over bombs are measured against."""
    open(path, "wb").write(gzip.compress(small_tar(), 9, mtime=0))


BY_NAME = dict(BOMBS, **{"GOOD.TGZ": small_upload})

if __name__ == "__main__":
    target = sys.argv[1]
    for name in sys.argv[2:] or BOMBS:
        BY_NAME[name](os.path.join(target, name))
