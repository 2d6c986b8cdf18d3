#!/usr/bin/env python3
"""Times quorvex-cli against iconv, uconv, recode, Python's codecs and dd on one input.

Both directions, on realistic IBM 037 text and on random bytes of the same size, each tool
reading a file on standard input and writing to /dev/null. Wall time is the best of --runs
runs; peak resident memory comes from /usr/bin/time -v. Prints a Markdown table and draws the
figure that the README shows (an SVG, so that nothing beyond Python is needed).

    bench/cli/compare_tools.py --cli build-release/cli/quorvex-cli
"""

import argparse
import codecs
import hashlib
import os
import platform
import random
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from xml.sax.saxutils import escape

MIB = 1 << 20

PYTHON_CODECS = (
    "import sys, codecs\n"
    "data = open(sys.argv[1], 'rb').read()\n"
    "sys.stdout.buffer.write(codecs.encode(codecs.decode(data, sys.argv[2]), sys.argv[3]))\n"
)

WORDS = (
    "the of and to in for on with by from account balance customer record total amount date "
    "name address city branch invoice number ledger payment order item quantity price region "
    "report status period interest transfer credit debit opening closing statement reference "
    "department employee salary tax net gross bonus review approved pending returned shipped "
    "café résumé naïve Müller Zürich São Paulo Ångström garçon Ærø señor façade élan"
).split()


def ebcdic_text(size, seed):
    """Lines of business-like text with a few accented words, as IBM 037 bytes."""
    rng = random.Random(seed)
    lines = []
    length = 0
    while length < 4 * MIB:
        fields = [rng.choice(WORDS) for _ in range(rng.randint(4, 14))]
        fields.insert(rng.randint(0, len(fields)), f"{rng.randint(0, 99999):05d}")
        if rng.random() < 0.3:
            fields.append(f"{rng.randint(0, 999999) / 100:.2f}")
        line = " ".join(fields).capitalize() + rng.choice(".;:,!?")
        lines.append(line)
        length += len(line) + 1
    block = ("\n".join(lines) + "\n").encode("cp037")
    return (block * (size // len(block) + 1))[:size]


def make_inputs(folder, size):
    """The EBCDIC inputs and their UTF-8 text for the other direction."""
    rng = random.Random(2)
    noise = b"".join(rng.randbytes(min(16 * MIB, size - at)) for at in range(0, size, 16 * MIB))
    made = {}
    for kind, data in (("text", ebcdic_text(size, 1)), ("random", noise)):
        ebcdic = folder / f"{kind}.ebc"
        ebcdic.write_bytes(data)
        utf8 = folder / f"{kind}.utf8"
        utf8.write_bytes(data.decode("cp037").encode("utf-8"))
        made[kind] = {"e2a": ebcdic, "a2e": utf8}
    return made


def tools(cli):
    """Name, command EBCDIC -> UTF-8, command UTF-8 -> EBCDIC; the input is `{}` or stdin."""
    listed = [
        ("quorvex-cli", [cli, "-p", "cp037", "-t", "utf-8"],
         [cli, "-d", "a2e", "-p", "cp037", "-t", "utf-8"]),
        ("iconv", ["iconv", "-f", "IBM037", "-t", "UTF-8"], ["iconv", "-f", "UTF-8", "-t", "IBM037"]),
        ("uconv", ["uconv", "-f", "ibm-37", "-t", "utf-8"], ["uconv", "-f", "utf-8", "-t", "ibm-37"]),
        ("recode", ["recode", "-f", "IBM037/..UTF-8"], ["recode", "-f", "UTF-8..IBM037/"]),
        ("Python codecs", [sys.executable, "-c", PYTHON_CODECS, "{}", "cp037", "utf-8"],
         [sys.executable, "-c", PYTHON_CODECS, "{}", "utf-8", "cp037"]),
        # dd has one fixed table of its own and writes one byte per byte: a floor rather than
        # the same job.
        ("dd conv=ascii/ebcdic", ["dd", "conv=ascii", "bs=1M", "status=none"],
         ["dd", "conv=ebcdic", "bs=1M", "status=none"]),
    ]
    return [t for t in listed if shutil.which(t[1][0])]


def command_for(command, path):
    return [str(path) if part == "{}" else part for part in command]


def measure(command, path, runs):
    """Best wall time in seconds and the largest peak resident memory in KiB."""
    best = float("inf")
    peak = 0
    for _ in range(runs):
        with open(path, "rb") as stdin:
            start = time.perf_counter()
            done = subprocess.run(["/usr/bin/time", "-v", *command_for(command, path)], stdin=stdin,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
            elapsed = time.perf_counter() - start
        if done.returncode != 0:
            raise SystemExit(f"{command[0]} failed: {done.stderr.decode(errors='replace')[-400:]}")
        for line in done.stderr.decode(errors="replace").splitlines():
            if "Maximum resident set size" in line:
                peak = max(peak, int(line.rsplit(":", 1)[1]))
        best = min(best, elapsed)
    return best, peak


def digest(command, path):
    with open(path, "rb") as stdin:
        proc = subprocess.Popen(command_for(command, path), stdin=stdin, stdout=subprocess.PIPE)
        h = hashlib.sha256()
        while chunk := proc.stdout.read(MIB):
            h.update(chunk)
        proc.wait()
    return h.hexdigest()


CASES = [
    ("e2a", "text", "IBM 037 → UTF-8, text"),
    ("e2a", "random", "IBM 037 → UTF-8, random bytes"),
    ("a2e", "text", "UTF-8 → IBM 037, text"),
    ("a2e", "random", "UTF-8 → IBM 037, random bytes"),
]


def draw(results, size, path):
    """Grouped horizontal bars of throughput, each labelled with its time and memory."""
    row, gap, left, bar_room = 22, 34, 170, 560
    width = left + bar_room + 170
    fastest = max(r["mbps"] for case in results for r in case["rows"])
    height = 78 + sum(gap + row * len(case["rows"]) for case in results) + 6
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" font-family="DejaVu Sans, Verdana, sans-serif" '
        f'font-size="12">',
        f'<rect width="{width}" height="{height}" fill="#ffffff"/>',
        f'<text x="16" y="26" font-size="16" font-weight="bold">quorvex-cli beside the usual '
        f'tools, {size // MIB} MiB each way</text>',
        '<text x="16" y="46" fill="#555">Throughput in MB/s of input (longer is better); '
        'wall time and peak resident memory at the end of each bar. Output to /dev/null.</text>',
    ]
    y = 78
    for case in results:
        out.append(f'<text x="16" y="{y - 8}" font-weight="bold">{escape(case["title"])}</text>')
        for r in case["rows"]:
            ours = r["tool"] == "quorvex-cli"
            length = max(2.0, bar_room * r["mbps"] / fastest)
            colour = "#d9480f" if ours else "#868e96"
            weight = ' font-weight="bold"' if ours else ""
            out.append(f'<text x="{left - 8}" y="{y + 15}" text-anchor="end"{weight}>'
                       f'{escape(r["tool"])}</text>')
            out.append(f'<rect x="{left}" y="{y + 3}" width="{length:.1f}" height="{row - 6}" '
                       f'fill="{colour}"/>')
            other = "" if r["same"] else " · other bytes"
            out.append(f'<text x="{left + length + 6:.1f}" y="{y + 15}"{weight}>'
                       f'{r["mbps"]:,.0f} MB/s · {r["seconds"]:.2f} s · {r["rss_mib"]:.0f} MiB'
                       f'{other}</text>')
            y += row
        y += gap
    machine = platform.processor() or platform.machine()
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                machine = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    out.append(f'<text x="16" y="{height - 16}" fill="#555" font-size="11">'
               f'{escape(machine)}, {os.cpu_count()} threads; best of the runs, one process each. '
               f'UTF-8 inputs: the text of the EBCDIC ones. "other bytes": output unlike iconv\'s.'
               f'</text>')
    out.append("</svg>")
    path.write_text("\n".join(out) + "\n", encoding="utf-8")


def main():
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default=str(here.parents[1] / "build-release/cli/quorvex-cli"),
                        help="the quorvex-cli to time (a Release build)")
    parser.add_argument("--size-mib", type=int, default=256, help="input size (default 256)")
    parser.add_argument("--runs", type=int, default=3, help="runs per tool and case (default 3)")
    parser.add_argument("--figure", default=str(here / "comparison.svg"), help="SVG to write")
    args = parser.parse_args()
    if not os.access(args.cli, os.X_OK):
        raise SystemExit(f"{args.cli}: not an executable; build it with the release preset")

    size = args.size_mib * MIB
    listed = tools(args.cli)
    with tempfile.TemporaryDirectory(prefix="quorvex-bench-") as folder:
        inputs = make_inputs(Path(folder), size)
        results = []
        for direction, kind, title in CASES:
            path = inputs[kind][direction]
            commands = {name: (e2a if direction == "e2a" else a2e) for name, e2a, a2e in listed}
            # Timing a wrong answer would prove nothing: quorvex-cli must give iconv's bytes, and
            # a tool that gives other bytes is marked.
            digests = {name: digest(command, path) for name, command in commands.items()}
            if digests.get("iconv", digests["quorvex-cli"]) != digests["quorvex-cli"]:
                raise SystemExit(f"quorvex-cli and iconv disagree on {title}")
            rows = []
            for name, command in commands.items():
                seconds, rss = measure(command, path, args.runs)
                rows.append({"tool": name, "seconds": seconds, "rss_mib": rss / 1024,
                             "mbps": path.stat().st_size / seconds / 1e6,
                             "same": digests[name] == digests["quorvex-cli"]})
            results.append({"title": title, "rows": rows})

    print("| Case | Tool | Wall time | Throughput | Peak RSS | quorvex-cli faster by | Output |")
    print("|---|---|---:|---:|---:|---:|---|")
    for case in results:
        ours = next(r for r in case["rows"] if r["tool"] == "quorvex-cli")
        for r in case["rows"]:
            ratio = "" if r is ours else f"{r['seconds'] / ours['seconds']:.1f}×"
            print(f"| {case['title']} | {r['tool']} | {r['seconds']:.3f} s | "
                  f"{r['mbps']:,.0f} MB/s | {r['rss_mib']:.1f} MiB | {ratio} | "
                  f"{'same' if r['same'] else 'other bytes'} |")
    draw(results, size, Path(args.figure))
    print(f"\nFigure: {args.figure}")


if __name__ == "__main__":
    main()
