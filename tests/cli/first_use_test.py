#!/usr/bin/env python3
"""What a new user meets first: the example data and its "infile", --help and
--version, the install, and the runs that README.md and the manual page show.

    first_use_test.py --tool PATH --source-dir DIR --build-dir DIR --version X.Y.Z
                      --cmake PATH GROUP

GROUP is one of the TestCase classes below; ctest runs each as its own test.
"""

import argparse
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

CONFIG = argparse.Namespace()


def source_path(*parts):
    return os.path.join(CONFIG.source_dir, *parts)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def run_tool(args, cwd, stdin=b"", tool=None):
    return subprocess.run([tool or CONFIG.tool, *args], cwd=cwd, input=stdin,
                          capture_output=True, timeout=60)


class TempDirTestCase(unittest.TestCase):
    """Each test gets a fresh working directory holding the example files."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="bandcount-first-use-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def copy_example(self, name, as_name=None):
        shutil.copy(source_path("examples", name), os.path.join(self.dir, as_name or name))

    def output_file(self, name):
        return read_bytes(os.path.join(self.dir, name))

    def assert_ran_to_done(self, result):
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace"))
        self.assertIn(b"\n\nDONE\n\n", result.stdout)


# --- the band-count file, independently of the tool ---------------------------

def tally_data_file(text):
    """The "infile" of a well-formed data file, all populations and all loci,
    counted here without the tool: each run of equal adjacent labels is one
    population; absent is score 0, present above 0, below 0 counts nowhere."""
    lines = text.split("\n")
    loci = int(lines[0].split()[1])
    runs = []  # [label, [score rows]]
    for line in lines[1:]:
        if "END" in line:
            break
        tokens = line.split()
        scores = [int(t) for t in tokens[2:2 + loci]]
        scores += [0] * (loci - len(scores))
        if not runs or runs[-1][0] != tokens[0]:
            runs.append([tokens[0], []])
        runs[-1][1].append(scores)
    blocks = [[(sum(1 for r in rows if r[k] == 0), sum(1 for r in rows if r[k] > 0))
               for _, rows in runs] for k in range(loci)]
    return format_infile(len(runs), blocks)


def format_infile(pop_count, blocks):
    out = "0\n%d\n%d\n\n" % (pop_count, len(blocks))
    for pairs in blocks:
        out += "2\n" + "".join("%d %d\n" % pair for pair in pairs) + "\n"
    return out.encode()


def parse_infile(data):
    """(number of populations, blocks of (absent, present) pairs)."""
    lines = data.decode().split("\n")
    pop_count, locus_count = int(lines[1]), int(lines[2])
    blocks, at = [], 4
    for _ in range(locus_count):
        pairs = [tuple(int(v) for v in lines[at + 1 + i].split()) for i in range(pop_count)]
        blocks.append(pairs)
        at += pop_count + 2
    return pop_count, blocks


def select_from_infile(data, pop_indexes, locus_numbers):
    """The "infile" for some populations (0-based, in that order) and loci
    (1-based, in that order), cut out of the one for all of them."""
    _, blocks = parse_infile(data)
    chosen = [[blocks[n - 1][i] for i in pop_indexes] for n in locus_numbers]
    return format_infile(len(pop_indexes), chosen)


def loci_file_numbers(text):
    numbers = []
    for token in text.split():
        if int(token) < 1:
            return numbers
        numbers.append(int(token))
    raise AssertionError("no closing 0 in loci.txt")


class ExampleData(TempDirTestCase):
    def test_expected_infile_agrees_with_an_independent_tally(self):
        # Guards the committed expectation itself, not only the tool against it.
        expected = read_bytes(source_path("examples", "example.infile"))
        tallied = tally_data_file(read_text(source_path("examples", "example.txt")))
        self.assertEqual(tallied, expected)

    def test_example_converts_to_the_expected_infile(self):
        self.copy_example("example.txt")
        result = run_tool(["example.txt"], self.dir, b"y\ny\n")
        self.assert_ran_to_done(result)
        self.assertEqual(self.output_file("infile"),
                         read_bytes(source_path("examples", "example.infile")))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "errmsg.txt")))

    def test_example_loci_file_selects_its_loci(self):
        self.copy_example("example.txt")
        self.copy_example("loci.txt")
        numbers = loci_file_numbers(read_text(source_path("examples", "loci.txt")))
        result = run_tool(["example.txt"], self.dir, b"y\nn\nn\n")
        self.assert_ran_to_done(result)
        all_loci = read_bytes(source_path("examples", "example.infile"))
        pop_count, _ = parse_infile(all_loci)
        self.assertEqual(self.output_file("infile"),
                         select_from_infile(all_loci, range(pop_count), numbers))


# --- --help, -h, --version ----------------------------------------------------

def help_text():
    return run_tool(["--help"], tempfile.gettempdir()).stdout


class Options(TempDirTestCase):
    def test_options_answer_at_once_without_dialogue(self):
        cases = [
            (["--help"], lambda out: out.startswith(b"Usage: bandcount [DATA-FILE]\n")),
            (["-h"], lambda out: out == help_text()),
            (["--version"], lambda out: out == ("bandcount %s\n" % CONFIG.version).encode()),
            # Among other options they answer where they stand.
            (["--help", "-h"], lambda out: out == help_text()),
            (["example.txt", "--pop", "Jura", "--help", "--hlep"], lambda out: out == help_text()),
            (["--all", "--version", "a.txt", "b.txt"],
             lambda out: out == ("bandcount %s\n" % CONFIG.version).encode()),
        ]
        for args, stdout_is_right in cases:
            with self.subTest(args=args):
                result = run_tool(args, self.dir, b"y\ny\n")
                self.assertEqual(result.returncode, 0)
                self.assertTrue(stdout_is_right(result.stdout), result.stdout)
                self.assertNotIn(b"\nUse all populations (Y/N)", result.stdout)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(os.listdir(self.dir), [], "an option run wrote files")

    def test_file_named_like_an_option_is_the_data_file(self):
        for name in ["--help", "-h", "--version"]:
            with self.subTest(name=name):
                self.copy_example("example.txt", name)
                result = run_tool([name], self.dir, b"y\ny\n")
                self.assert_ran_to_done(result)
                self.assertEqual(self.output_file("infile"),
                                 read_bytes(source_path("examples", "example.infile")))
                os.remove(os.path.join(self.dir, name))

    def test_options_mistyped_alone_are_reported(self):
        for args in (["--HELP"], ["-help"], ["--version=1"]):
            with self.subTest(args=args):
                result = run_tool(args, self.dir, b"y\ny\n")
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertEqual(result.stderr.decode(),
                                 "bandcount: unknown option '%s'\nTry 'bandcount --help'.\n" % args[0])
                self.assertEqual(os.listdir(self.dir), [], "a usage error wrote files")

    def test_other_arguments_are_data_paths(self):
        # (arguments, a directory to create, typed input, console start)
        cases = [
            (["--help"], "--help", b"y\ny\n", b"\nUse all populations (Y/N)"),
            (["HELP"], None, b"y\ny\n", b"\nUse all populations (Y/N)"),
        ]
        for args, directory, typed, console_start in cases:
            with self.subTest(args=args, directory=directory):
                work = tempfile.mkdtemp(dir=self.dir)
                if directory:
                    os.mkdir(os.path.join(work, directory))
                result = run_tool(args, work, typed)
                self.assertEqual(result.returncode, 255)
                self.assertTrue(result.stdout.startswith(console_start), result.stdout)
                self.assertTrue(result.stdout.endswith(b"\n\nstoring the data...\n"
                                                       b"can not find input file"))
                self.assertEqual(read_bytes(os.path.join(work, "errmsg.txt")),
                                 b"can not find input file\n")


# --- cmake --install ----------------------------------------------------------

class Install(TempDirTestCase):
    def test_install_puts_tool_and_manual_page_under_the_prefix(self):
        prefix = os.path.join(self.dir, "prefix")
        subprocess.run([CONFIG.cmake, "--install", CONFIG.build_dir, "--prefix", prefix],
                       check=True, capture_output=True, timeout=120)
        tool = os.path.join(prefix, "bin", "bandcount")
        self.assertTrue(os.stat(tool).st_mode & stat.S_IXUSR)
        result = run_tool(["--version"], self.dir, tool=tool)
        self.assertEqual(result.stdout, ("bandcount %s\n" % CONFIG.version).encode())
        self.assertEqual(read_bytes(os.path.join(prefix, "share", "man", "man1", "bandcount.1")),
                         read_bytes(source_path("doc", "bandcount.1")))

    def test_manual_page_names_the_version_built(self):
        title = read_text(source_path("doc", "bandcount.1")).split("\n", 1)[0]
        self.assertIn('"bandcount %s"' % CONFIG.version, title)

    def test_manual_page_formats_without_warnings(self):
        groff = shutil.which("groff")
        if groff is None:
            self.skipTest("groff is not installed")
        result = subprocess.run([groff, "-man", "-Tutf8", "-ww", "-z",
                                 source_path("doc", "bandcount.1")],
                                capture_output=True, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, b""))


# --- a build for the tool alone -----------------------------------------------

class ToolOnlyBuild(TempDirTestCase):
    def test_configure_skips_the_test_and_benchmark_tools_that_are_missing(self):
        hidden = ["GTest", "Python3", "benchmark"]
        result = subprocess.run(
            [CONFIG.cmake, "-S", CONFIG.source_dir, "-B", os.path.join(self.dir, "build")]
            + ["-DCMAKE_DISABLE_FIND_PACKAGE_%s=ON" % name for name in hidden],
            capture_output=True, timeout=120)
        output = result.stdout.decode(errors="replace")
        self.assertEqual(result.returncode, 0, output + result.stderr.decode(errors="replace"))
        for said in ["GoogleTest not found", "Python 3 not found", "Google Benchmark not found"]:
            self.assertIn(said, output)


# --- README.md ----------------------------------------------------------------

def readme_section(title):
    text = read_text(source_path("README.md"))
    start = text.index("\n## %s\n" % title)
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def fenced_blocks(section):
    return re.findall(r"^```[a-z]*\n(.*?)^```", section, re.S | re.M)


def manual_section(title):
    text = read_text(source_path("doc", "bandcount.1"))
    start = text.index("\n.SH %s\n" % title)
    end = text.find("\n.SH ", start + 1)
    return text[start:end if end >= 0 else len(text)]


MANUAL_ESCAPES = {"-": "-", "e": "\\", "&": "", "(aq": "'", "(dq": '"'}


def manual_blocks(section):
    """The unfilled (.nf to .fi) blocks of a manual page section, as the page
    shows them: the escapes that the samples use turned into their characters."""
    def character(match):
        escape = match.group(1)
        if escape.startswith("f"):
            return ""  # a change of font
        if escape not in MANUAL_ESCAPES:
            raise AssertionError("escape \\%s in a sample of the manual page" % escape)
        return MANUAL_ESCAPES[escape]
    return [re.sub(r"\\(\(..|f[BIRP]|.)", character, block)
            for block in re.findall(r"^\.nf\n(.*?)^\.fi$", section, re.S | re.M)]


def block_starting(blocks, start):
    return next(b for b in blocks if b.startswith(start))


# The piped answers the README shows, from the examples directory:
# answers -> (populations chosen, 0-based in file order; loci chosen, 1-based).
ALL_POPS = [0, 1, 2, 3]
ALL_LOCI = list(range(1, 25))
LOCI_TXT = [3, 7, 12, 20]
UNATTENDED_RUNS = {
    r"y\ny\n": (ALL_POPS, ALL_LOCI),
    r"y\nn\ny\n3 7 12 0\n": (ALL_POPS, [3, 7, 12]),
    r"n\nAlp_North\nJura\n\032\nn\nn\n": ([0, 2], LOCI_TXT),
    r"n\nAlp_North\nJura\n\032\ny\n": ([0, 2], ALL_LOCI),
}


# The commands for scripts the README shows: options -> (populations, loci, file written).
SCRIPT_RUNS = {
    "--all": (ALL_POPS, ALL_LOCI, "infile"),
    "--pop Alp_North --pop Jura --loci 3,7,10-12 -o alp-jura.infile": ([0, 2], [3, 7, 10, 11, 12],
                                                                     "alp-jura.infile"),
    "--loci-file loci.txt -o chosen.infile": (ALL_POPS, LOCI_TXT, "chosen.infile"),
    "--all --bayescan counts.bayescan.txt --table counts.csv": (ALL_POPS, ALL_LOCI, "infile"),
}


def tool_messages():
    """Every message text the sources print: the literal part before any
    number that is filled in."""
    pattern = re.compile(r'"(?:\\n)*((?:can not |FORMAT ERROR|ERROR: |WARNING: |Not enought)'
                         r'[^"\\]*)')
    found = set()
    for root, _, files in os.walk(source_path("src")):
        for name in files:
            if name.endswith((".cpp", ".h")):
                found.update(pattern.findall(read_text(os.path.join(root, name))))
    return sorted(found)


def help_options():
    """The options --help lists: the first words of its option lines
    ("  -o, --output FILE     write ...")."""
    options = set()
    for line in help_text().decode().split("\n"):
        listed = re.match(r" {2,}((?:-[a-z], )?--?[a-z-]*)(?: [A-Z]+)?(?:  |$)", line)
        if listed:
            options.update(listed.group(1).split(", "))
    return options


class Readme(TempDirTestCase):
    def test_worked_example_converts_as_shown(self):
        data, infile = fenced_blocks(readme_section("What the tool reads and writes"))[:2]
        with open(os.path.join(self.dir, "data.txt"), "w") as f:
            f.write(data)
        self.assert_ran_to_done(run_tool(["data.txt"], self.dir, b"y\ny\n"))
        self.assertEqual(self.output_file("infile").decode(), infile)

    def test_console_transcript_is_a_real_run(self):
        transcript = fenced_blocks(readme_section("A run at the console"))[0]
        command = "$ ../build/bandcount\n"
        self.assertTrue(transcript.startswith(command) and transcript.endswith("\n$\n"))
        console = transcript[len(command):-len("$\n")]
        # What the user typed, in order; the terminal echoed it, the tool did not print it.
        typed = ["example.txt\n", "n\n", "Alp_North\n", "Jura\n", "n\n", "y\n", "3 7 0\n"]
        at = 0
        for text in typed:
            at = console.index(text, at)
            console = console[:at] + console[at + len(text):]
        self.copy_example("example.txt")
        # Ctrl+D at the terminal; a Ctrl+Z line does the same through a pipe.
        answers = "".join(typed[:4]) + "\x1a\n" + "".join(typed[4:])
        result = run_tool([], self.dir, answers.encode())
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.decode(), console)
        # Alp_North then Jura, as typed; loci 3 and 7.
        self.assertEqual(self.output_file("infile"),
                         select_from_infile(read_bytes(source_path("examples", "example.infile")),
                                            [0, 2], [3, 7]))

    def test_unattended_runs_give_the_populations_and_loci_chosen(self):
        section = readme_section("Unattended runs")
        shown = re.findall(r"^printf '([^']*)' \| bandcount example\.txt(?: +#.*)?$", section, re.M)
        self.assertEqual(sorted(shown), sorted(UNATTENDED_RUNS))
        # The manual page's piped answers are among them.
        in_manual = re.findall(r"^printf '([^']*)' \| bandcount example\.txt$",
                               "\n".join(manual_blocks(manual_section("EXAMPLES"))), re.M)
        self.assertTrue(in_manual and set(in_manual) <= set(UNATTENDED_RUNS), in_manual)
        all_of_them = read_bytes(source_path("examples", "example.infile"))
        for answers, (pops, loci) in UNATTENDED_RUNS.items():
            with self.subTest(answers=answers):
                work = tempfile.mkdtemp(dir=self.dir)
                for name in ["example.txt", "loci.txt"]:
                    shutil.copy(source_path("examples", name), work)
                command = "printf '%s' | %s example.txt" % (answers, shlex.quote(CONFIG.tool))
                result = subprocess.run(["sh", "-c", command], cwd=work,
                                        capture_output=True, timeout=60)
                self.assert_ran_to_done(result)
                self.assertEqual(read_bytes(os.path.join(work, "infile")),
                                 select_from_infile(all_of_them, pops, loci))

    def test_script_commands_give_the_populations_and_loci_chosen(self):
        section = readme_section("Unattended runs")
        shown = re.findall(r"^bandcount (.*) example\.txt$", section, re.M)
        self.assertEqual(sorted(shown), sorted(SCRIPT_RUNS))
        # So are the manual page's commands on the example.
        in_manual = re.findall(r"^bandcount (.*) example\.txt$",
                               "\n".join(manual_blocks(manual_section("EXAMPLES"))), re.M)
        self.assertTrue(in_manual and set(in_manual) <= set(SCRIPT_RUNS), in_manual)
        all_of_them = read_bytes(source_path("examples", "example.infile"))
        for options, (pops, loci, output) in SCRIPT_RUNS.items():
            with self.subTest(options=options):
                work = tempfile.mkdtemp(dir=self.dir)
                for name in ["example.txt", "loci.txt"]:
                    shutil.copy(source_path("examples", name), work)
                result = run_tool(shlex.split(options) + ["example.txt"], work, b"n\nn\n")
                self.assert_ran_to_done(result)
                self.assertEqual(read_bytes(os.path.join(work, output)),
                                 select_from_infile(all_of_them, pops, loci))
                if output != "infile":
                    self.assertFalse(os.path.exists(os.path.join(work, "infile")))

    def test_script_console_texts_are_real_runs(self):
        blocks = fenced_blocks(readme_section("Unattended runs"))
        commands = next(b for b in blocks if "-o alp-jura" in b)
        summary = blocks[blocks.index(commands) + 1]
        usage = block_starting(blocks, "$ bandcount ")
        self.copy_example("example.txt")
        result = run_tool(shlex.split(next(o for o in SCRIPT_RUNS if "-o alp-jura" in o))
                          + ["example.txt"], self.dir)
        self.assertIn(b"\n" + summary.encode() + b"\n\nDONE\n", result.stdout)
        command, message = usage.split("\n", 1)
        self.assertTrue(command.startswith("$ bandcount "))
        result = run_tool(shlex.split(command[len("$ bandcount "):]), self.dir)
        self.assertEqual((result.returncode, result.stdout, result.stderr.decode()), (2, b"", message))

    def test_extra_files_shown_are_real_runs(self):
        blocks = fenced_blocks(readme_section("Unattended runs"))
        command = next(b for b in blocks if "--bayescan" in b)
        summary = blocks[blocks.index(command) + 1]
        samples = manual_blocks(manual_section("EXAMPLES"))
        bayescan = block_starting(samples, "[loci]=")
        table = block_starting(samples, "position,")
        self.copy_example("example.txt")
        options = shlex.split(command.strip())[1:]
        result = run_tool(options, self.dir)
        self.assertIn(b"\n" + summary.encode() + b"\n\nDONE\n", result.stdout)
        # The layouts the manual page shows: its small data file with all
        # populations and all loci.
        data = manual_blocks(manual_section("DESCRIPTION"))[0]
        with open(os.path.join(self.dir, "small.txt"), "w") as f:
            f.write(data)
        self.assert_ran_to_done(run_tool(["--all", "--bayescan", "b.txt", "--table", "t.csv", "small.txt"], self.dir))
        self.assertEqual(self.output_file("b.txt").decode(), bayescan)
        self.assertEqual(self.output_file("t.csv").decode(), table)

    def test_before_the_scan_is_a_real_run(self):
        samples = manual_blocks(manual_section("EXAMPLES"))
        data = block_starting(samples, "3 6 ")
        command = next(b for b in samples if "--drop-monomorphic" in b)
        console = block_starting(samples, "left out ")
        locus_table = block_starting(samples, "locus,")
        with open(os.path.join(self.dir, "scan.txt"), "w") as f:
            f.write(data)
        # One command over two lines, as the shell joins them.
        options = shlex.split(command.replace("\\\n", " ").strip())
        self.assertEqual(options[0], "bandcount")
        result = run_tool(options[1:], self.dir)
        self.assert_ran_to_done(result)
        self.assertIn(b"\n" + console.encode() + b"\n\nDONE\n", result.stdout)
        self.assertEqual(self.output_file("scan.loci.csv").decode(), locus_table)
        # The loci kept, by their numbers in the data file, in each file written.
        kept = [row.split(",")[0] for row in locus_table.splitlines()[1:] if ",yes," in row]
        table = self.output_file("scan.csv").decode().splitlines()[1:]
        self.assertEqual(sorted({row.split(",")[1] for row in table}, key=int), kept)
        self.assertIn("[loci]=%d\n" % len(kept), self.output_file("scan.bayescan.txt").decode())

    def test_script_loop_converts_every_data_set(self):
        loop = block_starting(manual_blocks(manual_section("EXAMPLES")), "for data in datasets/*.txt")
        os.mkdir(os.path.join(self.dir, "datasets"))
        self.copy_example("loci.txt")
        self.copy_example("example.txt", "datasets/north.txt")
        # A second data set: the example with its populations in reverse order.
        header, *lines = read_text(source_path("examples", "example.txt")).split("\n")
        body = [line for line in lines if line.split()[:1] and "END" not in line]
        body.sort(key=lambda line: line.split()[0], reverse=True)
        with open(os.path.join(self.dir, "datasets", "south.txt"), "w") as f:
            f.write("\n".join([header] + body + ["END", ""]))
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        os.symlink(CONFIG.tool, os.path.join(bin_dir, "bandcount"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        result = subprocess.run(["sh", "-c", loop], cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        all_of_them = read_bytes(source_path("examples", "example.infile"))
        # Alp_North and Jura by name: the same counts wherever their lines stand.
        for name, pops in [("north", [0, 2]), ("south", [0, 2])]:
            with self.subTest(data=name):
                self.assertEqual(self.output_file("datasets/%s.infile" % name),
                                 select_from_infile(all_of_them, pops, LOCI_TXT))

    def test_every_option_of_help_is_in_the_options_table(self):
        options = help_options()
        self.assertTrue({"--all", "-o", "--output", "--missing", "--", "-h", "--version"} <= options, options)
        rows = [line for line in readme_section("Options").split("\n") if line.startswith("|")]
        table = "\n".join(rows)
        for option in sorted(options):
            with self.subTest(option=option):
                self.assertRegex(table, r"`%s(?![\w-])" % re.escape(option))

    def test_every_message_is_explained_in_readme_and_manual_page(self):
        messages = tool_messages()
        self.assertIn("can not find input file", messages)  # the search works
        readme = readme_section("Messages")
        manual = read_text(source_path("doc", "bandcount.1")).replace("\\-", "-")
        for message in messages:
            with self.subTest(message=message):
                self.assertIn(message, readme)
                self.assertIn(message, manual)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("groups", nargs="*")
    parsed = parser.parse_args()
    vars(CONFIG).update(vars(parsed))
    CONFIG.tool = os.path.abspath(CONFIG.tool)
    unittest.main(argv=[sys.argv[0], "-v", *parsed.groups])


if __name__ == "__main__":
    main()
