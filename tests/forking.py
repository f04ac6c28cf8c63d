"""Child processes for the tests, the fuzzer and the soaks: each is waited for with a deadline and killed, with
whatever it forked, when it has not ended by then, so that no hang of a child can hang its parent."""

import faulthandler
import os
import select
import signal
import subprocess
import time
import warnings


def waited(child, seconds):
    """The exit status of the forked child, which is killed when it has not ended within `seconds`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ended, status = os.waitpid(child, os.WNOHANG)
        if ended:
            return status
        time.sleep(0.01)
    os.kill(child, signal.SIGKILL)
    return os.waitpid(child, 0)[1]


def forked(work, seconds):
    """Runs work() in a child made by fork, which exits with 0 when work returns and 1 (with the threads'
    stacks on standard error) when it raises, and returns the child's exit status; a child that has not ended
    within `seconds` is killed. None when the child never got out of the fork itself: the interpreter's own
    work after a fork can wait forever for what a thread of the parent held, which is no fault of the work."""
    reader, writer = os.pipe()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # fork with threads, which the child lacks
        child = os.fork()
    if child == 0:
        os.close(reader)
        os.write(writer, b"!")
        os.close(writer)
        try:
            work()
            code = 0
        except BaseException:  # noqa: B902 - the parent reports it
            faulthandler.dump_traceback()
            code = 1
        os._exit(code)
    os.close(writer)
    try:
        out_of_the_fork = bool(select.select([reader], [], [], seconds)[0]) and os.read(reader, 1) == b"!"
    finally:
        os.close(reader)
    status = waited(child, seconds if out_of_the_fork else 0)
    return status if out_of_the_fork else None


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
