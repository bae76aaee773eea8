#!/usr/bin/env python3
"""The data file cut short while the tool reads it, in a loop on all cores.

A data file of about 160 MB is converted again and again, and each time cut to
a third of its size (in the middle of a line) a few milliseconds after the
tool started, sooner or later from run to run. No run may end by a signal
(the file is read from its mapping by worker threads: a page beyond the new
end must not end the process), every run must end with exit status 0, and
its "infile" must be that of the whole file or that of the file cut short,
as a run on either file alone writes it.

    python3 cut_short.py --tool PATH [--runs N] [--shard K/N]

With --shard K/N only the runs K, K+N, ... of the N runs (counting from 1)
are made, each as it would be among them all: ctest runs the shards side by
side, each on a file of its own.

POSIX only (a file that is open cannot be cut short on Windows).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_e2e import shard_of  # noqa: E402

LOCI = 400
INDIVIDUALS = 200000


def write_data(path):
    """Ten populations of equal runs, scores 0, 1 and -1 in a pattern that
    differs from line to line, so that the cut changes every count."""
    patterns = []
    for r in range(7):
        patterns.append(" ".join(("1", "0", "-1", "1", "0")[(k * 3 + r) % 5] for k in range(LOCI)))
    run = INDIVIDUALS // 10
    with open(path, "w", newline="\n") as out:
        out.write("10 %d\n" % LOCI)
        for i in range(INDIVIDUALS):
            out.write("P%d i%d %s\n" % (i // run, i, patterns[i % 7]))


def convert(tool, directory, name):
    """The tool's run on the file `name` in directory, to the end: its
    status and "infile"."""
    proc = subprocess.run([tool, "--all", name], cwd=directory, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    with open(os.path.join(directory, "infile"), "rb") as written:
        return proc.returncode, written.read()


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--runs", type=int, default=12)
    parser.add_argument("--shard", type=shard_of, default=(1, 1), metavar="K/N")
    args = parser.parse_args(argv)
    if os.name != "posix":
        print("skipped: a file that is open cannot be cut short here")
        return 0
    tool = os.path.abspath(args.tool)
    directory = tempfile.mkdtemp(prefix="bandcount-cut-")
    try:
        whole_path = os.path.join(directory, "whole.txt")
        write_data(whole_path)
        size = os.path.getsize(whole_path)
        cut_size = size // 3
        with open(whole_path, "rb") as whole, open(os.path.join(directory, "cut.txt"), "wb") as cut:
            cut.write(whole.read(cut_size))
        status, whole_infile = convert(tool, directory, "whole.txt")
        assert status == 0, "the whole file: exit status %d" % status
        status, cut_infile = convert(tool, directory, "cut.txt")
        assert status == 0, "the file cut short: exit status %d" % status
        assert whole_infile != cut_infile
        failures = []
        kinds = {"whole": 0, "cut": 0}
        k, n = args.shard
        runs = range(k - 1, args.runs, n)
        for run in runs:
            data = os.path.join(directory, "data.txt")
            shutil.copyfile(whole_path, data)
            if os.path.exists(os.path.join(directory, "infile")):
                os.remove(os.path.join(directory, "infile"))
            proc = subprocess.Popen([tool, "--all", "data.txt"], cwd=directory, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # 0 to 22 ms after the start, spread alike over fewer runs.
            time.sleep(0.002 * (run * 12 // args.runs % 12))
            os.truncate(data, cut_size)
            status = proc.wait(timeout=300)
            if status < 0:
                failures.append("run %d ended by signal %d" % (run, -status))
                continue
            if status != 0:
                failures.append("run %d: exit status %d" % (run, status))
                continue
            with open(os.path.join(directory, "infile"), "rb") as written:
                infile = written.read()
            if infile == whole_infile:
                kinds["whole"] += 1
            elif infile == cut_infile:
                kinds["cut"] += 1
            else:
                failures.append("run %d: an infile of neither the whole file nor the file cut short" % run)
        print("%d runs: %d of the whole file, %d of the file cut short" % (len(runs), kinds["whole"], kinds["cut"]))
        for failure in failures:
            print("FAIL " + failure)
        return 1 if failures else 0
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
