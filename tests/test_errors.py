"""Failing statuses become typed errors, and typed errors become the Python classes of the same name."""

import os

import pytest
import qor_zolt_common.exceptions as common
import qor_zolt_nuv
import qor_zolt_nuv.exceptions as nuv
import zolt_sim
from conftest import exception_classes
from zolt_sim import ladder_probe

# Handler number of the translation -> the Python class it raises, in the translation's order: the module's
# own classes, their root, the common classes, their root, then any other standard exception.
LADDER = list(
    enumerate(
        [
            *exception_classes(nuv, nuv.Exception),
            nuv.Exception,
            *exception_classes(common, common.CommonException),
            common.CommonException,
            RuntimeError,
        ],
        start=1,
    )
)


@pytest.mark.parametrize("handler, python_class", LADDER)
def test_each_handler_raises_its_class_with_the_message_only(handler, python_class):
    with pytest.raises(python_class) as raised:
        ladder_probe.Throw(handler, "what went wrong")
    # Exactly this class, not a base that happens to match: the module's own classes win over the
    # common ones they also derive from.
    assert type(raised.value) is python_class
    assert raised.value.args == ("what went wrong",)


def test_anything_else_becomes_runtime_error_with_fixed_text():
    with pytest.raises(RuntimeError) as raised:
        ladder_probe.Throw(23, "ignored")
    assert raised.value.args == ("Unknown exception caught!",)


def test_error_text_that_is_not_utf8_still_raises_the_mapped_class():
    zolt_sim.inject("zolt_nuv_Init", 5, b"camera \xff busy")
    with pytest.raises(nuv.BusyException):
        qor_zolt_nuv.Library.Init()  # sets the library's last-error text, raised without it
    with pytest.raises(nuv.BusyException) as raised:
        qor_zolt_nuv.ThrowException(5)
    assert raised.value.args == ("camera \udcff busy",)


# Native work that runs out of memory: the allocation failure is a standard exception like any other.
@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="the address sanitizer aborts a failed allocation")
@pytest.mark.parametrize(
    "exhaust",
    [
        lambda: qor_zolt_nuv.WeightedRectangleList(2**58),
        lambda: qor_zolt_nuv.ControllerAlgorithmList(2**60),
        lambda: qor_zolt_nuv.WeightedRectangleList().reserve(2**58),
    ],
)
def test_memory_exhausted_in_the_native_work_raises_runtime_error_with_its_text(exhaust):
    with pytest.raises(RuntimeError) as raised:
        exhaust()
    assert (type(raised.value), raised.value.args) == (RuntimeError, ("std::bad_alloc",))


STATUS_CLASSES = [
    (1, nuv.InternalErrorException),
    (2, nuv.NotInitializedException),
    (3, nuv.InvalidParameterException),
    (4, nuv.BadAccessException),
    (5, nuv.BusyException),
    (6, nuv.BufferTooSmallException),
    (7, nuv.InvalidImageFormatException),
    (8, nuv.NotSupportedException),
]


def set_last_error(text):
    """Leaves `text` as the library's last-error text, through a failing library call."""
    zolt_sim.inject("zolt_nuv_Exit", 1, text)
    with pytest.raises(nuv.InternalErrorException):
        qor_zolt_nuv.Library.Exit()


@pytest.mark.parametrize("status, python_class", STATUS_CLASSES)
def test_failing_status_raises_its_class_with_the_library_text(status, python_class):
    set_last_error("the library's own words")
    with pytest.raises(python_class) as raised:
        qor_zolt_nuv.ThrowException(status)
    assert type(raised.value) is python_class
    assert raised.value.args == ("the library's own words",)

    with pytest.raises(python_class) as raised:
        qor_zolt_nuv.ThrowException(status, False)
    assert raised.value.args == ("No additional text",)


@pytest.mark.parametrize("status", [0, 9, -1, 10, 2**31 - 1])
def test_status_without_a_class_raises_nothing_but_queries_the_text(status):
    assert qor_zolt_nuv.ThrowException(status) is None
    assert zolt_sim.call_count("zolt_nuv_GetLastError") == 2  # size, then text
    assert qor_zolt_nuv.ThrowException(status, False) is None
    assert zolt_sim.call_count("zolt_nuv_GetLastError") == 2


def test_true_as_status_maps_status_1():
    with pytest.raises(nuv.InternalErrorException):
        qor_zolt_nuv.ThrowException(True)


def test_unavailable_error_text_is_replaced_by_a_fixed_one():
    zolt_sim.inject("zolt_nuv_GetLastError", 1)
    with pytest.raises(nuv.NotInitializedException) as raised:
        qor_zolt_nuv.ThrowException(2)
    assert raised.value.args == ("Cannot get last error!",)
    zolt_sim.inject("zolt_nuv_GetLastError", 6)
    assert qor_zolt_nuv.Library.GetLastError() == "Cannot get last error!"


def test_error_classes_are_plain_objects_never_raised():
    error = qor_zolt_nuv.BusyException("busy", 5)
    assert not isinstance(error, BaseException)
    assert qor_zolt_nuv.InvalidCastException("cast", 8) is not None


def test_exception_modules_are_imported_on_first_failure_only(run_python):
    result = run_python(
        """
        import sys
        import qor_zolt_nuv
        assert "qor_zolt_nuv.exceptions" not in sys.modules
        assert "qor_zolt_common.exceptions" not in sys.modules
        assert qor_zolt_nuv.ThrowException(0) is None
        assert "qor_zolt_nuv.exceptions" not in sys.modules
        try:
            qor_zolt_nuv.ThrowException(5, False)
        except Exception as error:
            assert type(error).__module__ == "qor_zolt_nuv.exceptions", type(error)
        assert "qor_zolt_nuv.exceptions" in sys.modules
        assert "qor_zolt_common.exceptions" not in sys.modules
        """
    )
    assert result.returncode == 0, result.stderr


def test_a_failure_while_the_interpreter_is_finalised_raises_an_error(run_python):
    # Finalisation clears the globals of an application module; a failure in a destructor that this runs finds the
    # interpreter finalised (Py_IsInitialized() is false then): its class comes from the cache, or from the module
    # that the cache holds, and the interpreter is not started again.
    result = run_python(
        """
        import sys, types
        import qor_zolt_nuv
        app = sys.modules["app"] = types.ModuleType("app")
        class Failing:
            def __init__(self, status):
                self.status = status
            def __del__(self):
                try:
                    qor_zolt_nuv.ThrowException(self.status, False)
                except Exception as error:
                    print(type(error).__name__, flush=True)
        try:
            qor_zolt_nuv.ThrowException(5, False)  # its class is cached before the exit
        except Exception:
            pass
        app.cached, app.looked_up = Failing(5), Failing(8)
        """
    )
    assert (result.returncode, result.stderr, result.stdout) == (0, "", "BusyException\nNotSupportedException\n")


def test_missing_exception_module_or_class_leaves_the_lookup_error_and_is_retried(run_python):
    result = run_python(
        """
        import importlib.abc, sys
        import qor_zolt_nuv

        class Hide(importlib.abc.MetaPathFinder):
            def find_spec(self, name, path, target=None):
                if name == "qor_zolt_nuv.exceptions":
                    raise ModuleNotFoundError("hidden: " + name, name=name)
                return None

        sys.meta_path.insert(0, Hide())
        try:
            qor_zolt_nuv.ThrowException(5, False)
        except ModuleNotFoundError as error:
            assert "hidden" in str(error)
        else:
            raise AssertionError("no import error")
        sys.meta_path.pop(0)

        import qor_zolt_nuv.exceptions as nuv
        busy = nuv.BusyException
        del nuv.BusyException
        try:
            qor_zolt_nuv.ThrowException(5, False)
        except AttributeError:
            pass
        else:
            raise AssertionError("no attribute error")
        nuv.BusyException = busy
        try:
            qor_zolt_nuv.ThrowException(5, False)
        except busy as error:
            assert error.args == ("No additional text",)

        # Once cached, a class replaced in its module is not seen.
        class Other(Exception):
            pass
        nuv.BusyException = Other
        try:
            qor_zolt_nuv.ThrowException(5, False)
        except busy:
            pass
        """
    )
    assert result.returncode == 0, result.stderr


def test_first_failures_on_many_threads_at_once_all_raise_the_mapped_class(run_python):
    result = run_python(
        """
        import threading
        import qor_zolt_nuv
        import zolt_sim

        zolt_sim.delay("zolt_nuv_GetLastError", 0.05)
        start = threading.Barrier(8)
        raised = []

        def fail():
            start.wait()
            try:
                qor_zolt_nuv.ThrowException(3)
            except Exception as error:
                raised.append(type(error).__module__ + "." + type(error).__name__)

        threads = [threading.Thread(target=fail) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert raised == ["qor_zolt_nuv.exceptions.InvalidParameterException"] * 8, raised
        """
    )
    assert result.returncode == 0, result.stderr
