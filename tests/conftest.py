"""Shared fixtures: the stand-ins start every test clean, and code that may crash runs in a child interpreter."""

import gc
import subprocess
import sys
import textwrap

import pytest
import qor_zolt_nuv
import qor_zolt_nuv.exceptions
import zolt_sim


def exception_classes(module, root):
    """The classes below `root` that an exception module defines, in the order it defines them."""
    return [value for value in vars(module).values() if isinstance(value, type) and issubclass(value, root) and value is not root]


# The module's error classes, in declaration order.
ERROR_CLASSES = [cls.__name__ for cls in exception_classes(qor_zolt_nuv.exceptions, qor_zolt_nuv.exceptions.Exception)]


@pytest.fixture(autouse=True)
def clean_stand_ins():
    zolt_sim.reset()
    yield
    zolt_sim.reset()


@pytest.fixture
def run_python():
    """Runs code in a fresh interpreter with warnings as errors; returns the completed process.

    A crash shows as a negative return code instead of ending the test run.
    """

    def run(code, *interpreter_options):
        return subprocess.run(
            [sys.executable, "-W", "error", *interpreter_options, "-c", textwrap.dedent(code)],
            capture_output=True,
            text=True,
            timeout=60,
        )

    return run


@pytest.fixture
def run_clean_in_dev_mode(run_python):
    """Runs code that ends by printing "ok" in a fresh interpreter in development mode (which checks the
    memory allocator's use) and asserts that it neither crashed nor printed any warning or error."""

    def run(code):
        result = run_python(code, "-X", "dev")
        assert (result.returncode, result.stderr, result.stdout) == (0, "", "ok\n")

    return run


@pytest.fixture
def no_live_objects():
    """Collects what earlier tests left in reference cycles, so that the library's live objects start at zero."""
    gc.collect()
    assert zolt_sim.live_handles() == {"managers": 0, "controllers": 0, "registrations": 0}


@pytest.fixture
def camera():
    """A small simulated camera."""
    return zolt_sim.Camera(64, 48)


@pytest.fixture
def manager(camera):
    """A manager on the camera's node map."""
    return qor_zolt_nuv.Manager(camera.node_map)
