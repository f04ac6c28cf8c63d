"""The controller on its own: creation and release, its shared form at the boundary, and its core settings."""

import gc

import pytest
import qor_zolt_nuv as q
import qor_zolt_nuv.exceptions as nuv
import zolt_sim
from conftest import running
from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

BRIGHTNESS = q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS
WHITE_BALANCE = q.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE

RAISES = ":raises: zolt::nuv::error::Exception if function fails\n"

DOCSTRINGS = {
    "delete_Controller": "Destructor for the controller",
    "Controller_Create": "\nCreate a new controller\n\n:type type: int, in\n:param type: controller type\n\n"
    ":rtype: :py:class:`Controller`\n:return: the shared ptr to the created controller\n\n" + RAISES + "\nSince: 1.1\n",
    "Controller_IsSkipFramesSupported": "\nCheck if skip frames is supported for a controller.\n\n:rtype: boolean\n"
    ":return: boolean if controller supports skipping frames\n\n" + RAISES + "\nSince: 1.1\n",
    "Controller_SetSkipFrames": "\nSet number of frames skipped for a controller.\n\nSets the skipped frames for the"
    " controller. Only every N-th image will be processed.\n\n:type count: int, in\n"
    ":param count:      number of frames skipped\n\n" + RAISES + "\nSince: 1.1\n",
    "Controller_GetSkipFrames": "\nGet number of frames skipped for a controller.\n\nGets the skipped frames for the"
    " controller. Only every N-th image will be processed.\n\n:rtype: int\n:return: number of frames skipped\n\n"
    + RAISES + "\nSince: 1.1\n",
    "Controller_GetSkipFramesRange": "\nGet range for frames skipped for a controller.\n\n"
    ":rtype: zolt::nuv::Range< std::uint32_t >\n:return: valid zolt::nuv::Range for frames skipped\n\n"
    + RAISES + "\nSince: 1.1\n",
    "Controller_IsROISupported": "\nCheck if setting a region of interest is supported for a controller.\n\n"
    "If true region of interest is supported, otherwise it is unsupported.\n\n:rtype: boolean\n"
    ":return: boolean if controller supports setting a region of interest\n\n" + RAISES + "\nSince: 1.1\n",
    "Controller_SetROI": "\nSet the autofeature region of interest for a controller.\n\nSet the region of interest"
    " for a controller. The processed image will be cropped to the region of interest set.\n\n"
    ":type rect: :py:class:`zolt_nuv_rectangle`, in\n:param rect:        region of interest\n\n"
    + RAISES + "\nSince: 1.1\n",
    "Controller_GetROI": "\nGet the autofeature region of interest for a controller.\n\nGet the region of interest"
    " for a controller. The processed image will be cropped to the region of interest set.\n\n"
    ":rtype: :py:class:`zolt_nuv_rectangle`\n:return: region of interest\n\n" + RAISES + "\nSince: 1.1\n",
    "Controller_IsROIPresetSupported": "\nCheck if ROI preset is supported for a controller.\n\ntrue if ROI preset"
    " is supported, otherwise it is unsupported.\n\n:rtype: boolean\n:return: boolean if controller supports ROI"
    " preset\n\n" + RAISES + "\nSince: 1.1\n",
    "Controller_SetROIPreset": "\nSet the autofeature region of interest preset for a controller.\n\nWill set the"
    " supplied preset as region of interest. See also #SetROI.\n\n:type preset: int, in\n"
    ":param preset:  region of interest preset\n\n" + RAISES + "\nSince: 1.1\n",
    "Controller_IsModeSupported": "\nCheck if auto mode is supported for a controller.\n\ntrue if auto mode is"
    " supported, otherwise it is unsupported.\n\n:rtype: boolean\n:return: boolean if controller supports auto"
    " mode\n\n" + RAISES + "\nSince: 1.1\n",
    "Controller_SetMode": "\nSet the autofeature mode for a controller.\n\nWill set the controller mode to mode. See"
    " #zolt_nuv_controller_automode for a list of valid values.\n\n:type mode: int, in\n"
    ":param mode:       autofeature mode\n\n" + RAISES + "\nSince: 1.1\n",
    "Controller_GetMode": "\nGet the current autofeature mode for a controller.\n\n:rtype: int\n"
    ":return: autofeature mode\n\n" + RAISES + "\nSince: 1.1\n",
    "Controller_IsBrightnessAlgorithmSupported": "\nCheck if auto brightness algorithm is supported for a"
    " controller.\n\ntrue if auto brightness algorithm is supported, otherwise it is unsupported.\n\n"
    ":rtype: boolean\n:return: boolean if controller supports auto brightness algorithm\n\n" + RAISES + "\nSince: 1.6\n",
    "Controller_SetBrightnessAlgorithm": "\nSet the autofeature brightness algorithm for a controller.\n\nWill set"
    " the controller brightness algorithm to algorithm. See #zolt_nuv_controller_brightness_algorithm for a list"
    " of valid\nvalues.\n\n:type algorithm: int, in\n:param algorithm: autofeature brightness algorithm\n\n"
    + RAISES + "\nSince: 1.6\n",
    "Controller_GetBrightnessAlgorithm": "\nGet the current autofeature brightness algorithm for a controller.\n\n"
    ":rtype: int\n:return: autofeature brightness algorithm\n\n" + RAISES,
    "Controller_Status": "\nGet the status for a controller.\n\nSee #zolt_nuv_controller_status for a list of"
    " values.\n\n:rtype: int\n:return: controller status\n\n" + RAISES + "\nSince: 1.1\n",
    "Controller_GetLastAutoAverage": "\nGet the last auto average for a controller.\n\nUsed by Controllers"
    " processing a mono image.\n\n:rtype: std::uint8_t\n:return: autofeature average\n\n" + RAISES + "\nSince: 1.1\n",
    "Controller_GetLastAutoAverages": "\nGet the last auto average for a controller.\n\nUsed by Controllers"
    " processing a color image.\n\n:rtype: std::tuple< std::uint8_t,std::uint8_t,std::uint8_t >\n"
    ":return: std::tuple<red, green, blue> in that order\n\n" + RAISES + "\nSince: 1.1\n",
}

# Every function that takes the controller as its object: valid further arguments (a child interpreter imports
# them from here) and the one library function it calls.
METHODS = {
    "Controller_IsSkipFramesSupported": ((), "zolt_nuv_AutoController_SkipFrames_IsSupported"),
    "Controller_SetSkipFrames": ((1,), "zolt_nuv_AutoController_SkipFrames_Set"),
    "Controller_GetSkipFrames": ((), "zolt_nuv_AutoController_SkipFrames_Get"),
    "Controller_GetSkipFramesRange": ((), "zolt_nuv_AutoController_SkipFrames_GetRange"),
    "Controller_IsROISupported": ((), "zolt_nuv_AutoController_ROI_IsSupported"),
    "Controller_SetROI": ((q.zolt_nuv_rectangle(),), "zolt_nuv_AutoController_ROI_Set"),
    "Controller_GetROI": ((), "zolt_nuv_AutoController_ROI_Get"),
    "Controller_IsROIPresetSupported": ((), "zolt_nuv_AutoController_ROI_Preset_IsSupported"),
    "Controller_SetROIPreset": ((0,), "zolt_nuv_AutoController_ROI_Preset_Set"),
    "Controller_IsModeSupported": ((), "zolt_nuv_AutoController_Mode_IsSupported"),
    "Controller_SetMode": ((0,), "zolt_nuv_AutoController_Mode_Set"),
    "Controller_GetMode": ((), "zolt_nuv_AutoController_Mode_Get"),
    "Controller_IsBrightnessAlgorithmSupported": ((), "zolt_nuv_AutoController_BrightnessAlgorithm_IsSupported"),
    "Controller_SetBrightnessAlgorithm": ((0,), "zolt_nuv_AutoController_BrightnessAlgorithm_Set"),
    "Controller_GetBrightnessAlgorithm": ((), "zolt_nuv_AutoController_BrightnessAlgorithm_Get"),
    "Controller_Status": ((), "zolt_nuv_AutoController_Status"),
    "Controller_GetLastAutoAverage": ((), "zolt_nuv_AutoController_GetLastAutoAverage"),
    "Controller_GetLastAutoAverages": ((), "zolt_nuv_AutoController_GetLastAutoAverages"),
}


def arguments_of(function):
    return METHODS[function][0] if function in METHODS else ()


def test_docstrings():
    for name, doc in DOCSTRINGS.items():
        assert getattr(flat, name).__doc__ == doc, name


def test_created_controller_has_one_owner_whose_release_destroys_it_once(no_live_objects):
    controller = q.Controller.Create(BRIGHTNESS)
    assert type(controller) is q.Controller
    assert zolt_sim.live_handles()["controllers"] == 1
    assert controller.GetSkipFrames() == 0
    del controller
    gc.collect()
    assert zolt_sim.call_count("zolt_nuv_AutoController_Destroy") == 1
    assert zolt_sim.live_handles()["controllers"] == 0


def test_controller_class_cannot_be_constructed_from_python():
    assert not hasattr(flat, "new_Controller") and not hasattr(flat, "Controller_swiginit")
    with pytest.raises(AttributeError):
        q.Controller()


@pytest.mark.parametrize("value, error", [(2**31, OverflowError), (-(2**31) - 1, OverflowError), ("1", TypeError), (None, TypeError)])
def test_create_refuses_a_type_that_is_no_32_bit_int(value, error):
    with pytest.raises(error, match=r"^in method 'Controller_Create', argument 1 of type 'zolt_nuv_controllerType'$"):
        q.Controller.Create(value)
    assert zolt_sim.call_count("zolt_nuv_AutoController_Create") == 0


def test_failed_create_leaves_nothing_behind(no_live_objects):
    zolt_sim.inject("zolt_nuv_AutoController_Create", q.ZOLT_NUV_STATUS_BUSY, "no room for a controller")
    with pytest.raises(nuv.BusyException) as raised:
        q.Controller.Create(BRIGHTNESS)
    assert raised.value.args == ("no room for a controller",)
    with pytest.raises(nuv.NotSupportedException, match="controller type 3 is not supported$"):
        q.Controller.Create(3)  # the type is not checked here: the library decides
    assert zolt_sim.live_handles()["controllers"] == 0


def test_create_whose_library_adjusts_and_writes_no_handle_gives_a_controller_with_handle_0():
    zolt_sim.inject("zolt_nuv_AutoController_Create", q.ZOLT_NUV_STATUS_VALUE_ADJUSTED)
    controller = q.Controller.Create(BRIGHTNESS)
    with pytest.raises(nuv.InvalidParameterException, match="no live controller has the handle 0x0$"):
        controller.GetMode()
    del controller
    gc.collect()
    assert zolt_sim.call_count("zolt_nuv_AutoController_Destroy") == 0


def test_settings_round_trip_through_the_library():
    controller = q.Controller.Create(BRIGHTNESS)
    assert controller.IsSkipFramesSupported() is True
    controller.SetSkipFrames(True)  # a bool is an int
    assert controller.GetSkipFrames() == 1
    first, second = controller.GetSkipFramesRange(), controller.GetSkipFramesRange()
    assert type(first) is q.IntRange and first is not second
    assert (first.min, first.max, first.inc) == (0, 30, 1)

    assert controller.IsROISupported() is True
    rectangle = q.zolt_nuv_rectangle()
    rectangle.x, rectangle.y, rectangle.width, rectangle.height = 1, 2, 30, 40
    controller.SetROI(rectangle)
    rectangle.width = 99  # the controller got a copy
    read = controller.GetROI()
    assert type(read) is q.zolt_nuv_rectangle and read is not controller.GetROI()
    assert (read.x, read.y, read.width, read.height) == (1, 2, 30, 40)
    read.height = 7
    assert controller.GetROI().height == 40
    weighted = q.zolt_nuv_weighted_rectangle()
    weighted.roi.width, weighted.roi.height = 8, 9
    controller.SetROI(weighted.roi)  # a view into a weighted rectangle is a rectangle too
    assert (controller.GetROI().width, controller.GetROI().height) == (8, 9)

    assert controller.IsROIPresetSupported() is True
    controller.SetROIPreset(q.ZOLT_NUV_CONTROLLER_ROI_PRESET_CENTER)

    assert controller.IsModeSupported() is True
    assert controller.GetMode() == q.ZOLT_NUV_CONTROLLER_AUTOMODE_OFF
    assert controller.Status() == q.ZOLT_NUV_CONTROLLER_STATUS_OFF
    controller.SetMode(q.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
    assert controller.GetMode() == q.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS

    assert controller.IsBrightnessAlgorithmSupported() is True
    controller.SetBrightnessAlgorithm(q.ZOLT_NUV_CONTROLLER_BRIGHTNESS_ALGORITHM_MEDIAN)
    assert controller.GetBrightnessAlgorithm() == q.ZOLT_NUV_CONTROLLER_BRIGHTNESS_ALGORITHM_MEDIAN


def test_averages_before_any_image():
    controller = q.Controller.Create(WHITE_BALANCE)
    assert controller.GetLastAutoAverage() == 0
    averages = controller.GetLastAutoAverages()
    assert type(averages) is q.AutoAverages and averages is not controller.GetLastAutoAverages()
    assert (averages.get0(), averages.get1(), averages.get2(), len(averages)) == (0, 0, 0, 3)


def test_a_feature_the_type_lacks_is_refused_by_the_library_only():
    controller = q.Controller.Create(WHITE_BALANCE)
    assert controller.IsBrightnessAlgorithmSupported() is False
    with pytest.raises(nuv.NotSupportedException, match="does not offer this setting"):
        controller.SetBrightnessAlgorithm(q.ZOLT_NUV_CONTROLLER_BRIGHTNESS_ALGORITHM_MEAN)
    assert zolt_sim.call_count("zolt_nuv_AutoController_BrightnessAlgorithm_Set") == 1


# function, argument 2, expected error or None, and the library function that must not be reached on error
ARGUMENT_CONVERSIONS = [
    ("Controller_SetSkipFrames", -1, (OverflowError, "std::uint32_t")),
    ("Controller_SetSkipFrames", 2**32, (OverflowError, "std::uint32_t")),
    ("Controller_SetSkipFrames", 1.5, (TypeError, "std::uint32_t")),
    ("Controller_SetROIPreset", 2**31, (OverflowError, "zolt_nuv_roi_preset")),
    ("Controller_SetROIPreset", "0", (TypeError, "zolt_nuv_roi_preset")),
    ("Controller_SetMode", 2**31, (OverflowError, "zolt_nuv_controller_automode")),
    ("Controller_SetMode", 1.0, (TypeError, "zolt_nuv_controller_automode")),
    ("Controller_SetBrightnessAlgorithm", -(2**31) - 1, (OverflowError, "zolt_nuv_controller_brightness_algorithm")),
    ("Controller_SetBrightnessAlgorithm", None, (TypeError, "zolt_nuv_controller_brightness_algorithm")),
    ("Controller_SetROI", q.zolt_nuv_size(), (TypeError, "zolt_nuv_rectangle")),
]


@pytest.mark.parametrize("function, value, error", ARGUMENT_CONVERSIONS)
def test_setter_arguments_are_refused_before_the_library(function, value, error):
    controller = q.Controller.Create(BRIGHTNESS)
    kind, declared = error
    with pytest.raises(kind) as raised:
        getattr(flat, function)(controller, value)
    assert str(raised.value) == f"in method '{function}', argument 2 of type '{declared}'"
    library_function = METHODS[function][1]
    assert zolt_sim.call_count(library_function) == 0


def test_values_in_range_reach_the_library_unchecked():
    controller = q.Controller.Create(BRIGHTNESS)
    for call, value in (
        (controller.SetSkipFrames, 2**32 - 1),
        (controller.SetMode, 7),
        (controller.SetMode, -1),
        (controller.SetROIPreset, 7),
        (controller.SetBrightnessAlgorithm, -(2**31)),
    ):
        with pytest.raises(nuv.InvalidParameterException) as raised:
            call(value)
        assert str(value) in raised.value.args[0]
    controller.SetSkipFrames(0)
    assert controller.GetSkipFrames() == 0


def test_none_as_rectangle_and_wrong_counts():
    controller = q.Controller.Create(BRIGHTNESS)
    with pytest.raises(TypeError, match=r"^invalid null reference in method 'Controller_SetROI', argument 2 of type 'zolt_nuv_rectangle'$"):
        controller.SetROI(None)
    with pytest.raises(TypeError, match="^Controller_SetROI expected 2 arguments, got 1$"):
        flat.Controller_SetROI(controller)
    with pytest.raises(TypeError):
        flat.Controller_GetMode(controller, 1)
    assert zolt_sim.call_count("zolt_nuv_AutoController_ROI_Set") == 0


@pytest.mark.parametrize(
    "function, declared",
    [("Controller_SetMode", "zolt::nuv::Controller *"), ("Controller_GetMode", "zolt::nuv::Controller const *"),
     ("Controller_Status", "zolt::nuv::Controller const *"), ("delete_Controller", "zolt::nuv::Controller *")],
)
def test_another_object_as_the_controller_is_refused(function, declared):
    with pytest.raises(TypeError) as raised:
        getattr(flat, function)(q.IntRange(), *arguments_of(function))
    assert str(raised.value) == f"in method '{function}', argument 1 of type '{declared}'"


@pytest.mark.parametrize(
    "function, library_function, status, python_class",
    [
        ("Controller_GetSkipFrames", "zolt_nuv_AutoController_SkipFrames_Get", 1, nuv.InternalErrorException),
        ("Controller_SetROI", "zolt_nuv_AutoController_ROI_Set", 3, nuv.InvalidParameterException),
        ("Controller_IsModeSupported", "zolt_nuv_AutoController_Mode_IsSupported", 4, nuv.BadAccessException),
        ("Controller_Status", "zolt_nuv_AutoController_Status", 5, nuv.BusyException),
        ("Controller_GetLastAutoAverages", "zolt_nuv_AutoController_GetLastAutoAverages", 8, nuv.NotSupportedException),
    ],
)
def test_failing_statuses_raise_the_mapped_class_with_the_library_text(function, library_function, status, python_class):
    controller = q.Controller.Create(BRIGHTNESS)
    zolt_sim.inject(library_function, status, "the library says no")
    with pytest.raises(python_class) as raised:
        getattr(flat, function)(controller, *arguments_of(function))
    assert raised.value.args == ("the library says no",)


def test_adjusted_status_returns_the_out_values_as_zeroed():
    controller = q.Controller.Create(BRIGHTNESS)
    controller.SetSkipFrames(4)
    controller.SetMode(q.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
    adjusted = q.ZOLT_NUV_STATUS_VALUE_ADJUSTED
    for library_function, call, zero in (
        ("zolt_nuv_AutoController_SkipFrames_IsSupported", controller.IsSkipFramesSupported, False),
        ("zolt_nuv_AutoController_SkipFrames_Get", controller.GetSkipFrames, 0),
        ("zolt_nuv_AutoController_Mode_Get", controller.GetMode, 0),
        ("zolt_nuv_AutoController_Status", controller.Status, 0),
        ("zolt_nuv_AutoController_GetLastAutoAverage", controller.GetLastAutoAverage, 0),
    ):
        zolt_sim.inject(library_function, adjusted)
        assert call() == zero, library_function
    zolt_sim.inject("zolt_nuv_AutoController_SkipFrames_GetRange", adjusted)
    skip_range = controller.GetSkipFramesRange()
    assert (skip_range.min, skip_range.max, skip_range.inc) == (0, 0, 0)
    zolt_sim.inject("zolt_nuv_AutoController_ROI_Get", adjusted)
    rectangle = controller.GetROI()
    assert (rectangle.x, rectangle.y, rectangle.width, rectangle.height) == (0, 0, 0, 0)
    zolt_sim.inject("zolt_nuv_AutoController_GetLastAutoAverages", adjusted)
    averages = controller.GetLastAutoAverages()
    assert (averages.get0(), averages.get1(), averages.get2()) == (0, 0, 0)
    zolt_sim.inject("zolt_nuv_AutoController_Mode_Set", adjusted)
    assert controller.SetMode(q.ZOLT_NUV_CONTROLLER_AUTOMODE_ONCE) is None


def test_none_or_a_released_controller_is_refused_before_any_library_call(run_python):
    result = run_python(
        """
        import gc
        import qor_zolt_nuv as q
        import zolt_sim
        from conftest import assert_each_refused
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat
        from test_controller import METHODS

        released = q.Controller.Create(q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        assert flat.delete_Controller(released) is None
        assert zolt_sim.live_handles()["controllers"] == 0
        zolt_sim.reset()
        for name, (arguments, _) in METHODS.items():
            message = f"in method '{name}', argument 1 of type"
            assert_each_refused(getattr(flat, name), (None, released), *arguments, message=message)
        assert flat.delete_Controller(None) is None
        assert flat.delete_Controller(released) is None  # released once only
        del released
        gc.collect()
        called = [f for _, f in METHODS.values() if zolt_sim.call_count(f)]
        assert called == [] and zolt_sim.call_count("zolt_nuv_AutoController_Destroy") == 0, called
        print("ok")
        """,
        "-X",
        "dev",
    )
    assert (result.returncode, result.stderr, result.stdout) == (0, "", "ok\n")


def test_library_calls_run_without_the_interpreter_lock():
    controller = q.Controller.Create(BRIGHTNESS)
    zolt_sim.hold("zolt_nuv_AutoController_Mode_Get")
    with running(controller.GetMode) as caller:
        # This thread runs Python code while the other one waits inside the library, until this one lets it go.
        assert zolt_sim.wait_held("zolt_nuv_AutoController_Mode_Get") and caller.is_alive()
        assert zolt_sim.release("zolt_nuv_AutoController_Mode_Get") == 1


def test_status_and_averages_come_from_the_processed_images():
    colour, mono = zolt_sim.Camera(64, 48), zolt_sim.Camera(64, 48, color=False)
    colour_manager, mono_manager = q.Manager(colour.node_map), q.Manager(mono.node_map)
    white_balance = colour_manager.CreateController(WHITE_BALANCE)
    brightness = mono_manager.CreateController(BRIGHTNESS)
    for controller in (white_balance, brightness):
        controller.SetMode(q.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
    colour_manager.Process(colour.acquire())
    mono_manager.Process(mono.acquire())
    averages = white_balance.GetLastAutoAverages()
    assert all(0 < value <= 255 for value in (averages.get0(), averages.get1(), averages.get2()))
    assert 0 < brightness.GetLastAutoAverage() <= 255
    in_regulation = (q.ZOLT_NUV_CONTROLLER_STATUS_IN_PROGRESS, q.ZOLT_NUV_CONTROLLER_STATUS_FINISHED)
    assert white_balance.Status() in in_regulation and brightness.Status() in in_regulation
