"""The frame every flat function shares: argument counts, conversions, None and emptied objects, results and
the release of the interpreter lock around the library call."""

import pytest
import qor_zolt_nuv
import qor_zolt_nuv.exceptions
import zolt_sim
from conftest import ERROR_CLASSES, assert_other_threads_run_while_held, run_together, running
from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

UINT32_MAX = 2**32 - 1
INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1



def overload_text(function, *prototypes):
    return (
        f"Wrong number or type of arguments for overloaded function '{function}'.\n"
        "  Possible C/C++ prototypes are:\n" + "".join(f"    {prototype}\n" for prototype in prototypes)
    )


THROW_OVERLOADS = overload_text(
    "ThrowException",
    "zolt::nuv::error::ThrowException(zolt_nuv_status,bool)",
    "zolt::nuv::error::ThrowException(zolt_nuv_status)",
)


def constructor_overloads(name):
    return overload_text(
        f"new_{name}",
        f"zolt::nuv::error::{name}::{name}(std::string const &,zolt_nuv_status)",
        f"zolt::nuv::error::{name}::{name}(char const *,zolt_nuv_status)",
    )


@pytest.fixture
def version():
    return qor_zolt_nuv.Version_t()


class Count(int):
    """An int subclass: passes wherever an integer is declared."""


class Index:
    """Converts to an int on request, but is no int: refused where an integer is declared."""

    def __index__(self):
        return 1


# ---------------------------------------------------------------------------------------------------------
# Argument counts


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda v: flat.Version_t_major_set(v), "Version_t_major_set expected 2 arguments, got 1"),
        (lambda v: flat.Version_t_patch_set(v, 1, 2), "Version_t_patch_set expected 2 arguments, got 3"),
        (lambda v: flat.Version_t_swiginit(v), "swiginit expected 2 arguments, got 1"),
        (lambda v: flat.BusyException_swiginit(v, v.this, v), "swiginit expected 2 arguments, got 3"),
        (
            lambda v: flat.ThrowException(1, True, 0),
            "ThrowException expected at most 2 arguments, got 3\nAdditional information:\n" + THROW_OVERLOADS,
        ),
        (
            lambda v: flat.new_BusyException("busy", 5, 0),
            "new_BusyException expected at most 2 arguments, got 3\nAdditional information:\n"
            + constructor_overloads("BusyException"),
        ),
        (lambda v: flat.ThrowException(), THROW_OVERLOADS),
    ],
    ids=["too-few", "too-many", "swiginit-few", "swiginit-many", "overload-many", "constructor-many", "none"],
)
def test_argument_tuple_count_messages(version, call, message):
    with pytest.raises(TypeError) as raised:
        call(version)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "call, pattern",
    [
        (lambda v: flat.Library_Init(1), r"Library_Init\(\) takes no arguments \(1 given\)"),
        (lambda v: flat.Library_Version(None), r"Library_Version\(\) takes no arguments \(1 given\)"),
        (lambda v: flat.Version_t_major_get(), r"Version_t_major_get\(\) takes exactly one argument \(0 given\)"),
        (lambda v: flat.delete_Version_t(v, v), r"delete_Version_t\(\) takes exactly one argument \(2 given\)"),
        (lambda v: flat.Library_swigregister(), r"Library_swigregister\(\) takes exactly one argument \(0 given\)"),
    ],
    ids=["noargs-int", "noargs-none", "one-missing", "one-extra", "register-missing"],
)
def test_no_argument_and_one_argument_functions_leave_the_count_to_the_interpreter(version, call, pattern):
    with pytest.raises(TypeError, match=pattern):
        call(version)


# ---------------------------------------------------------------------------------------------------------
# Integer conversions


@pytest.mark.parametrize("value, stored", [(0, 0), (True, 1), (False, 0), (UINT32_MAX, UINT32_MAX), (Count(42), 42)])
@pytest.mark.parametrize("field", ["major", "minor", "subminor", "patch"])
def test_uint32_setters_store_every_int_in_range_and_read_back_unsigned(version, field, value, stored):
    getattr(flat, f"Version_t_{field}_set")(version, value)
    result = getattr(flat, f"Version_t_{field}_get")(version)
    assert type(result) is int and result == stored
    assert type(getattr(flat, f"Version_t_{field.capitalize()}")(version)) is int
    assert getattr(flat, f"Version_t_{field.capitalize()}")(version) == stored


@pytest.mark.parametrize(
    "value, error",
    [
        (1.0, TypeError),
        ("1", TypeError),
        (None, TypeError),
        (Index(), TypeError),
        (-1, OverflowError),
        (2**32, OverflowError),
        (-(2**64), OverflowError),
        (2**100, OverflowError),
    ],
)
@pytest.mark.parametrize("field", ["major", "patch"])
def test_uint32_setters_refuse_non_ints_and_out_of_range_ints_and_keep_the_field(version, field, value, error):
    setter = getattr(flat, f"Version_t_{field}_set")
    setter(version, 5)
    with pytest.raises(error) as raised:
        setter(version, value)
    assert type(raised.value) is error
    assert str(raised.value) == f"in method 'Version_t_{field}_set', argument 2 of type 'std::uint32_t'"
    assert getattr(flat, f"Version_t_{field}_get")(version) == 5


def test_uint32_max_survives_the_record_text(version):
    version.major = UINT32_MAX
    version.patch = UINT32_MAX
    assert version.ToString() == "4294967295.0.0.4294967295"


@pytest.mark.parametrize("status", [0, INT32_MIN, INT32_MAX, 9, Count(0), False, 10])
def test_status_accepts_every_32_bit_int_and_maps_nothing_outside_1_to_8(status):
    assert flat.ThrowException(status) is None
    assert flat.ThrowException(status, False) is None


@pytest.mark.parametrize(
    "args",
    [
        (2**31,),
        (INT32_MIN - 1,),
        (2**64, True),
        (1.0,),
        ("1",),
        (None,),
        (3, 1),
        (3, 0),
        (3, None),
        (3, "yes"),
        (True, 1),
        (1, 2.0),
    ],
    ids=repr,
)
def test_status_and_bool_that_do_not_convert_end_in_the_overload_error(args):
    with pytest.raises(TypeError) as raised:
        flat.ThrowException(*args)
    assert type(raised.value) is TypeError
    assert str(raised.value) == THROW_OVERLOADS


@pytest.mark.parametrize(
    "args, raised",
    [
        ((3, True), qor_zolt_nuv.exceptions.InvalidParameterException),
        ((True,), qor_zolt_nuv.exceptions.InternalErrorException),
        ((True, False), qor_zolt_nuv.exceptions.InternalErrorException),
        ((4, False), qor_zolt_nuv.exceptions.BadAccessException),
    ],
    ids=repr,
)
def test_bool_status_counts_as_int_and_a_real_bool_passes_the_flag(args, raised):
    with pytest.raises(raised):
        flat.ThrowException(*args)


# ---------------------------------------------------------------------------------------------------------
# Overloaded constructors: text and status


@pytest.mark.parametrize(
    "message, status",
    [("busy", 5), ("busy", True), ("busy", 99), ("busy", INT32_MIN), ("", 0), ("a\0b", 5), ("päuse ✓", 5)],
    ids=repr,
)
def test_error_constructor_accepts_text_and_any_32_bit_status(message, status):
    wrapper = flat.new_BusyException(message, status)
    assert type(wrapper).__name__ == "SwigPyObject"
    assert wrapper.own()
    assert flat.delete_BusyException(wrapper) is None
    assert not wrapper.own()


@pytest.mark.parametrize(
    "args",
    [("busy",), (b"busy", 5), ("busy", 5.0), ("busy", 2**31), ("busy", "5"), (5, "busy"), ("\ud800", 5), ()],
    ids=repr,
)
def test_error_constructor_without_a_matching_overload_lists_both_prototypes(args):
    with pytest.raises(TypeError) as raised:
        flat.new_BusyException(*args)
    assert str(raised.value) == constructor_overloads("BusyException")


@pytest.mark.parametrize("name", ERROR_CLASSES)
def test_every_error_constructor_names_its_own_class(name):
    constructor = getattr(flat, f"new_{name}")
    with pytest.raises(TypeError) as raised:
        constructor(None, 5)
    assert str(raised.value) == f"invalid null reference in method 'new_{name}', argument 1 of type 'std::string const &'"
    with pytest.raises(TypeError) as raised:
        constructor(b"bytes", 5)
    assert str(raised.value) == constructor_overloads(name)


# ---------------------------------------------------------------------------------------------------------
# The object itself: wrong types, None and emptied objects


@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda: flat.delete_BusyException(flat.new_InternalErrorException("x", 1)),
            "in method 'delete_BusyException', argument 1 of type 'zolt::nuv::error::BusyException *'",
        ),
        (
            lambda: flat.delete_Library(qor_zolt_nuv.Version_t()),
            "in method 'delete_Library', argument 1 of type 'zolt::nuv::Library *'",
        ),
        (
            lambda: flat.Version_t_major_get(qor_zolt_nuv.Library()),
            "in method 'Version_t_major_get', argument 1 of type 'zolt::nuv::library::Version_t *'",
        ),
        (
            lambda: flat.Version_t_Major(qor_zolt_nuv.Library()),
            "in method 'Version_t_Major', argument 1 of type 'zolt::nuv::library::Version_t const *'",
        ),
        (
            lambda: flat.Version_t_minor_set(42, 1),
            "in method 'Version_t_minor_set', argument 1 of type 'zolt::nuv::library::Version_t *'",
        ),
        (
            lambda: flat.Version_t_ToString("1.2.0.15"),
            "in method 'Version_t_ToString', argument 1 of type 'zolt::nuv::library::Version_t const *'",
        ),
    ],
    ids=["other-error-class", "other-class", "getter", "const-method", "int-as-object", "str-as-object"],
)
def test_object_of_another_type_is_refused_with_the_declared_type(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_wrong_object_given_to_a_destructor_keeps_its_ownership():
    wrapper = flat.new_InternalErrorException("x", 1)
    with pytest.raises(TypeError):
        flat.delete_BusyException(wrapper)
    assert wrapper.own()
    assert flat.delete_InternalErrorException(wrapper) is None



def test_ownership_given_a_value_whose_truth_test_fails_raises_that_error_and_changes_nothing():
    class Undecided:
        def __bool__(self):
            raise ZeroDivisionError("no truth")

    record = qor_zolt_nuv.zolt_nuv_rectangle()
    record.thisown = False
    with pytest.raises(ZeroDivisionError, match="no truth"):
        record.this.own(Undecided())
    assert not record.thisown
    record.thisown = True

@pytest.mark.parametrize(
    "function",
    ["Version_t_major_get", "Version_t_patch_get", "Version_t_ToString", "Version_t_Major", "Version_t_Patch"],
)
def test_none_as_the_object_is_refused_by_getters_and_methods(function):
    with pytest.raises(TypeError):
        getattr(flat, function)(None)


@pytest.mark.parametrize(
    "call",
    [
        lambda: flat.Version_t_major_set(None, 3),
        lambda: flat.Version_t_patch_set(None, 0),
        lambda: flat.delete_Version_t(None),
        lambda: flat.delete_Library(None),
        lambda: flat.delete_BusyException(None),
        lambda: flat.delete_InvalidCastException(None),
    ],
    ids=["major-set", "patch-set", "delete-version", "delete-library", "delete-busy", "delete-cast"],
)
def test_none_as_the_object_is_accepted_by_setters_and_destructors(call):
    assert call() is None


def test_deleted_object_counts_as_emptied_and_is_freed_once(run_clean_in_dev_mode):
    run_clean_in_dev_mode(
        """
        import gc
        import qor_zolt_nuv
        from conftest import assert_each_refused
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

        version = qor_zolt_nuv.Version_t()
        version.major = 1
        assert flat.delete_Version_t(version) is None
        assert not version.this.own()
        for function in (flat.Version_t_major_get, flat.Version_t_ToString, flat.Version_t_Major,
                         flat.Version_t_Patch):
            assert_each_refused(function, (version,))
        assert_each_refused(lambda emptied: emptied.minor, (version,))
        assert flat.Version_t_major_set(version, 5) is None  # a setter does nothing on an emptied object
        assert flat.delete_Version_t(version) is None

        busy = qor_zolt_nuv.BusyException("busy", 5)
        assert flat.delete_BusyException(busy) is None
        assert flat.delete_BusyException(busy) is None
        library = qor_zolt_nuv.Library()
        assert flat.delete_Library(library) is None
        assert flat.delete_Library(library) is None

        del version, busy, library
        gc.collect()
        # The allocator would now hand out the same memory again; use it heavily.
        records = [qor_zolt_nuv.Version_t() for _ in range(1000)]
        for record in records:
            record.patch = 7
        assert {record.ToString() for record in records} == {"0.0.0.7"}
        del records
        gc.collect()
        print("ok")
        """,
    )


def test_deleting_an_object_python_does_not_own_frees_nothing_and_empties_it(run_clean_in_dev_mode):
    run_clean_in_dev_mode(
        """
        import ctypes
        import gc
        import qor_zolt_nuv
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

        version = qor_zolt_nuv.Version_t()
        version.major, version.minor, version.subminor, version.patch = 7, 8, 9, 10
        address = int(version.this)
        version.thisown = False
        assert flat.delete_Version_t(version) is None
        try:
            version.major
        except TypeError:
            pass
        else:
            raise AssertionError("the wrapper still reaches its record")
        # The record was not Python's to free, so it is still there, untouched.
        assert list((ctypes.c_uint32 * 4).from_address(address)) == [7, 8, 9, 10]
        del version
        gc.collect()
        print("ok")
        """,
    )


IMPOSTOR_HELPERS = """
import qor_zolt_nuv
from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

Genuine = type(qor_zolt_nuv.Version_t().this)
assert Genuine.__name__ == "SwigPyObject"


class Holder:
    pass


def holding(obj):
    holder = Holder()
    holder.this = obj
    return holder


def derived(**namespace):
    # A Python class that derives from the wrapper type and takes its name, where the type allows it.
    try:
        return type("SwigPyObject", (Genuine,), namespace)
    except TypeError:
        return None


CALLS = [
    flat.Version_t_major_get,
    flat.Version_t_ToString,
    flat.delete_Version_t,
    lambda obj: flat.Version_t_major_set(obj, 1),
    flat.delete_BusyException,
]


def assert_refused(impostors):
    for index, impostor in enumerate(impostors):
        for call in CALLS:
            try:
                call(impostor)
            except TypeError:
                pass
            else:
                raise AssertionError(f"impostor {index} passed {call}")
"""


def test_objects_posing_as_wrapper_objects_are_refused_without_a_crash(run_clean_in_dev_mode):
    run_clean_in_dev_mode(
        IMPOSTOR_HELPERS
        + """
import os
import sys

impostors = [type("SwigPyObject", (), {})(), type("SwigPyObject", (), {"__slots__": ()})()]
for cls in (derived(), derived(__slots__=())):
    if cls is not None:
        impostors.append(cls.__new__(cls))
impostors += [holding(impostor) for impostor in impostors]
impostors.append(holding(holding(impostors[-1])))
selfish = Holder()
selfish.this = selfish
first, second = Holder(), Holder()
first.this, second.this = second, first
impostors += [selfish, first, holding(12345), holding(None), holding(qor_zolt_nuv.Library())]
assert_refused(impostors)
print("ok")
# Instances of a class derived from the wrapper type are not destroyed here; that has a test of its own.
sys.stdout.flush()
os._exit(0)
""",
    )


def test_instances_of_a_class_derived_from_the_wrapper_type_are_freed_without_a_crash(run_clean_in_dev_mode):
    run_clean_in_dev_mode(
        IMPOSTOR_HELPERS
        + """
import gc

for cls in (derived(), derived(__slots__=())):
    if cls is not None:
        for _ in range(100):
            instance = cls()
            del instance
        assert_refused([cls()])
gc.collect()
print("ok")
""",
    )


def test_wrapper_object_made_by_calling_its_type_is_refused_without_a_crash(run_clean_in_dev_mode):
    run_clean_in_dev_mode(
        IMPOSTOR_HELPERS
        + """
try:
    empty = Genuine()
except TypeError:
    pass  # the type cannot be instantiated from Python: nothing to refuse
else:
    assert_refused([empty, holding(empty)])
print("ok")
""",
    )



# ---------------------------------------------------------------------------------------------------------
# Results


@pytest.mark.parametrize(
    "raw, text",
    [
        (b"bad \xff", "bad \udcff"),
        (b"caf\xc3\xa9", "café"),
        (b"cut \xc3", "cut \udcc3"),
        (b"\x80\xfe", "\udc80\udcfe"),
        (b"", ""),
    ],
    ids=repr,
)
def test_returned_text_is_decoded_as_utf8_with_surrogate_escapes(raw, text):
    zolt_sim.inject("zolt_nuv_Init", 0, raw)
    assert flat.Library_Init() is None
    result = flat.Library_GetLastError()
    assert type(result) is str and result == text
    assert result.encode("utf-8", "surrogateescape") == raw


def test_returned_record_is_a_new_python_owned_instance_of_the_registered_class():
    first = flat.Library_Version()
    second = flat.Library_Version()
    assert type(first) is qor_zolt_nuv.Version_t
    assert first.thisown and second.thisown
    assert int(first.this) != int(second.this)
    first.patch = 99
    assert second.patch == 15
    assert flat.Library_Version().patch == 15


def test_constructor_returns_a_bare_owning_wrapper_that_swiginit_attaches():
    wrapper = flat.new_Version_t()
    assert type(wrapper).__name__ == "SwigPyObject" and wrapper.own()
    instance = qor_zolt_nuv.Version_t.__new__(qor_zolt_nuv.Version_t)
    assert flat.Version_t_swiginit(instance, wrapper) is None
    assert instance.this is wrapper
    assert instance.ToString() == "0.0.0.0"


# ---------------------------------------------------------------------------------------------------------
# The interpreter lock


LIBRARY_CALLS = [
    ("zolt_nuv_GetVersion", lambda: flat.Library_Version()),
    ("zolt_nuv_Init", lambda: flat.Library_Init()),
    ("zolt_nuv_Exit", lambda: flat.Library_Exit()),
    ("zolt_nuv_GetLastError", lambda: flat.Library_GetLastError()),
    ("zolt_nuv_GetLastError", lambda: flat.ThrowException(0)),
]
LIBRARY_CALL_IDS = ["Version", "Init", "Exit", "GetLastError", "ThrowException"]


@pytest.mark.parametrize("function, call", LIBRARY_CALLS, ids=LIBRARY_CALL_IDS)
def test_two_threads_are_inside_the_library_at_once(function, call):
    # Each call waits inside the library until this thread sees both there and lets them go.
    zolt_sim.hold(function)
    errors = []

    def worker():
        try:
            call()
        except Exception as error:  # noqa: BLE001 - reported below
            errors.append(error)

    with running(worker), running(worker):
        both_inside = zolt_sim.wait_held(function, 2)
        released = zolt_sim.release(function)
    assert (both_inside, released, errors) == (True, 2, [])


@pytest.mark.parametrize("function, call", LIBRARY_CALLS[:2], ids=LIBRARY_CALL_IDS[:2])
def test_python_threads_run_while_the_main_thread_waits_in_the_library(function, call):
    assert_other_threads_run_while_held(call, function)


def test_conversion_and_overload_errors_raised_on_several_threads_at_once():
    # Conversion errors take the lock explicitly around their setting; on threads that already hold it
    # that must only nest, and each error must reach the thread that made the call.
    outcomes = []

    def worker():
        for _ in range(200):
            try:
                flat.ThrowException(3, 1)
            except TypeError as error:
                outcomes.append(str(error) == THROW_OVERLOADS)
            try:
                flat.Version_t_major_set(None, -1)
            except OverflowError as error:
                outcomes.append(str(error) == "in method 'Version_t_major_set', argument 2 of type 'std::uint32_t'")

    run_together(*[worker] * 4)
    assert outcomes == [True] * 1600
