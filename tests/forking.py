"""Child processes for the tests, the fuzzer and the soaks: each is waited for with a deadline and killed when it
has not ended by then (a child interpreter with whatever it forked), so that no hang of a child can hang its
parent. Every fork of the tests, the fuzzer and the soaks goes through forked(), which tells where a child that
hangs hangs from its stacks."""

import faulthandler
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import warnings

# The signal on which a forked child writes its threads' Python stacks (faulthandler, set before the fork).
DUMP_SIGNAL = signal.SIGUSR2

# The code of the module and of what stands in for the suite: its extension modules and the stand-in library.
OWN_CODE = re.compile(r"qor_zolt|zolt_sim|stand_ins/|include/zolt/|(?:^|/)interface/")

# The first and last lines of the report of a child that hung inside the interpreter's own fork handling.
REPORT_START = "==== forking: a child hung inside the interpreter's own fork handling, which is no finding ===="
REPORT_END = "==== forking: end of the report ===="


class Hang(AssertionError):
    """A forked child that did not end in time, in the module's own code or in the work; the message holds its
    threads' Python and native stacks."""


# What forked() returns in a child that goes on.
IN_THE_CHILD = "in the child"


def forked(work, seconds, through_exit=False, goes_on=False):
    """Runs work() in a child made by fork, which exits with 0 when work returns and 1 (with the error and the
    threads' stacks on standard error) when it raises, and returns the child's exit status. The child exits at
    once, or through the interpreter's exit (its exit handlers and finalisation) with `through_exit`, whose
    SystemExit passes through the caller's code in the child; with
    `goes_on`, forked() returns IN_THE_CHILD there once work has returned, and the child goes on with what the
    forking code was doing until it ends itself (os._exit).

    A child that has not ended within `seconds` has its threads' stacks dumped, Python's and the native ones,
    and is killed. A hang wholly inside the interpreter's own work after the fork, which can wait forever for
    what a thread of the parent held and is no fault of the work, is reported with those stacks on standard
    error and gives None; any other hang, one with a frame of the module's own code or one of a child that got
    out of the fork, raises Hang with the stacks."""
    reader, writer = os.pipe()
    python_stacks = tempfile.TemporaryFile()  # the child's, left open in a child that goes on
    faulthandler.register(DUMP_SIGNAL, file=python_stacks, all_threads=True)  # the child inherits it
    child = None
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)  # fork with threads, which the child lacks
            child = os.fork()
    finally:
        if child != 0:
            faulthandler.unregister(DUMP_SIGNAL)
        if child is None:
            python_stacks.close()
    if child == 0:
        os.close(reader)
        os.write(writer, b"!")
        os.close(writer)
        try:
            work()
            if goes_on:
                return IN_THE_CHILD
            code = 0
        except BaseException:  # noqa: B902 - the parent reports it
            traceback.print_exc()
            faulthandler.dump_traceback()
            code = 1
        if through_exit:
            sys.exit(code)
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(code)
    with python_stacks:
        os.close(writer)
        end = time.monotonic() + seconds
        try:
            out_of_the_fork = bool(select.select([reader], [], [], seconds)[0]) and os.read(reader, 1) == b"!"
        finally:
            os.close(reader)
        status = _ended(child, end)
        if status is not None:
            return status
        native, in_own_code = native_stacks(child)
        status = _ended(child, 0)  # it may have ended meanwhile
        if status is not None:
            return status
        os.kill(child, DUMP_SIGNAL)
        time.sleep(0.5)
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)
        python_stacks.seek(0)
        stacks = (f"Python stacks:\n{python_stacks.read().decode(errors='replace') or '(none written)'}\n"
                  f"Native stacks:\n{native}")
    if in_own_code or out_of_the_fork:
        where = "in the module's own code" if in_own_code else "after it got out of the fork"
        raise Hang(f"a forked child hung for {seconds} s {where}\n{stacks}")
    sys.stderr.write(f"{REPORT_START}\n{stacks}\n{REPORT_END}\n")
    sys.stderr.flush()
    return None


def _ended(child, end):
    """The exit status of the forked child, or None when it has not ended by the monotonic time `end`."""
    while True:
        ended, status = os.waitpid(child, os.WNOHANG)
        if ended:
            return status
        if time.monotonic() >= end:
            return None
        time.sleep(0.01)


def native_stacks(pid):
    """The native stacks of the threads of process `pid`, read with gdb, and whether a frame of them is in the
    module's own code: in one of its libraries (by address) or in one of its source files (by name)."""
    gdb = shutil.which("gdb")
    if gdb is None:
        return "(gdb was not found: no native stacks)", False
    try:
        found = subprocess.run([gdb, "-nx", "-batch", "-p", str(pid), "-ex", "set pagination off",
                                "-ex", "info sharedlibrary", "-ex", "thread apply all bt"],
                               capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return "(gdb did not finish within 60 s)", False
    text = found.stdout + found.stderr
    own = [(int(start, 16), int(stop, 16)) for start, stop, path in
           re.findall(r"^(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+.*?(/\S+)$", text, re.MULTILINE) if OWN_CODE.search(path)]
    in_own_code = False
    for frame in re.findall(r"^#\d+\s.*$", text, re.MULTILINE):
        # A frame has its address (but the innermost), and names its library ("from PATH") or its source file
        # ("at FILE:LINE") last, after arguments whose strings gdb shows too.
        address = re.match(r"#\d+\s+(0x[0-9a-f]+) in ", frame)
        place = re.search(r" (?:from|at) (\S+)$", frame)
        in_own_code = in_own_code or bool(place and OWN_CODE.search(place.group(1))) or bool(
            address and any(start <= int(address.group(1), 16) < stop for start, stop in own))
    return text, in_own_code


def without_reports(stderr):
    """The standard error of a process that used forked(), without the reports of children that hung inside
    the interpreter's own fork handling, and those reports."""
    rest, reports, inside = [], [], False
    for line in stderr.splitlines(keepends=True):
        inside = inside or line.rstrip("\n") == REPORT_START
        (reports if inside else rest).append(line)
        inside = inside and line.rstrip("\n") != REPORT_END
    return "".join(rest), "".join(reports)


def run_bounded(command, timeout, **options):
    """subprocess.run(command, capture_output=True, text=True, timeout=timeout, **options), in a session of its
    own: on timeout the whole session is killed, whatever the command forked included, which would otherwise
    keep its output open and the wait for it going; TimeoutExpired then carries what it wrote."""
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          start_new_session=True, **options) as child:
        try:
            stdout, stderr = child.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            stdout, stderr = child.communicate()
            raise subprocess.TimeoutExpired(command, timeout, stdout, stderr) from None
    return subprocess.CompletedProcess(command, child.returncode, stdout, stderr)
