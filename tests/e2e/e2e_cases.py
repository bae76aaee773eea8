"""The end-to-end cases of bandcount, one table, read by run_e2e.py.

A case is a dict:
  name       unique; run_e2e.py -k selects by substring
  args       command-line arguments (default: ["data.txt"])
  stdin      bytes or text piped to the tool (default: "y\\ny\\n")
  pty        instead of stdin: (prompt, what to type) steps through a terminal;
             a signal number instead of text sends that signal
  terminal   standard input, output and error all on one terminal where
             nothing is typed; console is then what the screen shows (LF for
             the terminal's CR LF)
  columns    the width of that terminal (default: as the system makes it)
  files      path -> content (text, bytes, DIR, FIFO, SOCKET, or a function giving
             text or bytes, for data too large to make before it is needed)
  modes      path -> permission bits set before the run ("." is the directory)
  status     expected exit status (255 for the tool's -1)
  console    expected standard output, whole
  stderr     expected standard error, whole (not compared when absent)
  infile, errmsg.txt   expected bytes (LF line breaks), ABSENT, UNCHANGED, or None
             for not compared (a device that prepare makes)
  (stdin, console, stderr, infile, errmsg.txt and the values of files and
  after may also be functions giving them, called only when the case runs:
  each ctest shard makes the table, and runs only its own cases)
  limit      a shell command run just before the tool (ulimit)
  signal_at  (pattern, signal): piped, and the signal sent as soon as a path
             matching the pattern exists in the case directory
  fifos      path -> chunks: named pipes, each written chunk by chunk while the
             tool reads it (a number among the chunks: a pause in seconds)
  links      path -> target: symbolic links made before the run, which must
             still be those links after it
  after      path -> expected bytes (or UNCHANGED) of other files after the run
  check      a function of the case directory giving a list of problems,
             called after the other checks
  posix_only skipped in the Windows build
  other_user run as an ordinary user when the driver runs as root
  root_only  skipped unless the driver runs as root
  fault_signal  skipped for a sanitizer build, which takes the signal itself
  prepare    a function of the case directory run before the tool, after
             the files and links are made; what it returns, when not None,
             is why the case is skipped
  owned_by_root  paths given back to root once the case's files are handed to
             the ordinary user of other_user (root_only)
  after_run  a function of the case directory run as soon as the tool ends
             (undoing what prepare did, such as a mount)
  fifo_read  path -> the bytes that a reader of that FIFO or socket must get
  stat_after path -> {kind ("file", "link", "fifo", "char", "socket"), mode, uid, gid}:
             what the file must be right after the run
  vary       extra runs with the files in vary_in (default data.txt; "stdin"
             for the piped answers) rewritten: "crlf" (CR LF line breaks) or
             "nofinal" (no line feed after the last line)
"""

import atexit
import os
import random
import re
import signal
import stat
import tempfile
import threading
import subprocess


class _Marker:
    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return self.name


ABSENT = _Marker("ABSENT")        # the file must not exist after the run
UNCHANGED = _Marker("UNCHANGED")  # the file given in files must be exactly as it was
DIR = _Marker("DIR")              # in files: a directory
DANGLING = _Marker("DANGLING")    # a symbolic link whose target does not exist
FIFO = _Marker("FIFO")            # in files: a named pipe
SOCKET = _Marker("SOCKET")        # in files: a socket of the local domain
ANY_BYTES = _Marker("ANY_BYTES")  # in after: a regular file, whatever it holds (a case's check reads it)


def _project_version():
    cmake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    with open(cmake, encoding="utf-8") as f:
        return re.search(r"project\(bandcount\s+VERSION\s+([0-9.]+)", f.read()).group(1)


# ---------------------------------------------------------------- the tool's texts

ASK_PATH = "Input File Name "
ASK_ALL_POPS = "\nUse all populations (Y/N)"
ASK_NAMES = "Type each population name <Intro>. [Ctrl]+[z] to finish \n"
ASK_ALL_LOCI = "Use all loci (Y/N)"
ASK_KEYBOARD = "Read loci indexes from keyboard (Y/N)?"
ASK_INDEXES = "Intro loci index <Intro>. Type 0 to finish \n"
STORING = "\n\nstoring the data...\n"
SELECTING = "\nselecting pops and loci...\n"
CONVERTING = "\nconverting formats...\n"
RULE = "-" * 44 + "\n"
BANNER = ("\n\nDONE\n\n" + RULE + "bandcount " + _project_version()
          + ": AFLP band counts from AFLP-SURV data files\n" + RULE + "\n")
NO_LOCI_FILE = "\n\nERROR: Can not find loci input file: loci.txt!\n"
NO_MEMORY = "Not enought memory\n"
CANNOT_OPEN = "can not find input file"
ERROR_1 = "FORMAT ERROR-1 IN AFLP-SURV FILE"
ERROR_2 = "FORMAT ERROR-2 IN AFLP-SURV FILE"
ERROR_3 = "FORMAT ERROR-3 IN AFLP-SURV FILE"
ERROR_4 = "FORMAT ERROR-4 IN AFLP-SURV FILE"
NO_OUTPUT = "can not find output file"
WRITE_FAILED = "can not write output file"


def beyond(number, loci):
    return "ERROR: locus %d is beyond the %d loci of the data file" % (number, loci)


def warning(declared, found):
    return "WARNING: populations declared in the header: %d, found in the data file: %d\n" % (
        declared, found)


def not_in_data(name):
    return 'WARNING: population "%s" is not in the data file\n' % name


def in_separate_runs(name, runs, first_size):
    return ('WARNING: population "%s" appears in %d separate runs of the data file; only its '
            'first run, of %d individuals, is counted\n' % (name, runs, first_size))


def shown(text):
    """A label or token from the data as the console shows it: control bytes as \\xHH."""
    return re.sub("[\x00-\x1f\x7f]", lambda m: "\\x%02X" % ord(m.group()), text)


def loci_end(text, taken):
    return ('WARNING: the locus list ends at "%s", which is not a locus number; loci taken: %d\n'
            % (shown(text), taken))


def repeated(labels, name, first, further):
    return ('WARNING: %d population labels appear in more than one run of lines (the first is "%s", at '
            'lines %d and %d); each run was counted as a population of its own\n' % (labels, shown(name), first, further))


NO_POP = "WARNING: no population was selected; the band-count file holds no population\n"
NO_LOCUS = "WARNING: no locus was selected; the band-count file holds no locus\n"


def dialogue(typed_path=False, names=False, loci="all"):
    """The console up to the reading of the data file. loci: "all", "keyboard"
    or "file" (both show the index prompt), "asked" (the third question only)."""
    text = (ASK_PATH if typed_path else "") + ASK_ALL_POPS
    text += ASK_NAMES if names else ""
    text += ASK_ALL_LOCI
    if loci != "all":
        text += ASK_KEYBOARD
    if loci in ("keyboard", "file"):
        text += ASK_INDEXES
    return text


def done(note="", reading=""):
    """The console from the reading on: reading holds the warnings after the
    reading, note those after the selection."""
    return STORING + reading + SELECTING + note + CONVERTING + BANNER


# The warnings after the reading, in the order the tool gives them.
def short_lines(count, loci, line):
    return ("WARNING: %d data lines hold fewer band scores than the %d loci of the header (the first is line %d); "
            "their missing scores were counted as absent\n" % (count, loci, line))


def long_lines(count, loci, line):
    return ("WARNING: %d data lines hold more values than the %d loci of the header (the first is line %d); "
            "the values after locus %d were not read\n" % (count, loci, line, loci))


def blank_lines(count, line):
    return ("WARNING: %d blank data lines were read as individuals with an empty population label and every band "
            "absent (the first is line %d)\n" % (count, line))


def high_scores(count, token, line, locus):
    return ('WARNING: %d band scores are above 1 (the first is "%s" at line %d, locus %d); every score above 0 '
            'was counted as present\n' % (count, shown(token), line, locus))


def ends_data(line, token):
    return ('WARNING: line %d ends the data because "%s" contains END; it and the lines after it were not read\n'
            % (line, shown(token)))


def token_value(token):
    """The value of a token that passes the integer test: VT and FF passed
    over, a sign, then the digits up to the first other character."""
    match = re.match(r"[\v\f]*(-?)(\d*)", token)
    digits = match.group(2)
    return 0 if not digits else int(match.group(1) + digits)


def layout(data):
    """The header's loci (0 where it gives 0 or below) and every later line of
    a data file as (line number, the line, its tokens), the header being line 1."""
    text = data.decode("latin-1") if isinstance(data, bytes) else data
    lines = text.split("\n")
    if lines[-1] == "":
        lines.pop()

    def tokens(line):
        return [t for t in re.split(r"[ \t\r]", line) if t]
    header = tokens(lines[0])
    loci = max(0, token_value(header[1]) if len(header) > 1 else 0)
    return loci, [(number, line, tokens(line)) for number, line in enumerate(lines[1:], start=2)]


def reading_warnings(data, missing=()):
    """The warnings after the reading of a data file that reads without a
    fault, worked out here from the layout on its own."""
    loci, lines = layout(data)
    short, long, blank, high = [], [], [], []
    end = ""
    for number, line, tokens in lines:
        if "END" in line:
            if tokens[0] != "END":
                end = ends_data(number, next(t for t in tokens if "END" in t)[:40])
            break
        if not tokens:
            blank.append(number)
            continue
        scores = tokens[2:2 + loci]
        if len(scores) < loci:
            short.append(number)
        if len(tokens) > loci + 2:
            long.append(number)
        high += [(t, number, k + 1) for k, t in enumerate(scores) if t not in missing and token_value(t) > 1]
    warned = ""
    if short:
        warned += short_lines(len(short), loci, short[0])
    if long:
        warned += long_lines(len(long), loci, long[0])
    if blank:
        warned += blank_lines(len(blank), blank[0])
    if high:
        warned += high_scores(len(high), high[0][0][:40], high[0][1], high[0][2])
    return warned + end


def band_file(pop_count, blocks):
    """The band-count file: blocks holds one list of (absent, present) per locus."""
    text = "0\n%d\n%d\n\n" % (pop_count, len(blocks))
    for pairs in blocks:
        text += "2\n" + "".join("%d %d\n" % pair for pair in pairs) + "\n"
    return text


def monomorphic_note(infile):
    """What a run in option mode says after writing this band-count file: how
    many of its loci are monomorphic (every scored individual alike, or nobody
    scored), where any is."""
    lines = infile.split("\n")
    pop_count, locus_count = int(lines[1]), int(lines[2])
    monomorphic = 0
    for k in range(locus_count):
        first = 5 + k * (pop_count + 2)
        pairs = [[int(n) for n in line.split()] for line in lines[first:first + pop_count]]
        monomorphic += sum(a for a, _ in pairs) == 0 or sum(b for _, b in pairs) == 0
    if monomorphic == 0:
        return ""
    return "%d of the %d selected loci are monomorphic in the selection\n" % (monomorphic, locus_count)


# ---------------------------------------------------------------- data files

# Three populations, four loci and a missing score (-1). (A score of 2 counts
# as present too, with a warning: see the cases of what the user is warned of.)
DATA = ("3 4\n"
        "A a1 1 0 1 -1\n"
        "A a2 0 0 1 1\n"
        "B b1 1 1 0 0\n"
        "C c1 1 0 -1 1\n"
        "C c2 0 1 1 0\n"
        "END\n")
DATA_BODY = DATA.split("\n", 1)[1]

# (absent, present) of DATA per locus (1-based) and population.
COUNTS = {
    1: {"A": (1, 1), "B": (0, 1), "C": (1, 1)},
    2: {"A": (2, 0), "B": (0, 1), "C": (1, 1)},
    3: {"A": (0, 2), "B": (1, 0), "C": (0, 1)},
    4: {"A": (0, 1), "B": (1, 0), "C": (1, 1)},
}
ALL_POPS = ["A", "B", "C"]
ALL_LOCI = [1, 2, 3, 4]


def counts(pops, loci):
    """The band-count file of DATA for these populations and 1-based loci; a
    name that no label bears gets (0, 0)."""
    return band_file(len(pops), [[COUNTS[locus].get(p, (0, 0)) for p in pops] for locus in loci])


ALL = counts(ALL_POPS, ALL_LOCI)

# The worked example of a whole run, and its sixteen-line band-count file.
EXAMPLE = "2 3\nA i1 1 0 1\nA i2 0 0 -1\nB i3 1 1 0\nEND\n"
EXAMPLE_INFILE = "0\n2\n3\n\n2\n1 1\n0 1\n\n2\n2 0\n0 1\n\n2\n0 1\n1 0\n\n"

OLD_INFILE = "0\n1\n1\n\n2\nold counts that a failed run must keep\n\n"
OLD_ERRMSG = "a message of an earlier run\n"
WITH_OLD = {"infile": OLD_INFILE, "errmsg.txt": OLD_ERRMSG}

LINE_ENDS = ("crlf", "nofinal")
CTRL_Z = "\x1a"
CTRL_D = "\x04"
ADDRESS_LIMIT_KB = 2 * 1024 * 1024  # about 2 GB


def once(make):
    """make() the first time it is asked for, the same value after: a case's
    large data and what it gives, made when a case that needs them runs."""
    made = []

    def value():
        if not made:
            made.append(make())
        return made[0]
    return value


def case(name, **fields):
    row = {"name": name, "args": ["data.txt"], "stdin": "y\ny\n", "files": {"data.txt": DATA},
           "status": 0, "infile": ABSENT, "errmsg.txt": ABSENT}
    if "errmsg" in fields:
        fields["errmsg.txt"] = fields.pop("errmsg")
    row.update(fields)
    return row


def good(name, infile, console=None, **fields):
    """A complete run; an existing "errmsg.txt" would be left alone."""
    return case(name, infile=infile, console=console or dialogue() + done(), **fields)


def failed(name, message, console_end, files, **fields):
    """A run ended by a fatal message: "infile" untouched, "errmsg.txt" replaced."""
    fields.setdefault("console", dialogue() + console_end)
    fields.setdefault("errmsg", message + "\n")
    return case(name, status=255, files=dict(WITH_OLD, **files), infile=UNCHANGED, **fields)


def reader_fault(name, message, data, **fields):
    return failed(name, message, STORING + message, {"data.txt": data}, **fields)


# ---------------------------------------------------------------- the data file path

HIGH_NAME = os.fsdecode(b"d\xe9ta\xff.txt")


def path_cases():
    typed = dialogue(typed_path=True) + done()
    return [
        good("path/argument", ALL, vary=LINE_ENDS),
        good("path/argument-with-blanks", ALL, args=["my data file.txt"],
             files={"my data file.txt": DATA}),
        good("path/in-another-directory", ALL, args=["sub/dir/data.txt"],
             files={"sub/dir/data.txt": DATA}),
        good("path/typed", ALL, console=typed, args=[], stdin="data.txt\ny\ny\n",
             vary=("crlf",), vary_in=("stdin",)),
        good("path/typed-after-empty-lines", ALL, console=typed, args=[],
             stdin="\n\n \t\ndata.txt\ny\ny\n"),
        # The one character after the name is dropped; "y" answers the first question.
        good("path/typed-name-and-y-on-one-line", ALL, console=typed, args=[],
             stdin="data.txt y\ny\n"),
        # The answer to the first question is then " ": no, and names are asked.
        good("path/typed-with-blanks-after-it", counts(["C", "A"], ALL_LOCI), args=[],
             console=dialogue(typed_path=True, names=True) + done(),
             stdin="data.txt  \nC\nA\n" + CTRL_Z + "\ny\n"),
        good("path/typed-two-words", counts(["C"], ALL_LOCI), args=[],
             console=dialogue(typed_path=True, names=True) + done(),
             stdin="data.txt extra\nC\n" + CTRL_Z + "\ny\n"),
        good("path/argument-with-bytes-above-127", ALL, args=[HIGH_NAME], posix_only=True,
             files={HIGH_NAME: DATA}),
        good("path/typed-with-bytes-above-127", ALL, console=typed, args=[], posix_only=True,
             stdin=os.fsencode(HIGH_NAME) + b"\ny\ny\n", files={HIGH_NAME: DATA}),
        failed("path/empty-argument", CANNOT_OPEN, STORING + CANNOT_OPEN, {}, args=[""]),
        # A NUL byte in a typed name: no file has that name, also when one is
        # named by the bytes before it.
        failed("path/typed-with-a-nul-byte", CANNOT_OPEN, "", {"data.txt": DATA}, args=[],
               stdin="data.txt\x00x\ny\ny\n",
               console=dialogue(typed_path=True) + STORING + CANNOT_OPEN),
        # Ctrl+Z instead of a name: the path is empty and the first answer no.
        failed("path/ctrl-z-instead-of-a-name", CANNOT_OPEN, "", {"data.txt": DATA}, args=[],
               stdin=CTRL_Z + "\ny\n",
               console=dialogue(typed_path=True, names=True) + STORING + CANNOT_OPEN),
        failed("path/typed-at-end-of-input", CANNOT_OPEN, STORING + CANNOT_OPEN,
               {"loci.txt": "1 0\n"}, args=[], stdin="",
               console=dialogue(typed_path=True, names=True, loci="file") + STORING + CANNOT_OPEN),
    ]


# ---------------------------------------------------------------- reading the data file

BAD_SCORES = [  # (name, token): each fails the integer test
    ("plus-sign", "+1"), ("decimal-point", "1.0"), ("exponent", "1e3"), ("NA", "NA"),
    ("question-mark", "?"), ("minus-after-digit", "1-"), ("two-minus-signs", "--1"),
    ("ending-in-vertical-tab", "5\v"), ("ending-in-form-feed", "5\f"),
    ("nul-byte", "1\x00"), ("byte-above-127", "\xe91"),
]


def reader_fault_cases():
    rows = [
        failed("read-fault/missing-file-after-whole-dialogue", CANNOT_OPEN, "", {},
               console=dialogue(names=True, loci="keyboard") + STORING + CANNOT_OPEN,
               stdin="n\nC\n" + CTRL_Z + "\nn\ny\n2 0\n"),
        reader_fault("read-fault/path-is-a-directory", CANNOT_OPEN, DIR),
        reader_fault("read-fault/empty-file", ERROR_4, ""),
        reader_fault("read-fault/header-only", ERROR_4, "3 4\n", vary=LINE_ENDS),
        reader_fault("read-fault/single-line-feed", ERROR_4, "\n"),
        reader_fault("read-fault/end-on-line-2", ERROR_4, "3 4\nEND\n" + DATA_BODY),
        reader_fault("read-fault/legend-on-line-2", ERROR_4, "3 4\nLEGEND x 1\nA a 1 0 1 0\n"),
        reader_fault("read-fault/header-word", ERROR_2, "x 4\n" + DATA_BODY, vary=LINE_ENDS),
        reader_fault("read-fault/header-two-words", ERROR_2, "pops loci\n" + DATA_BODY),
        reader_fault("read-fault/header-plus-sign", ERROR_2, "+3 4\n" + DATA_BODY),
        reader_fault("read-fault/header-byte-order-mark", ERROR_2, "\xef\xbb\xbf" + DATA),
        reader_fault("read-fault/header-end-only", ERROR_2, "END\n" + DATA_BODY),
        reader_fault("read-fault/header-loci-word", ERROR_1, "3 x\n" + DATA_BODY, vary=LINE_ENDS),
        reader_fault("read-fault/header-loci-decimal", ERROR_1, "3 4.0\n" + DATA_BODY),
        reader_fault("read-fault/header-loci-nul", ERROR_1, "3 4\x00\n" + DATA_BODY),
        reader_fault("read-fault/header-populations-byte-above-127", ERROR_2,
                     "\xb73 4\n" + DATA_BODY),
        reader_fault("read-fault/score-on-last-line", ERROR_3, "3 4\nA a 1 0 1 0\nB b 0 1 x 0",
                     vary=("crlf",)),
    ]
    for label, token in BAD_SCORES:
        rows.append(reader_fault("read-fault/score-" + label, ERROR_3,
                                 "3 4\nA a1 1 0 1 0\nB b1 1 %s 0 0\nEND\n" % token, vary=LINE_ENDS))
    return rows


def reader_cases():
    return [
        good("read/tab-separated", ALL, files={"data.txt": DATA.replace(" ", "\t")},
             vary=LINE_ENDS),
        good("read/repeated-and-leading-separators", ALL, files={"data.txt": re.sub(
            r"(\S+)", "\t \\1  ", DATA)}),
        good("read/no-end-line", ALL, files={"data.txt": DATA.replace("END\n", "")},
             vary=LINE_ENDS),
        good("read/legend-line-ends-the-data", ALL, console=dialogue() + done(reading=ends_data(7, "LEGEND")),
             files={"data.txt": DATA.replace("END\n", "LEGEND 0=absent 1=present\nD d NA NA NA NA\n")},
             vary=LINE_ENDS),
        good("read/end-inside-a-name-ends-the-data", ALL, console=dialogue() + done(reading=ends_data(7, "xENDx")),
             files={"data.txt": DATA.replace("END\n", "D xENDx 1 1 1 1\n")}),
        good("read/end-inside-a-score-ends-the-data", ALL, console=dialogue() + done(reading=ends_data(7, "END")),
             files={"data.txt": DATA.replace("END\n", "D d 1 1 x END\n")}),
        good("read/end-after-the-scores-ends-the-data", ALL, console=dialogue() + done(reading=ends_data(7, "END")),
             files={"data.txt": DATA.replace("END\n", "D d 1 1 1 1 END\nD e 1 1 1 1\n")}, vary=LINE_ENDS),
        good("read/end-after-a-long-row-ends-the-data", band_file(1, [[(0, 1)]] * 9000),
             console=dialogue() + done(reading=ends_data(3, "xEND")),
             files={"data.txt": "1 9000\nA a" + " 1" * 9000 + "\nA b" + " 0" * 9000 + " xEND\n"}),
        good("read/lines-after-end-never-read", ALL, files={"data.txt": DATA + "D d NA x\n"}),
        good("read/lower-case-end-is-a-data-line", band_file(2, [[(0, 1), (1, 0)]]),
             console=dialogue() + done(warning(1, 2), reading=short_lines(1, 1, 3)),
             files={"data.txt": "1 1\nA a 1\nend\nEND\n"}),
        good("read/missing-scores-read-as-0", band_file(1, [[(1, 1)], [(2, 0)], [(2, 0)]]),
             console=dialogue() + done(reading=short_lines(2, 3, 2)),
             files={"data.txt": "1 3\nA a 1\nA\n"}, vary=LINE_ENDS),
        good("read/extra-tokens-never-read", band_file(1, [[(0, 1)], [(1, 0)]]),
             console=dialogue() + done(reading=long_lines(1, 2, 2)),
             files={"data.txt": "1 2\nA a 1 0 NA 1.5 \x00\xff\nEND\n"}),
        # "-" and "-\v5" are 0, "007" 7, "1\v2" 1, huge values clamp to the 32-bit range.
        good("read/score-forms", band_file(1, [[(1, 0)], [(0, 1)], [(0, 1)], [(1, 0)],
                                               [(0, 1)], [(0, 0)]]),
             console=dialogue() + done(reading=high_scores(2, "007", 2, 2)),
             files={"data.txt": "1 6\nA a - 007 1\v2 -\v5 999999999999999999999999999999 "
                                "-99999999999999999999\n"}),
        good("read/empty-header-line", band_file(1, []), console=dialogue() + done(warning(0, 1) + NO_LOCUS, long_lines(1, 0, 2)),
             files={"data.txt": "\nA a 1 0\n"}),
        good("read/header-with-one-number", band_file(2, []), console=dialogue() + done(NO_LOCUS, long_lines(2, 0, 2)),
             files={"data.txt": "2\nA a 1\nB b 0\n"}),
        good("read/header-with-more-tokens", ALL, files={"data.txt": "3 4 x 1.5\n" + DATA_BODY}),
        good("read/negative-loci-count-reads-no-score", band_file(2, []),
             console=dialogue() + done(NO_LOCUS, long_lines(2, 0, 2)),
             files={"data.txt": "2 -3\nA a 1\nB b x\n"}),
        good("read/blank-data-line", band_file(1, [[(1, 0)], [(1, 0)]]), console=dialogue() + done(reading=blank_lines(1, 2)),
             files={"data.txt": "1 2\n\n"}),
        # A Ctrl+Z byte in the data file is a label like any other, on every platform.
        good("read/ctrl-z-byte-in-the-data-file", band_file(3, [[(0, 1), (0, 1), (1, 0)],
                                                               [(1, 0), (0, 1), (0, 1)]]),
             files={"data.txt": "3 2\nA a 1 0\n\x1a x 1 1\nB b 0 1\n"}),
        good("read/name-token-of-any-form", ALL, files={"data.txt": DATA.replace(
            "a1", "17").replace("b1", "-").replace("c1", "x.y")}),
    ]


# Wide rows: how each value may be spelled (mostly the first way, so that long
# runs of single digits occur), and what may stand between tokens (mostly one blank).
VALUE_WEIGHTS = {-1: 1, 0: 6, 1: 6, 2: 1, 10: 1, 123: 1}
SPELLINGS = {-1: ["-1", "-01", "-2147483649"], 0: ["0", "00", "-0", "-", "-\v5"],
             1: ["1", "01", "1\v2"], 2: ["2"], 10: ["10"], 123: ["123", "0123"]}
SEPARATORS = ["\t", "  ", " \t ", "\r "]


def _usually(rng, first, others):
    return first if rng.random() < 0.9 else rng.choice(others)


def wide_rows(seed, loci, pops, per_pop):
    """A data file of wide rows with its band-count file, the counts taken from
    the values before they are spelled out. Some rows stop early (missing: 0)."""
    rng = random.Random(seed)
    lines, values = ["%d %d" % (pops, loci)], []
    for pop in range(pops):
        for ind in range(per_pop):
            row = rng.choices(list(VALUE_WEIGHTS), list(VALUE_WEIGHTS.values()), k=loci)
            given = loci if rng.random() < 0.8 else rng.randrange(loci)
            row[given:] = [0] * (loci - given)
            tokens = ["P%d" % pop, "i%d" % ind] + [
                _usually(rng, SPELLINGS[v][0], SPELLINGS[v]) for v in row[:given]]
            lines.append("".join(t + _usually(rng, " ", SEPARATORS) for t in tokens).rstrip(" "))
            values.append((pop, row))
    blocks = [[(sum(1 for p, r in values if p == pop and r[k] == 0),
                sum(1 for p, r in values if p == pop and r[k] > 0)) for pop in range(pops)]
              for k in range(loci)]
    return "\n".join(lines) + "\nEND\n", band_file(pops, blocks)


def wide_cases():
    rows = []
    for seed, loci in ((1, 200), (2, 40), (3, 17), (4, 9)):
        data, infile = wide_rows(seed, loci, 3, 5)
        rows.append(good("wide/%d-loci-mixed-spellings" % loci, infile,
                         console=dialogue() + done(reading=reading_warnings(data)),
                         files={"data.txt": data}, vary=LINE_ENDS))
    ones = ["1"] * 40
    # A bad token, or END, at the edges of runs of eight scores.
    for position, token in ((0, "x"), (7, "1.0"), (8, "+1"), (15, "5\f"), (16, "1-"),
                            (39, "\xe9")):
        line = " ".join(ones[:position] + [token] + ones[position + 1:])
        rows.append(reader_fault("wide/bad-score-at-%d" % (position + 1), ERROR_3,
                                 "1 40\nA a %s\nA a %s\n" % (" ".join(ones), line)))
    rows.append(good("wide/end-among-the-scores", band_file(1, [[(0, 1)]] * 40),
                     console=dialogue() + done(reading=ends_data(3, "END")),
                     files={"data.txt": "1 40\nA a %s\nA a %s END %s\n" % (
                         " ".join(ones), " ".join(ones[:13]), " ".join(ones[14:]))}))
    return rows


# ---------------------------------------------------------------- answers

YES_NO = [  # (answer line, means yes)
    ("y", True), ("Y", True), ("", False), ("n", False), ("N", False), ("yes", False),
    ("Yes", False), (" y", False), ("y ", False), ("\ty", False), ("yy", False),
]


def answer_cases():
    rows = []
    for answer, yes in YES_NO:
        shown = repr(answer)[1:-1].replace(" ", "_") or "empty"
        vary = {"vary": ("crlf",), "vary_in": ("stdin",)} if answer in ("y", "Y", "n") else {}
        # The second question: yes takes all loci, no asks the third (keyboard: locus 2).
        rows.append(good("answer/all-loci-" + shown, ALL if yes else counts(ALL_POPS, [2]),
                         console=dialogue(loci="all" if yes else "keyboard") + done(),
                         stdin="y\n" + answer + "\ny\n2 0\n", **vary))
        # The first question: no reads "y" as a name, then the piped input ends.
        rows.append(good("answer/all-populations-" + shown,
                         ALL if yes else counts(["y"], [1]),
                         console=dialogue() + done() if yes else
                         dialogue(names=True, loci="file") + done(not_in_data("y")),
                         stdin=answer + "\ny\n", files={"data.txt": DATA, "loci.txt": "1 0\n"},
                         **vary))
        # The third question: yes reads the keyboard (2), no "loci.txt" (3).
        rows.append(good("answer/keyboard-" + shown, counts(ALL_POPS, [2 if yes else 3]),
                         console=dialogue(loci="keyboard") + done(),
                         stdin="y\nn\n" + answer + "\n2 0\n",
                         files={"data.txt": DATA, "loci.txt": "3 0\n"}, **vary))
    rows += [
        good("answer/end-of-input-means-no", counts(ALL_POPS, [4, 1]),
             console=dialogue(loci="file") + done(), stdin="y\n",
             files={"data.txt": DATA, "loci.txt": "4 1 0\n"}),
        good("answer/no-input-at-all", band_file(0, [[]]),
             console=dialogue(names=True, loci="file") + done(NO_POP), stdin="",
             files={"data.txt": DATA, "loci.txt": "1 0\n"}),
        good("answer/last-answer-without-line-feed", ALL, stdin="y\ny"),
    ]
    return rows


def loci_file_cases():
    missing = dialogue(loci="asked") + NO_LOCI_FILE
    return [
        case("loci-file/missing", status=255, stdin="y\nn\nn\n", console=missing,
             files=dict(WITH_OLD, **{"data.txt": DATA}), infile=UNCHANGED, errmsg=UNCHANGED),
        # The data file is not read: its absence is never reported.
        case("loci-file/missing-before-data-file-is-read", status=255, stdin="y\nn\nn\n",
             console=missing, files={}),
        case("loci-file/directory", status=255, stdin="y\nn\nn\n", console=missing,
             files=dict(WITH_OLD, **{"data.txt": DATA, "loci.txt": DIR}),
             infile=UNCHANGED, errmsg=UNCHANGED),
        good("loci-file/empty", band_file(3, []), console=dialogue(loci="file") + done(NO_LOCUS),
             stdin="y\nn\nn\n", files={"data.txt": DATA, "loci.txt": ""}),
    ]


# ---------------------------------------------------------------- population names

def named(name, stdin, pops, loci=None, loci_from="keyboard", data=DATA, note="", loci_note="", reading="",
          **fields):
    """Typed population names; loci None means all loci. note: the warnings
    about the names, loci_note the one after the locus list."""
    files = {"data.txt": data}
    if loci_from == "file":
        files["loci.txt"] = " ".join(str(n) for n in loci) + " 0\n"
    infile = fields.pop("infile", None) or counts(pops, ALL_LOCI if loci is None else loci)
    console = dialogue(names=True, loci="all" if loci is None else loci_from) + loci_note + done(note, reading)
    return good(name, infile, console=console, stdin=stdin, files=files, **fields)


STDIN_CRLF = {"vary": ("crlf",), "vary_in": ("stdin",)}


def name_cases():
    z = CTRL_Z
    return [
        named("names/ctrl-z-line-then-loci-typed", "n\nC\nA\n" + z + "\nn\ny\n3 1 0\n",
              ["C", "A"], [3, 1], **STDIN_CRLF),
        named("names/ctrl-z-line-then-loci-file", "n\nC\nA\n" + z + "\nn\nn\n",
              ["C", "A"], [4], loci_from="file", **STDIN_CRLF),
        # The rest of the Ctrl+Z line is dropped; what came before it on its line too.
        named("names/ctrl-z-in-mid-line", "n\nC\nA" + z + "B rest\nn\ny\n1 0\n", ["C"], [1],
              **STDIN_CRLF),
        named("names/ctrl-z-ends-at-once", "n\n" + z + "\ny\n", [], infile=band_file(0, [[]] * 4), note=NO_POP),
        # End of input at the first answer: no; no name is read; the dialogue goes on.
        named("names/ctrl-z-as-first-answer", z + "\ny\n", [], infile=band_file(0, [[]] * 4), note=NO_POP),
        # A plain pipe ends for good: the later answers read as no, "loci.txt" is used.
        named("names/plain-pipe-ended", "n\nC\nA\n", ["C", "A"], [2], loci_from="file",
              **STDIN_CRLF),
        named("names/last-line-cut-by-end-of-input", "n\nC\nA", ["C"], [2], loci_from="file"),
        named("names/typed-order-kept", "n\nC\nB\nA\n" + z + "\ny\n", ["C", "B", "A"]),
        named("names/unknown-name-counts-nothing", "n\nA\nZ\nB\n" + z + "\ny\n", ["A", "Z", "B"],
              note=not_in_data("Z")),
        named("names/typed-twice", "n\nB\nA\nB\n" + z + "\ny\n", ["B", "A", "B"]),
        named("names/case-and-blanks-matter", "n\na\nA \n A\n" + z + "\ny\n", ["a", "A ", " A"],
              note=not_in_data("a") + not_in_data("A ") + not_in_data(" A")),
        named("names/empty-line-is-a-name", "n\nA\n\nB\n" + z + "\ny\n", ["A", "", "B"],
              note=not_in_data(""), **STDIN_CRLF),
        # Labels A, A, B, A, A: a typed name counts its first run only.
        named("names/first-run-only", "n\nA\nB\n" + z + "\ny\n", ["A", "B"],
              data="2 1\nA a 1\nA a 0\nB b 1\nA a 1\nA a 1\n",
              infile=band_file(2, [[(1, 1), (0, 1)]]), note=in_separate_runs("A", 2, 2)),
        # Every typed entry gets its own line, those of names no label bears first.
        named("names/warnings-in-typed-order", "n\nA\nZ\nC\nA\nAlp_Nort\nZ\n" + z + "\ny\n",
              ["A", "Z", "C", "A", "Alp_Nort", "Z"],
              data="3 1\nA a 1\nA a 0\nC c 1\nA a 1\nB b 0\nA a 0\nC c 0\n",
              infile=band_file(6, [[(1, 1), (0, 0), (0, 1), (1, 1), (0, 0), (0, 0)]]),
              note=not_in_data("Z") + not_in_data("Alp_Nort") + not_in_data("Z")
              + in_separate_runs("A", 3, 2) + in_separate_runs("C", 2, 1)
              + in_separate_runs("A", 3, 2), **STDIN_CRLF),
        # The same warnings with the loci typed after the names, and from "loci.txt".
        named("names/warnings-with-loci-typed", "n\nB\nQ\n" + z + "\nn\ny\n3, 1 0\n", ["B", "Q"],
              [3], note=not_in_data("Q"), loci_note=loci_end(",", 1)),
        good("names/warnings-with-loci-file", counts(["Q"], [2]), stdin="n\nQ\n" + z + "\nn\nn\n",
             console=dialogue(names=True, loci="file") + loci_end("x", 1) + done(not_in_data("Q")),
             files={"data.txt": DATA, "loci.txt": "2 x 0\n"}),
        # The declared count plays no part with typed names.
        named("names/declared-count-not-used", "n\nC\n" + z + "\ny\n", ["C"],
              data="7 4\n" + DATA_BODY),
    ]


# ---------------------------------------------------------------- runs of labels

RUNS_DATA = "3 2\nA a1 1 0\nA a2 1 0\nB b1 0 0\nA a3 0 1\nEND\n"


def run_cases():
    rows = [
        # Each run is counted over its own rows, also the second run of A.
        good("runs/label-back-after-another", band_file(3, [[(0, 2), (1, 0), (1, 0)],
                                                           [(2, 0), (1, 0), (0, 1)]]),
             console=dialogue() + done(repeated(1, "A", 2, 5)), files={"data.txt": RUNS_DATA}),
        good("runs/label-back-declared-two", band_file(3, [[(0, 2), (1, 0), (1, 0)],
                                                          [(2, 0), (1, 0), (0, 1)]]),
             console=dialogue() + done(warning(2, 3) + repeated(1, "A", 2, 5)),
             files={"data.txt": RUNS_DATA.replace("3 2", "2 2", 1)}),
        good("runs/single-individual", band_file(1, [[(0, 1)]]), files={"data.txt": "1 1\nA a 1\n"}),
    ]
    for declared in (2, 4, 1, 0, -2, 2147483647):
        rows.append(good("runs/declared-%d-found-3" % declared, ALL,
                         console=dialogue() + done(warning(declared, 3)),
                         files={"data.txt": "%d 4\n" % declared + DATA_BODY}))
    return rows


# ---------------------------------------------------------------- locus numbers

LOCI_INPUTS = [  # (name, input, 1-based loci converted, where a warning says the list ended)
    # The last column is None for no warning, a pair where the keyboard and
    # "loci.txt" differ: at the keyboard the 0x1A byte is the end of input.
    ("in-order-given", "3 1 2 0", [3, 1, 2], None),
    ("repeats-over-lines", "2\n2\t1\n0\n", [2, 2, 1], None),
    ("decimal-point-ends-it", "4.5 0", [4], ".5"),
    ("plus-sign", "+4 0", [4], None),
    ("leading-zeros", "003 0", [3], None),
    ("word-first", "x", [], "x"),
    ("word-after-a-number", "2 x 3 0", [2], "x"),
    ("comma-after-a-number", "2,3 0", [2], ",3"),
    ("commas-and-blanks", "3, 2, 4 0", [3], ","),
    ("negative-ends-it", "4 -1 3 0", [4], None),
    ("zero-only", "0", [], None),
    ("negative-only", "-2", [], None),
    ("above-32-bits-first", "99999999999 0", [], "99999999999"),
    ("above-32-bits-later", "2 99999999999 3 0", [2], "99999999999"),
    ("no-closing-zero", "2 1", [2, 1], None),
    ("text-after-the-zero", "2 0 1 junk", [2], None),
    ("empty", "", [], None),
    ("nul-after-a-number", "2\x00 3 0", [2], "\x00"),
    ("byte-above-127-before-a-number", "2 \xb33 0", [2], "\xb33"),
    ("ctrl-z-byte-ends-it", "2 3\x1a 4 0\n", [2, 3], (None, "\x1a")),
]


def loci_note(ended_at, loci):
    return "" if ended_at is None else loci_end(ended_at, len(loci))


def loci_cases():
    rows = []
    for name, text, loci, ended_at in LOCI_INPUTS:
        at_keyboard, in_file = ended_at if isinstance(ended_at, tuple) else (ended_at, ended_at)
        rows.append(good("loci/keyboard-" + name, counts(ALL_POPS, loci),
                         console=dialogue(loci="keyboard") + loci_note(at_keyboard, loci)
                         + done("" if loci else NO_LOCUS),
                         stdin="y\nn\ny\n" + text))
        rows.append(good("loci/file-" + name, counts(ALL_POPS, loci),
                         console=dialogue(loci="file") + loci_note(in_file, loci) + done("" if loci else NO_LOCUS),
                         stdin="y\nn\nn\n",
                         files={"data.txt": DATA, "loci.txt": text}, vary=LINE_ENDS,
                         vary_in=("loci.txt",)))
    for name, text, number, loci, data in [
            ("beyond-the-data", "5 0", 5, 4, DATA),
            ("first-beyond-reported", "1 7 5 0", 7, 4, DATA),
            ("beyond-zero-loci", "1 0", 1, 0, "3 0\n" + DATA_BODY)]:
        message = beyond(number, loci)
        rows.append(failed("loci/keyboard-" + name, message, STORING + message, {"data.txt": data},
                           console=dialogue(loci="keyboard") + STORING + reading_warnings(data) + message,
                           stdin="y\nn\ny\n" + text + "\n",
                           stderr="bandcount: data.txt, line 1: the header gives %d loci\n" % loci))
    message = beyond(9, 4)
    rows.append(failed("loci/file-beyond-the-data", message, "", {"data.txt": DATA,
                                                                  "loci.txt": "2 9 0\n"},
                       console=dialogue(loci="file") + STORING + message, stdin="y\nn\nn\n",
                       stderr="bandcount: data.txt, line 1: the header gives 4 loci; locus 9 is in loci.txt\n"))
    return rows


# ---------------------------------------------------------------- conversion and "infile"

def big_data(loci):
    """One population, one individual showing every band."""
    return "1 %d\nA a%s\n" % (loci, " 1" * loci)


def sliced_data(loci):
    """Two populations of two individuals over many loci (counted and written a
    slice of loci at a time): the data file and a function giving the
    (absent, present) pairs of a 1-based locus."""
    def score(row, locus):
        return (locus * 7 + row * 3) % 4 - 1  # -1, 0, 1 or 2
    lines = ["2 %d" % loci] + ["%s i%d %s" % ("AB"[row // 2], row, " ".join(
        str(score(row, k)) for k in range(1, loci + 1))) for row in range(4)]

    def pairs(locus):
        return [(sum(score(r, locus) == 0 for r in rows), sum(score(r, locus) > 0 for r in rows))
                for rows in ((0, 1), (2, 3))]
    return "\n".join(lines) + "\nEND\n", pairs


def slice_cases():
    loci = 140000
    sliced = once(lambda: sliced_data(loci))  # made when a case runs, as all here

    def data():
        return sliced()[0]

    def infile(chosen):
        return band_file(2, [sliced()[1](k) for k in chosen])
    # Repeats, reversed order and numbers on both sides of slice edges.
    chosen = [loci, 1, 65536, 65537, 65536, 131072, 131073, 2] * 9000
    return [
        good("convert/many-loci-all", lambda: infile(range(1, loci + 1)),
             console=lambda: dialogue() + done(reading=reading_warnings(data())),
             files={"data.txt": data}),
        good("convert/many-loci-from-loci-file", lambda: infile(chosen),
             console=lambda: dialogue(loci="file") + done(reading=reading_warnings(data())), stdin="y\nn\nn\n",
             files={"data.txt": data, "loci.txt": lambda: " ".join(map(str, chosen)) + " 0\n"}),
    ]


def conversion_cases():
    output_fault = STORING + SELECTING + CONVERTING
    return [
        good("convert/worked-example", EXAMPLE_INFILE, files={"data.txt": EXAMPLE},
             vary=LINE_ENDS),
        good("convert/worked-example-typed", EXAMPLE_INFILE,
             console=dialogue(names=True, loci="keyboard") + done(), files={"data.txt": EXAMPLE},
             stdin="n\nA\nB\n" + CTRL_Z + "\nn\ny\n1 2 3 0\n", **STDIN_CRLF),
        good("convert/worked-example-loci-file", EXAMPLE_INFILE,
             console=dialogue(loci="file") + done(), stdin="y\nn\nn\n",
             files={"data.txt": EXAMPLE, "loci.txt": "1 2 3 0\n"}),
        good("convert/existing-infile-replaced", ALL, files={"data.txt": DATA, "infile": OLD_INFILE}),
        good("convert/existing-errmsg-left-alone", ALL, errmsg=UNCHANGED,
             files={"data.txt": DATA, "errmsg.txt": OLD_ERRMSG}),
        good("convert/empty-locus-list", band_file(3, []),
             console=dialogue(loci="keyboard") + done(NO_LOCUS), stdin="y\nn\ny\n0\n"),
        named("convert/empty-locus-list-typed-names", "n\nC\nA\n" + CTRL_Z + "\nn\ny\n0\n",
              ["C", "A"], [], infile=band_file(2, []), note=NO_LOCUS),
        good("convert/counts-of-many-digits", band_file(1, [[(0, 12345)]]),
             files={"data.txt": "1 1\n" + "A a 1\n" * 12345}),
        failed("convert/infile-is-a-directory", NO_OUTPUT, output_fault + NO_OUTPUT + "\n",
               {"data.txt": DATA, "infile": DIR}),
        failed("convert/write-fails-at-size-limit-0", WRITE_FAILED, "", {"data.txt": DATA},
               console=dialogue() + output_fault + WRITE_FAILED + "\n",
               errmsg="", limit="ulimit -f 0", posix_only=True),
        # Past 1 KB "infile" cannot grow; the short "errmsg.txt" can.
        case("convert/write-fails-past-1-kilobyte", status=255, limit="ulimit -f 1",
             posix_only=True, files={"data.txt": big_data(300)},
             console=dialogue() + output_fault + WRITE_FAILED + "\n",
             errmsg=WRITE_FAILED + "\n"),
        good("convert/below-the-size-limit", band_file(1, [[(0, 1)]] * 100),
             files={"data.txt": big_data(100)}, limit="ulimit -f 1", posix_only=True),
    ]


# ---------------------------------------------------------------- hostile input

def garbage(seed, size):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(size))


GARBAGE = garbage(1, 65536)


def data_labels(data):
    """The first tokens of the data lines of a file, in order."""
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    labels = []
    for line in lines[1:]:
        if b"END" in line:
            break
        tokens = [t for t in re.split(rb"[ \t\r]", line) if t]
        labels.append(tokens[0] if tokens else b"")
    return labels


def selection_notes(labels):
    """The number of runs of equal labels, and the warning of labels that come
    back in later runs (empty when none does), worked out here on its own."""
    starts = [i for i, label in enumerate(labels) if i == 0 or label != labels[i - 1]]
    runs_of = {}
    for start in starts:
        runs_of.setdefault(labels[start], []).append(start)
    again = [runs for runs in runs_of.values() if len(runs) > 1]
    if not again:
        return len(starts), ""
    first = min(again, key=lambda runs: runs[1])
    name = labels[first[0]]
    name = name.decode("latin-1") if isinstance(name, bytes) else name
    return len(starts), repeated(len(again), name, first[0] + 2, first[1] + 2)


def garbage_cases():
    # Seed 1 starts with '"' (not a number) and its first line has a third token
    # that is not one either; both facts are checked here so the rows stay true.
    first_line = GARBAGE.split(b"\n")[0]
    third = [t for t in re.split(rb"[ \t\r]", first_line) if t][2]
    assert GARBAGE[:1] == b'"' and b"END" not in first_line
    assert re.fullmatch(rb"[0-9\-\v\f]*", third) is None
    runs, again = selection_notes(data_labels(b"1 0\n" + GARBAGE))
    return [
        reader_fault("hostile/garbage", ERROR_2, GARBAGE),
        reader_fault("hostile/garbage-after-a-header", ERROR_3, b"1 3\n" + GARBAGE),
        good("hostile/garbage-with-no-loci", band_file(runs, []),
             console=dialogue() + done(warning(1, runs) + again + NO_LOCUS, reading_warnings(b"1 0\n" + GARBAGE)),
             files={"data.txt": b"1 0\n" + GARBAGE}),
    ]


NUL_HIGH = (b"2 2 \x00\xff\n"
            b"A\x00\xff a\x00\xe9 1 0\n"
            b"A\x00\xfe n\xc3\xa9 0 1\n"
            b"A\x00\xfe \x00 1 1 \x00\xff\n"
            b"EN\x00D \xff 1 1\n"
            b"x\x00END\n"
            b"\xff never read\n")


def hostile_cases():
    million = "L" * 1000000
    rows = [
        good("hostile/nul-and-high-bytes", band_file(3, [[(0, 1), (1, 1), (0, 1)],
                                                        [(1, 0), (0, 2), (0, 1)]]),
             console=dialogue() + done(warning(2, 3), reading_warnings(NUL_HIGH)), files={"data.txt": NUL_HIGH},
             vary=LINE_ENDS),
        # "A\0" must not match "A\0\xfe": names are compared by length and bytes.
        named("hostile/nul-and-high-bytes-typed", b"n\nA\x00\xfe\nA\x00\nA\n" + b"\x1a\ny\n",
              [], data=NUL_HIGH, infile=band_file(3, [[(1, 1), (0, 0), (0, 0)],
                                                     [(0, 2), (0, 0), (0, 0)]]),
              note=not_in_data("A\x00") + not_in_data("A"), reading=reading_warnings(NUL_HIGH)),
        reader_fault("hostile/nul-in-a-score", ERROR_3, b"1 2\nA a 1\x00 0\n"),
        # Nothing can be written where "errmsg.txt" is a directory; the console copy stays.
        case("hostile/errmsg-is-a-directory", status=255, console=dialogue() + STORING + ERROR_3,
             files=dict(WITH_OLD, **{"data.txt": "1 1\nA a x\n", "errmsg.txt": DIR}),
             infile=UNCHANGED, errmsg=UNCHANGED),
        good("hostile/label-of-a-million-characters", band_file(2, [[(0, 1), (1, 0)],
                                                                   [(1, 0), (0, 1)]]),
             files={"data.txt": "2 2\n" + million + " a 1 0\nB b 0 1\nEND\n"}),
        named("hostile/typed-name-of-a-million-characters", "n\n" + million + "\n" + CTRL_Z
              + "\ny\n", [], data="2 2\n" + million + " a 1 0\nB b 0 1\n",
              infile=band_file(1, [[(0, 1)], [(1, 0)]])),
        good("hostile/line-of-three-million-bytes-with-end", band_file(1, [[(0, 1)], [(1, 0)]]),
             console=dialogue() + done(reading=ends_data(3, "x" * 40)),
             files={"data.txt": "1 2\nA a 1 0\n" + "x" * 3000000 + "END\nB b NA\n"}),
        good("hostile/scores-far-beyond-the-loci", band_file(1, [[(0, 1)], [(1, 0)]]),
             console=dialogue() + done(reading=long_lines(1, 2, 2)),
             files={"data.txt": "1 2\nA a 1 0" + " x" * 1500000 + "\n"}),
        good("hostile/million-blank-lines", band_file(1, [[(1000000, 0)], [(1000000, 0)]]),
             console=dialogue() + done(reading=blank_lines(1000000, 2)),
             files={"data.txt": "1 2\n" + "\n" * 1000000}, vary=("crlf",)),
        named("hostile/million-blank-lines-typed-empty-name", "n\n\n" + CTRL_Z + "\ny\n", [],
              data="1 2\n" + "\n" * 1000000, infile=band_file(1, [[(1000000, 0)], [(1000000, 0)]]),
              reading=blank_lines(1000000, 2)),
        failed("hostile/errmsg-cannot-be-written", ERROR_3, STORING + ERROR_3,
               {"data.txt": "1 1\nA a x\n"}, errmsg="", limit="ulimit -f 0", posix_only=True),
        # One line larger than the address space left: out of memory, never
        # a file that cannot be read.
        case("hostile/line-beyond-the-address-space", status=255, posix_only=True, limit="ulimit -v 32000",
             console=dialogue() + STORING + NO_MEMORY, infile=UNCHANGED, errmsg=UNCHANGED,
             files=dict(WITH_OLD, **{"data.txt": lambda: b"1 1\nA " + bytes(48000000)})),
        case("hostile/two-billion-loci", status=255, posix_only=True,
             limit="ulimit -v %d" % ADDRESS_LIMIT_KB, console=dialogue() + STORING + NO_MEMORY,
             files=dict(WITH_OLD, **{"data.txt": "1 2000000000\nA a 1 0\n"}),
             infile=UNCHANGED, errmsg=UNCHANGED),
        # Rows of 200 KB each: about 400 MB for a 256 MB address space.
        case("hostile/rows-beyond-the-address-space", status=255, posix_only=True,
             limit="ulimit -v %d" % (256 * 1024), console=dialogue() + STORING + NO_MEMORY,
             files=dict(WITH_OLD, **{"data.txt": "3 50000\n" + "".join(
                 "P%d i%d%s\n" % (i // 700, i, " 1 0 -1" * 30) for i in range(2000))}),
             infile=UNCHANGED, errmsg=UNCHANGED),
    ]
    return rows + garbage_cases()


# ---------------------------------------------------------------- every end is clean

END_SIGNALS = [getattr(signal, name) for name in (
    "SIGHUP", "SIGQUIT", "SIGINT", "SIGTERM", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGXCPU", "SIGPIPE",
    "SIGBUS", "SIGSEGV", "SIGABRT", "SIGSYS", "SIGRTMIN") if hasattr(signal, name)]
FAULT_SIGNALS = [getattr(signal, name) for name in ("SIGBUS", "SIGSEGV") if hasattr(signal, name)]
# While a file is written: the handler takes every end signal on one path but
# for its test of a fault (a fault's signal sent by another process is raised
# again like any other), so one signal of each kind covers it. These cases
# run one at a time, after the others.
SIGNALS_WHILE_WRITING = [signal.SIGTERM, signal.SIGSEGV]

def end_cases():
    """Out of memory in each phase after the reading (the reading's own cases
    are hostile/two-billion-loci and the rows beyond the address space; the
    writing, which holds nothing in proportion to the data, fails at each of
    its allocations in the unit tests of test_out_of_memory.cpp), the ends by
    signal while "infile" is written, and "infile" as a symbolic link. Each
    limit lets the phases before it through and not the phase itself."""
    old = dict(WITH_OLD)
    kept = {"status": 255, "infile": UNCHANGED, "errmsg": UNCHANGED, "posix_only": True}
    # 3,500,000 runs of one-letter labels: the names of the runs take more than
    # what is left under the limit once the file is read (7 MB: one thread).
    runs = 3500000
    many_runs = "%d 0\n" % runs + "A\nB\n" * (runs // 2)
    # 3,000,000 typed names over a 10-byte file: the names fit under the limit
    # while they are typed, and with 8 loci the table of counts does not.
    names = "n\n" + "A\n" * 3000000 + CTRL_Z + "\ny\n"  # a label of the file: no warning
    tiny_eight_loci = dict(old, **{"data.txt": "1 8\nA a 1 0 1 0 1 1 0 1\n"})
    late = dialogue(names=True) + STORING + SELECTING + CONVERTING + NO_MEMORY
    rows = [
        case("end/out-of-memory-while-selecting", files=dict(old, **{"data.txt": many_runs}),
             limit="ulimit -v 280000", console=dialogue() + STORING + SELECTING + NO_MEMORY, **kept),
        case("end/out-of-memory-while-counting", files=tiny_eight_loci, stdin=names, limit="ulimit -v 280000",
             console=late, **kept),
    ]
    # The signal comes once the temporary file exists; the progress lines are
    # still in the console's buffer, which a signal's end does not write out.
    # With 8 loci "infile" takes some 100 MB, long enough to be written that
    # the signal comes while it is.
    # A signal whose default action ends the process ends it so, the
    # temporary file removed: one that ends it plainly, and one of a fault.
    for number in SIGNALS_WHILE_WRITING:
        rows.append(case("end/%s-while-writing" % signal.Signals(number).name, files=tiny_eight_loci, stdin=names,
                         signal_at=("infile.*.tmp", number), limit="ulimit -c 0",
                         console=dialogue(names=True), fault_signal=number in FAULT_SIGNALS,
                         **dict(kept, status=-number)))
    # Standard output a pipe whose reader is gone: the end by SIGPIPE is as
    # clean as any other, at the counts or at the first prompt.
    broken = "exec > >(:); sleep 0.2"
    rows += [
        case("end/broken-pipe-for-the-counts", status=-signal.SIGPIPE, posix_only=True, limit=broken,
             args=["--all", "-o", "-", "data.txt"], console="", stderr=STORING + SELECTING + CONVERTING),
        case("end/broken-pipe-at-the-first-prompt", status=-signal.SIGPIPE, posix_only=True, limit=broken,
             pty=[], stdin=None, console="", timeout=15),
    ]
    linked = {"infile": "sub/link", "sub/link": "../elsewhere/target"}
    rows += [
        # Through a chain of links, each relative to its own folder.
        good("end/infile-linked-to-a-file-in-another-folder", ALL, posix_only=True,
             files={"data.txt": DATA, "elsewhere/target": OLD_INFILE}, links=linked,
             after={"elsewhere/target": ALL}),
        good("end/infile-linked-to-a-new-file-in-an-existing-folder", ALL, posix_only=True,
             files={"data.txt": DATA, "elsewhere": DIR}, links={"infile": "elsewhere/new"},
             after={"elsewhere/new": ALL}),
        case("end/infile-linked-into-a-missing-folder", status=255, posix_only=True,
             files={"data.txt": DATA}, links={"infile": "missing/new"}, infile=DANGLING,
             console=dialogue() + STORING + SELECTING + CONVERTING + NO_OUTPUT + "\n",
             errmsg=NO_OUTPUT + "\n"),
    ]
    return rows


# ---------------------------------------------------------------- large files

# Score of individual i at locus k: LARGE_PATTERN[(i + k) % 5]. No score above
# 1, which the plain reader warns of: these files are read by the engine.
LARGE_PATTERN = (0, 1, 1, -1, 1)


def large_text(individuals, loci, replaced=None):
    """About 60 bytes per individual in three populations of runs P0, P1, P2,
    lines ending in LF or CR LF by turns; replaced: 0-based individual -> line."""
    replaced = replaced or {}
    run = (individuals + 2) // 3
    # An individual's scores depend on its number modulo 5 alone.
    scores = [" ".join(str(LARGE_PATTERN[(r + k) % 5]) for k in range(loci)) for r in range(5)]
    lines = ["3 %d\n" % loci]
    for i in range(individuals):
        line = replaced.get(i)
        if line is None:
            line = "P%d ind%07d %s" % (i // run, i, scores[i % 5])
        lines.append(line + ("\r\n" if i % 2 else "\n"))
    return "".join(lines)


def large_data(individuals, loci, replaced=None):
    """large_text, and a function giving the band-count file of the first n
    individuals."""
    return large_text(individuals, loci, replaced), large_infile(individuals, loci)


def large_infile(individuals, loci):
    """A function giving the band-count file of the first n individuals of
    large_text(individuals, loci)."""
    run = (individuals + 2) // 3

    def residues_of(first, stop):
        residues = [0] * 5
        for i in range(first, stop):
            residues[i % 5] += 1
        return residues

    def pairs(residues, k):
        scores = [LARGE_PATTERN[(r + k) % 5] for r in range(5)]
        return (sum(c for r, c in enumerate(residues) if scores[r] == 0),
                sum(c for r, c in enumerate(residues) if scores[r] > 0))

    def infile(n, names=None, selected=None):
        """The band-count file of the first n individuals; names: the typed
        population names (all runs when None), selected: 1-based loci."""
        runs = {"P%d" % (first // run): residues_of(first, min(n, first + run)) for first in range(0, n, run)}
        pops = [runs.get(name, [0] * 5) for name in (names or sorted(runs))]
        # A locus's pairs depend on its number modulo 5 alone.
        blocks = [[pairs(residues, k) for residues in pops] for k in range(5)]
        return band_file(len(pops), [blocks[(k - 1) % 5] for k in (selected or range(1, loci + 1))])

    return infile


def above_32_mib():
    """The data of the case above 32 MiB, made when the case runs."""
    data = large_text(HUGE_INDIVIDUALS, 24)
    assert len(data) > 32 * 1024 * 1024
    return data


HUGE_INDIVIDUALS = 560000


def large_cases():
    # Files from 8 MB on are parsed on worker threads: what they give must be
    # what a small file gives, and the first END or fault in the file decides.
    # The files and what they give are made when a case runs, as all here.
    n = 200000
    infile = large_infile(n, 24)

    def data():
        text = large_text(n, 24)
        assert len(text) > 10 * 1024 * 1024
        return text
    bad = "P1 bad 1 0 x"

    def end_first():
        return large_text(n, 24, {120000: "END", 160000: bad})

    def bad_first():
        return large_text(n, 24, {120000: bad, 160000: "END"})

    def bad_last():
        return large_text(n, 24, {n - 1: bad})
    # Many loci: counted and formatted a slice at a time on worker threads, and
    # written in order; also for typed names and loci read from "loci.txt".
    wide_n, wide_loci = 21, 250000
    wide_infile = large_infile(wide_n, wide_loci)

    def wide():
        return large_text(wide_n, wide_loci)
    chosen = [k for k in range(wide_loci, 0, -1) if k % 3 != 1] * 2 + [7, 7, wide_loci]
    # Loci enough for 46 slices, the last a short one: more slices than
    # threads, taken back and written in order.
    paired_n, paired_loci = 9, 500000
    paired_infile = large_infile(paired_n, paired_loci)

    def paired():
        return large_text(paired_n, paired_loci)
    # Rows of 1,200,000 scores each, 600 MB even at two bits a score (9.6 GB
    # at 32), for a 256 MB address space.
    padding = "n" * 5000

    def too_big():
        return "3 1200000\n" + "".join("P%d %s%d 1 0 -1\n" % (i // 700, padding, i) for i in range(2000))
    return [
        good("large/all-individuals", lambda: infile(n), files={"data.txt": data}),
        # More blocks than the engine holds in flight on any number of workers.
        good("large/above-32-mib", lambda: large_infile(HUGE_INDIVIDUALS, 24)(HUGE_INDIVIDUALS),
             files={"data.txt": above_32_mib}),
        good("large/end-then-a-bad-score", lambda: infile(120000), files={"data.txt": end_first},
             console=dialogue() + done(warning(3, 2))),
        reader_fault("large/a-bad-score-then-end", ERROR_3, bad_first),
        reader_fault("large/a-bad-score-on-the-last-line", ERROR_3, bad_last),
        good("large/many-loci", lambda: wide_infile(wide_n), files={"data.txt": wide}),
        good("large/more-slices-than-threads", lambda: paired_infile(paired_n), files={"data.txt": paired}),
        good("large/many-loci-typed-names-and-loci-file", lambda: wide_infile(wide_n, ["P2", "Q", "P0"], chosen),
             console=dialogue(names=True, loci="file") + done(not_in_data("Q")), stdin="n\nP2\nQ\nP0\n" + CTRL_Z + "\nn\nn\n",
             files={"data.txt": wide, "loci.txt": lambda: " ".join(str(k) for k in chosen) + " 0\n"}),
        case("large/rows-beyond-the-address-space", status=255, posix_only=True,
             limit="ulimit -v %d" % (256 * 1024), console=dialogue() + STORING + NO_MEMORY,
             files=dict(WITH_OLD, **{"data.txt": too_big}), infile=UNCHANGED, errmsg=UNCHANGED),
        # One line of 128 MiB of NUL bytes (one label): the engine's blocks of
        # it take more address space than the limit leaves, so it hands the
        # file back, and the plain reader, which needs less, converts it.
        good("large/one-line-of-nul-bytes-under-an-address-limit", band_file(1, [[(1, 0)]] * 50),
             files={"data.txt": lambda: "10 50\n" + "\0" * ((128 << 20) - 6)},
             console=dialogue() + done(warning(10, 1), short_lines(1, 50, 2)), limit="ulimit -v 700000",
             posix_only=True),
        # On worker threads, whatever their number, within the run's memory
        # and a fixed margin.
        good("large/all-individuals-within-their-memory-and-160-MiB", lambda: infile(n), files={"data.txt": data},
             limit="ulimit -v %d" % address_space_kib(24 * n, n), posix_only=True),
    ] + blank_first_line_cases()


def address_space_kib(scores, individuals):
    """The address space a run may take: its memory (4.5 bytes per score, 100
    per individual and 16 MiB) and 160 MiB, in KiB."""
    return (int(4.5 * scores) + 100 * individuals + (16 << 20)) // 1024 + 160 * 1024


def blank_first_line_cases():
    """A file of more than 32 MiB whose first data line is blank converts under
    the address space of its memory and 160 MiB, and under every larger limit:
    nothing is sized from the length of one line."""
    loci = 100
    scores = [LARGE_PATTERN[k % 5] for k in range(loci)]
    line = "P a " + " ".join(str(score) for score in scores) + "\n"
    n = (33 << 20) // len(line) + 1

    def data():  # made when the case runs
        return "2 %d\n\n" % loci + line * n

    # The blank line is an individual of its own population, "", all absent.
    expected = band_file(2, [[(1, 0), (n, 0) if s == 0 else (0, n) if s > 0 else (0, 0)] for s in scores])
    least = address_space_kib(loci * (n + 1), n + 1)
    limits = [least, least + 64 * 1024, 2 * least, 900000, 2200000, 8 << 20]
    # The blank line is warned of, by the plain reader.
    warned = dialogue() + done(reading=blank_lines(1, 2))
    rows = [good("large/blank-first-line", expected, console=warned, files={"data.txt": data})]
    for limit in sorted(set(x for x in limits if x >= least)):
        rows.append(good("large/blank-first-line-under-%d-KiB" % limit, expected, console=warned,
                         files={"data.txt": data}, limit="ulimit -v %d" % limit, posix_only=True))
    # A first block of blank lines, then long ones: a guess of the individuals
    # from the first block alone (56 bytes of address space per byte of file)
    # would fit under the larger limits and leave too little for the rest.
    blank, long_lines = 1 << 20, 30000

    def blank_first():  # made when the case runs
        return "2 2\n" + "\n" * blank + ("P %s 1 0\n" % ("n" * 1000)) * long_lines

    expected = band_file(2, [[(blank, 0), (0, long_lines)], [(blank, 0), (long_lines, 0)]])
    individuals = blank + long_lines
    least = address_space_kib(2 * individuals, individuals)
    for limit in (least, 1500000, 2000000):
        rows.append(good("large/blank-first-block-under-%d-KiB" % limit, expected, files={"data.txt": blank_first},
                         console=dialogue() + done(reading=blank_lines(blank, 2)), limit="ulimit -v %d" % limit,
                         posix_only=True))
    return rows


# ---------------------------------------------------------------- a terminal, permissions

def terminal(name, script, infile, console, **fields):
    return good(name, infile, console=console, pty=script, stdin=None, posix_only=True, **fields)


def terminal_cases():
    d = CTRL_D
    z = CTRL_Z + "\n"
    names_typed = [(ASK_ALL_POPS, "n\n"), (ASK_NAMES, "C\n"), ("", "A\n")]
    return [
        terminal("terminal/names-ended-by-ctrl-d", names_typed + [
            ("", d), (ASK_ALL_LOCI, "n\n"), (ASK_KEYBOARD, "y\n"), (ASK_INDEXES, "3 1 0\n")],
            counts(["C", "A"], [3, 1]), dialogue(names=True, loci="keyboard") + done()),
        # Ctrl+D in mid-line hands over "B" without a line break; the next ends input.
        terminal("terminal/ctrl-d-in-mid-line", names_typed + [
            ("", "B"), ("", d), ("", d), (ASK_ALL_LOCI, "y\n")],
            counts(["C", "A"], ALL_LOCI), dialogue(names=True) + done()),
        terminal("terminal/ctrl-d-as-first-answer", [(ASK_ALL_POPS, d), (ASK_ALL_LOCI, "y\n")],
                 band_file(0, [[]] * 4), dialogue(names=True) + done(NO_POP)),
        terminal("terminal/loci-ended-by-ctrl-d", names_typed + [
            ("", d), (ASK_ALL_LOCI, "n\n"), (ASK_KEYBOARD, "y\n"), (ASK_INDEXES, "2 4\n"),
            ("", d)], counts(["C", "A"], [2, 4]), dialogue(names=True, loci="keyboard") + done()),
        terminal("terminal/typed-path", [(ASK_PATH, "data.txt\n"), (ASK_ALL_POPS, "y\n"),
                                         (ASK_ALL_LOCI, "y\n")],
                 ALL, dialogue(typed_path=True) + done(), args=[]),
        # With the suspend character off, Ctrl+Z then Enter is the byte 0x1A:
        # the dialogue goes on, and every end leaves the terminal as it was
        # (run_e2e.py compares its settings after every terminal case).
        terminal("terminal/names-ended-by-ctrl-z-then-enter", names_typed + [
            ("", z), (ASK_ALL_LOCI, "n\n"), (ASK_KEYBOARD, "y\n"), (ASK_INDEXES, "3 1 0\n")],
            counts(["C", "A"], [3, 1]), dialogue(names=True, loci="keyboard") + done()),
        case("terminal/fatal-end-after-ctrl-z", status=255, posix_only=True, files={},
             pty=names_typed + [("", z), (ASK_ALL_LOCI, "y\n")], errmsg=CANNOT_OPEN + "\n",
             console=dialogue(names=True) + STORING + CANNOT_OPEN),
        case("terminal/ctrl-c-after-ctrl-z", status=-signal.SIGINT, posix_only=True,
             pty=names_typed + [("", z), (ASK_ALL_LOCI, "\x03")], console=dialogue(names=True),
             files=dict(WITH_OLD, **{"data.txt": DATA}), infile=UNCHANGED, errmsg=UNCHANGED),
    ] + [
        # Every end by signal puts the terminal's settings back first.
        case("terminal/%s-at-a-prompt" % signal.Signals(number).name, status=-number, posix_only=True,
             pty=[(ASK_ALL_POPS, "y\n"), (ASK_ALL_LOCI, number)], limit="ulimit -c 0",
             console=ASK_ALL_POPS + ASK_ALL_LOCI, files=dict(WITH_OLD, **{"data.txt": DATA}),
             infile=UNCHANGED, errmsg=UNCHANGED, fault_signal=number in FAULT_SIGNALS)
        for number in END_SIGNALS]


# ---------------------------------------------------------------- where the counts go

OTHER_UID = 65534  # nobody
SECRET = "another user's own file, which no run may change\n"
_symlink_setting = "/proc/sys/fs/protected_symlinks"
# Drivers run side by side (the ctest shards, the builds of a CI run), and the
# setting is the machine's: the first to turn it on keeps the value it found,
# the last to end puts it back. How many have it on, and that value, are in
# a file under a lock.
_symlink_users = os.path.join(tempfile.gettempdir(), "bandcount-e2e-protected-symlinks")
_symlink_lock = threading.Lock()  # the cases of one driver run on threads
_symlink_on = []


def _symlink_users_update(step):
    import fcntl  # POSIX only, as the cases that need it
    with open(_symlink_users + ".lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            with open(_symlink_users) as f:
                count, found = f.read().split()
            count = int(count)
        except (OSError, ValueError):
            count, found = 0, ""
        count, found = step(count, found)
        with open(_symlink_users, "w") as f:
            f.write("%d %s\n" % (count, found))


def _symlinks_protected(count, found):
    if count == 0:
        with open(_symlink_setting) as f:
            found = f.read().strip()
        if found != "1":
            with open(_symlink_setting, "w") as f:
                f.write("1\n")
    return count + 1, found


def _symlinks_as_found(count, found):
    if count == 1 and found != "1":
        with open(_symlink_setting, "w") as f:
            f.write(found + "\n")
    return max(0, count - 1), found


def protect_links(handed_over=None):
    """The kernel's protection of links in shared folders on (set where the
    machine lets it, and put back at the end), and the link handed_over, if
    any, given to another user."""
    def prepare(case_dir):
        with _symlink_lock:
            if not _symlink_on:
                try:
                    _symlink_users_update(_symlinks_protected)
                except OSError:
                    return "fs.protected_symlinks cannot be set on this machine"
                _symlink_on.append(True)
                atexit.register(_symlink_users_update, _symlinks_as_found)
        if handed_over:
            os.lchown(os.path.join(case_dir, handed_over), OTHER_UID, OTHER_UID)
        return None
    return prepare


def device(path, minor):
    """The memory device of that minor number (3 null, 7 full) made at path,
    where the driver may make one and open it there."""
    def prepare(case_dir):
        full = os.path.join(case_dir, path)
        try:
            os.mknod(full, stat.S_IFCHR | 0o666, os.makedev(1, minor))
            os.close(os.open(full, os.O_WRONLY))
        except (OSError, AttributeError):
            if os.path.lexists(full):
                os.remove(full)
            return "no device can be made and opened in the case's folder"
        return None
    return prepare


def hand_over(path):
    def prepare(case_dir):
        os.chown(os.path.join(case_dir, path), OTHER_UID, OTHER_UID)
    return prepare


def bind_mount(source, target):
    """source mounted over target, where the driver may mount (as root)."""
    def prepare(case_dir):
        done = subprocess.run(["mount", "--bind", source, target], cwd=case_dir, capture_output=True)
        return None if done.returncode == 0 else "no bind mount can be made here"
    return prepare


def unmount(target):
    def after_run(case_dir):
        subprocess.run(["umount", os.path.join(case_dir, target)], capture_output=True)
    return after_run


def hard_link(existing, new):
    def prepare(case_dir):
        os.link(os.path.join(case_dir, existing), os.path.join(case_dir, new))
    return prepare


def output_cases():
    into_counts = STORING + SELECTING + CONVERTING
    refused = into_counts + NO_OUTPUT + "\n"
    data_kept = {"data.txt": UNCHANGED}
    posix = {"posix_only": True}
    long_names = [("n" * (length - 4)) + ".txt" for length in (244, 255)]
    rows = [
        # Standard output carries the counts alone; the console text goes to standard error.
        case("output/dash-is-standard-output", args=["--all", "-o", "-", "data.txt"], console=ALL,
             stderr=option_done(ALL_POPS, 4, "-")),
        case("output/dev-stdout-is-standard-output", args=["-o", "/dev/stdout", "data.txt"], console=ALL,
             stderr=option_done(ALL_POPS, 4, "/dev/stdout")),
        case("output/dev-stdout-appended-to-a-file", args=["--all", "-o", "/dev/stdout", "data.txt"],
             limit="exec >>log.txt", console="", stderr=option_done(ALL_POPS, 4, "/dev/stdout"),
             files={"data.txt": DATA, "log.txt": "earlier lines\n"}, after={"log.txt": "earlier lines\n" + ALL},
             stat_after={"log.txt": {"kind": "file"}}, **posix),
        case("output/dash-with-a-fault-still-writes-errmsg", status=255, args=["--all", "-o", "-", "data.txt"],
             console="", files=dict(WITH_OLD, **{"data.txt": "1 1\nA a x\n"}),
             # The console on standard error too: the detail on a line of its own.
             stderr=STORING + ERROR_3 + "\n" + detail('data.txt, line 2 (individual a), locus 1: "x" is not an '
                                                      'integer band score' + missing_hint("x")),
             infile=UNCHANGED, errmsg=ERROR_3 + "\n"),
        # With standard error closed, standard output still holds the counts alone.
        case("output/dash-with-standard-error-closed", args=["--all", "-o", "-", "data.txt"], console=ALL,
             stderr="", limit="exec 2>&-", **posix),
        case("output/dev-stderr-written-in-place", args=["--all", "-o", "/dev/stderr", "data.txt"],
             console=option_done(ALL_POPS, 4, "/dev/stderr"), stderr=ALL, **posix),
        # What is not a regular file is written in place, never replaced.
        # A device of the case's own (the null and the full device): a tool that
        # replaced it would replace nothing of the machine's.
        case("output/device-written-in-place", args=["--all", "-o", "null", "data.txt"], stderr="",
             console=option_done(ALL_POPS, 4, "null"), prepare=device("null", 3),
             stat_after={"null": {"kind": "char"}}, **posix),
        case("output/device-that-fails-written-in-place", status=255, args=["--all", "-o", "full", "data.txt"],
             stderr="bandcount: full: No space left on device\n", console=into_counts + WRITE_FAILED + "\n",
             errmsg=WRITE_FAILED + "\n", prepare=device("full", 7), stat_after={"full": {"kind": "char"}}, **posix),
        case("output/fifo-written-in-place", args=["--all", "-o", "pipe", "data.txt"], stderr="",
             console=option_done(ALL_POPS, 4, "pipe"), files={"data.txt": DATA, "pipe": FIFO},
             fifo_read={"pipe": ALL}, stat_after={"pipe": {"kind": "fifo"}}, **posix),
        case("output/socket-written-in-place", args=["--all", "-o", "sock", "data.txt"], stderr="",
             console=option_done(ALL_POPS, 4, "sock"), files={"data.txt": DATA, "sock": SOCKET},
             fifo_read={"sock": ALL}, stat_after={"sock": {"kind": "socket"}}, **posix),
        # The system decides whether a link may be written through: another
        # user's link in a shared (sticky, world-writable) folder may not.
        # As root, the link made by another user; as an ordinary user, the
        # link made by root in the user's own shared folder.
        *[case("output/another-users-link-in-a-shared-folder-refused" + suffix, status=255,
               args=["--all", "data.txt"], files={"data.txt": DATA, "secret": SECRET}, links={"infile": "secret"},
               modes={".": 0o1777, "secret": 0o600}, root_only=True, console=refused, infile=SECRET,
               stderr="bandcount: infile: Permission denied\n",
               errmsg=NO_OUTPUT + "\n", after={"secret": UNCHANGED}, **dict(posix, **fields))
          for suffix, fields in (("", {"prepare": protect_links("infile")}),
                                 ("-ordinary-user", {"prepare": protect_links(), "other_user": True}))],
        # A replaced file keeps its permission bits, and its owner where this user may give it.
        good("output/replaced-file-keeps-its-mode", ALL, files={"data.txt": DATA, "infile": OLD_INFILE},
             modes={"infile": 0o604}, stat_after={"infile": {"kind": "file", "mode": 0o604}}, **posix),
        good("output/replaced-file-keeps-its-owner", ALL, files={"data.txt": DATA, "infile": OLD_INFILE},
             modes={"infile": 0o640}, prepare=hand_over("infile"), root_only=True,
             stat_after={"infile": {"mode": 0o640, "uid": OTHER_UID, "gid": OTHER_UID}}, **posix),
        # A file of several hard links is replaced: the other links keep the old counts.
        good("output/hard-link-replaced-not-written-through", ALL, files={"data.txt": DATA, "infile": OLD_INFILE},
             prepare=hard_link("infile", "old.infile"), after={"old.infile": OLD_INFILE}, **posix),
        # The data file is never replaced: in the dialogue the run ends before writing.
        failed("output/dialogue-data-file-named-infile", NO_OUTPUT, refused, {"infile": DATA}, args=["infile"],
               stderr="bandcount: the output file 'infile' is the data file\n"),
        case("output/dialogue-infile-a-link-to-the-data-file", status=255, console=dialogue() + refused,
             files={"data.txt": DATA, "errmsg.txt": OLD_ERRMSG}, links={"infile": "data.txt"}, infile=DATA,
             errmsg=NO_OUTPUT + "\n", after=data_kept,
             stderr="bandcount: the output file 'infile' is the data file\n", **posix),
        # Nor is the locus file: "infile" a link to "loci.txt".
        case("output/dialogue-infile-a-link-to-the-loci-file", status=255, stdin="y\nn\nn\n",
             console=dialogue(loci="file") + refused, files={"data.txt": DATA, "loci.txt": "1 0\n"},
             links={"infile": "loci.txt"}, infile="1 0\n", errmsg=NO_OUTPUT + "\n", after={"loci.txt": UNCHANGED},
             stderr="bandcount: the output file 'infile' is the loci file\n", **posix),
        usage_error("output-a-link-to-the-data-file", ["--all", "-o", "link.txt", "data.txt"],
                    "the output file 'link.txt' is the data file", links={"link.txt": "data.txt"},
                    after=data_kept, posix_only=True),
        usage_error("output-a-hard-link-of-the-data-file", ["--all", "-o", "copy.txt", "data.txt"],
                    "the output file 'copy.txt' is the data file", prepare=hard_link("data.txt", "copy.txt"),
                    after=data_kept, posix_only=True),
    ]
    # The temporary name fits wherever the final name fits.
    for name in long_names:
        rows.append(by_options("output-name-of-%d-bytes" % len(name), ["--all", "-o", name, "data.txt"], ALL_POPS,
                               ALL_LOCI, into=name, **posix))
    return rows


def permission_cases():
    who = {"posix_only": True, "other_user": True}
    output_fault = STORING + SELECTING + CONVERTING + NO_OUTPUT + "\n"
    return [
        reader_fault("permissions/data-file-unreadable", CANNOT_OPEN, DATA,
                     modes={"data.txt": 0o000}, **who),
        failed("permissions/infile-read-only", NO_OUTPUT, output_fault,
               {"data.txt": DATA}, modes={"infile": 0o444}, **who),
        # Neither the temporary file nor "errmsg.txt" can be created.
        case("permissions/directory-read-only", status=255, modes={".": 0o555},
             console=dialogue() + output_fault, **who),
        case("permissions/errmsg-read-only", status=255, modes={"errmsg.txt": 0o444},
             console=dialogue() + STORING + ERROR_3,
             files=dict(WITH_OLD, **{"data.txt": "1 1\nA a x\n"}),
             infile=UNCHANGED, errmsg=UNCHANGED, **who),
        # A device that takes nothing: the message is lost, and standard error says so.
        case("permissions/errmsg-on-a-full-disk", status=255, args=["--all", "data.txt"], stdin=NOT_ANSWERS,
             console=STORING + ERROR_3, files={"data.txt": "1 1\nA a x\n"}, prepare=device("errmsg.txt", 7),
             errmsg=None, stat_after={"errmsg.txt": {"kind": "char"}}, posix_only=True,
             stderr=detail('data.txt, line 2 (individual a), locus 1: "x" is not an integer band score'
                           + missing_hint("x")) + detail("errmsg.txt: No space left on device")),
        case("permissions/loci-file-unreadable", status=255, stdin="y\nn\nn\n",
             console=dialogue(loci="asked") + NO_LOCI_FILE, modes={"loci.txt": 0o000},
             files={"data.txt": DATA, "loci.txt": "1 0\n"}, **who),
    ]


# ---------------------------------------------------------------- options

USAGE_HINT = "Try 'bandcount --help'.\n"
# What the dialogue would read as answers: option mode must not read it.
NOT_ANSWERS = "n\nB\n" + CTRL_Z + "\nn\ny\n1 0\n"


def summary(pops, loci, into="infile", data_sizes=None):
    """The option mode's summary line for DATA's populations (by name)."""
    sizes = data_sizes or {"A": 2, "B": 1, "C": 2}
    listed = ", ".join("%s %d" % (shown(p), sizes.get(p, 0)) for p in pops[:10])
    more = ", ..." if len(pops) > 10 else ""
    return "converted %d populations (%s%s) and %d loci into %s\n" % (len(pops), listed, more, loci, into)


def option_done(pops, loci, into="infile", note="", infile=ALL):
    return STORING + SELECTING + note + CONVERTING + monomorphic_note(infile) + summary(pops, loci, into) + BANNER


def by_options(name, args, pops, loci, into="infile", note="", **fields):
    """A complete option-mode run over DATA; loci are 1-based."""
    infile = counts(pops, loci)
    if into != "infile":
        fields.setdefault("after", {into: infile})
        infile = fields.pop("infile", ABSENT)
    fields.setdefault("files", {"data.txt": DATA})
    console = option_done(pops, len(loci), into, note, counts(pops, loci))
    return good("options/" + name, infile, console=console, args=args,
                stdin=NOT_ANSWERS, stderr="", **fields)


def usage_error(name, args, problem, extra_files=None, **fields):
    """Reported on standard error before anything is read or written."""
    files = dict(WITH_OLD, **{"data.txt": DATA, "b.txt": DATA, "-x": DATA}, **(extra_files or {}))
    return case("options/usage-" + name, args=args, stdin=NOT_ANSWERS, status=2, console="",
                stderr="bandcount: " + problem + "\n" + USAGE_HINT, files=files,
                infile=UNCHANGED, errmsg=UNCHANGED, **fields)


# The fault's report never replaces a file the run reads: a data file named
# errmsg.txt, an errmsg.txt that leads to the data file, the locus file.
ERRMSG_IS_READ = [  # (name, arguments, answers, files, links, the file errmsg.txt is)
    ("data-file-named-errmsg", ["errmsg.txt"], "y\ny\n", {"errmsg.txt": "1 1\nA a x\n"}, {}, "data"),
    ("errmsg-a-link-to-the-data-file", ["--all", "data.txt"], NOT_ANSWERS, {"data.txt": "1 1\nA a x\n"},
     {"errmsg.txt": "data.txt"}, "data"),
    ("errmsg-is-the-loci-file", ["--loci-file", "errmsg.txt", "data.txt"], NOT_ANSWERS,
     {"data.txt": "1 1\nA a x\n", "errmsg.txt": "1 0\n"}, {}, "loci"),
]


def errmsg_cases():
    rows = []
    for name, args, answers, files, links, role in ERRMSG_IS_READ:
        data = args[-1]
        console = (dialogue() if answers != NOT_ANSWERS else "") + STORING + ERROR_3
        rows.append(case("errmsg/" + name, status=255, args=args, stdin=answers, files=files, links=links,
                         console=console, errmsg=UNCHANGED if "errmsg.txt" in files else None,
                         after={p: UNCHANGED for p in files},
                         stderr=detail('%s, line 2 (individual a), locus 1: "x" is not an integer band score' % data
                                       + missing_hint("x"))
                         + detail("errmsg.txt is the %s file: the message is not written there" % role),
                         posix_only=bool(links)))
    return rows


# The same choices in the dialogue and as options give the same "infile":
# (name, dialogue answers, options, populations, 1-based loci, loci.txt).
SAME_CHOICES = [
    ("all", "y\ny\n", ["--all"], ALL_POPS, ALL_LOCI, None),
    ("no-option-is-all", "y\ny\n", ["-o", "infile"], ALL_POPS, ALL_LOCI, None),
    ("names", "n\nC\nA\n" + CTRL_Z + "\ny\n", ["--pop", "C", "--pop", "A"], ["C", "A"], ALL_LOCI, None),
    ("loci-typed", "y\nn\ny\n3 1 3 0\n", ["--loci", "3,1,3"], ALL_POPS, [3, 1, 3], None),
    ("names-and-loci-file", "n\nB\nC\n" + CTRL_Z + "\nn\nn\n", ["--pop", "B", "--pop", "C", "--loci-file",
                                                                "loci.txt"], ["B", "C"], [4, 2], "4 2 0\n"),
]


def same_choice_cases():
    rows = []
    for name, answers, options, pops, loci, loci_txt in SAME_CHOICES:
        files = {"data.txt": DATA}
        loci_from = "all" if loci == ALL_LOCI else "keyboard"
        if loci_txt:
            files["loci.txt"] = loci_txt
            loci_from = "file"
        console = dialogue(names=pops != ALL_POPS, loci=loci_from) + done()
        rows.append(good("same-choice/dialogue-" + name, counts(pops, loci), console=console,
                         stdin=answers, files=files))
        rows.append(by_options("same-choice-" + name, options + ["data.txt"], pops, loci, files=files))
    return rows


# Eleven populations of one individual each, one locus.
ELEVEN = "11 1\n" + "".join("P%d p 1\n" % i for i in range(1, 12))


def many_pops(count):
    names = ["P%d" % i for i in range(1, count + 1)]
    return names, band_file(count, [[(0, 1)] * count])


def option_cases():
    ten, ten_infile = many_pops(10)
    eleven, eleven_infile = many_pops(11)
    ones = {p: 1 for p in eleven}
    out_dir = {"data.txt": DATA, "out": DIR}
    fault_console = STORING + ERROR_3
    missing_loci = "\n\nERROR: Can not find loci input file: picks.txt!\n"
    return [
        by_options("all", ["--all", "data.txt"], ALL_POPS, ALL_LOCI),
        by_options("options-after-the-data-file", ["data.txt", "--pop", "B"], ["B"], ALL_LOCI),
        by_options("pop-repeated-in-order", ["--pop", "C", "--pop", "A", "--pop", "C", "data.txt"],
                   ["C", "A", "C"], ALL_LOCI),
        by_options("pop-value-like-an-option", ["--pop", "--all", "--pop", "A", "data.txt"],
                   ["--all", "A"], ALL_LOCI, note=not_in_data("--all")),
        # The warnings of typed names, for names given as options.
        good("options/pop-in-separate-runs", "0\n2\n1\n\n2\n0 1\n1 0\n\n",
             args=["--pop", "A", "--pop", "B", "split.txt"], stdin=NOT_ANSWERS, stderr="",
             files={"split.txt": "2 1\nA a 1\nB b 0\nA c 1\n"},
             console=STORING + SELECTING + in_separate_runs("A", 2, 1) + CONVERTING
             + summary(["A", "B"], 1, data_sizes={"A": 1, "B": 1}) + BANNER),
        by_options("loci-list", ["--loci", "3,1,2", "data.txt"], ALL_POPS, [3, 1, 2]),
        by_options("loci-ranges-and-repeats", ["--loci", "2-4,2,1-1,004", "data.txt"], ALL_POPS,
                   [2, 3, 4, 2, 1, 4]),
        by_options("loci-file", ["--loci-file", "picks.txt", "data.txt"], ALL_POPS, [3, 1],
                   files={"data.txt": DATA, "picks.txt": "3 1 0 2\n"}, vary=LINE_ENDS,
                   vary_in=("picks.txt",)),
        by_options("pop-and-loci-into-another-directory",
                   ["--pop", "C", "--loci", "4,1", "-o", "out/result.txt", "data.txt"], ["C"], [4, 1],
                   into="out/result.txt", files=out_dir),
        # Only the band-count file goes elsewhere: an existing "infile" stays.
        by_options("output-replaces-only-its-file", ["--output", "result.txt", "--all", "data.txt"],
                   ALL_POPS, ALL_LOCI, into="result.txt",
                   files=dict(WITH_OLD, **{"data.txt": DATA, "result.txt": OLD_INFILE}),
                   infile=UNCHANGED, errmsg=UNCHANGED),
        by_options("data-file-after-dashes", ["--all", "--", "-x"], ALL_POPS, ALL_LOCI,
                   files={"-x": DATA}),
        by_options("dash-alone-is-a-data-file", ["--all", "-"], ALL_POPS, ALL_LOCI, files={"-": DATA}),
        good("options/warning-as-in-the-dialogue", ALL, args=["--all", "data.txt"], stderr="",
             console=option_done(ALL_POPS, 4, note=warning(2, 3)), files={"data.txt": "2 4\n" + DATA_BODY}),
        good("options/ten-populations-listed", ten_infile, args=["--all", "data.txt"], stderr="",
             files={"data.txt": ELEVEN.replace("11 1", "10 1").replace("P11 p 1\n", "")},
             console=STORING + SELECTING + CONVERTING + monomorphic_note(ten_infile) + summary(ten, 1, data_sizes=ones)
             + BANNER),
        good("options/eleven-populations-cut-after-ten", eleven_infile, args=["--all", "data.txt"],
             stderr="", files={"data.txt": ELEVEN},
             console=STORING + SELECTING + CONVERTING + monomorphic_note(eleven_infile)
             + summary(eleven, 1, data_sizes=ones) + BANNER),
        # Faults as in the dialogue, the file given by -o untouched.
        case("options/data-fault-keeps-the-output", status=255, args=["--all", "-o", "res.txt", "data.txt"],
             console=fault_console, files=dict(WITH_OLD, **{"data.txt": "1 1\nA a x\n",
                                                                       "res.txt": OLD_INFILE}),
             infile=UNCHANGED, errmsg=ERROR_3 + "\n", after={"res.txt": UNCHANGED}),
        case("options/output-onto-a-directory", status=255, args=["--all", "-o", "out", "data.txt"],
             console=STORING + SELECTING + CONVERTING + NO_OUTPUT + "\n", stderr="bandcount: out: Is a directory\n",
             files=out_dir, errmsg=NO_OUTPUT + "\n", after={"out": UNCHANGED}),
        case("options/output-into-a-missing-directory", status=255,
             args=["--all", "-o", "nowhere/res.txt", "data.txt"],
             console=STORING + SELECTING + CONVERTING + NO_OUTPUT + "\n",
             stderr="bandcount: nowhere/res.txt: No such file or directory\n", errmsg=NO_OUTPUT + "\n"),
        failed("options/locus-beyond-the-data", beyond(5, 4), "", {"data.txt": DATA},
               args=["--loci", "2,5", "data.txt"], console=STORING + beyond(5, 4),
               stderr="bandcount: data.txt, line 1: the header gives 4 loci\n"),
        failed("options/locus-beyond-the-data-from-the-locus-file", beyond(7, 4), "",
               {"data.txt": DATA, "picks.txt": "1 7 0\n"}, args=["--loci-file", "picks.txt", "data.txt"],
               console=STORING + beyond(7, 4),
               stderr="bandcount: data.txt, line 1: the header gives 4 loci; locus 7 is in picks.txt\n"),
        # A range costs memory only once the data file's loci are known: the
        # locus beyond them is found from the ranges' ends, in the order given.
        # Under a limit of address space, which the whole range would pass.
        *[failed("options/loci-range-%s" % name, beyond(number, 4), "", {"data.txt": DATA},
                 args=["--loci", ranges, "data.txt"], console=STORING + beyond(number, 4),
                 stderr="bandcount: data.txt, line 1: the header gives 4 loci\n",
                 limit="ulimit -v %d" % ADDRESS_LIMIT_KB, posix_only=True)
          for name, ranges, number in (("to-the-32-bit-limit", "1-2147483647", 5),
                                       ("beyond-after-a-range-within", "2-3,7-9,5", 7),
                                       ("ending-beyond", "1,3-9", 5))],
        failed("options/loci-range-to-the-32-bit-limit-no-data-file", CANNOT_OPEN, "", {},
               args=["--loci", "1-2147483647", "data.txt"], console=STORING + CANNOT_OPEN,
               stderr="bandcount: data.txt: No such file or directory\n",
               limit="ulimit -v %d" % ADDRESS_LIMIT_KB, posix_only=True),
        # A locus file is read a token at a time: an endless one ends the list at once.
        good("options/loci-file-endless", band_file(3, []), args=["--loci-file", "/dev/zero", "data.txt"],
             stderr="", console=loci_end("\x00" * 40, 0) + STORING + SELECTING + NO_LOCUS + CONVERTING
             + summary(ALL_POPS, 0) + BANNER, limit="ulimit -v %d" % ADDRESS_LIMIT_KB, posix_only=True),
        # Like a missing "loci.txt": before the data file is read, "errmsg.txt" not written.
        case("options/loci-file-missing", status=255, args=["--loci-file", "picks.txt", "data.txt"],
             console=missing_loci, stderr="bandcount: picks.txt: No such file or directory\n", files=dict(WITH_OLD),
             infile=UNCHANGED, errmsg=UNCHANGED),
        case("options/loci-file-a-directory", status=255, args=["--loci-file", "picks.txt", "data.txt"],
             console=missing_loci, stderr="bandcount: picks.txt: Is a directory\n",
             files=dict(WITH_OLD, **{"data.txt": DATA, "picks.txt": DIR}),
             infile=UNCHANGED, errmsg=UNCHANGED),
        # Standard input is a terminal nobody types into: the run ends all the same.
        case("options/terminal-not-read", pty=[], stdin=None, posix_only=True, timeout=15,
             args=["--all", "data.txt"], console=option_done(ALL_POPS, 4), infile=ALL),
    ]


USAGE_ERRORS = [  # (name, arguments, the problem named)
    ("unknown-option", ["--hlep", "data.txt"], "unknown option '--hlep'"),
    ("unknown-short-option", ["data.txt", "-x"], "unknown option '-x'"),
    ("option-with-equals", ["--pop=A", "data.txt"], "unknown option '--pop=A'"),
    ("pop-without-value", ["data.txt", "--pop"], "option '--pop' requires an argument"),
    ("loci-without-value", ["data.txt", "--loci"], "option '--loci' requires an argument"),
    ("loci-file-without-value", ["data.txt", "--loci-file"], "option '--loci-file' requires an argument"),
    ("o-without-value", ["data.txt", "-o"], "option '-o' requires an argument"),
    ("output-without-value", ["data.txt", "--output"], "option '--output' requires an argument"),
    ("missing-without-value", ["data.txt", "--missing"], "option '--missing' requires an argument"),
    ("missing-alone", ["--missing"], "option '--missing' requires an argument"),
    ("missing-empty", ["--missing", "", "data.txt"], "invalid missing score '': a band score is one word"),
    ("missing-with-a-blank", ["--missing", "N A", "data.txt"], "invalid missing score 'N A': a band score is one word"),
    # A token that holds END ends the data where it stands: it is never read as a score.
    ("missing-end", ["--missing", "END", "data.txt"], "invalid missing score 'END': a token that holds END ends "
     "the data there"),
    ("missing-holding-end", ["--all", "--missing", "NA", "--missing", "xENDx", "data.txt"],
     "invalid missing score 'xENDx': a token that holds END ends the data there"),
    ("no-data-file", ["--all"], "no data file given"),
    ("no-data-file-two-arguments", ["--pop", "A"], "no data file given"),
    ("nothing-after-dashes", ["--all", "--"], "no data file given"),
    ("two-data-files", ["b.txt", "data.txt"], "more than one data file: 'b.txt' and 'data.txt'"),
    ("three-data-files", ["--all", "data.txt", "b.txt", "c.txt"],
     "more than one data file: 'data.txt' and 'b.txt'"),
    ("second-data-file-after-dashes", ["data.txt", "--", "-x"], "more than one data file: 'data.txt' and '-x'"),
    ("all-with-pop", ["--all", "--pop", "A", "data.txt"], "--all cannot be combined with --pop"),
    ("all-with-loci", ["--loci", "1", "--all", "data.txt"], "--all cannot be combined with --loci"),
    ("all-with-loci-file", ["--all", "--loci-file", "loci.txt", "data.txt"],
     "--all cannot be combined with --loci-file"),
    ("loci-twice", ["--loci", "1", "--loci", "2", "data.txt"], "the loci are given more than once"),
    ("loci-and-loci-file", ["--loci", "1", "--loci-file", "loci.txt", "data.txt"],
     "the loci are given more than once"),
    ("output-twice", ["-o", "a", "--output", "b", "data.txt"], "the output file is given more than once"),
    ("output-empty", ["--all", "-o", "", "data.txt"], "the output file name is empty"),
    ("loci-file-empty", ["--loci-file", "", "data.txt"], "the loci file name is empty"),
    # The data file is never replaced by its counts, by whatever name it is reached.
    ("output-is-the-data-file", ["--all", "-o", "data.txt", "data.txt"], "the output file 'data.txt' is the data file"),
    ("output-is-the-data-file-spelt-otherwise", ["-o", "./data.txt", "--all", "data.txt"],
     "the output file './data.txt' is the data file"),
    # The first problem on the line is the one named.
    ("first-problem-named", ["--hlep", "--loci", "0", "data.txt"], "unknown option '--hlep'"),
]

LOCUS_LISTS = [  # (name, --loci value, what is wrong)
    ("empty", "", "empty item"),
    ("empty-item", "3,,4", "empty item"),
    ("trailing-comma", "3,", "empty item"),
    ("zero", "2,0", "0 is below 1"),
    ("negative", "-3", "-3 is below 1"),
    ("range-from-zero", "0-2", "0 is below 1"),
    ("backward-range", "7-3", "range 7-3 runs backwards"),
    ("word", "x", "'x' is not a number"),
    ("decimal", "1.5", "'1.5' is not a number"),
    ("blank", "1, 2", "' 2' is not a number"),
    ("plus-sign", "+2", "'+2' is not a number"),
    ("open-range", "3-", "'3-' is not a number"),
    ("double-range", "1-2-3", "'1-2-3' is not a number"),
    ("above-32-bits", "99999999999", "99999999999 is too large"),
]


def usage_cases():
    rows = [usage_error(name, args, problem) for name, args, problem in USAGE_ERRORS]
    for name, value, problem in LOCUS_LISTS:
        rows.append(usage_error("loci-" + name, ["--loci", value, "data.txt"],
                                "invalid locus list '%s': %s" % (value, problem)))
    return rows


# A single argument is the data file whenever a file of that name exists, and
# so is one that is not a run option.
def one_argument_cases():
    rows = [good("one-argument/file-named-" + name.strip("-"), ALL, args=[name], files={name: DATA})
            for name in ("--all", "--pop", "--loci", "--loci-file", "-o", "--output", "--bayescan", "--table",
                         "--")]
    # Named like an option but not one: the data file where it exists.
    rows += [good("one-argument/existing-file-named-" + name.strip("-"), ALL, args=[name], files={name: DATA})
             for name in ("-x", "--hlep")]
    # Otherwise a mistyped option, reported before anything is read or written.
    for name, argument in MISTYPED_OPTIONS:
        rows.append(case("one-argument/" + name, args=[argument], stdin=NOT_ANSWERS, status=2, console="",
                         stderr="bandcount: unknown option '%s'\n" % argument + USAGE_HINT,
                         files=dict(WITH_OLD, **{"data.txt": DATA}), infile=UNCHANGED, errmsg=UNCHANGED))
    rows.append(failed("one-argument/dash-alone-is-a-data-file", CANNOT_OPEN, STORING + CANNOT_OPEN, {},
                       args=["-"]))
    return rows


MISTYPED_OPTIONS = [  # (name, the one argument)
    ("not-an-option", "-x"), ("misspelt-option", "--hlep"), ("option-with-equals", "--pop=A"),
    ("help-in-capitals", "--HELP"), ("help-with-one-dash", "-help"), ("version-with-a-value", "--version=1"),
]


# ---------------------------------------------------------------- what the user is warned of

def tally(data, missing=()):
    """The band-count file of a data file with all populations and all loci,
    and each population's (name, size), counted here on their own from the
    layout: scores beyond a line's last token are 0, END anywhere ends the data."""
    loci, lines = layout(data)
    runs = []  # [label, rows]
    for _, line, tokens in lines:
        if "END" in line:
            break
        label = tokens[0] if tokens else ""
        scores = [-1 if t in missing else token_value(t) for t in tokens[2:2 + loci]]
        scores += [0] * (loci - len(scores))
        if not runs or runs[-1][0] != label:
            runs.append([label, []])
        runs[-1][1].append(scores)
    blocks = [[(sum(1 for r in rows if r[k] == 0), sum(1 for r in rows if r[k] > 0)) for _, rows in runs]
              for k in range(loci)]
    return band_file(len(runs), blocks), [(label, len(rows)) for label, rows in runs]


def converted(pops, loci):
    listed = ", ".join("%s %d" % (shown(p), size) for p, size in pops[:10]) + (", ..." if len(pops) > 10 else "")
    return "converted %d populations (%s) and %d loci into infile\n" % (len(pops), listed, loci)


def warned_in_both_modes(name, data, reading="", selecting="", stderr="", missing=()):
    """A complete run with all populations and all loci, in the dialogue and
    with options: the warnings after the reading and after the selection.
    With missing tokens (given as --missing) in option mode only."""
    infile, pops = tally(data, missing)
    loci = int(infile.split("\n")[2])
    console = STORING + reading + SELECTING + selecting + CONVERTING
    options = [word for token in missing for word in ("--missing", token)]
    rows = [good("warned/options-" + name, infile, console=console + monomorphic_note(infile) + converted(pops, loci)
                 + BANNER, stderr=stderr,
                 args=options + ["--all", "data.txt"], stdin=NOT_ANSWERS, files={"data.txt": data})]
    if not missing:
        rows.append(good("warned/dialogue-" + name, infile, console=dialogue() + console + BANNER, stderr=stderr,
                         files={"data.txt": data}))
    return rows


LONG_NUMBER = "12345678901234567890123456789012345678901234567890"

# (name, data file, the warnings after the reading, those after the selection)
READING_WARNINGS = [
    ("fewer-scores-than-the-header", "2 3\nA a 1 0 1\nA b 1\nB c 0 1\nB d 1 1 0\n", short_lines(2, 3, 3), ""),
    ("a-name-and-no-score", "1 2\nA a 1 0\nA b\nA\n", short_lines(2, 2, 3), ""),
    ("more-values-than-the-header", "2 2\nA a 1 0\nA b 1 0 1\nB c 0 1 0 0\n", long_lines(2, 2, 3), ""),
    ("a-header-of-no-loci-reads-no-value", "1 0\nA a\nA b 1\n", long_lines(1, 0, 3), NO_LOCUS),
    ("blank-line-before-end", "2 2\nA a 1 0\nB b 0 1\n\nEND\n", blank_lines(1, 4), warning(2, 3)),
    ("blank-lines-of-separators", "2 1\nA a 1\n \t \nB b 0\n\t\r\n", blank_lines(2, 3),
     warning(2, 4) + repeated(1, "", 3, 5)),
    ("scores-above-1", "1 3\nA a 1 2 0\nA b 0 1 1\nA c 2 2 1\n", high_scores(3, "2", 2, 2), ""),
    ("coded-1-and-2", "1 2\nA a 2 1\nA b 1 2\n", high_scores(2, "2", 2, 1), ""),
    ("score-above-1-cut-at-40-bytes", "1 1\nA a %s\n" % LONG_NUMBER, high_scores(1, LONG_NUMBER[:40], 2, 1), ""),
    ("score-above-1-beyond-the-loci-not-read", "1 1\nA a 1 5\n", long_lines(1, 1, 2), ""),
    ("label-holding-end", "2 1\nA a 1\nBEND b 0\nB c 1\n", ends_data(3, "BEND"), warning(2, 1)),
    ("name-holding-end", "2 1\nA a 1\nB END161 0\nB c 1\n", ends_data(3, "END161"), warning(2, 1)),
    ("end-token-cut-at-40-bytes", "1 1\nA a 1\nA %sEND\n" % LONG_NUMBER, ends_data(3, (LONG_NUMBER + "END")[:40]), ""),
    ("end-alone-after-blanks-is-no-news", "1 1\nA a 1\n \tEND x\n", "", ""),
    ("all-in-their-order", "2 2\nA a 1\nA b 1 0 1\n\nA c 3 0\nB xEND\n",
     short_lines(1, 2, 2) + long_lines(1, 2, 3) + blank_lines(1, 4) + high_scores(1, "3", 5, 1) + ends_data(6, "xEND"),
     warning(2, 3) + repeated(1, "A", 2, 5)),
]

MISSING_TOKENS = [  # (name, data file, --missing tokens, the warnings after the reading)
    ("NA", "1 3\nA a NA 1 0\nA b 0 NA 1\n", ("NA",), ""),
    ("two-tokens", "1 3\nA a NA ? 0\nA b ? NA 1\n", ("NA", "?"), ""),
    # A number given is missing too, and so not above 1.
    ("a-number", "1 2\nA a 9 1\nA b 0 9\n", ("9",), ""),
    ("exactly-as-written", "1 2\nA a -1 NA\nA b 0 na\n", ("NA", "na"), ""),
    # Tokens beyond the loci are not read, missing or not.
    ("beyond-the-loci", "1 1\nA a 1 NA\n", ("NA",), long_lines(1, 1, 2)),
    # The same word given many times is one.
    ("repeated-words", "1 3\nA a NA ? 0\nA b ? NA 1\n", ("NA", "?", "NA") * 40, ""),
]


def reading_warning_cases():
    rows = []
    for name, data, reading, selecting in READING_WARNINGS:
        assert reading == reading_warnings(data), name  # the model above agrees
        rows += warned_in_both_modes(name, data, reading, selecting)
    for name, data, missing, reading in MISSING_TOKENS:
        rows += warned_in_both_modes("missing-" + name, data, reading, missing=missing)
    # Without --missing the same file stops at its first "NA", with the line to fix.
    rows.append(case("warned/options-missing-not-given", status=255, args=["--all", "data.txt"], stdin=NOT_ANSWERS,
                     files={"data.txt": "1 2\nA a 1 0\nA b NA 1\n"}, console=STORING + ERROR_3,
                     errmsg=ERROR_3 + "\n", stderr="bandcount: data.txt, line 3 (individual b), locus 1: \"NA\" is not "
                     "an integer band score; write a missing score as -1, or run with --missing NA\n"))
    return rows


def detail(text):
    return "bandcount: " + text + "\n"


HEADER_FAULT = "line 1: the %s value of the header, \"%s\", is not an integer (the number of %s)"
SCORE_HINT = "; write band scores as integers: 1 present, 0 absent, -1 missing"


def missing_hint(token):
    return "; write a missing score as -1, or run with --missing " + token


def bad_score(line, name, locus, token, hint):
    return "data.txt, line %d (individual %s), locus %d: \"%s\" is not an integer band score%s" % (
        line, name, locus, token, hint)


FAULT_DETAILS = [  # (name, data file (None: none), message, the detail line)
    ("missing-file", None, CANNOT_OPEN, "data.txt: No such file or directory"),
    ("file-is-a-directory", DIR, CANNOT_OPEN, "data.txt: Is a directory"),
    ("empty-file", "", ERROR_4, "data.txt: the file is empty"),
    ("header-only", "3 4\n", ERROR_4, "data.txt: the file holds the header line and no data line"),
    ("end-on-line-2", "3 4\nEND\nA a 1 0 1 0\n", ERROR_4, "data.txt, line 2: END ends the data before the first individual"),
    ("legend-on-line-2", "3 4\nLEGEND x 1\nA a 1 0 1 0\n", ERROR_4,
     "data.txt, line 2: \"LEGEND\" contains END, which ends the data before the first individual"),
    ("header-word", "x 4\n" + DATA_BODY, ERROR_2, "data.txt, " + HEADER_FAULT % ("first", "x", "populations")),
    ("header-byte-order-mark", "\xef\xbb\xbf" + DATA, ERROR_2,
     "data.txt, " + HEADER_FAULT % ("first", "\\xEF\\xBB\\xBF3", "populations") + "; the file starts with a byte-order mark"),
    ("header-loci-word", "3 loci\n" + DATA_BODY, ERROR_1, "data.txt, " + HEADER_FAULT % ("second", "loci", "loci")),
    ("score-NA", "3 4\nA a1 1 0 1 0\nB b1 1 NA 0 0\nEND\n", ERROR_3, bad_score(3, "b1", 2, "NA", missing_hint("NA"))),
    ("score-question-mark-on-a-late-line", "1 2\n" + "A a 1 0\n" * 40 + "A z 0 ?\n", ERROR_3,
     bad_score(42, "z", 2, "?", missing_hint("?"))),
    ("score-decimal", "1 2\nA a 1.0 0\n", ERROR_3, bad_score(2, "a", 1, "1.0", SCORE_HINT)),
    ("score-plus-sign", "1 2\nA a 1 +1\n", ERROR_3, bad_score(2, "a", 2, "+1", SCORE_HINT)),
    ("score-bytes-shown-escaped", "1 1\nA n\xe9 \xe91\n", ERROR_3, bad_score(2, "n\\xE9", 1, "\\xE91", SCORE_HINT)),
    ("score-cut-at-40-bytes", "1 1\nA a %sx\n" % LONG_NUMBER, ERROR_3, bad_score(2, "a", 1, LONG_NUMBER[:40], SCORE_HINT)),
]


def slow_pipe():
    """A data file of 1.7 MB given through a pipe with a pause of 1.3 s after
    its first 0.5 MB: the clock is looked at once a MiB, so the progress line
    is drawn once, at the first MiB, and erased at the end."""
    line = "A a 1 0\n"
    return ["1 2\n" + line * 62500, 1.3, line * 150000]


PROGRESS = "bandcount: reading data.txt: 1 MB"
LONG_PIPE = "a-rather-long-name-for-a-slow-data-file.txt"
CUT_PROGRESS = "bandcount: reading ..." + LONG_PIPE[-(39 - 28):] + ": 1 MB"
SLOW_INFILE = band_file(1, [[(0, 212500)], [(212500, 0)]])
SLOW_NOTE = monomorphic_note(SLOW_INFILE)


def at_a_terminal_cases():
    fault = "3 4\nA a1 1 0 1 0\nB b1 1 NA 0 0\nEND\n"
    where = "data.txt, line 3 (individual b1), locus 2: \"NA\" is not an integer band score" + missing_hint("NA")
    return [
        # At a terminal the detail starts on a line of its own.
        case("warned/terminal-fault-detail-on-a-line-of-its-own", terminal=True, stdin=None, posix_only=True,
             status=255, args=["--all", "data.txt"], files=dict(WITH_OLD, **{"data.txt": fault}),
             console=STORING + ERROR_3 + "\n" + detail(where), infile=UNCHANGED, errmsg=ERROR_3 + "\n"),
        case("warned/terminal-progress-of-a-slow-pipe", terminal=True, stdin=None, posix_only=True, files={},
             fifos={"data.txt": slow_pipe()}, args=["--all", "data.txt"], infile=SLOW_INFILE,
             console=STORING + "\r" + PROGRESS + "\r" + " " * len(PROGRESS) + "\r" + SELECTING + CONVERTING
             + SLOW_NOTE + converted([("A", 212500)], 2) + BANNER),
        # A terminal narrower than the line: the name loses its start, and the
        # line stays a column short of the width, so that it never wraps.
        case("warned/terminal-progress-narrower-than-the-terminal", terminal=True, columns=40, stdin=None,
             posix_only=True, files={}, fifos={LONG_PIPE: slow_pipe()}, args=["--all", LONG_PIPE],
             infile=SLOW_INFILE,
             console=STORING + "\r" + CUT_PROGRESS + "\r" + " " * len(CUT_PROGRESS) + "\r" + SELECTING
             + CONVERTING + SLOW_NOTE + converted([("A", 212500)], 2) + BANNER),
        # Standard error not a terminal: no progress line at all.
        case("warned/pipe-no-progress-of-a-slow-pipe", posix_only=True, files={}, fifos={"data.txt": slow_pipe()},
             args=["--all", "data.txt"], stdin=NOT_ANSWERS, infile=SLOW_INFILE, stderr="",
             console=STORING + SELECTING + CONVERTING + SLOW_NOTE + converted([("A", 212500)], 2) + BANNER),
    ]


def fault_detail_cases():
    rows = []
    for name, data, message, text in FAULT_DETAILS:
        files = dict(WITH_OLD, **({} if data is None else {"data.txt": data}))
        fault = {"status": 255, "files": files, "infile": UNCHANGED, "errmsg": message + "\n",
                 "stderr": detail(text)}
        rows += [case("warned/dialogue-fault-" + name, console=dialogue() + STORING + message, **fault),
                 case("warned/options-fault-" + name, args=["--all", "data.txt"], stdin=NOT_ANSWERS,
                      console=STORING + message, **fault)]
    rows += [
        reader_fault("warned/fault-unreadable-file", CANNOT_OPEN, DATA, modes={"data.txt": 0o000}, posix_only=True,
                     other_user=True, stderr=detail("data.txt: Permission denied")),
        # The name as given, and the typed one.
        reader_fault("warned/fault-file-in-another-directory", CANNOT_OPEN, DATA, args=["sub/none.txt"],
                     stderr=detail("sub/none.txt: No such file or directory")),
        failed("warned/fault-typed-name", CANNOT_OPEN, "", {}, args=[], stdin="none.txt\ny\ny\n",
               console=dialogue(typed_path=True) + STORING + CANNOT_OPEN,
               stderr=detail("none.txt: No such file or directory")),
        failed("warned/fault-empty-name", CANNOT_OPEN, "", {}, args=[""], console=dialogue() + STORING + CANNOT_OPEN,
               stderr=detail("the data file's name is empty")),
        failed("warned/fault-name-with-a-nul-byte", CANNOT_OPEN, "", {"data.txt": DATA}, args=[],
               stdin="data.txt\x00x\ny\ny\n", console=dialogue(typed_path=True) + STORING + CANNOT_OPEN,
               stderr=detail("data.txt\\x00x: a file name cannot hold a NUL byte")),
        # The output file, at its opening and at its writing.
        failed("warned/dialogue-fault-infile-a-directory", NO_OUTPUT, STORING + SELECTING + CONVERTING + NO_OUTPUT + "\n",
               {"data.txt": DATA, "infile": DIR}, stderr=detail("infile: Is a directory")),
        failed("warned/dialogue-fault-infile-too-large", WRITE_FAILED, STORING + SELECTING + CONVERTING + WRITE_FAILED
               + "\n", {"data.txt": DATA}, errmsg="", limit="ulimit -f 0", posix_only=True,
               # errmsg.txt cannot grow either, and standard error says so.
               stderr=detail("infile: File too large") + detail("errmsg.txt: File too large")),
        # The locus files, the dialogue's and the option's.
        case("warned/dialogue-fault-no-loci-file", status=255, stdin="y\nn\nn\n", files=dict(WITH_OLD, **{"data.txt": DATA}),
             console=dialogue(loci="asked") + NO_LOCI_FILE, infile=UNCHANGED, errmsg=UNCHANGED,
             stderr=detail("loci.txt: No such file or directory")),
        case("warned/options-fault-loci-file-a-directory", status=255, args=["--loci-file", "picks", "data.txt"],
             files=dict(WITH_OLD, **{"data.txt": DATA, "picks": DIR}), stdin=NOT_ANSWERS,
             console="\n\nERROR: Can not find loci input file: picks!\n", infile=UNCHANGED, errmsg=UNCHANGED,
             stderr=detail("picks: Is a directory")),
    ]
    return rows


SELECTION_WARNINGS = [  # (name, data file, the warnings after "selecting pops and loci...")
    ("label-back-after-another", "3 1\nA a 1\nB b 0\nA c 1\n", repeated(1, "A", 2, 4)),
    # The first line that starts a further run decides, not the first label seen.
    ("first-further-run-named", "5 1\nA a 1\nB b 0\nC c 1\nB d 1\nA e 0\n", repeated(2, "B", 3, 5)),
    ("lines-not-sorted", "2 1\nP1 a 1\nP2 b 0\nP1 c 1\nP2 d 1\nP1 e 0\nP2 f 0\n",
     warning(2, 6) + repeated(2, "P1", 2, 4)),
    ("label-back-after-a-long-run", "2 2\nA a 1 0\nA b 1 0\nA c 1 1\nB d 0 0\nB e 0 1\nA f 1 1\n",
     warning(2, 3) + repeated(1, "A", 2, 7)),
    ("header-of-no-loci", "1 0\nA a\nA b\n", NO_LOCUS),
    ("all-warned-in-order", "1 0\nA a\nB b\nA c\n", warning(1, 3) + repeated(1, "A", 2, 4) + NO_LOCUS),
]


def selection_warning_cases():
    rows = []
    for name, data, selecting in SELECTION_WARNINGS:
        rows += warned_in_both_modes(name, data, selecting=selecting)
    rows += [
        # Nothing typed and an empty locus list: both warned of, the population first.
        named("warned/dialogue-nothing-selected", "n\n" + CTRL_Z + "\nn\ny\n0\n", [], [],
              infile=band_file(0, []), note=NO_POP + NO_LOCUS),
        good("warned/options-no-locus-from-the-locus-file", band_file(3, []), args=["--loci-file", "none.txt", "data.txt"],
             stdin=NOT_ANSWERS, stderr="", files={"data.txt": DATA, "none.txt": "0\n"},
             console=STORING + SELECTING + NO_LOCUS + CONVERTING + converted([("A", 2), ("B", 1), ("C", 2)], 0)
             + BANNER),
        # A typed name that no label bears is warned of before the empty selection.
        named("warned/dialogue-typed-names-then-no-locus", "n\nZ\n" + CTRL_Z + "\nn\ny\n0\n", ["Z"], [],
              infile=band_file(1, []), note=not_in_data("Z") + NO_LOCUS),
    ]
    return rows


# ---------------------------------------------------------------- BayeScan's input and the table

# Three populations, labels with a comma and with quotes; missing scores, and
# at locus 3 two populations that nobody was scored in. No line that the
# reader warns of.
HAND = ("3 3\n"
        "Alp,North a1 1 0 -1\n"
        "Alp,North a2 0 -1 -1\n"
        "Jura b1 -1 1 1\n"
        "Jura b2 1 -1 0\n"
        "Jura b3 0 1 1\n"
        'Say"hi" c1 1 0 -1\n'
        "END\n")
# --loci 3,1,3,2 over HAND, worked out by hand.
HAND_INFILE = ("0\n3\n4\n\n"
               "2\n0 0\n1 2\n0 0\n\n"
               "2\n1 1\n1 1\n0 1\n\n"
               "2\n0 0\n1 2\n0 0\n\n"
               "2\n1 0\n0 2\n1 0\n\n")
HAND_BAYESCAN = ("[loci]=4\n\n[populations]=3\n\n"
                 "[pop]=1\n1 0 0\n2 2 1\n3 0 0\n4 1 0\n\n"
                 "[pop]=2\n1 3 2\n2 2 1\n3 3 2\n4 2 2\n\n"
                 "[pop]=3\n1 0 0\n2 1 1\n3 0 0\n4 1 0\n\n")
TABLE_HEADER = "position,locus,marker,population,individuals,absent,present,missing,band_frequency\n"
HAND_TABLE = (TABLE_HEADER
              + '1,3,,"Alp,North",2,0,0,2,\n1,3,,Jura,3,1,2,0,0.6667\n1,3,,"Say""hi""",1,0,0,1,\n'
              + '2,1,,"Alp,North",2,1,1,0,0.5000\n2,1,,Jura,3,1,1,1,0.5000\n2,1,,"Say""hi""",1,0,1,0,1.0000\n'
              + '3,3,,"Alp,North",2,0,0,2,\n3,3,,Jura,3,1,2,0,0.6667\n3,3,,"Say""hi""",1,0,0,1,\n'
              + '4,2,,"Alp,North",2,1,0,1,0.0000\n4,2,,Jura,3,0,2,1,1.0000\n4,2,,"Say""hi""",1,1,0,0,0.0000\n')
HAND_SIZES = {"Alp,North": 2, "Jura": 3, 'Say"hi"': 1}
HAND_POPS = ["Alp,North", "Jura", 'Say"hi"']
# --pop 'Say"hi"' --pop Zed --pop Jura --loci 2: a name no label bears.
TYPED_INFILE = "0\n3\n1\n\n2\n1 0\n0 0\n0 2\n\n"
TYPED_BAYESCAN = "[loci]=1\n\n[populations]=3\n\n[pop]=1\n1 1 0\n\n[pop]=2\n1 0 0\n\n[pop]=3\n1 2 2\n\n"
TYPED_TABLE = TABLE_HEADER + '1,2,,"Say""hi""",1,1,0,0,0.0000\n1,2,,Zed,0,0,0,0,\n1,2,,Jura,3,0,2,1,1.0000\n'
PWNED = "\x1b[2J\x1b]0;pwned\x07"
EXTRAS = ["--bayescan", "counts.bayescan.txt", "--table", "counts.csv"]
THREE = "infile, counts.bayescan.txt and counts.csv"
OLD_BAYESCAN = "[loci]=0\n\nan old BayeScan file that a failed run must keep\n"
OLD_TABLE = "an old table that a failed run must keep\n"
ALL_OLD = dict(WITH_OLD, **{"counts.bayescan.txt": OLD_BAYESCAN, "counts.csv": OLD_TABLE})
OLD_KEPT = {"counts.bayescan.txt": UNCHANGED, "counts.csv": UNCHANGED}


def with_extras(name, args, pops, loci, into, infile, after, sizes=None, note="", reading="", checked="", **fields):
    """A complete option-mode run writing the files in after beside infile;
    checked: the lines on the loci checked, after the conversion."""
    fields.setdefault("files", {"data.txt": HAND})
    console = (STORING + reading + SELECTING + note + CONVERTING + checked
               + summary(pops, loci, into, sizes or HAND_SIZES) + BANNER)
    return good("extras/" + name, infile, console=console, args=args, stdin=NOT_ANSWERS, stderr="",
                after=after, **fields)


def table_check(table, bayescan, loci, sizes, infile="infile", markers=None):
    """Reads the table back with Python's csv module and checks every number
    against the band-count file and BayeScan's input of the same run; loci:
    the 1-based loci written, sizes: (population, individuals) in order,
    markers: the marker names of the data file's loci, if any."""
    def check(case_dir):
        import csv
        def lines_of(name):
            with open(os.path.join(case_dir, name), "rb") as f:
                return f.read().decode("latin-1").replace("\r\n", "\n").split("\n")
        with open(os.path.join(case_dir, table), newline="", encoding="latin-1") as f:
            rows = list(csv.reader(f))
        counts, scan = lines_of(infile), lines_of(bayescan)
        pops = len(sizes)
        if rows[0] != TABLE_HEADER.strip().split(","):
            return ["table header %r" % rows[0]]
        if len(rows) != 1 + pops * len(loci):
            return ["table rows: %d for %d loci and %d populations" % (len(rows) - 1, len(loci), pops)]
        problems = []
        for j, locus in enumerate(loci):
            for i, (name, size) in enumerate(sizes):
                row = rows[1 + j * pops + i]
                absent, present = map(int, counts[5 + j * (pops + 2) + i].split(" "))
                scored, with_band = map(int, scan[5 + i * (len(loci) + 2) + j].split(" ")[1:])
                total = absent + present
                frequency = "%.4f" % ((present * 20000 + total) // (2 * total) / 10000) if total else ""
                wanted = [str(j + 1), str(locus), markers[locus - 1] if markers else "", name, str(size),
                          str(absent), str(present), str(size - total), frequency]
                if row != wanted or (scored, with_band) != (total, present):
                    problems.append("locus %d population %d: table %r, band counts %r, BayeScan %r"
                                    % (j + 1, i + 1, row, (absent, present), (scored, with_band)))
        return problems[:5]
    return check


def extra_cases():
    loci = ["--loci", "3,1,3,2"]
    hand = {"counts.bayescan.txt": HAND_BAYESCAN, "counts.csv": HAND_TABLE}
    typed = ["--pop", 'Say"hi"', "--pop", "Zed", "--pop", "Jura", "--loci", "2"]
    # Random rows of every spelling, some cut short, and a large file that the
    # engine reads: the three files agree, the table read back by csv.
    wide, wide_infile = wide_rows(5, 60, 4, 6)
    wide_sizes = [("P%d" % p, 6) for p in range(4)]
    n = 200000
    large, large_infile_of = large_data(n, 24)
    large_sizes = [("P0", 66667), ("P1", 66667), ("P2", 66666)]
    chosen = [24, 3, 3, 1, 17]
    read_back = {"b.txt": ANY_BYTES, "t.csv": ANY_BYTES}
    back_args = ["--bayescan", "b.txt", "--table", "t.csv", "data.txt"]
    return [
        with_extras("all-three", loci + EXTRAS + ["data.txt"], HAND_POPS, 4, THREE, HAND_INFILE, hand,
                    vary=LINE_ENDS),
        with_extras("options-in-any-order", ["--table", "counts.csv", "data.txt"] + loci
                    + ["--bayescan", "counts.bayescan.txt"], HAND_POPS, 4, THREE, HAND_INFILE, hand),
        with_extras("bayescan-only", loci + ["--bayescan", "counts.bayescan.txt", "data.txt"], HAND_POPS, 4,
                    "infile and counts.bayescan.txt", HAND_INFILE, {"counts.bayescan.txt": HAND_BAYESCAN}),
        with_extras("table-only-beside-the-output",
                    loci + ["--table", "out/t.csv", "-o", "out/c.infile", "data.txt"], HAND_POPS, 4,
                    "out/c.infile and out/t.csv", ABSENT, {"out/c.infile": HAND_INFILE, "out/t.csv": HAND_TABLE},
                    files={"data.txt": HAND, "out": DIR}),
        with_extras("typed-names",
                    typed + ["-o", "c.infile", "--bayescan", "b.txt", "--table", "t.csv", "data.txt"],
                    ['Say"hi"', "Zed", "Jura"], 1, "c.infile, b.txt and t.csv", ABSENT,
                    {"c.infile": TYPED_INFILE, "b.txt": TYPED_BAYESCAN, "t.csv": TYPED_TABLE},
                    note=not_in_data("Zed")),
        # The null device keeps nothing: both extra files may be sent there.
        with_extras("both-extra-files-to-the-null-device", loci + ["--bayescan", "/dev/null", "--table", "/dev/null",
                    "data.txt"], HAND_POPS, 4, "infile, /dev/null and /dev/null", HAND_INFILE, {}, posix_only=True),
        # Existing files of those names are replaced by a complete run.
        with_extras("existing-files-replaced", loci + EXTRAS + ["data.txt"], HAND_POPS, 4, THREE, HAND_INFILE,
                    hand, files=dict(ALL_OLD, **{"data.txt": HAND}), errmsg=UNCHANGED),
        with_extras("no-locus", ["--loci-file", "none.txt"] + EXTRAS + ["data.txt"], HAND_POPS, 0, THREE,
                    "0\n3\n0\n\n", {"counts.bayescan.txt": "[loci]=0\n\n[populations]=3\n\n[pop]=1\n\n"
                                    "[pop]=2\n\n[pop]=3\n\n", "counts.csv": TABLE_HEADER},
                    files={"data.txt": HAND, "none.txt": "0\n"},
                    note=NO_LOCUS.replace("no locus\n", "no locus, and BayeScan cannot read counts.bayescan.txt, "
                                                         "which holds none\n")),
        with_extras("no-locus-table-only", ["--loci-file", "none.txt", "--table", "t.csv", "data.txt"], HAND_POPS, 0,
                    "infile and t.csv", "0\n3\n0\n\n", {"t.csv": TABLE_HEADER},
                    files={"data.txt": HAND, "none.txt": "0\n"}, note=NO_LOCUS),
        # A label that would clear the screen and set the window's title: shown
        # escaped on the console, kept byte for byte in the files.
        with_extras("label-with-control-bytes", ["--all", "--table", "t.csv", "data.txt"], [PWNED, "B", PWNED], 1,
                    "infile and t.csv", band_file(3, [[(0, 1), (1, 0), (0, 1)]]),
                    {"t.csv": TABLE_HEADER + "1,1,,%s,1,0,1,0,1.0000\n1,1,,B,1,1,0,0,0.0000\n1,1,,%s,1,0,1,0,1.0000\n"
                     % (PWNED, PWNED)}, sizes={PWNED: 1, "B": 1}, note=warning(2, 3) + repeated(1, PWNED, 2, 4),
                    files={"data.txt": "2 1\n%s a 1\nB b 0\n%s c 1\n" % (PWNED, PWNED)}),
        # Labels that a spreadsheet would evaluate: the table keeps them exact, the console warns.
        with_extras("labels-read-as-formulas", ["--all", "--table", "t.csv", "data.txt"], ["=1+41", "-1a", "-x"], 1,
                    "infile and t.csv", band_file(3, [[(0, 1), (1, 0), (0, 1)]]),
                    {"t.csv": TABLE_HEADER + "1,1,,=1+41,1,0,1,0,1.0000\n1,1,,-1a,1,1,0,0,0.0000\n"
                     "1,1,,-x,1,0,1,0,1.0000\n"}, sizes={"=1+41": 1, "-1a": 1, "-x": 1},
                    note="WARNING: 2 population names in t.csv may be read as a formula by a spreadsheet (the first "
                         "is \"=1+41\")\n", files={"data.txt": "3 1\n=1+41 a 1\n-1a b 0\n-x c 1\n"}),
        # A name that holds a line break, given as --pop: in quotes in the table.
        with_extras("name-with-a-line-break", ["--pop", "a\nb", "--loci", "1", "--table", "t.csv", "data.txt"],
                    ["a\nb"], 1, "infile and t.csv", "0\n1\n1\n\n2\n0 0\n\n",
                    {"t.csv": TABLE_HEADER + '1,1,,"a\nb",0,0,0,0,\n'}, note=not_in_data("a\nb"),
                    checked="1 of the 1 selected loci are monomorphic in the selection\n",
                    posix_only=True),
        with_extras("read-back-mixed-spellings", ["--all"] + back_args, [p for p, _ in wide_sizes], 60,
                    "infile, b.txt and t.csv", wide_infile, read_back, sizes=dict(wide_sizes),
                    files={"data.txt": wide}, check=table_check("t.csv", "b.txt", list(range(1, 61)), wide_sizes),
                    reading=reading_warnings(wide), vary=("crlf",)),
        # Read by the engine; the table counted whole, with repeated loci too.
        with_extras("read-back-large-file", ["--loci", ",".join(map(str, chosen))] + back_args,
                    [p for p, _ in large_sizes], len(chosen), "infile, b.txt and t.csv",
                    large_infile_of(n, None, chosen), read_back, sizes=dict(large_sizes),
                    files={"data.txt": large}, check=table_check("t.csv", "b.txt", chosen, large_sizes)),
        with_extras("read-back-large-file-all-loci", ["--all"] + back_args, [p for p, _ in large_sizes], 24,
                    "infile, b.txt and t.csv", large_infile_of(n), read_back, sizes=dict(large_sizes),
                    files={"data.txt": large}, check=table_check("t.csv", "b.txt", list(range(1, 25)), large_sizes)),
    ]


EXTRA_USAGE_ERRORS = [  # (name, arguments, the problem named, fields)
    ("bayescan-without-value", ["data.txt", "--bayescan"], "option '--bayescan' requires an argument", {}),
    ("table-without-value", ["data.txt", "--table"], "option '--table' requires an argument", {}),
    ("bayescan-alone", ["--bayescan"], "option '--bayescan' requires an argument", {}),
    ("bayescan-empty", ["--bayescan", "", "data.txt"], "the BayeScan file name is empty", {}),
    ("table-empty", ["--table", "", "data.txt"], "the table file name is empty", {}),
    ("bayescan-twice", ["--bayescan", "a", "--all", "--bayescan", "b", "data.txt"],
     "the BayeScan file is given more than once", {}),
    ("table-twice", ["--table", "a", "--table", "a", "data.txt"], "the table file is given more than once", {}),
    ("bayescan-is-the-data-file", ["--bayescan", "data.txt", "data.txt"],
     "the BayeScan file 'data.txt' is the data file", {}),
    ("table-is-the-data-file-by-another-path", ["--table", "./data.txt", "data.txt"],
     "the table file './data.txt' is the data file", {}),
    ("table-is-a-link-to-the-data-file", ["--table", "link.csv", "data.txt"],
     "the table file 'link.csv' is the data file", {"links": {"link.csv": "data.txt"}, "posix_only": True}),
    ("bayescan-is-infile", ["--bayescan", "infile", "data.txt"],
     "the BayeScan file 'infile' is also the output file", {}),
    ("table-is-the-output", ["-o", "res.txt", "--table", "res.txt", "data.txt"],
     "the table file 'res.txt' is also the output file", {}),
    ("table-is-the-bayescan-file", ["--table", "x.txt", "--bayescan", "x.txt", "data.txt"],
     "the table file 'x.txt' is also the BayeScan file", {}),
    ("new-file-by-two-paths", ["--bayescan", "x", "--table", "./x", "data.txt"],
     "the table file './x' is also the BayeScan file", {}),
    ("table-a-hard-link-of-the-data-file", ["--table", "copy.csv", "data.txt"],
     "the table file 'copy.csv' is the data file",
     {"prepare": hard_link("data.txt", "copy.csv"), "after": {"data.txt": UNCHANGED}, "posix_only": True}),
    ("both-on-standard-output", ["-o", "-", "--bayescan", "/dev/stdout", "data.txt"],
     "the BayeScan file '/dev/stdout' is also the output file", {"posix_only": True}),
    # Two names of one file: a link that leads to no file yet and that name,
    # standard output and the file behind it, one device or FIFO by two names.
    ("dangling-link-and-the-name-it-leads-to", ["--bayescan", "counts.csv", "--table", "link.txt", "data.txt"],
     "the table file 'link.txt' is also the BayeScan file", {"links": {"link.txt": "counts.csv"}, "posix_only": True}),
    ("bayescan-a-dangling-link-to-the-output", ["--bayescan", "results.bayescan", "-o", "out.txt", "data.txt"],
     "the BayeScan file 'results.bayescan' is also the output file",
     {"links": {"results.bayescan": "out.txt"}, "posix_only": True}),
    ("table-is-the-file-behind-standard-output", ["-o", "-", "--table", "out.csv", "data.txt"],
     "the table file 'out.csv' is also the output file",
     {"limit": "exec >out.csv", "after": {"out.csv": ""}, "posix_only": True}),
    ("table-is-the-file-behind-dev-fd-1", ["-o", "/dev/fd/1", "--table", "out.csv", "data.txt"],
     "the table file 'out.csv' is also the output file",
     {"limit": "exec >out.csv", "after": {"out.csv": ""}, "posix_only": True}),
    ("standard-error-by-two-names", ["--bayescan", "/dev/stderr", "--table", "/proc/self/fd/2", "data.txt"],
     "the table file '/proc/self/fd/2' is also the BayeScan file", {"posix_only": True}),
    ("one-fifo-by-two-names", ["--bayescan", "pipe", "--table", "./pipe", "data.txt"],
     "the table file './pipe' is also the BayeScan file", {"extra_files": {"pipe": FIFO}, "posix_only": True}),
    # The locus file is read, never written, as the data file.
    ("table-is-the-loci-file", ["--loci-file", "picks.txt", "--table", "picks.txt", "data.txt"],
     "the table file 'picks.txt' is the loci file", {"extra_files": {"picks.txt": "1 0\n"}}),
    ("output-is-the-loci-file", ["-o", "./picks.txt", "--loci-file", "picks.txt", "data.txt"],
     "the output file './picks.txt' is the loci file", {"extra_files": {"picks.txt": "1 0\n"}}),
    # A data file named "-" is a file like any other.
    ("output-is-a-data-file-named-dash", ["--all", "-o", "./-", "-"], "the output file './-' is the data file",
     {"extra_files": {"-": DATA}}),
    ("output-a-link-to-a-data-file-named-dash", ["-o", "ln.txt", "-"], "the output file 'ln.txt' is the data file",
     {"extra_files": {"-": DATA}, "links": {"ln.txt": "-"}, "posix_only": True}),
    # Checked once the whole line is read: an unknown option first.
    ("clash-after-an-unknown-option", ["--table", "data.txt", "--hlep", "data.txt"], "unknown option '--hlep'", {}),
]

# One locus in 600,000 populations of one individual each: the extra files
# are written long enough for a signal to come meanwhile.
MANY_POPS = 600000
MANY_POPS_DATA = "%d 1\n" % MANY_POPS + "A a 1\nB b 0\n" * (MANY_POPS // 2)
EXTRA_OUTPUT_SIGNALS = {"--bayescan": signal.SIGHUP, "--table": signal.SIGINT}


def extra_fault_cases():
    rows = [usage_error("extras-" + name, args, problem, **fields)
            for name, args, problem, fields in EXTRA_USAGE_ERRORS]
    output_fault = STORING + SELECTING + CONVERTING
    hand = {"counts.bayescan.txt": HAND_BAYESCAN, "counts.csv": HAND_TABLE}
    old = dict(ALL_OLD, **{"data.txt": HAND})
    kept = dict(OLD_KEPT)
    for option, name in (("--bayescan", "counts.bayescan.txt"), ("--table", "counts.csv")):
        short = option.strip("-")
        args = ["--all"] + EXTRAS
        # The faults of the band-count file, met by this file: none of the
        # three replaced, nothing left behind.
        def fault(title, message, reason, at=name, **fields):
            fields.setdefault("console", output_fault + message + "\n")
            fields.setdefault("files", old)
            fields.setdefault("after", kept)
            given = [at if value == name else value for value in args]
            return case("extras/%s-%s" % (short, title), status=255, args=given + ["data.txt"], stdin=NOT_ANSWERS,
                        stderr=detail(reason), infile=UNCHANGED, errmsg=message + "\n", **fields)
        rows += [
            fault("onto-a-directory", NO_OUTPUT, "out: Is a directory", at="out", files=dict(old, out=DIR),
                  after=dict(kept, out=UNCHANGED)),
            fault("into-a-missing-directory", NO_OUTPUT, "nowhere/%s: No such file or directory" % name,
                  at="nowhere/" + name),
            fault("read-only", NO_OUTPUT, name + ": Permission denied", modes={name: 0o444}, posix_only=True,
                  other_user=True),
            # Past 1 KB the file cannot grow; the band-count file stays below it.
            # Which of the three failed, the system does not say.
            fault("write-fails-past-1-kilobyte", WRITE_FAILED, "one of " + THREE + ": File too large", limit="ulimit -f 1",
                  posix_only=True, files=dict(old, **{"data.txt": big_data(140)})),
        ]
        # Its temporary file is removed at a signal too: one signal for each
        # file (the band-count file's are the end/... cases), a different one.
        number = EXTRA_OUTPUT_SIGNALS[option]
        rows.append(case("extras/%s-%s-while-writing" % (short, signal.Signals(number).name),
                         status=-number, args=args + ["data.txt"], stdin=NOT_ANSWERS, console="",
                         files=dict(ALL_OLD, **{"data.txt": MANY_POPS_DATA}), infile=UNCHANGED,
                         errmsg=UNCHANGED, after=kept, signal_at=(name + ".*.tmp", number),
                         limit="ulimit -c 0", posix_only=True))
    # A rename refused at the first, second or third output: the outputs
    # already in place are put back, and all three stay as they were. Another
    # user's file in a shared folder may be written but not replaced.
    for refused in ("infile", "counts.bayescan.txt", "counts.csv"):
        rows.append(case("extras/replacing-%s-refused-keeps-all-three" % refused, status=255,
                         args=["--all"] + EXTRAS + ["data.txt"], stdin=NOT_ANSWERS, files=old,
                         modes={".": 0o1777, refused: 0o666}, owned_by_root=[".", refused], other_user=True,
                         root_only=True, posix_only=True, console=output_fault + WRITE_FAILED + "\n",
                         stderr=detail(refused + ": Operation not permitted"), infile=UNCHANGED,
                         errmsg=WRITE_FAILED + "\n", after=kept))
    rows += [
        # A table larger than the stream's buffer, past the size limit: the
        # first failure's reason is told, not lost to a later call.
        case("extras/table-past-the-size-limit-keeps-the-reason", status=255,
             args=["--all", "--table", "t.csv", "data.txt"], stdin=NOT_ANSWERS,
             files=dict(WITH_OLD, **{"data.txt": big_data(80000)}), limit="ulimit -f 1000", posix_only=True,
             console=output_fault + WRITE_FAILED + "\n", stderr=detail("one of infile and t.csv: File too large"),
             infile=UNCHANGED, errmsg=WRITE_FAILED + "\n"),
        case("extras/table-under-a-bind-mount-keeps-all-three", status=255, args=["--all"] + EXTRAS + ["data.txt"],
             stdin=NOT_ANSWERS, files=dict(old, **{"mounted.csv": OLD_TABLE}),
             prepare=bind_mount("mounted.csv", "counts.csv"), after_run=unmount("counts.csv"), root_only=True,
             posix_only=True, console=output_fault + WRITE_FAILED + "\n",
             stderr=detail("counts.csv: Device or resource busy"), infile=UNCHANGED, errmsg=WRITE_FAILED + "\n",
             after=dict(kept, **{"mounted.csv": UNCHANGED})),
        case("extras/data-fault-keeps-all-three", status=255, args=["--all"] + EXTRAS + ["data.txt"],
             stdin=NOT_ANSWERS, console=STORING + ERROR_3,
             stderr=detail('data.txt, line 2 (individual a), locus 1: "x" is not an integer band score'
                           + missing_hint("x")),
             files=dict(ALL_OLD, **{"data.txt": "1 1\nA a x\n"}), infile=UNCHANGED, errmsg=ERROR_3 + "\n",
             after=kept),
        # As the band-count file: standard output (the console text then on
        # standard error), a FIFO written in place, a replaced file's mode kept.
        case("extras/table-on-standard-output", args=["--loci", "3,1,3,2", "--table", "-", "data.txt"],
             stdin=NOT_ANSWERS, files={"data.txt": HAND}, infile=HAND_INFILE, console=HAND_TABLE,
             stderr=STORING + SELECTING + CONVERTING + summary(HAND_POPS, 4, "infile and -", HAND_SIZES) + BANNER),
        with_extras("bayescan-into-a-fifo", ["--loci", "3,1,3,2", "--bayescan", "pipe", "data.txt"], HAND_POPS, 4,
                    "infile and pipe", HAND_INFILE, {}, files={"data.txt": HAND, "pipe": FIFO},
                    fifo_read={"pipe": HAND_BAYESCAN}, stat_after={"pipe": {"kind": "fifo"}}, posix_only=True),
        with_extras("replaced-files-keep-their-modes", ["--loci", "3,1,3,2"] + EXTRAS + ["data.txt"], HAND_POPS, 4,
                    THREE, HAND_INFILE, hand, files=dict(ALL_OLD, **{"data.txt": HAND}), errmsg=UNCHANGED,
                    modes={"counts.bayescan.txt": 0o604, "counts.csv": 0o640},
                    stat_after={"counts.bayescan.txt": {"kind": "file", "mode": 0o604},
                                "counts.csv": {"kind": "file", "mode": 0o640}}, posix_only=True),
        # A device that fails takes nothing else with it.
        case("extras/table-onto-a-device-that-fails", status=255, args=["--all"] + EXTRAS[:2]
             + ["--table", "full", "data.txt"], stdin=NOT_ANSWERS,
             stderr=detail("one of infile, counts.bayescan.txt and full: No space left on device"),
             console=output_fault + WRITE_FAILED + "\n", files=old, infile=UNCHANGED, errmsg=WRITE_FAILED + "\n",
             prepare=device("full", 7), after=kept, stat_after={"full": {"kind": "char"}}, posix_only=True),
        case("extras/bayescan-another-users-link-in-a-shared-folder-refused", status=255,
             args=["--all", "--bayescan", "scan.txt", "data.txt"], stdin=NOT_ANSWERS,
             stderr=detail("scan.txt: Permission denied"),
             files=dict(WITH_OLD, **{"data.txt": HAND, "secret": SECRET}), links={"scan.txt": "secret"},
             modes={".": 0o1777, "secret": 0o600}, prepare=protect_links("scan.txt"),
             root_only=True, console=output_fault + NO_OUTPUT + "\n", infile=UNCHANGED, errmsg=NO_OUTPUT + "\n",
             after={"secret": UNCHANGED}, posix_only=True),
        with_extras("table-hard-link-replaced-not-written-through", ["--loci", "3,1,3,2", "--table", "counts.csv",
                                                                     "data.txt"],
                    HAND_POPS, 4, "infile and counts.csv", HAND_INFILE, {"counts.csv": HAND_TABLE, "old.csv": OLD_TABLE},
                    files={"data.txt": HAND, "counts.csv": OLD_TABLE}, prepare=hard_link("counts.csv", "old.csv"),
                    posix_only=True),
        with_extras("names-of-255-bytes", ["--loci", "3,1,3,2", "--bayescan", "b" * 251 + ".txt", "--table",
                                           "t" * 251 + ".csv", "data.txt"],
                    HAND_POPS, 4, "infile, %s and %s" % ("b" * 251 + ".txt", "t" * 251 + ".csv"), HAND_INFILE,
                    {"b" * 251 + ".txt": HAND_BAYESCAN, "t" * 251 + ".csv": HAND_TABLE}, posix_only=True),
        # Through a link, as the band-count file: the link stays, its target is replaced.
        with_extras("table-through-a-link", ["--loci", "3,1,3,2", "--table", "counts.csv", "data.txt"], HAND_POPS,
                    4, "infile and counts.csv", HAND_INFILE, {"elsewhere/target.csv": HAND_TABLE},
                    files={"data.txt": HAND, "elsewhere/target.csv": OLD_TABLE},
                    links={"counts.csv": "elsewhere/target.csv"}, posix_only=True),
    ]
    return rows


# ---------------------------------------------------------------- loci checked before the scan

# Three populations of three, with one marker name per locus in the header:
# locus 1 all present, locus 2 one band of 9, locus 3 one score missing,
# locus 4 one band of 8 scored, locus 5 six of 9, locus 6 never scored in Alp.
SCAN_NAMES = ["E1_M47_81", "E1_M47_95", "E1_M47_120", "E2_M50_77", "E2_M50_102", "E2_M50_140"]
SCAN = ("3 6 " + " ".join(SCAN_NAMES) + "\n"
        "Alp a1 1 0 1 0 1 -1\nAlp a2 1 0 0 0 1 -1\nAlp a3 1 0 1 -1 0 -1\n"
        "Jura j1 1 0 1 0 1 1\nJura j2 1 0 0 1 1 0\nJura j3 1 0 -1 0 0 1\n"
        "Vosges v1 1 0 1 0 1 0\nVosges v2 1 1 0 0 1 1\nVosges v3 1 0 1 0 0 0\nEND\n")
SCAN_POPS = ["Alp", "Jura", "Vosges"]
SCAN_SIZES = {"Alp": 3, "Jura": 3, "Vosges": 3}
# The (absent, present) pairs of each locus, population by population.
SCAN_COUNTS = [[(0, 3), (0, 3), (0, 3)], [(3, 0), (3, 0), (2, 1)], [(1, 2), (1, 1), (1, 2)],
               [(2, 0), (2, 1), (3, 0)], [(1, 2), (1, 2), (1, 2)], [(0, 0), (1, 2), (2, 1)]]
LOCUS_HEADER = ("locus,marker,individuals,absent,present,missing,band_frequency,commonest_share,"
                "populations_unscored,kept,position,reason\n")
SCAN_ROWS = ["1,E1_M47_81,9,0,9,0,1.0000,1.0000,0,", "2,E1_M47_95,9,8,1,0,0.1111,0.8889,0,",
             "3,E1_M47_120,9,3,5,1,0.6250,0.6250,0,", "4,E2_M50_77,9,7,1,1,0.1250,0.8750,0,",
             "5,E2_M50_102,9,3,6,0,0.6667,0.6667,0,", "6,E2_M50_140,9,3,3,3,0.5000,0.5000,1,"]
SCAN_FILTERS = ["--drop-monomorphic", "--min-band-freq", "0.12", "--min-scored", "1"]
SCAN_LEFT_OUT = ("left out 3 of 6 loci: 1 monomorphic, 1 with band frequency below 0.12, "
                 "1 with fewer than 1 scored in a population\n")
FOUR = ["--bayescan", "b.txt", "--table", "t.csv", "--locus-table", "l.csv"]
FOUR_INTO = "infile, b.txt, t.csv and l.csv"


def scan_pair(locus, pop):
    return SCAN_COUNTS[locus - 1][SCAN_POPS.index(pop)] if pop in SCAN_POPS else (0, 0)


def scan_files(loci, pops=SCAN_POPS):
    """The band-count file and BayeScan's input of SCAN at the 1-based loci."""
    infile = "0\n%d\n%d\n\n" % (len(pops), len(loci))
    for locus in loci:
        infile += "2\n" + "".join("%d %d\n" % scan_pair(locus, pop) for pop in pops) + "\n"
    bayescan = "[loci]=%d\n\n[populations]=%d\n\n" % (len(loci), len(pops))
    for i, pop in enumerate(pops):
        bayescan += "[pop]=%d\n" % (i + 1)
        for j, locus in enumerate(loci):
            absent, present = scan_pair(locus, pop)
            bayescan += "%d %d %d\n" % (j + 1, absent + present, present)
        bayescan += "\n"
    return infile, bayescan


def locus_rows(rows, named=True):
    """The locus table of SCAN over its three populations: rows of (locus,
    position or None, reason); named: with the marker names."""
    text = LOCUS_HEADER
    for locus, position, reason in rows:
        kept = "yes,%d," % position if position else "no,,"
        number, marker, sums = SCAN_ROWS[locus - 1].split(",", 2)
        text += ",".join([number, marker if named else "", sums]) + kept
        text += ('"%s"' % reason if "," in reason else reason) + "\n"
    return text


def locus_files_check(table, locus_table, bayescan, loci, sizes, markers=None, infile="infile"):
    """The table check of the loci written, and the locus table read back
    with Python's csv module: one row per selected locus, the kept ones
    numbered 1 to K in the order of the table, their sums those of the
    band-count file."""
    written_check = table_check(table, bayescan, loci, sizes, infile, markers)

    def check(case_dir):
        import csv
        problems = written_check(case_dir)
        with open(os.path.join(case_dir, locus_table), newline="", encoding="latin-1") as f:
            rows = list(csv.reader(f))
        with open(os.path.join(case_dir, infile), "rb") as f:
            counts = f.read().decode("latin-1").replace("\r\n", "\n").split("\n")
        if rows[0] != LOCUS_HEADER.strip().split(","):
            return problems + ["locus table header %r" % rows[0]]
        kept = [row for row in rows[1:] if row[9] == "yes"]
        if [int(row[0]) for row in kept] != loci or [row[10] for row in kept] != [str(k + 1) for k in range(len(loci))]:
            problems.append("kept loci %r, written %r" % ([(row[0], row[10]) for row in kept], loci))
        pops = len(sizes)
        for j, row in enumerate(kept[:len(loci)]):
            pairs = [tuple(map(int, counts[5 + j * (pops + 2) + i].split(" "))) for i in range(pops)]
            absent, present = sum(p[0] for p in pairs), sum(p[1] for p in pairs)
            individuals = sum(size for _, size in sizes)
            wanted = [str(individuals), str(absent), str(present), str(individuals - absent - present)]
            marker = markers[int(row[0]) - 1] if markers else ""
            if row[1:6] != [marker] + wanted:
                problems.append("locus table row %r, band counts %r" % (row, pairs))
        return problems[:5]
    return check


def scan_run(name, args, loci, after, checked="", into=FOUR_INTO, pops=SCAN_POPS, **fields):
    """A complete option-mode run on SCAN writing the files of after beside
    infile; loci: the 1-based loci written, pops: the populations."""
    infile, _ = scan_files(loci, pops)
    fields.setdefault("files", {"data.txt": SCAN})
    return with_extras(name, args + ["data.txt"], pops, len(loci), into, infile, after, sizes=SCAN_SIZES,
                       checked=checked, **fields)


def locus_check_cases():
    kept = [3, 4, 5]
    infile, bayescan = scan_files(kept)
    scan_table = TABLE_HEADER + "".join(
        "%d,%d,%s,%s,3,%d,%d,%d,%s\n" % (j + 1, locus, SCAN_NAMES[locus - 1], pop, a, p, 3 - a - p,
                                         "%.4f" % (p / (a + p)) if a + p else "")
        for j, locus in enumerate(kept) for pop, (a, p) in zip(SCAN_POPS, SCAN_COUNTS[locus - 1]))
    every_locus = locus_rows([(1, None, "monomorphic"), (2, None, "band frequency 0.1111 below 0.12"),
                              (3, 1, ""), (4, 2, ""), (5, 3, ""),
                              (6, None, "population Alp: 0 scored, fewer than 1")])
    scan_sizes = [(p, 3) for p in SCAN_POPS]
    # The large file read by the engine, with marker names in its header.
    n = 200000
    large, large_infile_of = large_data(n, 24)
    names = ["L%02d_%s" % (k + 1, "x" * (k % 3)) for k in range(24)]
    named_large = "3 24 " + " ".join(names) + large[large.index("\n"):]
    large_sizes = [("P0", 66667), ("P1", 66667), ("P2", 66666)]
    chosen = [24, 3, 3, 1, 17]
    read_back = {"b.txt": ANY_BYTES, "t.csv": ANY_BYTES, "l.csv": ANY_BYTES}
    return [
        # Every filter, the four files written; all of them agree.
        scan_run("loci/four-files", SCAN_FILTERS + FOUR, kept,
                 {"b.txt": bayescan, "t.csv": scan_table, "l.csv": every_locus}, checked=SCAN_LEFT_OUT,
                 check=locus_files_check("t.csv", "l.csv", "b.txt", kept, scan_sizes, SCAN_NAMES),
                 vary=LINE_ENDS),
        # No filter: every locus kept, the monomorphic one told of.
        scan_run("loci/locus-table-alone", ["--all", "--locus-table", "l.csv"], [1, 2, 3, 4, 5, 6],
                 {"l.csv": locus_rows([(k, k, "") for k in range(1, 7)])}, into="infile and l.csv",
                 checked="1 of the 6 selected loci are monomorphic in the selection\n"),
        # Each filter alone, on and beside its limit: 1/8 at locus 4, 1/9 at locus 2.
        scan_run("loci/min-band-freq-on-the-limit", ["--min-band-freq", "0.125", "--locus-table", "l.csv"],
                 [1, 3, 4, 5, 6], {"l.csv": locus_rows([(1, 1, ""), (2, None, "band frequency 0.1111 below 0.125"),
                                                        (3, 2, ""), (4, 3, ""), (5, 4, ""), (6, 5, "")])},
                 into="infile and l.csv",
                 checked="left out 1 of 6 loci: 1 with band frequency below 0.125\n"
                         "1 of the 6 selected loci are monomorphic in the selection\n"),
        scan_run("loci/max-band-freq", ["--max-band-freq", "0.99", "--bayescan", "b.txt"], [2, 3, 4, 5, 6],
                 {"b.txt": scan_files([2, 3, 4, 5, 6])[1]}, into="infile and b.txt",
                 checked="left out 1 of 6 loci: 1 with band frequency above 0.99\n"
                         "1 of the 6 selected loci are monomorphic in the selection\n"),
        # 3 of 9 missing at locus 6 is above a third written with 18 decimals,
        # which a double takes for a third itself; 1 of 9 at loci 3 and 4 is above 0.1111.
        scan_run("loci/max-missing-a-third", ["--max-missing", "0.333333333333333333"], [1, 2, 3, 4, 5], {},
                 into="infile",
                 checked="left out 1 of 6 loci: 1 with missing share above 0.333333333333333333\n"
                         "1 of the 6 selected loci are monomorphic in the selection\n"),
        scan_run("loci/max-missing-beside-the-limit", ["--max-missing", "0.1111", "--drop-monomorphic"], [2, 5],
                 {}, into="infile", checked="left out 4 of 6 loci: 1 monomorphic, 3 with missing share above 0.1111\n"),
        # Jura alone: loci 1 and 2 are monomorphic there, locus 3 has 2 scored.
        scan_run("loci/min-scored-one-population", ["--pop", "Jura", "--min-scored", "3", "--drop-monomorphic",
                                                    "--table", "t.csv", "--locus-table", "l.csv"], [4, 5, 6],
                 {"t.csv": TABLE_HEADER + "1,4,E2_M50_77,Jura,3,2,1,0,0.3333\n2,5,E2_M50_102,Jura,3,1,2,0,0.6667\n"
                  "3,6,E2_M50_140,Jura,3,1,2,0,0.6667\n",
                  "l.csv": LOCUS_HEADER + "1,E1_M47_81,3,0,3,0,1.0000,1.0000,0,no,,monomorphic\n"
                  "2,E1_M47_95,3,3,0,0,0.0000,1.0000,0,no,,monomorphic\n"
                  '3,E1_M47_120,3,1,1,1,0.5000,0.5000,0,no,,"population Jura: 2 scored, fewer than 3"\n'
                  "4,E2_M50_77,3,2,1,0,0.3333,0.6667,0,yes,1,\n5,E2_M50_102,3,1,2,0,0.6667,0.6667,0,yes,2,\n"
                  "6,E2_M50_140,3,1,2,0,0.6667,0.6667,0,yes,3,\n"},
                 into="infile, t.csv and l.csv",
                 checked="left out 3 of 6 loci: 2 monomorphic, 1 with fewer than 3 scored in a population\n",
                 pops=["Jura"]),
        # A population never scored: Zed, a name no label bears, leaves out every
        # locus, and Alp is named at locus 6, where nobody of it was scored.
        scan_run("loci/population-never-scored", ["--pop", "Alp", "--pop", "Zed", "--min-scored", "1",
                                                  "--locus-table", "l.csv"], [],
                 {"l.csv": LOCUS_HEADER + "".join(
                     '%d,%s,3,%s,no,,"population %s: 0 scored, fewer than 1"\n' % (k + 1, SCAN_NAMES[k], sums, pop)
                     for k, (sums, pop) in enumerate([
                         ("0,3,0,1.0000,1.0000,1", "Zed"), ("3,0,0,0.0000,1.0000,1", "Zed"),
                         ("1,2,0,0.6667,0.6667,1", "Zed"), ("2,0,1,0.0000,1.0000,1", "Zed"),
                         ("1,2,0,0.6667,0.6667,1", "Zed"), ("0,0,3,,,2", "Alp")]))},
                 into="infile and l.csv", note=not_in_data("Zed"),
                 checked="left out 6 of 6 loci: 6 with fewer than 1 scored in a population\n"
                         "4 of the 6 selected loci are monomorphic in the selection\n" + NO_LOCUS,
                 pops=["Alp", "Zed"]),
        # Repeated and reordered loci: each entry checked and written in its place.
        scan_run("loci/repeated-and-reordered", ["--loci", "5,1,2,5", "--drop-monomorphic", "--min-band-freq",
                                                 "0.12"] + FOUR, [5, 5],
                 {"b.txt": scan_files([5, 5])[1], "t.csv": ANY_BYTES, "l.csv": LOCUS_HEADER
                  + SCAN_ROWS[4] + "yes,1,\n" + SCAN_ROWS[0] + "no,,monomorphic\n" + SCAN_ROWS[1]
                  + "no,,band frequency 0.1111 below 0.12\n" + SCAN_ROWS[4] + "yes,2,\n"},
                 checked="left out 2 of 4 loci: 1 monomorphic, 1 with band frequency below 0.12\n",
                 check=locus_files_check("t.csv", "l.csv", "b.txt", [5, 5], scan_sizes, SCAN_NAMES)),
        # A filter that leaves no locus: the empty selection told of.
        scan_run("loci/filters-leave-no-locus", ["--drop-monomorphic", "--min-band-freq", "0.9", "--table",
                                                 "t.csv"], [], {"t.csv": TABLE_HEADER}, into="infile and t.csv",
                 checked="left out 6 of 6 loci: 1 monomorphic, 5 with band frequency below 0.9\n" + NO_LOCUS),
        # Marker names miscounted: not used, and said so.
        scan_run("loci/names-miscounted", ["--all", "--locus-table", "l.csv"], [1, 2, 3, 4, 5, 6],
                 {"l.csv": locus_rows([(k, k, "") for k in range(1, 7)], named=False)},
                 into="infile and l.csv", files={"data.txt": SCAN.replace(" E2_M50_140", "", 1)},
                 reading="the header names 5 markers for 6 loci: marker names not used\n",
                 checked="1 of the 6 selected loci are monomorphic in the selection\n"),
        # Marker names that a spreadsheet would evaluate, each selected locus once:
        # the tables keep them exact, the console warns.
        scan_run("loci/markers-read-as-formulas", ["--loci", "2,4,2", "--table", "t.csv", "--locus-table", "l.csv"],
                 [2, 4, 2], {"t.csv": ANY_BYTES, "l.csv": ANY_BYTES}, into="infile, t.csv and l.csv",
                 files={"data.txt": SCAN.replace("E1_M47_95", "=1+41").replace("E2_M50_77", "-1x")
                        .replace("E2_M50_102", "@x")},
                 note="WARNING: 2 marker names in t.csv and l.csv may be read as a formula by a spreadsheet "
                      "(the first is \"=1+41\")\n"),
        # No names: nothing said, the markers empty.
        scan_run("loci/no-names", ["--loci", "2", "--table", "t.csv"], [2],
                 {"t.csv": TABLE_HEADER + "1,2,,Alp,3,3,0,0,0.0000\n1,2,,Jura,3,3,0,0,0.0000\n"
                  "1,2,,Vosges,3,2,1,0,0.3333\n"},
                 into="infile and t.csv", files={"data.txt": "3 6" + SCAN[SCAN.index("\n"):]}),
        # The dialogue never uses the names, nor says anything of them.
        good("loci/dialogue-ignores-names", scan_files([1, 2, 3, 4, 5, 6])[0], args=["data.txt"], stdin="y\ny\n",
             files={"data.txt": SCAN.replace(" E2_M50_140", "", 1)}),
        # Read by the engine: the names from its header, the filters on the whole table.
        with_extras("loci/large-file-named", ["--loci", ",".join(map(str, chosen)), "--drop-monomorphic"]
                    + FOUR + ["data.txt"], [p for p, _ in large_sizes], len(chosen), FOUR_INTO,
                    large_infile_of(n, None, chosen), read_back, sizes=dict(large_sizes),
                    files={"data.txt": named_large}, checked="left out 0 of 5 loci\n",
                    check=locus_files_check("t.csv", "l.csv", "b.txt", chosen, large_sizes, names)),
    ]


LOCUS_USAGE_ERRORS = [  # (name, arguments, the problem named)
    ("min-band-freq-not-a-number", ["--min-band-freq", "x", "data.txt"],
     "invalid --min-band-freq 'x': not a number from 0 to 1"),
    ("max-band-freq-above-1", ["--max-band-freq", "1.5", "data.txt"],
     "invalid --max-band-freq '1.5': not a number from 0 to 1"),
    ("max-missing-negative", ["--max-missing", "-0.1", "data.txt"],
     "invalid --max-missing '-0.1': not a number from 0 to 1"),
    ("max-missing-exponent", ["--max-missing", "1e-2", "data.txt"],
     "invalid --max-missing '1e-2': not a number from 0 to 1"),
    ("max-missing-empty", ["--max-missing", "", "data.txt"], "invalid --max-missing '': not a number from 0 to 1"),
    ("min-band-freq-point-alone", ["--min-band-freq", ".", "data.txt"],
     "invalid --min-band-freq '.': not a number from 0 to 1"),
    ("min-band-freq-too-many-decimals", ["--min-band-freq", "0.0000000000000000001", "data.txt"],
     "invalid --min-band-freq '0.0000000000000000001': more than 18 decimals"),
    ("min-above-max", ["--min-band-freq", "0.6", "--max-band-freq", "0.59", "data.txt"],
     "--min-band-freq 0.6 is above --max-band-freq 0.59"),
    ("min-scored-negative", ["--min-scored", "-1", "data.txt"],
     "invalid --min-scored '-1': not a whole number of at least 0"),
    ("min-scored-fraction", ["--min-scored", "1.5", "data.txt"],
     "invalid --min-scored '1.5': not a whole number of at least 0"),
    ("min-scored-too-large", ["--min-scored", "2147483648", "data.txt"],
     "invalid --min-scored '2147483648': above 2147483647"),
    ("filter-twice", ["--max-missing", "0.2", "--max-missing", "0.2", "data.txt"],
     "--max-missing is given more than once"),
    ("min-scored-twice", ["--min-scored", "1", "--min-scored", "2", "data.txt"],
     "--min-scored is given more than once"),
    ("filter-without-value", ["data.txt", "--min-scored"], "option '--min-scored' requires an argument"),
    ("locus-table-empty", ["--locus-table", "", "data.txt"], "the locus table file name is empty"),
    ("locus-table-twice", ["--locus-table", "a", "--locus-table", "b", "data.txt"],
     "the locus table file is given more than once"),
    ("locus-table-is-the-data-file", ["--locus-table", "data.txt", "data.txt"],
     "the locus table file 'data.txt' is the data file"),
    ("locus-table-is-the-table", ["--table", "x.csv", "--locus-table", "x.csv", "data.txt"],
     "the locus table file 'x.csv' is also the table file"),
]


def locus_check_fault_cases():
    rows = [usage_error("loci-" + name, args, problem) for name, args, problem in LOCUS_USAGE_ERRORS]
    # The locus table's temporary file is removed at a signal too, and all
    # four old files stay.
    old_four = dict(ALL_OLD, **{"data.txt": MANY_POPS_DATA, "l.csv": OLD_TABLE})
    rows.append(case("extras/locus-table-SIGTERM-while-writing", status=-signal.SIGTERM,
                     args=["--all"] + EXTRAS + ["--locus-table", "l.csv", "data.txt"], stdin=NOT_ANSWERS,
                     console="", files=old_four, infile=UNCHANGED, errmsg=UNCHANGED,
                     after=dict(OLD_KEPT, **{"l.csv": UNCHANGED}), signal_at=("l.csv.*.tmp", signal.SIGTERM),
                     limit="ulimit -c 0", posix_only=True))
    return rows


# ---------------------------------------------------------------- variants

def _as_bytes(value):
    return value.encode("latin-1") if isinstance(value, str) else value


VARIANTS = {
    "crlf": lambda data: data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"),
    "nofinal": lambda data: data[:-1] if data.endswith(b"\n") else data,
}


def _variant(row, variant):
    new = dict(row, name="%s [%s]" % (row["name"], variant), files=dict(row["files"]))
    for target in row.get("vary_in", ("data.txt",)):
        if target == "stdin":
            new["stdin"] = VARIANTS[variant](_as_bytes(row["stdin"]))
        else:
            new["files"][target] = VARIANTS[variant](_as_bytes(row["files"][target]))
    return new


def all_cases():
    rows = (path_cases() + reader_fault_cases() + reader_cases() + answer_cases()
            + wide_cases() + slice_cases() + loci_file_cases() + name_cases() + run_cases() + loci_cases()
            + conversion_cases() + hostile_cases() + end_cases() + large_cases() + terminal_cases() + permission_cases() + errmsg_cases()
            + option_cases() + output_cases() + same_choice_cases() + usage_cases() + one_argument_cases()
            + selection_warning_cases() + extra_cases() + extra_fault_cases() + locus_check_cases()
            + locus_check_fault_cases() + reading_warning_cases()
            + fault_detail_cases() + at_a_terminal_cases())
    expanded = []
    for row in rows:
        expanded.append(row)
        expanded += [_variant(row, v) for v in row.get("vary", ())]
    names = [row["name"] for row in expanded]
    duplicated = sorted({n for n in names if names.count(n) > 1})
    assert not duplicated, "case names used twice: %s" % duplicated
    for row in expanded:
        for name in ("infile", "errmsg.txt"):
            assert row[name] is not UNCHANGED or name in row["files"], row["name"]
    return expanded
