#!/usr/bin/env python3
"""Runs the bandcount binary on the table of cases in e2e_cases.py.

Each case runs in a fresh temporary directory with real files, real arguments
and scripted standard input (a pipe, or a pseudo-terminal typed into prompt by
prompt). The console text, the exit status, standard error where the case
gives it, and the exact bytes of "infile" and "errmsg.txt" are compared with
the table; a case also fails when it leaves any
other new file behind (such as a temporary "infile.*.tmp").

    python3 run_e2e.py --tool PATH [--wrapper CMD] [--crlf] [--no-address-limits] [-k SUBSTRING]
                       [--shard K/N]

With --shard K/N only every N-th case from the K-th on runs (1 <= K <= N):
ctest runs the N shards side by side, and a case added to the table falls
into one of them by its place.

Standard library only: the Windows build runs this under wine.
"""

import argparse
import concurrent.futures
import fnmatch
import os
import select
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

if os.name == "posix":
    import fcntl
    import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_cases  # noqa: E402
from e2e_cases import ABSENT, ANY_BYTES, DANGLING, DIR, FIFO, SOCKET, UNCHANGED  # noqa: E402

NOBODY = 65534
STEP_TIMEOUT = 10  # seconds to wait for one prompt in a pseudo-terminal case


class Setup:
    """What every case of this run shares."""

    def __init__(self, args):
        self.tool = os.path.abspath(args.tool)
        self.wrapper = args.wrapper.split() if args.wrapper else []
        self.crlf = args.crlf
        self.root = tempfile.mkdtemp(prefix="bandcount-e2e-")
        self.limit_v_skip = None  # reason to skip address-space cases, once probed
        self.nobody_tool = None  # the copy of the tool for cases run as another user
        if args.no_address_limits:
            self.limit_v_skip = "address-space limits set for GNU libstdc++"
        with open(self.tool, "rb") as f:
            # AddressSanitizer takes the signals of a fault itself, also those sent.
            self.sanitized = b"__asan_init" in f.read()

    def command(self, case, tool):
        cmd = self.wrapper + [tool] + list(case["args"])
        if case.get("limit"):
            # The limit applies to the tool alone, set by a shell that then becomes it.
            cmd = ["bash", "-c", case["limit"] + '; exec "$@"', "bash"] + cmd
        if case.get("other_user") and os.geteuid() == 0:
            cmd = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                   "--clear-groups", "--"] + cmd
        return cmd


# ---------------------------------------------------------------- case files

def as_bytes(value):
    return value.encode("latin-1") if isinstance(value, str) else value


def create_files(case_dir, files):
    for path, content in files.items():
        full = os.path.join(case_dir, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if content is DIR:
            os.makedirs(full, exist_ok=True)
        elif content is FIFO:
            os.mkfifo(full)
        elif content is SOCKET:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as placeholder:
                placeholder.bind(full)  # taken over by the reader, if the case has one
        else:
            with open(full, "wb") as out:
                out.write(as_bytes(content))


def create_fifos(case_dir, fifos):
    """Named pipes the tool reads from, each written by a thread of its own:
    a list of chunks, a number among them a pause in seconds."""
    for path, chunks in fifos.items():
        full = os.path.join(case_dir, path)
        os.mkfifo(full)

        def feed(full=full, chunks=chunks):
            try:
                with open(full, "wb") as out:  # waits for the tool to open it
                    for chunk in chunks:
                        if isinstance(chunk, (int, float)):
                            time.sleep(chunk)
                        else:
                            out.write(as_bytes(chunk))
                            out.flush()
            except OSError:
                pass  # the tool ended without reading it all
        threading.Thread(target=feed, daemon=True).start()


def create_links(case_dir, links):
    for path, target in links.items():
        full = os.path.join(case_dir, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        os.symlink(target, full)


class Fifo_reader:
    """Reads a FIFO or a socket of the case directory on a thread of its own
    while the tool runs, as another program would."""

    def __init__(self, path):
        self.path = path
        self.data = b""
        self.server = None
        if stat.S_ISSOCK(os.lstat(path).st_mode):
            os.remove(path)
            self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.server.bind(path)
            self.server.listen(1)
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        if self.server:
            connection, _ = self.server.accept()  # waits for a writer
            with connection:
                while True:
                    piece = connection.recv(65536)
                    if not piece:
                        break
                    self.data += piece
            return
        with open(self.path, "rb") as fifo:  # waits for a writer
            self.data = fifo.read()

    def finish(self):
        if self.thread.is_alive():
            # No writer came: one that writes nothing lets the reader go.
            try:
                if self.server:
                    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as nobody:
                        nobody.connect(self.path)
                else:
                    os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
        self.thread.join(10)
        if self.server:
            self.server.close()
        return self.data


def stat_after(case_dir, paths):
    """What the case checks of these files' kind, mode and owner, taken right
    after the run (before the permission bits are put back)."""
    found = {}
    for path in paths:
        try:
            info = os.lstat(os.path.join(case_dir, path))
        except OSError:
            found[path] = None
            continue
        kind = ("fifo" if stat.S_ISFIFO(info.st_mode) else "char" if stat.S_ISCHR(info.st_mode)
                else "link" if stat.S_ISLNK(info.st_mode) else "file" if stat.S_ISREG(info.st_mode)
                else "socket" if stat.S_ISSOCK(info.st_mode) else "other")
        found[path] = {"kind": kind, "mode": stat.S_IMODE(info.st_mode), "uid": info.st_uid,
                       "gid": info.st_gid}
    return found


def snapshot(case_dir):
    """Every path under the case directory, relative, directories marked."""
    found = set()
    for top, dirs, names in os.walk(case_dir):
        for name in dirs + names:
            rel = os.path.relpath(os.path.join(top, name), case_dir)
            found.add(rel.replace(os.sep, "/"))
    return found


def copy_tool_for_nobody(setup):
    """Permission cases run as an ordinary user when the driver is root, with
    a copy of the tool that user may run. It is made once, before the workers
    start: a copy made while another worker forks would leave its write
    descriptor open in that child for a moment, and running the copy then
    fails with "Text file busy"."""
    setup.nobody_tool = os.path.join(setup.root, "tool-for-nobody")
    shutil.copy2(setup.tool, setup.nobody_tool)
    os.chmod(setup.nobody_tool, 0o755)
    os.chmod(setup.root, 0o755)


def give_to_nobody(case_dir):
    for top, dirs, names in os.walk(case_dir):
        for name in [top] + [os.path.join(top, n) for n in dirs + names]:
            os.chown(name, NOBODY, NOBODY)


def apply_modes(case_dir, modes):
    # Deepest paths first, so that a read-only directory is made so last.
    for path in sorted(modes, key=lambda p: -len(p)):
        os.chmod(os.path.join(case_dir, path), modes[path])


def restore_modes(case_dir):
    for top, dirs, _ in os.walk(case_dir):
        os.chmod(top, 0o755)
        for name in dirs:
            os.chmod(os.path.join(top, name), 0o755)
    for top, _, names in os.walk(case_dir):
        for name in names:
            full = os.path.join(top, name)
            if not os.path.islink(full):
                os.chmod(full, 0o644)


# ---------------------------------------------------------------- running

def kill_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (OSError, AttributeError):
        proc.kill()


def run_signalled(cmd, case_dir, stdin, when, timeout):
    """The answers from a file, and the signal sent as soon as a path matching
    the pattern exists in the case directory (such as the temporary file of
    "infile", which may exist only briefly): the standard streams go
    to files beside the case directory, so that nothing but the watch runs
    here meanwhile, and the watch does not sleep."""
    pattern, number = when
    streams = tempfile.mkdtemp(dir=os.path.dirname(case_dir), prefix="streams-")
    paths = [os.path.join(streams, name) for name in ("stdin", "stdout", "stderr")]
    with open(paths[0], "wb") as f:
        f.write(stdin)
    with open(paths[0], "rb") as given, open(paths[1], "wb") as out, open(paths[2], "wb") as err:
        # The signal's default action for the tool, whatever the driver
        # inherited (under nohup SIGHUP is ignored, and so it would be in the
        # tool, which keeps an ignored signal ignored).
        proc = subprocess.Popen(cmd, cwd=case_dir, stdin=given, stdout=out, stderr=err,
                                start_new_session=True,
                                preexec_fn=lambda: signal.signal(number, signal.SIG_DFL))
        end = time.monotonic() + timeout
        while proc.poll() is None and time.monotonic() < end:
            if any(fnmatch.fnmatch(name, pattern) for name in os.listdir(case_dir)):
                proc.send_signal(number)
                break
        try:
            proc.wait(max(0.0, end - time.monotonic()))
            status = proc.returncode
        except subprocess.TimeoutExpired:
            kill_group(proc)
            proc.wait()
            status = None
    with open(paths[1], "rb") as f:
        out = f.read()
    with open(paths[2], "rb") as f:
        err = f.read()
    shutil.rmtree(streams)
    return status, out, err


def run_piped(cmd, case_dir, stdin, timeout):
    posix = os.name == "posix"
    proc = subprocess.Popen(cmd, cwd=case_dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=posix)
    try:
        out, err = proc.communicate(stdin, timeout=timeout)
    except subprocess.TimeoutExpired:
        kill_group(proc)
        out, err = proc.communicate()
        return None, out, err
    return proc.returncode, out, err


class Pty_run:
    """A tool whose standard input is a terminal, typed into as a person would."""

    def __init__(self, cmd, case_dir):
        self.master, self.slave = os.openpty()
        self.settings = termios.tcgetattr(self.slave)
        # The terminal becomes the tool's controlling one, as in a shell, so
        # that its special characters (Ctrl+C, Ctrl+Z) raise signals.
        self.proc = subprocess.Popen(cmd, cwd=case_dir, stdin=self.slave, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, preexec_fn=take_terminal)
        self.out = b""
        self.err = b""
        self.seen = 0  # console output before this offset has been matched
        self.open = {self.proc.stdout.fileno(): "out", self.proc.stderr.fileno(): "err"}

    def pump(self, wait):
        """Reads what is there within wait seconds; False once nothing is open."""
        watched = list(self.open) + [self.master]
        ready, _, _ = select.select(watched, [], [], wait)
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if fd == self.master:
                continue  # the terminal's echo of what was typed
            if not data:
                del self.open[fd]
            elif self.open[fd] == "out":
                self.out += data
            else:
                self.err += data
        return bool(self.open)

    def wait_for(self, text, deadline):
        while True:
            at = self.out.find(text, self.seen)
            if at >= 0:
                self.seen = at + len(text)
                return True
            if time.monotonic() > deadline or not self.pump(0.05):
                return False

    def finish(self, deadline):
        while self.open and time.monotonic() < deadline:
            self.pump(0.05)
        try:
            return self.proc.wait(max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        if self.proc.poll() is None:
            kill_group(self.proc)
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)
        self.proc.stdout.close()
        self.proc.stderr.close()


def run_on_terminal(cmd, case_dir, timeout, columns=None):
    """Standard input, output and error all on one terminal, as in a shell
    where nothing is typed: what the screen receives, its line breaks (CR LF
    from the terminal) read back as LF; a lone CR stays, as the tool wrote it.
    columns: the terminal's width, where the case sets one."""
    master, slave = os.openpty()
    if columns:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    proc = subprocess.Popen(cmd, cwd=case_dir, stdin=slave, stdout=slave, stderr=slave, preexec_fn=take_terminal)
    os.close(slave)
    screen = b""
    end = time.monotonic() + timeout
    ended_at = None
    try:
        while time.monotonic() < end:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    data = b""  # the terminal closed: every writer has ended
                if not data:
                    break
                screen += data
            elif proc.poll() is not None:
                # The tool's last output can still be on its way through the
                # terminal (on a loaded machine, for a while): until it closes,
                # or a second after the tool ended.
                ended_at = ended_at or time.monotonic()
                if time.monotonic() - ended_at > 1:
                    break
        status = proc.wait(max(0.1, end - time.monotonic()))
    except subprocess.TimeoutExpired:
        kill_group(proc)
        proc.wait()
        status = None
    finally:
        os.close(master)
    return status, screen.replace(b"\r\n", b"\n"), b""


def take_terminal():
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    # The terminal's signals act as in a shell, also where the driver was
    # started with them ignored (in the background, under nohup).
    for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


def run_pty(cmd, case_dir, script, timeout):
    """script: (prompt text, bytes to type) steps; a signal number instead of
    bytes sends that signal once the prompt is on the console."""
    end = time.monotonic() + timeout
    run = Pty_run(cmd, case_dir)
    try:
        for prompt, action in script:
            step_end = min(end, time.monotonic() + STEP_TIMEOUT)
            if not run.wait_for(as_bytes(prompt), step_end):
                run.err += b"\n[e2e: prompt never shown: %r]\n" % as_bytes(prompt)
                return None, run.out, run.err
            if isinstance(action, int):
                run.proc.send_signal(action)
            else:
                os.write(run.master, as_bytes(action))
        status = run.finish(end)
        if status is not None and termios.tcgetattr(run.slave) != run.settings:
            run.err += b"\n[e2e: the terminal's settings differ after the run]\n"
            status = "terminal changed"
        return status, run.out, run.err
    finally:
        run.close()


# ---------------------------------------------------------------- checking

def expected_file_bytes(setup, value):
    data = as_bytes(value)
    return data.replace(b"\n", b"\r\n") if setup.crlf else data


def check_file(setup, case_dir, name, expected, before, problems):
    full = os.path.join(case_dir, name)
    if expected is None:
        return
    if expected is DANGLING:
        if not os.path.islink(full) or os.path.exists(full):
            problems.append('"%s" is not a dangling link' % name)
        return
    if expected is ABSENT:
        if os.path.lexists(full):
            problems.append('"%s" exists but should not' % name)
        return
    if expected is ANY_BYTES:
        if not os.path.isfile(full):
            problems.append('"%s" is missing' % name)
        return
    if expected is UNCHANGED:
        original = before.get(name)
        if original is DIR:
            if not os.path.isdir(full):
                problems.append('"%s" is no longer a directory' % name)
            return
        expected_data = as_bytes(original)
    else:
        expected_data = expected_file_bytes(setup, expected)
    if not os.path.isfile(full):
        problems.append('"%s" is missing' % name)
        return
    with open(full, "rb") as got:
        actual = got.read()
    if actual != expected_data:
        problems.append('"%s" differs: expected %s, got %s'
                        % (name, shorten(expected_data), shorten(actual)))


def shorten(data, limit=160):
    text = repr(data)
    return text if len(text) <= limit else text[:limit] + "... (%d bytes)" % len(data)


def check_case(setup, case, case_dir, before_paths, status, out, err, problems):
    if status is None:
        problems.append("no end within the time limit")
    elif status != case["status"]:
        problems.append("exit status %s, expected %s" % (status, case["status"]))
    expected_console = as_bytes(case["console"])
    if setup.crlf:
        out = out.replace(b"\r", b"")
        expected_console = expected_console.replace(b"\r", b"")
    if out != expected_console:
        problems.append("console differs: expected %s, got %s"
                        % (shorten(expected_console), shorten(out)))
    if "stderr" in case:
        expected_err = as_bytes(case["stderr"])
        if setup.crlf:
            err = err.replace(b"\r", b"")
        if err != expected_err:
            problems.append("standard error differs: expected %s, got %s"
                            % (shorten(expected_err), shorten(err)))
    for name in ("infile", "errmsg.txt"):
        check_file(setup, case_dir, name, case[name], case["files"], problems)
    for path, target in case.get("links", {}).items():
        full = os.path.join(case_dir, path)
        if not os.path.islink(full) or os.readlink(full) != target:
            problems.append('"%s" is no longer a link to "%s"' % (path, target))
    for path, expected in case.get("after", {}).items():
        check_file(setup, case_dir, path, expected, case["files"], problems)
    if "check" in case and not problems:
        problems += case["check"](case_dir)
    allowed = before_paths | {"infile", "errmsg.txt"} | set(case.get("after", {}))
    left = sorted(p for p in snapshot(case_dir) - allowed if not p.startswith("infile/"))
    if left:
        problems.append("left behind: " + ", ".join(left))


def keep_outputs(case_dir, case, out, err):
    for name, data in (("console.actual", out), ("console.expected", as_bytes(case["console"])),
                       ("stderr.actual", err)):
        with open(os.path.join(case_dir, name), "wb") as f:
            f.write(data)


def skip_reason(setup, case):
    if setup.crlf and case.get("posix_only"):
        return "POSIX only"
    if case.get("posix_only") and os.name != "posix":
        return "POSIX only"
    if case.get("other_user") and os.geteuid() == 0 and not shutil.which("setpriv"):
        return "running as root without setpriv"
    if "ulimit -v" in case.get("limit", "") and setup.limit_v_skip:
        return setup.limit_v_skip
    if case.get("fault_signal") and setup.sanitized:
        return "a sanitizer build takes the signals of a fault itself"
    if case.get("root_only") and (os.name != "posix" or os.geteuid() != 0):
        return "needs root"
    return None


def made_now(case):
    """The case with the values its table gives as functions (large data and
    what it gives, made only when the case runs) made."""
    case = dict(case)
    for key in ("stdin", "console", "stderr", "infile", "errmsg.txt"):
        if callable(case.get(key)):
            case[key] = case[key]()
    for key in ("files", "after"):
        if key in case:
            case[key] = {path: value() if callable(value) else value for path, value in case[key].items()}
    return case


def run_case(setup, index, case):
    """Returns (verdict, detail lines)."""
    reason = skip_reason(setup, case)
    if reason:
        return "SKIP", [reason]
    case = made_now(case)
    case_dir = os.path.join(setup.root, "%03d" % index)
    os.makedirs(case_dir)
    create_files(case_dir, case["files"])
    create_fifos(case_dir, case.get("fifos", {}))
    create_links(case_dir, case.get("links", {}))
    if case.get("prepare"):
        reason = case["prepare"](case_dir)
        if reason:
            shutil.rmtree(case_dir)
            return "SKIP", [reason]
    before_paths = snapshot(case_dir)
    tool = setup.tool
    if case.get("other_user") and os.geteuid() == 0:
        give_to_nobody(case_dir)
        tool = setup.nobody_tool
        for path in case.get("owned_by_root", ()):
            os.lchown(os.path.join(case_dir, path), 0, 0)
    apply_modes(case_dir, case.get("modes", {}))
    cmd = setup.command(case, tool)
    timeout = case.get("timeout", 60)
    readers = {path: Fifo_reader(os.path.join(case_dir, path)) for path in case.get("fifo_read", {})}
    try:
        if case.get("terminal"):
            status, out, err = run_on_terminal(cmd, case_dir, timeout, case.get("columns"))
        elif case.get("pty") is not None:
            status, out, err = run_pty(cmd, case_dir, case["pty"], timeout)
        elif case.get("signal_at"):
            status, out, err = run_signalled(cmd, case_dir, as_bytes(case["stdin"]), case["signal_at"], timeout)
        else:
            status, out, err = run_piped(cmd, case_dir, as_bytes(case["stdin"]), timeout)
    finally:
        found = stat_after(case_dir, case.get("stat_after", {}))
        if case.get("after_run"):
            case["after_run"](case_dir)
        restore_modes(case_dir)
    problems = []
    for path, reader in readers.items():
        data = reader.finish()
        if data != expected_file_bytes(setup, case["fifo_read"][path]):
            problems.append('the reader of "%s" got %s' % (path, shorten(data)))
    for path, expected in case.get("stat_after", {}).items():
        got = found[path]
        wrong = {k: v for k, v in expected.items() if got is None or got[k] != v}
        if wrong:
            problems.append('"%s": expected %s, found %s' % (path, wrong, got))
    check_case(setup, case, case_dir, before_paths, status, out, err, problems)
    if problems:
        keep_outputs(case_dir, case, out, err)
        if err:
            problems.append("stderr: " + shorten(err, 400))
        return "FAIL", problems + ["kept in " + case_dir]
    shutil.rmtree(case_dir)
    return "PASS", []


# ---------------------------------------------------------------- probe

def probe_address_limit(setup):
    """A sanitizer build cannot start under an address-space limit at all;
    its cases are then skipped instead of failing for a reason of the build."""
    probe = {"args": ["probe.txt"], "limit": "ulimit -v %d" % e2e_cases.ADDRESS_LIMIT_KB}
    case_dir = tempfile.mkdtemp(dir=setup.root, prefix="probe-")
    with open(os.path.join(case_dir, "probe.txt"), "wb") as f:
        f.write(b"1 1\nA a 1\n")
    status, _, err = run_piped(setup.command(probe, setup.tool), case_dir, b"y\ny\n", 60)
    shutil.rmtree(case_dir)
    if status != 0 and b"Sanitizer" in err:
        setup.limit_v_skip = "a sanitizer build does not run under ulimit -v"


# ---------------------------------------------------------------- main

def parse_args(argv):
    parser = argparse.ArgumentParser(description="End-to-end cases of the bandcount tool.")
    parser.add_argument("--tool", required=True, help="the bandcount binary")
    parser.add_argument("--wrapper", default="", help="command put in front of the tool, e.g. wine")
    parser.add_argument("--crlf", action="store_true",
                        help="Windows build: files hold CR LF, console CRs dropped, POSIX-only cases skipped")
    parser.add_argument("--no-address-limits", action="store_true",
                        help="skip the cases under ulimit -v: their limits are set for the memory "
                             "that the tool takes with GNU libstdc++, another C++ library takes other amounts")
    parser.add_argument("-k", dest="substring", default="", help="only cases whose name contains it")
    parser.add_argument("--shard", type=shard_of, default=(1, 1), metavar="K/N",
                        help="only the cases K, K+N, K+2N, ... of those chosen (counting from 1)")
    return parser.parse_args(argv)


def shard_of(text):
    try:
        k, n = (int(part) for part in text.split("/"))
    except ValueError:
        raise argparse.ArgumentTypeError("not K/N: %r" % text)
    if not 1 <= k <= n:
        raise argparse.ArgumentTypeError("not 1 <= K <= N: %r" % text)
    return k, n


def main(argv):
    args = parse_args(argv)
    if not os.path.isfile(args.tool):
        print("no tool at %s" % args.tool)
        return 2
    setup = Setup(args)
    cases = [c for c in e2e_cases.all_cases() if args.substring in c["name"]]
    if not cases:
        print("no case matches %r" % args.substring)
        return 1
    # By place, so that the slow cases, which stand together, are spread.
    k, n = args.shard
    cases = cases[k - 1::n]
    if not cases:
        print("no case of shard %d/%d matches %r" % (k, n, args.substring))
        shutil.rmtree(setup.root, ignore_errors=True)
        return 0
    if (any("ulimit -v" in c.get("limit", "") for c in cases) and os.name == "posix" and not setup.crlf
            and not setup.limit_v_skip):
        probe_address_limit(setup)
    if os.name == "posix" and os.geteuid() == 0 and any(c.get("other_user") for c in cases):
        copy_tool_for_nobody(setup)
    workers = max(1, min(8, os.cpu_count() or 1))
    failed = 0
    counts = {"PASS": 0, "FAIL": 0, "SKIP": 0}
    # A case that signals the tool at a moment it watches for runs alone,
    # after the others: their threads (making large files, reading pipes)
    # would keep its watch from Python's interpreter lock past that moment.
    alone = [i for i, c in enumerate(cases) if c.get("signal_at")]
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        futures = {i: pool.submit(run_case, setup, i, c) for i, c in enumerate(cases) if i not in alone}
        for i in alone:
            for future in futures.values():
                future.result()
            futures[i] = pool.submit(run_case, setup, i, cases[i])
            futures[i].result()
        for i, case in enumerate(cases):
            verdict, details = futures[i].result()
            counts[verdict] += 1
            suffix = " (%s)" % details[0] if verdict == "SKIP" else ""
            print("%s %s%s" % (verdict, case["name"], suffix), flush=True)
            if verdict == "FAIL":
                failed += 1
                for line in details:
                    print("    " + line, flush=True)
    print("%d passed, %d failed, %d skipped" % (counts["PASS"], counts["FAIL"], counts["SKIP"]))
    if failed:
        print("failed cases kept in " + setup.root)
        return 1
    shutil.rmtree(setup.root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
