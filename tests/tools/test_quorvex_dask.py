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


class in_folder:
    """Runs a block with `folder` as the working folder."""

    def __init__(self, folder):
        self.folder = folder

    def __enter__(self):
        self.old = os.getcwd()
        os.chdir(self.folder)

    def __exit__(self, *exc):
        os.chdir(self.old)


def blocking_cli(folder):
    """A quorvex-cli whose ranges announce themselves in `folder`/started and wait for
    `folder`/go before they convert, or give up once `folder` is gone."""
    wrapper = os.path.join(folder, "blocking-cli")
    with open(wrapper, "w", encoding="utf-8") as f:
        f.write(f"""#!/bin/sh
case "$*" in *--range*) ;; *) exec {CLI} "$@" ;; esac
touch {folder}/started
n=0
while [ ! -e {folder}/go ] && [ -d {folder} ] && [ $n -lt 600 ]; do
    sleep 0.05; n=$((n + 1))
done
exec {CLI} "$@"
""")
    os.chmod(wrapper, 0o755)
    return wrapper


def wait_for(path):
    for _ in range(1200):
        if os.path.exists(path):
            return True
        time.sleep(0.05)
    return False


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
            # The messages name the input as it was given, also by a relative path.
            for given in (source, "bad.bin"):
                with self.subTest(given=given), in_folder(out):
                    status, message = self.run_job(given, ["-p", "424"], output)
                    expected_status, _, expected = single_run(["-p", "424"], given)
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

    # An output that is the input or the copybook, by any name, is refused before anything is
    # written, in quorvex-cli's words.
    def test_output_over_its_own_files(self):
        for case in ("input", "link to the input", "hard link to the input", "copybook"):
            with self.subTest(case=case), tempfile.TemporaryDirectory() as out:
                source = os.path.join(out, "orders.vb")
                data = make_orders(source, 64 << 10, 4)
                copybook = os.path.join(out, "orders.cpy")
                with open(COPYBOOK, "rb") as f:
                    text = f.read()
                with open(copybook, "wb") as f:
                    f.write(text)
                output = os.path.join(out, "out")
                if case == "input":
                    output = source
                elif case == "link to the input":
                    os.symlink("orders.vb", output)
                elif case == "hard link to the input":
                    os.link(source, output)
                else:
                    output = copybook
                options = ["--copybook", copybook, "--bdw"]
                before = self.files_beside(out)
                status, message = self.run_job(source, options, output)
                if case == "copybook":
                    expected = (f"{source}: not converted: the output, {output}, is the same "
                                f"file as the copybook {copybook}\n")
                    self.assertEqual((status, message), (3, expected))
                else:
                    done = subprocess.run([CLI, *options, "-o", output, source],
                                          stderr=subprocess.PIPE, check=False)
                    self.assertEqual((status, message),
                                     (done.returncode, done.stderr.decode()))
                    self.assertIn("is the same file as the input", message)
                with open(source, "rb") as f:
                    self.assertEqual(f.read(), data)
                with open(copybook, "rb") as f:
                    self.assertEqual(f.read(), text)
                self.assertEqual(self.files_beside(out), before)

    # An output that is a link gets the new content at the link's end, in full or not at all, and
    # the link stays; an existing file keeps its permissions.
    def test_output_through_link(self):
        expected = single_run(["-t", "utf-8"], self.text)[1]
        for existing in (True, False):
            with self.subTest(existing=existing), tempfile.TemporaryDirectory() as out:
                os.mkdir(os.path.join(out, "real"))
                target = os.path.join(out, "real", "converted")
                if existing:
                    with open(target, "wb") as f:
                        f.write(b"earlier")
                    os.chmod(target, 0o640)
                link = os.path.join(out, "converted")
                os.symlink("real/converted", link)
                self.assertEqual(self.run_job(self.text, ["-t", "utf-8"], link), (0, ""))
                self.assertEqual(os.readlink(link), "real/converted")
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), expected)
                if existing:
                    self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)
                self.assertEqual(self.files_beside(out), ["converted", "real"])
                self.assertEqual(self.files_beside(os.path.join(out, "real")), ["converted"])

    # A parts folder holds one run's parts: a run replaces an earlier run's set whole, only once
    # it has converted everything, and leaves alone parts that no manifest lists.
    def test_parts_folder_holds_one_run(self):
        def contents(folder):
            found = {}
            for name in sorted(os.listdir(folder)):
                if not name.startswith("."):
                    with open(os.path.join(folder, name), "rb") as f:
                        found[name] = f.read()
            return found

        def joined(folder):
            with open(os.path.join(folder, "manifest.json"), encoding="utf-8") as f:
                manifest = json.load(f)
            self.assertEqual(sorted([p["file"] for p in manifest["parts"]] + ["manifest.json"]),
                             sorted(contents(folder)))
            data = b""
            for part in manifest["parts"]:
                with open(os.path.join(folder, part["file"]), "rb") as f:
                    data += f.read()
            return data

        with tempfile.TemporaryDirectory() as out:
            parts = os.path.join(out, "parts")
            expected = single_run(["--rdw"], self.records)[1]
            self.assertEqual(self.run_job(self.records, ["--rdw"], parts=parts), (0, ""))
            # Fewer ranges: the earlier run's parts beyond them go.
            self.assertEqual(self.run_job(self.records, ["--rdw"], parts=parts, ranges=4), (0, ""))
            self.assertEqual(joined(parts), expected)
            done = contents(parts)
            # A run that fails leaves the earlier set as it was.
            bad = os.path.join(out, "bad.bin")
            with open(self.text, "rb") as f:
                data = bytearray(f.read())
            data[len(data) * 2 // 3] = 0x70  # unassigned in IBM 424
            with open(bad, "wb") as f:
                f.write(data)
            self.assertIn("decode failed", self.run_job(bad, ["-p", "424"], parts=parts)[1])
            self.assertEqual(contents(parts), done)
            # Parts that no manifest lists are another run's, and are kept.
            with open(os.path.join(parts, "part-00099"), "wb") as f:
                f.write(b"other")
            status, message = self.run_job(self.records, ["--rdw"], parts=parts)
            self.assertEqual((status, message),
                             (3, f"{self.records}: not converted: the parts folder, {parts}, "
                                 "holds parts that no manifest.json lists, part-00099 the "
                                 "first\n"))
            self.assertEqual(contents(parts), dict(done, **{"part-00099": b"other"}))

    # Two jobs on one parts folder: the second is refused while the first runs, which then ends
    # with its own parts.
    def test_parts_folder_in_use(self):
        with tempfile.TemporaryDirectory() as out:
            parts = os.path.join(out, "parts")
            wrapper = blocking_cli(out)
            result = {}
            job = threading.Thread(target=lambda: result.update(
                outcome=self.run_job(self.records, ["--rdw"], parts=parts, cli=wrapper)))
            job.start()
            try:
                self.assertTrue(wait_for(os.path.join(out, "started")))
                self.assertEqual(self.run_job(self.records, ["--rdw"], parts=parts),
                                 (3, f"{self.records}: not converted: the parts folder, {parts}, "
                                     "is in use by another run\n"))
            finally:
                open(os.path.join(out, "go"), "w").close()
                job.join(120)
            self.assertEqual(result["outcome"], (0, ""))
            with open(os.path.join(parts, "manifest.json"), encoding="utf-8") as f:
                manifest = json.load(f)
            data = b""
            for part in manifest["parts"]:
                with open(os.path.join(parts, part["file"]), "rb") as f:
                    data += f.read()
            self.assertEqual(data, single_run(["--rdw"], self.records)[1])

    # A stopped driver removes its parts before it ends as the signal ends it; one killed
    # outright leaves them for the next run into the same output to remove.
    def test_stopped_driver_leaves_nothing(self):
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL):
            with self.subTest(signal=signum.name), tempfile.TemporaryDirectory() as work:
                out = os.path.join(work, "out")
                os.mkdir(out)
                output = os.path.join(out, "converted")
                wrapper = blocking_cli(work)
                driver = subprocess.Popen(
                    [sys.executable, RUNNER, self.text, "-o", output, "--cli", wrapper,
                     "--scheduler", self.cluster.scheduler_address, "--ranges", "8", "--",
                     "-t", "utf-8"], stderr=subprocess.PIPE)
                try:
                    self.assertTrue(wait_for(os.path.join(work, "started")))
                    driver.send_signal(signum)
                    _, err = driver.communicate(timeout=60)
                finally:
                    open(os.path.join(work, "go"), "w").close()
                self.assertEqual((driver.returncode, err), (-signum, b""))
                if signum == signal.SIGKILL:
                    self.assertEqual(len(self.files_beside(out)), 1)
                    self.assertEqual(self.run_job(self.text, ["-t", "utf-8"], output), (0, ""))
                    self.assertEqual(self.files_beside(out), ["converted"])
                else:
                    self.assertEqual(self.files_beside(out), [])

    # With characters replaced and values written as null, the job tells each field's counts
    # over the whole input, in the copybook's order, as a single run does.
    def test_replace_keeps_field_summaries(self):
        with tempfile.TemporaryDirectory() as out:
            source = os.path.join(out, "orders.vb")
            data = bytearray(make_orders(source, 2 << 20, 5))
            at = 0
            for k in range(40):
                at = data.index(b"\xd9\xf2\xf0\xf2\xf4", at + len(data) // 41)
                if k < 20:
                    data[at + 13] = data[at + 13] & 0xF0 | 0x7  # TOTAL: no valid sign
                else:
                    data[at - 3] = 0x70                           # CUST-NAME: not in IBM 424
            with open(source, "wb") as f:
                f.write(data)
            options = ["--copybook", COPYBOOK, "--bdw", "-p", "424", "-e", "replace"]
            output = os.path.join(out, "orders.jsonl")
            expected_status, expected, summaries = single_run(options, source)
            self.assertEqual(expected_status, 0)
            self.assertEqual(self.run_job(source, options, output), (0, summaries))
            self.assertEqual(summaries.count("\n"), 2)
            with open(output, "rb") as f:
                self.assertEqual(f.read(), expected)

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
