#!/usr/bin/python3
"""quorvex-cli on every core, side by side with parallel cp, and on one core beside dd.

Run by hand (make bench-jobs); the files go to --dir (default /tmp) and are deleted after.

  scale:  64 files of 64 MiB copied by 15 parallel cp processes (then sync, as quorvex-cli flushes
          its outputs to the disk), against quorvex-cli --jobs 15
          on the same batch and on one 4 GiB file (beside one cp of it, and 15 parallel dd
          writing its 64 MiB pieces into one file), and on a 4 GiB file of variable-length
          records; every output compared with --jobs 1's (by digest: one output in RAM at a time).
  records: quorvex-cli --copybook --jobs 15 against --jobs 1 to JSON lines on 1 GiB of customer
          records: fixed (arithmetic cuts), fixed as DEPENDING ON makes each (measured cuts) and
          in VB blocks (--bdw, cuts resynchronised on the block descriptor words); outputs
          compared by digest too.
  single: quorvex-cli --jobs 1 file to file against dd bs=1M (conv=fsync) on 1 GiB (EBCDIC text to Latin-1, to
          UTF-8, UTF-8 to IBM 037), and --hexdump against xxd.
Each figure is the median of --repeat runs; the load average is printed with it.
"""

import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20

WORDS = ("the", "of", "record", "account", "caf\u00e9", "na\u00efve", "stra\u00dfe", "M\u00fcller",
         "1234", "balance", "\u00a7", "r\u00e9sum\u00e9", "data", "mainframe", "line")


def text_block(seed, size=MIB):
    rng = random.Random(seed)
    out = []
    length = 0
    while length < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(3, 14))) + "\n"
        out.append(line)
        length += len(line)
    return "".join(out)[:size]


def write_repeated(path, block, size, rotate=True):
    """`size` bytes of `block` over and over, turned by a few bytes each time unless it is UTF-8."""
    with open(path, "wb") as f:
        for k in range(size // len(block)):
            turn = k % 97 if rotate else 0
            f.write(block[turn:] + block[:turn])


def write_records(path, size, seed):
    """Variable-length records of 20 to 2,000 bytes: 64 MiB of them, again and again."""
    rng = random.Random(seed)
    text = text_block(seed, 64 * 1024).encode("cp037")
    block = bytearray()
    while True:
        n = rng.randrange(20, 2000)
        if len(block) + n + 4 > 64 * MIB:
            break
        at = rng.randrange(0, len(text) - n)
        block += bytes([(n + 4) >> 8, (n + 4) & 0xFF, 0, 0]) + text[at:at + n]
    with open(path, "wb") as f:
        for _ in range(size // (64 * MIB)):
            f.write(block)


def load():
    return os.getloadavg()[0]


def timed(command, repeat, before=None):
    """Median seconds and the highest load seen; each run starts with no dirty pages to flush."""
    times = []
    loads = []
    for _ in range(repeat):
        if before:
            before()
        os.sync()
        loads.append(load())
        start = time.perf_counter()
        subprocess.run(command, shell=isinstance(command, str), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times), max(loads)


def digest(path):
    """What stands for a file's bytes, so that two outputs need not be in RAM at once."""
    h = hashlib.blake2b()
    with open(path, "rb") as f:
        while chunk := f.read(16 * MIB):
            h.update(chunk)
    return h.digest()


def taken(path):
    """The file's digest; the file is deleted."""
    d = digest(path)
    os.unlink(path)
    return d


def taken_folder(folder):
    d = {f: taken(os.path.join(folder, f)) for f in sorted(os.listdir(folder))}
    os.rmdir(folder)
    return d


def report(name, seconds, size, load_seen, base=None):
    rate = size / seconds / 1e9
    line = f"{name:<44} {seconds:7.3f} s  {rate:6.2f} GB/s  load {load_seen:5.1f}"
    if base:
        line += f"  {base[0]} {base[1](seconds):.2f}"
    print(line, flush=True)
    return rate


def scale(cli, folder, repeat, jobs):
    block = text_block(1).encode("cp037")
    batch = os.path.join(folder, "batch")
    os.makedirs(batch)
    names = []
    for k in range(64):
        name = os.path.join(batch, f"f{k:02d}.ebc")
        write_repeated(name, block[k:] + block[:k], 64 * MIB)
        names.append(name)
    big = os.path.join(folder, "big.ebc")
    total = 64 * 64 * MIB
    copies = os.path.join(folder, "copies")
    outs = {n: os.path.join(folder, n) for n in ("one", "many", "cp")}

    def gone(path):
        # As cp's copies, each output is new: replacing the last one would free its pages first.
        def remove():
            if os.path.exists(path):
                os.unlink(path)
        return remove

    def fresh(*dirs):
        def clear():
            for d in dirs:
                shutil.rmtree(d, ignore_errors=True)
                os.makedirs(d)
        return clear

    seconds, seen = timed(f"ls {batch}/*.ebc | xargs -P {jobs} -I{{}} cp {{}} {copies}/", repeat,
                          fresh(copies))
    report(f"{jobs} parallel cp, 64 x 64 MiB", seconds, total, seen)
    # quorvex-cli flushes each output to the disk before it links it into place; cp does not.
    seconds, seen = timed(f"ls {batch}/*.ebc | xargs -P {jobs} -I{{}} cp {{}} {copies}/ && sync",
                          repeat, fresh(copies))
    cp_rate = report(f"{jobs} parallel cp, then sync", seconds, total, seen)
    shutil.rmtree(copies)
    ratio = ("of cp+sync:", lambda s: total / s / 1e9 / cp_rate)

    for target in ("latin-1", "utf-8"):
        seconds, seen = timed([cli, "--jobs", str(jobs), "-t", target, "--output-dir",
                               outs["many"], *names], repeat, fresh(outs["many"]))
        report(f"quorvex-cli --jobs {jobs} batch, {target}", seconds, total, seen, ratio)
        many_sums = taken_folder(outs["many"])
        fresh(outs["one"])()
        subprocess.run([cli, "--jobs", "1", "-t", target, "--output-dir", outs["one"], *names],
                       check=True, stderr=subprocess.DEVNULL)
        print("  identical to --jobs 1:", taken_folder(outs["one"]) == many_sums, flush=True)
    subprocess.run(f"cat {batch}/*.ebc > {big}", shell=True, check=True)
    shutil.rmtree(batch)

    one = os.path.join(folder, "one.out")
    many = os.path.join(folder, "many.out")
    seconds, seen = timed(f"cp {big} {one} && sync", repeat, gone(one))
    report("one cp of the 4 GiB file, then sync", seconds, total, seen, ratio)
    # What the page cache gives one file that 15 writers fill at once, each its 64 MiB.
    seconds, seen = timed(f"seq 0 63 | xargs -P {jobs} -I{{}} dd if={big} of={one} bs=64M "
                          f"skip={{}} seek={{}} count=1 conv=notrunc status=none && sync",
                          repeat, gone(one))
    report(f"{jobs} parallel dd into one 4 GiB file, then sync", seconds, total, seen, ratio)
    os.unlink(one)
    for target in ("latin-1", "utf-8"):
        seconds, seen = timed([cli, "--jobs", str(jobs), "-t", target, big, "-o", many], repeat,
                              gone(many))
        report(f"quorvex-cli --jobs {jobs} one 4 GiB file, {target}", seconds, total, seen, ratio)
        many_sum = taken(many)
        seconds, seen = timed([cli, "--jobs", "1", "-t", target, big, "-o", one], 1, gone(one))
        report(f"quorvex-cli --jobs 1 one 4 GiB file, {target}", seconds, total, seen, ratio)
        print("  identical to --jobs 1:", taken(one) == many_sum, flush=True)
    os.unlink(big)

    records = os.path.join(folder, "records.vb")
    write_records(records, 4096 * MIB, 3)
    size = os.path.getsize(records)
    seconds, seen = timed([cli, "--jobs", str(jobs), "--rdw", "-t", "utf-8", records, "-o", many],
                          repeat, gone(many))
    report(f"quorvex-cli --jobs {jobs} --rdw 4 GiB VB, utf-8", seconds, size, seen, ratio)
    many_sum = taken(many)
    seconds, seen = timed([cli, "--jobs", "1", "--rdw", "-t", "utf-8", records, "-o", one], 1,
                          gone(one))
    report("quorvex-cli --jobs 1 --rdw 4 GiB VB, utf-8", seconds, size, seen, ratio)
    print("  identical to --jobs 1:", taken(one) == many_sum, flush=True)
    os.unlink(records)


COPYBOOK = """\
       01  CUSTOMER-REC.
           05  CUST-ID               PIC 9(10).
           05  CUST-NAME             PIC X(30).
           05  ADDRESS               PIC X(60).
           05  BALANCE               PIC S9(9)V99 COMP-3.
           05  OPENED                PIC 9(8).
           05  FLAGS                 PIC X(4).
           05  TXN-COUNT             PIC S9(4) COMP.
           05  TXNS OCCURS {occurs} TIMES{depending}.
               10  TXN-DATE          PIC 9(8).
               10  TXN-AMOUNT        PIC S9(7)V99 COMP-3.
"""


def customer(rng, text, fixed):
    """One record of COPYBOOK: zoned, packed and binary numbers beside EBCDIC text."""
    zoned = lambda v, n: bytes(0xF0 | int(c) for c in str(v).rjust(n, "0"))

    def packed(v, n):
        nibbles = [int(c) for c in str(v).rjust(n + (n % 2 == 0), "0")] + [0xC]
        return bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, len(nibbles), 2))

    count = 5 if fixed else rng.randrange(6)
    at = rng.randrange(0, len(text) - 94)
    r = zoned(rng.randrange(10**10), 10) + text[at:at + 30] + text[at + 30:at + 90]
    r += packed(rng.randrange(10**11), 11) + zoned(20000101 + rng.randrange(250000), 8)
    r += text[at + 90:at + 94] + count.to_bytes(2, "big")
    for _ in range(count):
        r += zoned(20240101 + rng.randrange(1130), 8) + packed(rng.randrange(10**9), 9)
    return r


def write_customers(path, size, framing, seed):
    """`size` bytes of records in `framing` (fixed, depending or vb): 64 MiB of them, repeated."""
    rng = random.Random(seed)
    text = text_block(seed, 64 * 1024).replace("\n", " ").encode("cp037")
    out = bytearray()
    block = bytearray()
    while len(out) + len(block) < 64 * MIB - 40000:
        r = customer(rng, text, framing == "fixed")
        if framing != "vb":
            out += r
            continue
        if len(block) + len(r) + 4 > 27998:  # half-track blocks of a 3390 disk
            out += (len(block) + 4).to_bytes(2, "big") + b"\0\0" + block
            block = bytearray()
        block += (len(r) + 4).to_bytes(2, "big") + b"\0\0" + r
    if block:
        out += (len(block) + 4).to_bytes(2, "big") + b"\0\0" + block
    with open(path, "wb") as f:
        for _ in range(size // (64 * MIB)):
            f.write(out)


def records(cli, folder, repeat, jobs):
    size = 1024 * MIB
    out = os.path.join(folder, "records.jsonl")
    for framing, options in (("fixed", []), ("depending", ["--varying"]), ("vb", ["--bdw"])):
        copybook = os.path.join(folder, f"{framing}.cpy")
        with open(copybook, "w", encoding="ascii") as f:
            f.write(COPYBOOK.format(occurs="0 TO 5" if framing != "fixed" else "5",
                                    depending=" DEPENDING ON TXN-COUNT" if framing != "fixed"
                                    else ""))
        data = os.path.join(folder, f"{framing}.dat")
        write_customers(data, size, framing, 4)
        length = os.path.getsize(data)
        command = [cli, "--copybook", copybook, *options, data, "-o", out]
        seconds, seen = timed(command[:1] + ["--jobs", str(jobs)] + command[1:], repeat)
        many = taken(out)
        one, seen_one = timed(command[:1] + ["--jobs", "1"] + command[1:], 1)
        output = os.path.getsize(out)
        report(f"--copybook {framing}, --jobs {jobs}", seconds, length, seen,
               ("x --jobs 1:", lambda s: one / s))
        report(f"--copybook {framing}, --jobs 1", one, length, seen_one)
        print(f"  {output / length:.2f} bytes of JSON a byte; identical to --jobs 1:",
              taken(out) == many, flush=True)
        os.unlink(data)


def single(cli, folder, repeat):
    size = 1024 * MIB
    text = text_block(2)
    ebcdic = os.path.join(folder, "text.ebc")
    utf8 = os.path.join(folder, "text.txt")
    write_repeated(ebcdic, text.encode("cp037"), size)
    write_repeated(utf8, text.encode("utf-8")[:MIB], size, rotate=False)
    out = os.path.join(folder, "out")
    seconds, seen = timed(["dd", f"if={ebcdic}", f"of={out}", "bs=1M"], repeat)
    report("dd bs=1M, 1 GiB", seconds, size, seen)
    # As quorvex-cli, which flushes its output to the disk before it links it into place.
    seconds, seen = timed(["dd", f"if={ebcdic}", f"of={out}", "bs=1M", "conv=fsync"], repeat)
    dd = report("dd bs=1M conv=fsync, 1 GiB", seconds, size, seen)
    ratio = ("x dd fsync:", lambda s: s / (size / dd / 1e9))
    runs = [("EBCDIC text to latin-1", ["-t", "latin-1", ebcdic]),
            ("EBCDIC text to utf-8", ["-t", "utf-8", ebcdic]),
            ("utf-8 to IBM 037", ["-d", "a2e", "-t", "utf-8", utf8])]
    for name, args in runs:
        seconds, seen = timed([cli, "--jobs", "1", *args, "-o", out], repeat)
        report(f"quorvex-cli --jobs 1 {name}", seconds, size, seen, ratio)
    hex_size = 256 * MIB
    with open(ebcdic, "r+b") as f:
        f.truncate(hex_size)
    if shutil.which("xxd"):
        seconds, seen = timed(f"xxd {ebcdic} > {out}", repeat)
        report("xxd, 256 MiB", seconds, hex_size, seen)
    seconds, seen = timed([cli, "--hexdump", ebcdic, "-o", out], repeat)
    report("quorvex-cli --hexdump, 256 MiB", seconds, hex_size, seen)
    for f in (ebcdic, utf8, out):
        os.unlink(f)


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--cli", required=True)
    p.add_argument("--dir", default="/tmp")
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--jobs", type=int, default=15)
    p.add_argument("part", nargs="*", choices=["scale", "single", "records"],
                   default=["scale", "single", "records"])
    args = p.parse_args()
    print(f"{os.cpu_count()} cores; medians of {args.repeat}", flush=True)
    folder = tempfile.mkdtemp(dir=args.dir, prefix="quorvex-bench-")
    try:
        if "single" in args.part:
            single(args.cli, folder, args.repeat)
        if "scale" in args.part:
            scale(args.cli, folder, args.repeat, args.jobs)
        if "records" in args.part:
            records(args.cli, folder, args.repeat, args.jobs)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
