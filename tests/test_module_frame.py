"""Start-up of the extension module: its method table, constants, docstrings and the shared type table."""

import ctypes
import shutil
import sys
import textwrap
import types

import pytest
from conftest import ERROR_CLASSES
from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

METH_VARARGS = 0x1
METH_NOARGS = 0x4
METH_O = 0x8


# The entries of the library-wide functions, the version record, the error classes and ThrowException,
# in the order in which they stand in the method table, with their calling flags.
LIBRARY_AND_ERROR_ENTRIES = [
    ("Library_Init", METH_NOARGS),
    ("Library_Exit", METH_NOARGS),
    ("Library_GetLastError", METH_NOARGS),
    ("Library_Version", METH_NOARGS),
    ("new_Library", METH_NOARGS),
    ("delete_Library", METH_O),
    ("Library_swigregister", METH_O),
    ("Library_swiginit", METH_VARARGS),
    ("Version_t_major_set", METH_VARARGS),
    ("Version_t_major_get", METH_O),
    ("Version_t_minor_set", METH_VARARGS),
    ("Version_t_minor_get", METH_O),
    ("Version_t_subminor_set", METH_VARARGS),
    ("Version_t_subminor_get", METH_O),
    ("Version_t_patch_set", METH_VARARGS),
    ("Version_t_patch_get", METH_O),
    ("Version_t_ToString", METH_O),
    ("Version_t_Major", METH_O),
    ("Version_t_Minor", METH_O),
    ("Version_t_Subminor", METH_O),
    ("Version_t_Patch", METH_O),
    ("new_Version_t", METH_NOARGS),
    ("delete_Version_t", METH_O),
    ("Version_t_swigregister", METH_O),
    ("Version_t_swiginit", METH_VARARGS),
    *(
        entry
        for name in ERROR_CLASSES
        for entry in (
            (f"new_{name}", METH_VARARGS),
            (f"delete_{name}", METH_O),
            (f"{name}_swigregister", METH_O),
            (f"{name}_swiginit", METH_VARARGS),
        )
    ),
    ("ThrowException", METH_VARARGS),
]

# The callback classes' entries, which stand between Library's and Version_t's, with their calling flags.
CALLBACK_CLASSES = [
    "FinishedCallback",
    "ProcessDataCallback",
    "ProcessingCallback",
    "ComponentExposureFinishedCallback",
    "ComponentGainFinishedCallback",
    "ComponentAnalogGainFinishedCallback",
    "ComponentDigitalGainFinishedCallback",
    "ComponentCombinedGainFinishedCallback",
    "ComponentHostGainFinishedCallback",
]
CALLBACK_ENTRIES = [
    entry
    for name in CALLBACK_CLASSES
    for entry in (
        (f"new_{name}", METH_VARARGS),
        (f"delete_{name}", METH_O),
        (f"{name}_callback", METH_VARARGS if name in ("ProcessDataCallback", "ProcessingCallback") else METH_O),
        (f"disown_{name}", METH_O),
        (f"{name}_swigregister", METH_O),
        (f"{name}_swiginit", METH_VARARGS),
    )
]

# The manager's and the controller's entries, in method-table order between ThrowException and the first
# record, with their calling flags. Controller has neither constructor nor attachment entry.
MANAGER_AND_CONTROLLER_ENTRIES = [
    ("ThrowException", METH_VARARGS),
    ("delete_Manager", METH_O),
    ("new_Manager", METH_VARARGS),
    ("Manager_AddController", METH_VARARGS),
    ("Manager_RemoveController", METH_VARARGS),
    ("Manager_Process", METH_VARARGS),
    ("Manager_CreateController", METH_VARARGS),
    ("Manager_DestroyAllController", METH_O),
    ("Manager_DestroyController", METH_VARARGS),
    ("Manager_SetGainVGX", METH_VARARGS),
    ("Manager_SetCCM", METH_VARARGS),
    ("Manager_Status", METH_O),
    ("Manager_ControllerList", METH_O),
    ("Manager_ControllerCount", METH_O),
    ("Manager_GetController", METH_VARARGS),
    ("Manager_IsControllerSupported", METH_VARARGS),
    ("Manager_swigregister", METH_O),
    ("Manager_swiginit", METH_VARARGS),
    ("delete_Controller", METH_O),
    ("Controller_Create", METH_O),
    ("Controller_IsSkipFramesSupported", METH_O),
    ("Controller_SetSkipFrames", METH_VARARGS),
    ("Controller_GetSkipFrames", METH_O),
    ("Controller_GetSkipFramesRange", METH_O),
    ("Controller_IsROISupported", METH_O),
    ("Controller_SetROI", METH_VARARGS),
    ("Controller_GetROI", METH_O),
    ("Controller_IsROIPresetSupported", METH_O),
    ("Controller_SetROIPreset", METH_VARARGS),
    ("Controller_IsModeSupported", METH_O),
    ("Controller_SetMode", METH_VARARGS),
    ("Controller_GetMode", METH_O),
    ("Controller_IsBrightnessAlgorithmSupported", METH_O),
    ("Controller_SetBrightnessAlgorithm", METH_VARARGS),
    ("Controller_GetBrightnessAlgorithm", METH_O),
    ("Controller_Status", METH_O),
    ("Controller_GetLastAutoAverage", METH_O),
    ("Controller_GetLastAutoAverages", METH_O),
    ("Controller_IsAutoTargetSupported", METH_O),
    ("Controller_SetAutoTarget", METH_VARARGS),
    ("Controller_GetAutoTarget", METH_O),
    ("Controller_GetAutoTargetRange", METH_O),
    ("Controller_IsAutoToleranceSupported", METH_O),
    ("Controller_SetAutoTolerance", METH_VARARGS),
    ("Controller_GetAutoTolerance", METH_O),
    ("Controller_GetAutoToleranceRange", METH_O),
    ("Controller_IsAutoPercentileSupported", METH_O),
    ("Controller_SetAutoPercentile", METH_VARARGS),
    ("Controller_GetAutoPercentile", METH_O),
    ("Controller_GetAutoPercentileRange", METH_O),
    ("Controller_Type", METH_O),
    ("Controller_IsAlgorithmSupported", METH_O),
    ("Controller_SetAlgorithm", METH_VARARGS),
    ("Controller_GetAlgorithm", METH_O),
    ("Controller_GetAlgorithmList", METH_O),
    ("Controller_IsSharpnessAlgorithmSupported", METH_O),
    ("Controller_SetSharpnessAlgorithm", METH_VARARGS),
    ("Controller_GetSharpnessAlgorithm", METH_O),
    ("Controller_GetSharpnessAlgorithmList", METH_O),
    ("Controller_IsWeightedROISupported", METH_O),
    ("Controller_SetWeightedROIs", METH_VARARGS),
    ("Controller_SetWeightedROI", METH_VARARGS),
    ("Controller_GetWeightedROIMinSize", METH_O),
    ("Controller_GetWeightedROIs", METH_O),
    ("Controller_IsLimitSupported", METH_O),
    ("Controller_SetLimit", METH_VARARGS),
    ("Controller_GetLimit", METH_O),
    ("Controller_GetDefaultLimit", METH_O),
    ("Controller_IsHysteresisSupported", METH_O),
    ("Controller_SetHysteresis", METH_VARARGS),
    ("Controller_GetHysteresis", METH_O),
    ("Controller_GetDefaultHysteresis", METH_O),
    ("Controller_GetHysteresisRange", METH_O),
    ("Controller_IsBrightnessComponentModeSupported", METH_O),
    ("Controller_IsBrightnessComponentUnitSupported", METH_VARARGS),
    ("Controller_BrightnessComponentSetMode", METH_VARARGS),
    ("Controller_BrightnessComponentGetMode", METH_VARARGS),
    ("Controller_BrightnessComponentStatus", METH_VARARGS),
    ("Controller_IsGainLimitSupported", METH_O),
    ("Controller_SetGainLimit", METH_VARARGS),
    ("Controller_GetGainLimit", METH_O),
    ("Controller_GetGainLimitRange", METH_O),
    ("Controller_SetGainAnalogLimit", METH_VARARGS),
    ("Controller_GetGainAnalogLimit", METH_O),
    ("Controller_GetGainAnalogLimitRange", METH_O),
    ("Controller_SetGainDigitalLimit", METH_VARARGS),
    ("Controller_GetGainDigitalLimit", METH_O),
    ("Controller_GetGainDigitalLimitRange", METH_O),
    ("Controller_SetGainCombinedLimit", METH_VARARGS),
    ("Controller_GetGainCombinedLimit", METH_O),
    ("Controller_GetGainCombinedLimitRange", METH_O),
    ("Controller_SetGainHostLimit", METH_VARARGS),
    ("Controller_GetGainHostLimit", METH_O),
    ("Controller_GetGainHostLimitRange", METH_O),
    ("Controller_SetExposureLimit", METH_VARARGS),
    ("Controller_GetExposureLimit", METH_O),
    ("Controller_GetExposureLimitRange", METH_O),
    ("Controller_swigregister", METH_O),
    ("zolt_nuv_process_data_controller_status_set", METH_VARARGS),
]

CONSTANTS = [
    ("SHARED_PTR_DISOWN", 0),
    ("ZOLT_NUV_STATUS_SUCCESS", 0),
    ("ZOLT_NUV_STATUS_ERROR", 1),
    ("ZOLT_NUV_STATUS_NOT_INITIALIZED", 2),
    ("ZOLT_NUV_STATUS_INVALID_PARAMETER", 3),
    ("ZOLT_NUV_STATUS_ACCESS_DENIED", 4),
    ("ZOLT_NUV_STATUS_BUSY", 5),
    ("ZOLT_NUV_STATUS_BUFFER_TOO_SMALL", 6),
    ("ZOLT_NUV_STATUS_INVALID_IMAGE_FORMAT", 7),
    ("ZOLT_NUV_STATUS_NOT_SUPPORTED", 8),
    ("ZOLT_NUV_STATUS_VALUE_ADJUSTED", 9),
    ("ZOLT_NUV_CONTROLLER_TYPE_INVALID", 0),
    ("ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS", 1),
    ("ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE", 2),
    ("ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS", 5),
    ("ZOLT_NUV_CONTROLLER_AUTOMODE_OFF", 0),
    ("ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS", 1),
    ("ZOLT_NUV_CONTROLLER_AUTOMODE_ONCE", 2),
    ("ZOLT_NUV_CONTROLLER_STATUS_UNDEFINED", 0),
    ("ZOLT_NUV_CONTROLLER_STATUS_OFF", 1),
    ("ZOLT_NUV_CONTROLLER_STATUS_IN_PROGRESS", 2),
    ("ZOLT_NUV_CONTROLLER_STATUS_FINISHED", 3),
    ("ZOLT_NUV_CONTROLLER_STATUS_BUSY", 4),
    ("ZOLT_NUV_CONTROLLER_STATUS_CANCELED", 5),
    ("ZOLT_NUV_CONTROLLER_STATUS_ERROR", 6),
    ("ZOLT_NUV_CONTROLLER_STATUS_SKIPPED", 7),
    ("ZOLT_NUV_CONTROLLER_ALGORITHM_AUTO", 0),
    ("ZOLT_NUV_CONTROLLER_ALGORITHM_GOLDEN_RATIO_SEARCH", 1),
    ("ZOLT_NUV_CONTROLLER_ALGORITHM_HILL_CLIMBING_SEARCH", 2),
    ("ZOLT_NUV_CONTROLLER_ALGORITHM_GLOBAL_SEARCH", 3),
    ("ZOLT_NUV_CONTROLLER_ALGORITHM_FULL_SCAN", 4),
    ("ZOLT_NUV_CONTROLLER_BRIGHTNESS_ALGORITHM_MEDIAN", 0),
    ("ZOLT_NUV_CONTROLLER_BRIGHTNESS_ALGORITHM_MEAN", 1),
    ("ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_AUTO", 0),
    ("ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_TENENGRAD", 1),
    ("ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_SOBEL", 2),
    ("ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_MEAN_SCORE", 3),
    ("ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_HISTOGRAM_VARIANCE", 4),
    ("ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_INVALID", 0),
    ("ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_EXPOSURE", 1),
    ("ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_GAIN", 2),
    ("ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_ANALOG_GAIN", 3),
    ("ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_DIGITAL_GAIN", 4),
    ("ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_COMBINED_GAIN", 5),
    ("ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_HOST_GAIN", 6),
    ("ZOLT_NUV_CONTROLLER_WHITEBALANCE_COMPONENT_INVALID", 0),
    ("ZOLT_NUV_CONTROLLER_WHITEBALANCE_COMPONENT_ANALOG_GAIN", 3),
    ("ZOLT_NUV_CONTROLLER_WHITEBALANCE_COMPONENT_DIGITAL_GAIN", 4),
    ("ZOLT_NUV_CONTROLLER_WHITEBALANCE_COMPONENT_COMBINED_GAIN", 5),
    ("ZOLT_NUV_CONTROLLER_WHITEBALANCE_COMPONENT_HOST_GAIN", 6),
    ("ZOLT_NUV_CONTROLLER_ROI_WEIGHT_WEAK", 33),
    ("ZOLT_NUV_CONTROLLER_ROI_WEIGHT_MEDIUM", 66),
    ("ZOLT_NUV_CONTROLLER_ROI_WEIGHT_STRONG", 99),
    ("ZOLT_NUV_CONTROLLER_CALLBACK_FINISHED", 0),
    ("ZOLT_NUV_CONTROLLER_CALLBACK_PROCESSING_DATA", 1),
    ("ZOLT_NUV_CONTROLLER_CALLBACK_PROCESSING", 2),
    ("ZOLT_NUV_CONTROLLER_ROI_PRESET_CENTER", 0),
]

FIELD_DOCSTRINGS = {
    f"Version_t_{field}_{accessor}": field.capitalize()
    for field in ("major", "minor", "subminor", "patch")
    for accessor in ("set", "get")
}

METHOD_DOCSTRINGS = {
    "Version_t_ToString": "\nThe String representation for the qor_zolt_nuv version\n"
    "\n:rtype: string\n:return: the string representation\n",
    "Version_t_Major": "\nReturns the major part of the version which is the first part of the version scheme"
    " separated by dots.\n\n:rtype: int\n:return: **a**.b.c.d\n",
    "Version_t_Minor": "\nReturns the minor part of the version which is the second part of the version scheme"
    " separated by dots.\n\n:rtype: int\n:return: a.**b**.c.d\n",
    "Version_t_Subminor": "\nReturns the subminor part of the version which is the third part of the version scheme"
    " separated by dots.\n\n:rtype: int\n:return: a.b.**c**.d\n",
    "Version_t_Patch": "\nReturns the patch part of the version which is the fourth part of the version scheme"
    " separated by dots.\n\n:rtype: int\n:return: a.b.c.**d**\n",
}

CAPSULE_NAME = b"swig_runtime_data4.type_pointer_capsuleQOR_ZOLT"


class _MethodDef(ctypes.Structure):
    _fields_ = [
        ("ml_name", ctypes.c_char_p),
        ("ml_meth", ctypes.c_void_p),
        ("ml_flags", ctypes.c_int),
        ("ml_doc", ctypes.c_char_p),
    ]


def _method_def_address(function):
    # A builtin function object keeps the address of its method-table entry right after its object header.
    return ctypes.c_void_p.from_address(id(function) + 2 * ctypes.sizeof(ctypes.c_void_p)).value


def _module_functions():
    return [value for value in vars(flat).values() if isinstance(value, types.BuiltinFunctionType)]


@pytest.fixture(scope="module")
def method_table():
    """The module's method table as (name, flags, docstring) triples, read from native memory.

    It starts at the lowest entry address of the module's functions and runs to its all-empty entry.
    """
    functions = _module_functions()
    address = min(_method_def_address(function) for function in functions)
    entries = []
    while True:
        entry = _MethodDef.from_address(address)
        if entry.ml_name is None:
            assert (entry.ml_meth, entry.ml_flags, entry.ml_doc) == (None, 0, None)
            break
        doc = None if entry.ml_doc is None else entry.ml_doc.decode()
        entries.append((entry.ml_name.decode(), entry.ml_flags, doc))
        address += ctypes.sizeof(_MethodDef)
        assert len(entries) <= len(functions), "method table runs past the module's functions"
    return entries


def test_method_table_holds_every_module_function_once_in_dictionary_order(method_table):
    functions = _module_functions()
    assert [name for name, _, _ in method_table] == [function.__name__ for function in functions]
    for function in functions:
        assert getattr(flat, function.__name__) is function


def test_library_version_and_error_entries_keep_their_order_and_calling_flags(method_table):
    expected_names = {name for name, _ in LIBRARY_AND_ERROR_ENTRIES}
    present = [(name, flags) for name, flags, _ in method_table if name in expected_names]
    assert present == LIBRARY_AND_ERROR_ENTRIES


def test_callback_entries_stand_between_library_and_version_without_docstrings(method_table):
    names = [name for name, _, _ in method_table]
    start = names.index("Library_swiginit") + 1
    assert [(name, flags) for name, flags, _ in method_table[start : start + 55]] == CALLBACK_ENTRIES + [
        ("Version_t_major_set", METH_VARARGS)
    ]
    assert all(doc is None for _, _, doc in method_table[start : start + 54])


def test_manager_and_controller_entries_keep_their_order_and_calling_flags(method_table):
    expected_names = {name for name, _ in MANAGER_AND_CONTROLLER_ENTRIES}
    present = [(name, flags) for name, flags, _ in method_table if name in expected_names]
    assert present == MANAGER_AND_CONTROLLER_ENTRIES
    assert not any(name in ("new_Controller", "Controller_swiginit") for name, _, _ in method_table)


def test_dictionary_holds_functions_then_the_constants_in_order():
    names = [name for name in vars(flat) if not (name.startswith("__") and name.endswith("__"))]
    functions = [function.__name__ for function in _module_functions()]
    assert names == functions + [name for name, _ in CONSTANTS]
    for name, value in CONSTANTS:
        constant = getattr(flat, name)
        assert type(constant) is int, name
        assert constant == value, name


def test_module_and_plain_entries_carry_no_docstring(method_table):
    assert flat.__doc__ is None
    documented = FIELD_DOCSTRINGS.keys() | METHOD_DOCSTRINGS.keys()
    plain = {name for name, _ in LIBRARY_AND_ERROR_ENTRIES} - documented
    carrying = [(name, doc) for name, _, doc in method_table if name in plain and doc is not None]
    assert carrying == []
    assert all(getattr(flat, name).__doc__ is None for name in plain)


def test_version_field_accessors_carry_the_field_docstring(method_table):
    docs = {name: doc for name, _, doc in method_table}
    for name, doc in FIELD_DOCSTRINGS.items():
        assert docs[name] == doc, name
        assert getattr(flat, name).__doc__ == doc, name


@pytest.mark.parametrize("name", sorted(METHOD_DOCSTRINGS))
def test_version_methods_carry_their_translated_docstring(method_table, name):
    docs = {entry: doc for entry, _, doc in method_table}
    assert docs[name] == METHOD_DOCSTRINGS[name]


def test_methods_docstrings_name_brief_result_type_and_return(method_table):
    # The facts of each docstring, whatever the blank lines between them.
    docs = {name: doc for name, _, doc in method_table}
    for name, expected in METHOD_DOCSTRINGS.items():
        assert docs[name] is not None and docs[name].startswith("\n") and docs[name].endswith("\n"), name
        assert [line for line in docs[name].split("\n") if line] == [
            line for line in expected.split("\n") if line
        ], name


@pytest.mark.parametrize("options", [(), ("-X", "dev")], ids=["plain", "dev-mode"])
def test_import_publishes_the_type_table_and_does_nothing_else(run_python, options):
    result = run_python(
        f"""
        import ctypes
        import sys

        import zolt_sim

        assert "swig_runtime_data4" not in sys.modules
        import qor_zolt_nuv

        capsule = sys.modules["swig_runtime_data4"].type_pointer_capsuleQOR_ZOLT
        assert type(capsule).__name__ == "PyCapsule"
        is_valid = ctypes.pythonapi.PyCapsule_IsValid
        is_valid.argtypes = [ctypes.py_object, ctypes.c_char_p]
        is_valid.restype = ctypes.c_int
        assert is_valid(capsule, {CAPSULE_NAME!r}) == 1

        loaded = [name for name in sys.modules if name.endswith("exceptions") or name.startswith("qor_zolt_common")]
        assert loaded == [], loaded
        calls = {{f: zolt_sim.call_count(f) for f in
                 ("zolt_nuv_Init", "zolt_nuv_Exit", "zolt_nuv_GetVersion", "zolt_nuv_GetLastError")}}
        assert set(calls.values()) == {{0}}, calls
        print("ok")
        """,
        *options,
    )
    assert (result.returncode, result.stderr, result.stdout) == (0, "", "ok\n")


@pytest.mark.parametrize("options", [(), ("-X", "dev")], ids=["plain", "dev-mode"])
def test_interpreter_with_live_objects_shuts_down_without_any_output(run_python, options):
    # Objects and registered classes still alive at exit meet the runtime's teardown.
    result = run_python(
        """
        import qor_zolt_nuv

        version = qor_zolt_nuv.Library.Version()
        record = qor_zolt_nuv.Version_t()
        error = qor_zolt_nuv.BusyException("busy", 5)
        library = qor_zolt_nuv.Library()
        cycle = [version, record, error, library]
        cycle.append(cycle)

        """,
        *options,
    )
    assert (result.returncode, result.stderr, result.stdout) == (0, "", "")


def test_objects_of_a_module_that_joined_the_type_table_outlive_the_module_that_made_it(run_python):
    # The module that made the table owns nothing at exit, so only the joining module's objects keep
    # the table's class data alive; a thread that ran changes the order of the teardown.
    result = run_python(
        """
        import threading
        import qor_zolt_nuv
        import zolt_sim

        camera = zolt_sim.Camera(64, 48)

        def make_and_drop_an_owned_object():
            qor_zolt_nuv.Version_t()

        make_and_drop_an_owned_object()
        thread = threading.Thread(target=lambda: None)
        thread.start()
        thread.join()
        print("ok")
        """
    )
    assert (result.returncode, result.stderr, result.stdout) == (0, "", "ok\n")


def test_registering_a_class_again_replaces_the_class_of_returned_objects(run_python):
    result = run_python(
        """
        import gc
        import qor_zolt_nuv
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

        class Replacement:
            pass  # no __swig_destroy__: the runtime reports the object it cannot delete

        flat.Version_t_swigregister(Replacement)
        version = qor_zolt_nuv.Library.Version()
        assert type(version) is Replacement, type(version)
        assert type(version.this).__name__ == "SwigPyObject" and version.this.own()
        assert flat.Version_t_ToString(version) == "1.2.0.15"
        print("before", flush=True)
        del version
        gc.collect()
        print("after", flush=True)

        flat.Version_t_swigregister(qor_zolt_nuv.Version_t)
        version = qor_zolt_nuv.Library.Version()
        assert type(version) is qor_zolt_nuv.Version_t, type(version)
        del version
        gc.collect()
        print("done")
        """
    )
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == (
        "before\n"
        "swig/python detected a memory leak of type 'zolt::nuv::library::Version_t *', no destructor found.\n"
        "after\n"
        "done\n"
    )


class FirstReadOnly:
    """An attribute that is a destroy function the first time it is read, a Python function afterwards."""

    def __init__(self):
        self.reads = iter([flat.delete_Version_t])

    def __get__(self, instance, owner):
        return next(self.reads, lambda this: None)


@pytest.mark.parametrize("destroy", [5, "delete_Version_t", len, [].append, len.__call__])
def test_a_class_whose_destroy_function_is_not_one_is_refused(destroy):
    class Refused:
        __swig_destroy__ = destroy

    with pytest.raises(TypeError, match="'__swig_destroy__' must be the delete_<Class> function of a wrapper module"):
        flat.Version_t_swigregister(Refused)
    # The class registered before stays.
    assert type(flat.Library_Version()).__name__ == "Version_t"


def test_a_class_is_recorded_with_the_destroy_function_read_once():
    import qor_zolt_nuv

    class Changing:
        __swig_destroy__ = FirstReadOnly()

    flat.Version_t_swigregister(Changing)
    try:
        version = flat.Library_Version()
        assert type(version) is Changing
        del version  # destroyed by the function read when the class was recorded
    finally:
        flat.Version_t_swigregister(qor_zolt_nuv.Version_t)


class SwigTypeInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("str", ctypes.c_char_p), ("dcast", ctypes.c_void_p),
                ("cast", ctypes.c_void_p), ("clientdata", ctypes.c_void_p), ("owndata", ctypes.c_int)]


class SwigModuleInfo(ctypes.Structure):
    pass


SwigModuleInfo._fields_ = [("types", ctypes.POINTER(ctypes.POINTER(SwigTypeInfo))), ("size", ctypes.c_size_t),
                           ("next", ctypes.POINTER(SwigModuleInfo))]


def test_type_table_records_every_declared_type():
    import sys

    capsule = sys.modules["swig_runtime_data4"].type_pointer_capsuleQOR_ZOLT
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    get_pointer.restype = ctypes.POINTER(SwigModuleInfo)
    first = module = get_pointer(capsule, CAPSULE_NAME)
    tables = []
    while True:  # the ring of the modules that share the table
        tables.append({module.contents.types[i].contents.name.decode() for i in range(module.contents.size)})
        module = module.contents.next
        if ctypes.addressof(module.contents) == ctypes.addressof(first.contents):
            break
    [ours] = [names for names in tables if "_p_zolt__nuv__Manager" in names]
    # Besides the module's own two view types and the link that tells what a view was made from, the callback
    # function types among them.
    views = {"_p_zolt_nuv_wrapper__RoiOfWeightedRectangle", "_p_zolt_nuv_wrapper__WeightedRectangleListElement",
             "_p_zolt_nuv_wrapper__MadeFrom"}
    assert len(ours - views) == 86
    assert {name for name in ours if name.startswith("_p_std__function")} == {
        "_p_std__functionT_void_fF_t",
        "_p_std__functionT_void_fvoidF_t",
        "_p_std__functionT_void_fint_intF_t",
        "_p_std__functionT_void_fzolt_nuv_process_data_pF_t",
        "_p_std__functionT_zolt_nuv_status_fvoid_p_void_pF_t",
    }


def test_a_sibling_module_shares_the_type_table_and_its_objects(run_clean_in_dev_mode, tmp_path):
    # A second copy of the extension module, loaded from another file, is a sibling built with the same
    # type-table name: its own wrapper type is named "SwigPyObject" too, but it is a different type.
    sibling = tmp_path / "_qor_zolt_nuv_python_interface.abi3.so"
    shutil.copyfile(flat.__file__, sibling)
    run_clean_in_dev_mode(
        f"""
        import importlib.util
        import sys

        import zolt_sim.ladder_probe

        runtime = sys.modules["swig_runtime_data4"]
        capsule = runtime.type_pointer_capsuleQOR_ZOLT

        import qor_zolt_nuv
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat
        assert runtime.type_pointer_capsuleQOR_ZOLT is capsule, "the module published a second capsule"

        spec = importlib.util.spec_from_file_location("_qor_zolt_nuv_python_interface", {str(sibling)!r})
        sibling = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(sibling)
        assert sibling is not flat
        assert runtime.type_pointer_capsuleQOR_ZOLT is capsule, "the sibling published a second capsule"

        record = sibling.new_Version_t()
        assert type(record).__name__ == "SwigPyObject"
        assert type(record) is not type(qor_zolt_nuv.Version_t().this)
        sibling.Version_t_major_set(record, 7)
        assert flat.Version_t_major_get(record) == 7
        flat.Version_t_patch_set(record, 3)
        assert flat.Version_t_ToString(record) == "7.0.0.3"

        # The sibling's results come as the class registered here, on the one shared type record.
        assert type(sibling.Library_Version()) is qor_zolt_nuv.Version_t

        busy = sibling.new_BusyException("busy", 5)
        try:
            flat.delete_Version_t(busy)
        except TypeError as error:
            assert str(error) == "in method 'delete_Version_t', argument 1 of type 'zolt::nuv::library::Version_t *'"
        else:
            raise AssertionError("a sibling's BusyException passed for a Version_t")
        assert flat.delete_BusyException(busy) is None
        assert flat.delete_Version_t(record) is None
        print("ok")
        """,
    )


# Child interpreters of the test's process: legacy ones share the main interpreter's lock (the first is
# destroyed as soon as its script has run), isolated ones (from 3.12) have their own.
SUBINTERPRETERS = ["destroyed at once", "legacy", "isolated"]

# Each way into the module and the stand-ins from a child interpreter; the last loads the extension's file by
# itself, past the package and the proxy module.
SUBINTERPRETER_IMPORTS = [
    "import qor_zolt_nuv",
    "import qor_zolt_nuv._qor_zolt_nuv_python_interface",
    "import qor_zolt_nuv.qor_zolt_nuv_python_interface",
    "import zolt_sim",
    "from zolt_sim import siblings",
    "import glob, importlib.util, os\n"
    "folder = importlib.util.find_spec('qor_zolt_nuv').submodule_search_locations[0]\n"
    "path = glob.glob(os.path.join(folder, '_qor_zolt_nuv_python_interface*'))[0]\n"
    "importlib.util.module_from_spec(importlib.util.spec_from_file_location('qor_zolt_nuv._qor_zolt_nuv_python_interface', path))",
]


@pytest.mark.parametrize("main_first", [False, True], ids=["sub-interpreter first", "main interpreter first"])
@pytest.mark.parametrize("kind", SUBINTERPRETERS)
def test_a_sub_interpreter_is_refused_the_module_and_the_main_one_keeps_it_whole(run_python, kind, main_first):
    # The module is one per process: every way into it from a child interpreter raises ImportError, before
    # anything of it is set up there (no type table, no exit handler, no module left behind), whether the main
    # interpreter imported it before or not; the main interpreter's events, type table and error classes
    # work afterwards, and it exits cleanly.
    if kind == "isolated" and sys.version_info < (3, 12):
        pytest.skip("isolated interpreters come with 3.12")
    attempt = textwrap.dedent(
        """
        import atexit, sys
        handlers = atexit._ncallbacks()
        try:
        {statement}
        except ImportError as error:
            outcome = str(error)
        else:
            outcome = "imported"
        left = [name for name in sys.modules if name.startswith(("qor_zolt", "swig_runtime", "zolt_sim"))]
        print(outcome, left, atexit._ncallbacks() - handlers, flush=True)
        """
    )
    scripts = [attempt.format(statement=textwrap.indent(statement, "    ")) for statement in SUBINTERPRETER_IMPORTS]
    result = run_python(
        f"""
        import sys

        def in_subinterpreter(script):
            if {kind!r} == "destroyed at once":
                import _testcapi
                assert _testcapi.run_in_subinterp(script) == 0
                return
            try:
                import _interpreters as interpreters
                interpreter = interpreters.create({kind!r})
            except ImportError:
                import _xxsubinterpreters as interpreters
                isolated = {{"isolated": {kind!r} == "isolated"}} if sys.version_info >= (3, 12) else {{}}
                interpreter = interpreters.create(**isolated)
            try:
                interpreters.run_string(interpreter, script)
            finally:
                interpreters.destroy(interpreter)

        if {main_first!r}:
            import qor_zolt_nuv, zolt_sim.siblings
        for script in {scripts!r}:
            in_subinterpreter(script)

        import qor_zolt_nuv as nuv, zolt_sim
        from qor_zolt_nuv import exceptions
        camera = zolt_sim.Camera(64, 48)
        manager = nuv.Manager(camera.node_map)
        controller = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        events = []
        class Counting(nuv.FinishedCallback):
            def callback(self):
                events.append(1)
        counting = Counting(controller)
        zolt_sim.fire("finished", 2, 1)
        rectangles = nuv.WeightedRectangleList(2)
        rectangles.begin()
        next(iter(rectangles))
        try:
            controller.SetAutoTolerance(300)
        except exceptions.InvalidParameterException:
            pass
        print("events", len(events))
        """
    )
    # The module's refusal, or CPython's own of a module that an isolated interpreter finds imported already.
    refused = ("can be imported only in the main interpreter, not in a sub-interpreter", "does not support loading in subinterpreters")
    lines = result.stdout.splitlines()
    assert (result.returncode, result.stderr, lines[-1:]) == (0, "", ["events 2"]), result.stdout
    for statement, line in zip(SUBINTERPRETER_IMPORTS, lines[:-1]):
        assert any(text in line for text in refused) and line.endswith(" [] 0"), (statement, line)
    assert len(lines) == len(SUBINTERPRETER_IMPORTS) + 1, result.stdout
