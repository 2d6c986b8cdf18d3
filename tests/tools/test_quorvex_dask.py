"""tools/quorvex-dask on a local cluster of four worker processes, against one quorvex-cli run.

QUORVEX_CLI names the program; QUORVEX_DASK_TEST_MIB the size of the generated input (16 MiB
here, 1024 for the full run by hand).
"""

import importlib.machinery
import importlib.util
import json
import os
import random
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from dask.distributed import Client, LocalCluster

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "..", "..", "tools", "quorvex-dask")
CLI = os.environ["QUORVEX_CLI"]
MIB = int(os.environ.get("QUORVEX_DASK_TEST_MIB", "16"))


def load_runner():
    loader = importlib.machinery.SourceFileLoader("quorvex_dask", RUNNER)
    spec = importlib.util.spec_from_loader("quorvex_dask", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


quorvex_dask = load_runner()

# Letters, digits and spaces of EBCDIC: every page decodes them.
LETTERS = bytes([0x40, *range(0xC1, 0xCA), *range(0xD1, 0xDA), *range(0xE2, 0xEA),
                 *range(0xF0, 0xFA)])


def make_text(path, size, seed):
    rng = random.Random(seed)
    block = bytes(rng.choice(LETTERS) for _ in range(1 << 16))
    with open(path, "wb") as f:
        for k in range(size // len(block)):
            f.write(block[k % 7:] + block[:k % 7])


def make_records(path, size, seed):
    rng = random.Random(seed)
    with open(path, "wb") as f:
        written = 0
        while written < size:
            n = rng.randrange(0, 2000)
            f.write(bytes([(n + 4) >> 8, (n + 4) & 0xFF, 0, 0]) + bytes(rng.choices(LETTERS, k=n)))
            written += n + 4


COPYBOOK = os.path.join(HERE, "..", "cli", "data", "orders.cpy")


def make_orders(path, size, seed):
    """Orders of tests/cli/data/orders.cpy in VB blocks of up to 800 bytes."""
    rng = random.Random(seed)
    zoned = lambda v, n: bytes(0xF0 | int(c) for c in str(v).rjust(n, "0"))

    def packed(v, n):
        nibbles = [int(c) for c in str(v).rjust(n + (n % 2 == 0), "0")] + [rng.choice([0xC, 0xD])]
        return bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, len(nibbles), 2))

    out, block = bytearray(), bytearray()
    while len(out) < size:
        lines = rng.randrange(4)
        r = zoned(rng.randrange(10**6), 6) + bytes(rng.choices(LETTERS, k=12)) + b"\xd9"
        r += zoned(20240101, 8) + packed(rng.randrange(10**9), 9)
        r += rng.randrange(1000).to_bytes(2, "big") + lines.to_bytes(2, "big")
        for _ in range(lines):
            r += bytes(rng.choices(LETTERS, k=4)) + zoned(rng.randrange(1000), 3)
            r += packed(rng.randrange(10**7), 7)
        r += b"\x40\x40" + bytes(rng.choices(LETTERS, k=10))
        if len(block) + len(r) + 4 > 800:
            out += (len(block) + 4).to_bytes(2, "big") + b"\0\0" + block
            block = bytearray()
        block += (len(r) + 4).to_bytes(2, "big") + b"\0\0" + r
    out += (len(block) + 4).to_bytes(2, "big") + b"\0\0" + block
    with open(path, "wb") as f:
        f.write(out)
    return out


def single_run(options, source):
    done = subprocess.run([CLI, *options, "--jobs", "1", source], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False)
    return done.returncode, done.stdout, done.stderr.decode()


class TestQuorvexDask(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.cluster = LocalCluster(n_workers=4, threads_per_worker=1, dashboard_address=None,
                                   processes=True,
                                   local_directory=os.path.join(cls.dir.name, "workers"))
        cls.client = Client(cls.cluster)
        cls.text = os.path.join(cls.dir.name, "text.bin")
        cls.records = os.path.join(cls.dir.name, "records.bin")
        make_text(cls.text, MIB << 20, 1)
        make_records(cls.records, MIB << 20, 2)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        cls.dir.cleanup()

    def run_job(self, source, options, output=None, parts=None, cli=CLI, ranges=12):
        argv = [source, "--cli", cli, "--ranges", str(ranges)]
        argv += ["-o", output] if output else ["--parts", parts]
        stderr = sys.stderr
        with tempfile.TemporaryFile("w+") as err:
            sys.stderr = err
            try:
                status = quorvex_dask.main(argv + ["--", *options], client=self.client)
            finally:
                sys.stderr = stderr
            err.seek(0)
            return status, err.read()

    def files_beside(self, folder):
        return sorted(os.listdir(folder))

    def test_output_equals_one_run(self):
        for source, options in [(self.text, ["-t", "latin-1"]),
                                (self.text, ["-p", "1047", "-t", "utf-8"]),
                                (self.records, ["--rdw", "-t", "utf-8"])]:
            with self.subTest(options=options), tempfile.TemporaryDirectory() as out:
                output = os.path.join(out, "converted")
                self.assertEqual(self.run_job(source, options, output), (0, ""))
                with open(output, "rb") as f:
                    self.assertEqual(f.read(), single_run(options, source)[1])
                self.assertEqual(self.files_beside(out), ["converted"])

    def test_parts_and_manifest(self):
        with tempfile.TemporaryDirectory() as out:
            self.assertEqual(self.run_job(self.records, ["--rdw"], parts=out), (0, ""))
            with open(os.path.join(out, "manifest.json"), encoding="utf-8") as f:
                manifest = json.load(f)
            joined = b""
            offset = 0
            for part in manifest["parts"]:
                self.assertEqual(part["offset"], offset)
                offset += part["length"]
                with open(os.path.join(out, part["file"]), "rb") as f:
                    data = f.read()
                self.assertEqual(len(data), part["bytes"])
                joined += data
            self.assertEqual(offset, os.path.getsize(self.records))
            self.assertEqual(joined, single_run(["--rdw"], self.records)[1])
            self.assertIn("records", manifest["parts"][0])

    # A range that fails fails the job with the message a single run gives, and leaves nothing.
    def test_failure_leaves_no_output(self):
        with tempfile.TemporaryDirectory() as out:
            source = os.path.join(out, "bad.bin")
            with open(self.text, "rb") as f:
                data = bytearray(f.read())
            data[len(data) * 2 // 3] = 0x70  # unassigned in IBM 424
            data[len(data) // 3] = 0x51      # no ASCII byte for it: reported only at the end
            with open(source, "wb") as f:
                f.write(data)
            output = os.path.join(out, "converted")
            status, message = self.run_job(source, ["-p", "424"], output)
            expected_status, _, expected = single_run(["-p", "424"], source)
            self.assertEqual((status, message), (expected_status, expected))
            self.assertIn("decode failed", message)
            self.assertEqual(self.files_beside(out), ["bad.bin"])

    # Copybook records in blocks: the ranges number their records as the whole file does, the CSV
    # header comes once, and a failing record is named as a single run names it.
    def test_copybook_records(self):
        with tempfile.TemporaryDirectory() as out:
            source = os.path.join(out, "orders.vb")
            data = bytearray(make_orders(source, 2 << 20, 3))
            options = ["--copybook", COPYBOOK, "--bdw", "--format", "csv"]
            output = os.path.join(out, "orders.csv")
            self.assertEqual(self.run_job(source, options, output), (0, ""))
            with open(output, "rb") as f:
                self.assertEqual(f.read(), single_run(options, source)[1])
            # TOTAL's sign nibble of a record two thirds in: no valid sign.
            at = data.index(b"\xd9\xf2\xf0\xf2\xf4", len(data) * 2 // 3) + 13
            data[at] = data[at] & 0xF0 | 0x7
            with open(source, "wb") as f:
                f.write(data)
            os.unlink(output)
            status, message = self.run_job(source, options, output)
            expected_status, _, expected = single_run(options, source)
            self.assertEqual((status, message), (expected_status, expected))
            self.assertIn("no valid sign", message)
            self.assertEqual(self.files_beside(out), ["orders.vb"])

    # A worker killed while it converts a range: Dask runs the range again elsewhere.
    def test_killed_worker_is_replaced(self):
        with tempfile.TemporaryDirectory() as out:
            marker = os.path.join(out, "started")
            wrapper = os.path.join(out, "slow-cli")
            # The first run of a range announces its worker and waits for it to die.
            with open(wrapper, "w", encoding="utf-8") as f:
                f.write(f"""#!/bin/sh
case "$*" in *--range*) ;; *) exec {CLI} "$@" ;; esac
if mkdir {marker}.lock 2>/dev/null; then
    echo $PPID > {marker}
    while kill -0 $PPID 2>/dev/null; do sleep 0.05; done
    exit 9
fi
exec {CLI} "$@"
""")
            os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IXUSR)
            output = os.path.join(out, "converted")
            result = {}
            job = threading.Thread(target=lambda: result.update(
                outcome=self.run_job(self.text, ["-t", "utf-8"], output, cli=wrapper)))
            job.start()
            for _ in range(600):
                if os.path.exists(marker) and os.path.getsize(marker) > 0:
                    break
                time.sleep(0.05)
            with open(marker, encoding="utf-8") as f:
                os.kill(int(f.read()), signal.SIGKILL)
            job.join(120)
            self.assertFalse(job.is_alive())
            self.assertEqual(result["outcome"], (0, ""))
            with open(output, "rb") as f:
                self.assertEqual(f.read(), single_run(["-t", "utf-8"], self.text)[1])


if __name__ == "__main__":
    unittest.main()
