"""The fuzzer's net itself: each kind of failure is told apart and leaves a reproduction that fails alone."""

import argparse
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import hostile  # noqa: E402

# Planted cases, run on top of the fuzzer's helpers as its own cases are.
SEGFAULT = "import ctypes\nctypes.string_at(0)"
ABORT = "import os\nos.abort()"
HANG = "while True:\n    pass"
# An entry that returns a result with an exception set makes the interpreter raise this.
SYSTEM_ERROR = "def entry():\n    raise SystemError('returned a result with an exception set')\ncall(entry, [])"
SOUND = "call(flat.Library_Version, [])"


@pytest.mark.parametrize(
    "source, kind", [(SEGFAULT, "segfault"), (ABORT, "abort"), (HANG, "hang"), (SYSTEM_ERROR, "SystemError")]
)
def test_a_failing_case_is_told_apart_and_reproduced_alone(tmp_path, source, kind):
    options = argparse.Namespace(out=str(tmp_path), seed=1, sanitized=False, case_seconds=1, max_findings=5)
    driver = hostile.Driver(options)
    case = {"index": 7, "name": "planted", "source": source}
    driver._found(kind, case, [case], "")
    path, count = driver.findings[(kind, "planted")]
    with open(path) as file:
        assert "It fails alone." in file.read()
    if kind != "hang":
        result = subprocess.run([sys.executable, "-X", "dev", path], capture_output=True, text=True, timeout=60)
        # Under the sanitizers a segfault is their report.
        assert hostile.same_kind(hostile.classify(result.returncode, result.stderr, False), kind)


def test_a_case_that_does_not_fail_again_is_reported_as_such(tmp_path):
    options = argparse.Namespace(out=str(tmp_path), seed=1, sanitized=False, case_seconds=1, max_findings=5)
    driver = hostile.Driver(options)
    cases = [{"index": n, "name": f"case{n}", "source": SOUND} for n in range(3)]
    driver._found("segfault", cases[-1], cases, "")
    path, _ = driver.findings[("segfault", "case2")]
    with open(path) as file:
        assert "Not reproduced alone" in file.read()
    result = subprocess.run([sys.executable, "-X", "dev", path], capture_output=True, text=True, timeout=60)
    assert (result.returncode, result.stdout) == (0, "no fault reproduced\n")
