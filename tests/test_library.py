"""Library-wide calls and the version record."""

import pytest
import qor_zolt_nuv
import qor_zolt_nuv.exceptions as nuv
import zolt_sim
from qor_zolt_nuv import Library, Version_t


def test_version_reports_the_library_version():
    version = Library.Version()
    assert (version.major, version.minor, version.subminor, version.patch) == (1, 2, 0, 15)
    assert version.ToString() == "1.2.0.15"
    assert (version.Major(), version.Minor(), version.Subminor(), version.Patch()) == (1, 2, 0, 15)


def test_version_is_an_independent_copy():
    version = Library.Version()
    version.patch = 99
    assert Library.Version().patch == 15


def test_version_record_formats_itself():
    version = Version_t()
    assert version.ToString() == "0.0.0.0"
    version.major = 4294967295
    version.minor = True
    assert version.ToString() == "4294967295.1.0.0"


@pytest.mark.parametrize(
    "call, function, status, python_class",
    [
        (Library.Init, "zolt_nuv_Init", 2, nuv.NotInitializedException),
        (Library.Exit, "zolt_nuv_Exit", 5, nuv.BusyException),
        (Library.Version, "zolt_nuv_GetVersion", 8, nuv.NotSupportedException),
    ],
)
def test_library_wide_failures_carry_no_library_text(call, function, status, python_class):
    zolt_sim.inject(function, status, "text that these calls never fetch")
    with pytest.raises(python_class) as raised:
        call()
    assert raised.value.args == ("No additional text",)
    assert zolt_sim.call_count("zolt_nuv_GetLastError") == 0


def test_adjusted_value_is_not_a_failure():
    zolt_sim.inject("zolt_nuv_GetVersion", qor_zolt_nuv.ZOLT_NUV_STATUS_VALUE_ADJUSTED)
    assert Library.Version().ToString() == "0.0.0.0"  # the library wrote nothing
    zolt_sim.inject("zolt_nuv_Init", 9)
    assert Library.Init() is None


def test_init_and_exit_pass_through_every_time():
    for _ in range(2):
        assert Library.Init() is None
        assert Library.Exit() is None
    assert zolt_sim.call_count("zolt_nuv_Init") == 2
    assert zolt_sim.call_count("zolt_nuv_Exit") == 2


def test_last_error_text_is_the_library_text_without_terminator():
    zolt_sim.inject("zolt_nuv_Init", 1, "init failed")
    with pytest.raises(nuv.InternalErrorException):
        Library.Init()
    assert Library.GetLastError() == "init failed"


def test_library_object_can_be_made_and_freed():
    library = Library()
    del library
