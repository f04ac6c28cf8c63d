"""Shared fixtures and helpers: the stand-ins start every test clean and every test leaves the library's live
objects as it found them; code that may crash runs in a child interpreter, which can import these helpers too."""

import contextlib
import gc
import os
import sys
import textwrap
import threading

import pytest
import qor_zolt_nuv
import qor_zolt_nuv.exceptions
import zolt_sim
from forking import run_bounded, without_reports


def exception_classes(module, root):
    """The classes below `root` that an exception module defines, in the order it defines them."""
    return [value for value in vars(module).values() if isinstance(value, type) and issubclass(value, root) and value is not root]


# The module's error classes, in declaration order.
ERROR_CLASSES = [cls.__name__ for cls in exception_classes(qor_zolt_nuv.exceptions, qor_zolt_nuv.exceptions.Exception)]


@pytest.fixture(autouse=True)
def clean_stand_ins():
    # Objects that earlier tests left in reference cycles are collected first: collected during a test, they
    # would add their destroy calls to the library calls that the test counts.
    gc.collect()
    zolt_sim.reset()
    yield
    zolt_sim.reset()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    if call.when == "call":
        item.call_failed = outcome.get_result().failed


def pytest_collection_finish(session):
    # What collection made lives for the whole run: kept out of the collections after every test, which
    # then take a fraction of the time.
    gc.collect()
    gc.freeze()


@pytest.fixture(autouse=True)
def live_objects_unchanged(request):
    """After every test, the library's live objects are back to where the test started; what reference cycles
    hold is collected first. A failed test keeps its objects in its traceback and is not checked."""
    # pytest keeps the last failure for post-mortem debugging until the next test's call; its objects go now,
    # so that they do not go during this test.
    for name in ("last_type", "last_value", "last_traceback", "last_exc"):
        if hasattr(sys, name):
            delattr(sys, name)
    gc.collect()
    before = zolt_sim.live_handles()
    yield
    # The values of the test's other fixtures, torn down by now, are still held for its report.
    request.node.funcargs.clear()
    gc.collect()
    if not getattr(request.node, "call_failed", True):
        assert zolt_sim.live_handles() == before, "the test left library objects behind"


TESTS = os.path.dirname(os.path.abspath(__file__))


@pytest.fixture
def run_python():
    """Runs code in a fresh interpreter with warnings as errors; returns the completed process.

    A crash shows as a negative return code instead of ending the test run. The code can import the helpers
    of this file and of forking.py (`from conftest import ...`).
    """

    def run(code, *interpreter_options):
        result = run_bounded(
            [sys.executable, "-W", "error", *interpreter_options, "-c", textwrap.dedent(code)],
            60,
            env={**os.environ, "PYTHONPATH": os.pathsep.join(filter(None, [TESTS, os.environ.get("PYTHONPATH")]))},
        )
        # A forked child that hung inside the interpreter's own fork handling is reported, not a failure.
        result.stderr, reports = without_reports(result.stderr)
        sys.stderr.write(reports)
        return result

    return run


@pytest.fixture
def run_clean_in_dev_mode(run_python):
    """Runs code that ends by printing "ok" in a fresh interpreter in development mode (which checks the
    memory allocator's use) and asserts that it neither crashed nor printed any warning or error."""

    def run(code):
        result = run_python(code, "-X", "dev")
        assert (result.returncode, result.stderr, result.stdout) == (0, "", "ok\n"), result.stderr + result.stdout

    return run


@pytest.fixture
def no_live_objects():
    """Collects what earlier tests left in reference cycles, so that the library's live objects start at zero."""
    gc.collect()
    assert zolt_sim.live_handles() == {"managers": 0, "controllers": 0, "registrations": 0}
    zolt_sim.reset()  # the calls that released those objects are not the test's


@pytest.fixture
def camera():
    """A small simulated camera."""
    return zolt_sim.Camera(64, 48)


@pytest.fixture
def manager(camera):
    """A manager on the camera's node map."""
    return qor_zolt_nuv.Manager(camera.node_map)


def run_together(*targets):
    """Runs each target on a thread of its own, all at once; returns when every one has ended."""
    threads = [threading.Thread(target=target) for target in targets]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


@contextlib.contextmanager
def running(target, *args):
    """Runs target(*args) on a thread of its own while the body of the with statement runs, and joins it at
    the end; the body gets the thread."""
    thread = threading.Thread(target=target, args=args)
    thread.start()
    try:
        yield thread
    finally:
        thread.join()


def refused_with_type_error(use, text):
    """use() raises TypeError with `text` in its message."""
    try:
        use()
    except TypeError as error:
        assert text in str(error), error
    else:
        raise AssertionError(f"{use!r} was accepted")


def assert_other_threads_run_while_held(call, function):
    """Runs call() with the calls of the library function `function` held inside the library until another
    thread, which has to run Python code to do so, lets them go: the call returns in time only if it let the
    interpreter lock go while inside the library."""
    zolt_sim.hold(function)
    released = []

    def release():
        if zolt_sim.wait_held(function):
            released.append(zolt_sim.release(function))

    with running(release):
        call()
    assert released == [1]


def assert_each_refused(function, objects, *arguments, message=None):
    """function(obj, *arguments) raises TypeError for each of `objects`, with a text that starts with `message`
    if one is given. Whether a refused call reached the library is the caller's to check (zolt_sim.call_count)."""
    for refused in objects:
        try:
            function(refused, *arguments)
        except TypeError as error:
            assert message is None or str(error).startswith(message), error
        else:
            raise AssertionError(f"{function!r} took {refused!r}")
