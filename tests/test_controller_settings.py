"""The controller's regulation settings through the module: target, tolerance, percentile and type; search and
sharpness algorithms; weighted regions; limit and hysteresis; brightness components; gain and exposure limits."""

import math

import pytest
import qor_zolt_nuv as q
import qor_zolt_nuv.exceptions as nuv
import zolt_sim
from conftest import running
from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

BRIGHTNESS = q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS
WHITE_BALANCE = q.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE
AUTOFOCUS = q.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS
ADJUSTED = q.ZOLT_NUV_STATUS_VALUE_ADJUSTED
UNKNOWN_STATUS = 42

RAISES = ":raises: zolt::nuv::error::Exception if function fails\n"


def _since(version):
    return RAISES + f"\nSince: {version}\n"


LIMITS = [  # member, quantity in its docstrings, version
    ("GainLimit", "gain", "1.3"),
    ("GainAnalogLimit", "analog gain", "1.6"),
    ("GainDigitalLimit", "digital gain", "1.6"),
    ("GainCombinedLimit", "combined gain", "1.6"),
    ("GainHostLimit", "host gain", "1.6"),
    ("ExposureLimit", "exposure", "1.4"),
]
GAIN_SETTERS = [f"Controller_Set{member}" for member, _, _ in LIMITS[:5]]

# Every setting function in method-table order: further arguments (as source text, so that a child interpreter
# can make them too), the library function it calls, its docstring's first line and its docstring's ending.
SETTINGS = {
    "Controller_IsAutoTargetSupported": ("()", "zolt_nuv_AutoController_AutoTarget_IsSupported",
                                         "check if auto target is supported for a controller.", _since("1.1")),
    "Controller_SetAutoTarget": ("(128,)", "zolt_nuv_AutoController_AutoTarget_Set",
                                 "Set the auto target for a controller.", _since("1.1")),
    "Controller_GetAutoTarget": ("()", "zolt_nuv_AutoController_AutoTarget_Get",
                                 "Get the currently set auto target for a controller.", _since("1.1")),
    "Controller_GetAutoTargetRange": ("()", "zolt_nuv_AutoController_AutoTarget_GetRange",
                                      "Get the auto target range for a controller.", _since("1.1")),
    "Controller_IsAutoToleranceSupported": ("()", "zolt_nuv_AutoController_AutoTolerance_IsSupported",
                                            "check if auto tolerance is supported for a controller.", _since("1.1")),
    "Controller_SetAutoTolerance": ("(3,)", "zolt_nuv_AutoController_AutoTolerance_Set",
                                    "Set the auto tolerance for a controller.", _since("1.1")),
    "Controller_GetAutoTolerance": ("()", "zolt_nuv_AutoController_AutoTolerance_Get",
                                    "Get the current auto tolerance for a controller.", _since("1.1")),
    "Controller_GetAutoToleranceRange": ("()", "zolt_nuv_AutoController_AutoTolerance_GetRange",
                                         "Get the auto tolerance range for a controller.", _since("1.1")),
    "Controller_IsAutoPercentileSupported": ("()", "zolt_nuv_AutoController_AutoPercentile_IsSupported",
                                             "check if auto percentile is supported for a controller.", _since("1.1")),
    "Controller_SetAutoPercentile": ("(50.0,)", "zolt_nuv_AutoController_AutoPercentile_Set",
                                     "Set the auto percentile for a controller.", _since("1.1")),
    "Controller_GetAutoPercentile": ("()", "zolt_nuv_AutoController_AutoPercentile_Get",
                                     "Get the auto percentile for a controller.", _since("1.1")),
    "Controller_GetAutoPercentileRange": ("()", "zolt_nuv_AutoController_AutoPercentile_GetRange",
                                          "Get the auto percentile range for a controller.", _since("1.1")),
    "Controller_Type": ("()", "zolt_nuv_AutoController_Type_Get", "Get the controller type.", _since("1.1")),
    "Controller_IsAlgorithmSupported": ("()", "zolt_nuv_AutoController_Algorithm_IsSupported",
                                        "check if setting an algorithm is supported for a controller.", _since("1.1")),
    "Controller_SetAlgorithm": ("(0,)", "zolt_nuv_AutoController_Algorithm_Set",
                                "Set the used algorithm for a controller.", _since("1.1")),
    # The only one without a ":raises:" line, though it raises like the others.
    "Controller_GetAlgorithm": ("()", "zolt_nuv_AutoController_Algorithm_Get",
                                "Get the used algorithm for a controller.",
                                ":return: the used algorithm\n\nSince: 1.1\n"),
    "Controller_GetAlgorithmList": ("()", "zolt_nuv_AutoController_Algorithm_GetList",
                                    "Get the list of supported algorithms for a controller.", _since("1.1")),
    # The only one without a "Since" line.
    "Controller_IsSharpnessAlgorithmSupported": (
        "()", "zolt_nuv_AutoController_SharpnessAlgorithm_IsSupported",
        "check setting a sharpness algorithm is supported by a controller.",
        ":return: boolean if controller supports setting a sharpness algorithm\n\n" + RAISES),
    "Controller_SetSharpnessAlgorithm": ("(0,)", "zolt_nuv_AutoController_SharpnessAlgorithm_Set",
                                         "Set the used sharpness algorithm for a controller.", _since("1.1")),
    "Controller_GetSharpnessAlgorithm": ("()", "zolt_nuv_AutoController_SharpnessAlgorithm_Get",
                                         "Get the used sharpness algorithm for a controller.", _since("1.1")),
    "Controller_GetSharpnessAlgorithmList": ("()", "zolt_nuv_AutoController_SharpnessAlgorithm_GetList",
                                             "Get the list of supported sharpness algorithms for a controller.",
                                             _since("1.1")),
    "Controller_IsWeightedROISupported": ("()", "zolt_nuv_AutoController_Weighted_ROI_IsSupported",
                                          "Check if weighted region of interest is supported for a controller.",
                                          _since("1.1")),
    "Controller_SetWeightedROIs": ("(q.WeightedRectangleList(),)", "zolt_nuv_AutoController_Weighted_ROI_Set",
                                   "Set the autofeature weighted region of interest for a controller.", _since("1.1")),
    "Controller_SetWeightedROI": ("(q.zolt_nuv_weighted_rectangle(),)", "zolt_nuv_AutoController_Weighted_ROI_Set",
                                  "Set single autofeature weighted region of interest for a controller.",
                                  _since("1.1")),
    "Controller_GetWeightedROIMinSize": (
        "()", "zolt_nuv_AutoController_Weighted_ROI_Min_Size",
        "Get the autofeature minimum size of weighted region of interest for a controller.", _since("1.1")),
    "Controller_GetWeightedROIs": ("()", "zolt_nuv_AutoController_Weighted_ROI_Get",
                                   "Get the autofeature weighted region of interest for a controller.", _since("1.1")),
    "Controller_IsLimitSupported": ("()", "zolt_nuv_AutoController_Limit_IsSupported",
                                    "Check if limit is supported for a controller.", _since("1.1")),
    "Controller_SetLimit": ("(q.zolt_nuv_controller_limit(),)", "zolt_nuv_AutoController_Limit_Set",
                            "Set the autofeature limit for a controller.", _since("1.1")),
    "Controller_GetLimit": ("()", "zolt_nuv_AutoController_Limit_Get",
                            "Get the autofeature limit for a controller.", _since("1.1")),
    "Controller_GetDefaultLimit": ("()", "zolt_nuv_AutoController_Limit_Default",
                                   "Get the autofeature default limit.", _since("1.1")),
    "Controller_IsHysteresisSupported": ("()", "zolt_nuv_AutoController_Hysteresis_IsSupported",
                                         "Check if hysteresis is supported for a controller.", _since("1.1")),
    "Controller_SetHysteresis": ("(5,)", "zolt_nuv_AutoController_Hysteresis_Set",
                                 "Set the autofeature hysteresis for a controller.", _since("1.1")),
    "Controller_GetHysteresis": ("()", "zolt_nuv_AutoController_Hysteresis_Get",
                                 "Get the autofeature hysteresis for a controller.", _since("1.1")),
    "Controller_GetDefaultHysteresis": ("()", "zolt_nuv_AutoController_Hysteresis_Default",
                                        "Get the autofeature hysteresis default.", _since("1.1")),
    "Controller_GetHysteresisRange": ("()", "zolt_nuv_AutoController_Hysteresis_GetRange",
                                      "Get autofeature hysteresis range for a controller.", _since("1.1")),
    "Controller_IsBrightnessComponentModeSupported": (
        "()", "zolt_nuv_AutoController_BrightnessComponent_Mode_IsSupported",
        "Check if auto mode is supported for a brightness controller component.", _since("1.2")),
    "Controller_IsBrightnessComponentUnitSupported": (
        "(1,)", "zolt_nuv_AutoController_BrightnessComponent_Unit_IsSupported",
        "Check if a specific unit is supported for a brightness controller component.", _since("1.6")),
    "Controller_BrightnessComponentSetMode": ("(1, 1)", "zolt_nuv_AutoController_BrightnessComponent_Mode_Set",
                                              "Set the autofeature mode for a brightness controller component.",
                                              _since("1.2")),
    "Controller_BrightnessComponentGetMode": (
        "(1,)", "zolt_nuv_AutoController_BrightnessComponent_Mode_Get",
        "Get the current autofeature mode for a brightness controller component.", _since("1.2")),
    "Controller_BrightnessComponentStatus": ("(1,)", "zolt_nuv_AutoController_BrightnessComponent_Status",
                                             "Get the status for a brightness controller component.", _since("1.2")),
    "Controller_IsGainLimitSupported": ("()", "zolt_nuv_AutoController_GainLimit_IsSupported",
                                        "Check if auto gain limit is supported for a controller.", _since("1.3")),
    **{
        name: entry
        for member, quantity, version in LIMITS
        for name, entry in (
            (f"Controller_Set{member}", ("(q.zolt_nuv_double_limit(),)", f"zolt_nuv_AutoController_{member}_Set",
                                         f"Set the {quantity} limit for a controller", _since(version))),
            (f"Controller_Get{member}", ("()", f"zolt_nuv_AutoController_{member}_Get",
                                         f"Get autofeature {quantity} limit for a controller", _since(version))),
            (f"Controller_Get{member}Range", ("()", f"zolt_nuv_AutoController_{member}_GetRange",
                                              f"Get autofeature {quantity} limit range for a controller",
                                              _since(version))),
        )
    },
}

# Lines that carry their own spacing, spelling or wording, by function.
DOCSTRING_LINES = [
    ("Controller_SetAutoTarget", "Set an auto target. Call #zolt_nuv_AutoController_AutoTarget_GetRange to get the"
                                 " valid range."),
    ("Controller_SetAutoTarget", ":type target: int, in"),
    ("Controller_SetAutoTolerance", "Sets the +/- tolerance for the auto target value."),
    ("Controller_SetAutoPercentile", ":type percentile: float, in"),
    ("Controller_GetAutoPercentileRange", "#SetAutoPercentile."),
    ("Controller_GetAutoPercentileRange", ":rtype: zolt::nuv::Range< double >"),
    ("Controller_GetAutoToleranceRange", ":rtype: zolt::nuv::Range< std::uint32_t >"),
    ("Controller_Type", "See #zolt_nuv_controllerType for a list of values."),
    ("Controller_SetAlgorithm", "To get a list of supported algorithms see #zolt_nuv_AutoController_Algorithm_GetList."),
    ("Controller_GetSharpnessAlgorithmList", ":rtype: std::vector< zolt_nuv_controller_sharpness_algorithm,"
                                             "std::allocator< zolt_nuv_controller_sharpness_algorithm > >"),
    ("Controller_SetWeightedROIs", ":type list: std::vector< zolt_nuv_weighted_rectangle,"
                                   "std::allocator< zolt_nuv_weighted_rectangle > >, in"),
    ("Controller_SetWeightedROI", "Already set weighted regions of interest will be overwritten"),
    ("Controller_SetLimit", "Sets the minimum and maximum limit for the algorithm set by"
                            " #zolt_nuv_AutoController_Algorithm_Set"),
    ("Controller_SetLimit", ":param limit:      the limit to set"),
    ("Controller_SetHysteresis", ":type hysteresis: std::uint8_t, in"),
    ("Controller_GetHysteresisRange", ":return: the zolt::nuv::Range of the hysteresis"),
    ("Controller_IsBrightnessComponentUnitSupported", ":param component:  autofeature brightness unit"),
    ("Controller_BrightnessComponentSetMode", ":param component:  autofeature brightness component"),
    ("Controller_BrightnessComponentSetMode", ":param mode:       autofeature mode"),
    ("Controller_BrightnessComponentGetMode", ":param component: autofeature brightness component"),
    ("Controller_IsGainLimitSupported", ":return: true if auto gain limit is supported, otherwise returns false."),
    ("Controller_SetGainLimit", "The used priority list is: Analog -> Digital -> Any -> VGX (if supplied)."),
    ("Controller_SetGainHostLimit", "The valid values are dependend on the used gain node and can be between minimum"
                                    " and maximum."),
    ("Controller_SetGainHostLimit", "It is recommended to check the current values by calling #GetGainHostLimit after"
                                    " this call."),
    ("Controller_SetExposureLimit", ":param limit: limits the controller to adjust the exposure to the supplied range"
                                    " between min and max of limit"),
    ("Controller_GetExposureLimitRange", ":return: the current exposure limit range"),
    ("Controller_GetGainDigitalLimitRange", ":return: the possible range for digital gain limit"),
]


def _arguments(function):
    return eval(SETTINGS[function][0])


def _changes_the_controller(function):
    return function.startswith("Controller_Set") or function == "Controller_BrightnessComponentSetMode"


def test_argument_counts_are_checked_before_any_conversion():
    assert len(SETTINGS) == 59
    for function in SETTINGS:
        arguments = _arguments(function)
        takes = 1 + len(arguments)
        for given in ((), (None, *arguments, 0)):
            # A one-argument function is checked by the interpreter, with its own message.
            expected = f"^{function} expected {takes} arguments, got {len(given)}$" if takes > 1 else None
            with pytest.raises(TypeError, match=expected):
                getattr(flat, function)(*given)
        assert zolt_sim.call_count(SETTINGS[function][1]) == 0


@pytest.mark.parametrize("function", SETTINGS)
def test_docstring_first_line_and_ending(function):
    doc = getattr(flat, function).__doc__
    _, _, first_line, ending = SETTINGS[function]
    assert doc.startswith(f"\n{first_line}\n\n"), doc
    assert doc.endswith("\n" + ending), doc
    assert ("Since:" in doc) == (function != "Controller_IsSharpnessAlgorithmSupported")
    assert (":raises:" in doc) == (function != "Controller_GetAlgorithm")
    assert callable(getattr(q.Controller, function.removeprefix("Controller_")))


def test_docstring_lines_with_their_own_spacing_and_wording():
    for function, line in DOCSTRING_LINES:
        assert line in getattr(flat, function).__doc__.split("\n"), (function, line)
    # Parameters and result stand in one block.
    assert ":param component: autofeature brightness component\n:rtype: int\n:return: controller status\n\n" in \
        flat.Controller_BrightnessComponentStatus.__doc__


@pytest.mark.parametrize("function", SETTINGS)
def test_another_object_or_none_as_the_controller_is_refused_before_the_library(function):
    declared = "zolt::nuv::Controller *" if _changes_the_controller(function) else "zolt::nuv::Controller const *"
    library_function = SETTINGS[function][1]
    for wrong in (q.IntRange(), q.Manager(zolt_sim.Camera(8, 8).node_map), "controller"):
        with pytest.raises(TypeError) as raised:
            getattr(flat, function)(wrong, *_arguments(function))
        assert str(raised.value) == f"in method '{function}', argument 1 of type '{declared}'"
    with pytest.raises(TypeError, match=f"^in method '{function}', argument 1 of type"):
        getattr(flat, function)(None, *_arguments(function))
    assert zolt_sim.call_count(library_function) == 0


def _weighted(x, y, width, height, weight):
    region = q.zolt_nuv_weighted_rectangle()
    region.roi.x, region.roi.y, region.roi.width, region.roi.height = x, y, width, height
    region.weight = weight
    return region


def _regions(*specs):
    regions = q.WeightedRectangleList()
    for spec in specs:
        regions.append(_weighted(*spec))
    return regions


def _fields(record):
    if isinstance(record, q.zolt_nuv_weighted_rectangle):
        return (record.roi.x, record.roi.y, record.roi.width, record.roi.height, record.weight)
    names = {q.IntRange: "min max inc", q.DoubleRange: "min max inc", q.UCharRange: "min max inc",
             q.zolt_nuv_size: "width height", q.zolt_nuv_controller_limit: "min max",
             q.zolt_nuv_double_limit: "min max"}[type(record)]
    return tuple(getattr(record, name) for name in names.split())


def _limit(record_class, low, high):
    limit = record_class()
    limit.min, limit.max = low, high
    return limit


def test_target_tolerance_percentile_and_type_round_trip():
    controller = q.Controller.Create(BRIGHTNESS)
    assert controller.Type() == BRIGHTNESS and q.Controller.Create(AUTOFOCUS).Type() == AUTOFOCUS
    supported = controller.IsAutoTargetSupported(), controller.IsAutoToleranceSupported(), \
        controller.IsAutoPercentileSupported()
    assert supported == (True, True, True)
    controller.SetAutoTarget(200)
    controller.SetAutoTolerance(True)  # a bool is an int
    controller.SetAutoPercentile(75)  # an int becomes a double
    assert (controller.GetAutoTarget(), controller.GetAutoTolerance()) == (200, 1)
    assert controller.GetAutoPercentile() == 75.0 and type(controller.GetAutoPercentile()) is float
    first, second = controller.GetAutoTargetRange(), controller.GetAutoTargetRange()
    assert type(first) is q.IntRange and first is not second
    first.min = 100  # a copy: neither the other result nor the controller changes
    assert _fields(second) == _fields(controller.GetAutoTargetRange()) == (0, 255, 1)
    assert _fields(controller.GetAutoToleranceRange()) == (0, 64, 1)
    percentile_range = controller.GetAutoPercentileRange()
    assert type(percentile_range) is q.DoubleRange and _fields(percentile_range) == (0.0, 100.0, 0.0)


def test_algorithms_and_their_lists_round_trip():
    focus = q.Controller.Create(AUTOFOCUS)
    assert focus.IsAlgorithmSupported() and focus.IsSharpnessAlgorithmSupported()
    algorithms, again = focus.GetAlgorithmList(), focus.GetAlgorithmList()
    assert type(algorithms) is q.ControllerAlgorithmList and algorithms is not again
    assert list(algorithms) == [0, 1, 2, 4]
    algorithms[0] = 3
    assert list(again) == list(focus.GetAlgorithmList()) == [0, 1, 2, 4]
    sharpness = focus.GetSharpnessAlgorithmList()
    assert type(sharpness) is q.ControllerSharpnessAlgorithmList and list(sharpness) == [0, 1, 2, 3, 4]
    focus.SetAlgorithm(q.ZOLT_NUV_CONTROLLER_ALGORITHM_HILL_CLIMBING_SEARCH)
    focus.SetSharpnessAlgorithm(q.ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_SOBEL)
    assert (focus.GetAlgorithm(), focus.GetSharpnessAlgorithm()) == (2, 2)
    # A value outside the supported list reaches the library, which decides.
    with pytest.raises(nuv.InvalidParameterException, match="3 is not one of the accepted values 0, 1, 2, 4$"):
        focus.SetAlgorithm(q.ZOLT_NUV_CONTROLLER_ALGORITHM_GLOBAL_SEARCH)


def test_weighted_regions_round_trip():
    focus = q.Controller.Create(AUTOFOCUS)
    assert focus.IsWeightedROISupported()
    minimum, again = focus.GetWeightedROIMinSize(), focus.GetWeightedROIMinSize()
    assert type(minimum) is q.zolt_nuv_size and minimum is not again and _fields(minimum) == (32, 32)
    regions = _regions((0, 0, 64, 48, q.ZOLT_NUV_CONTROLLER_ROI_WEIGHT_WEAK),
                       (100, 50, 32, 32, q.ZOLT_NUV_CONTROLLER_ROI_WEIGHT_STRONG))
    focus.SetWeightedROIs(regions)
    read = focus.GetWeightedROIs()
    assert type(read) is q.WeightedRectangleList and read is not focus.GetWeightedROIs()
    assert [_fields(region) for region in read] == [_fields(region) for region in regions]
    read[0].weight = 66
    assert focus.GetWeightedROIs()[0].weight == 33
    focus.SetWeightedROI(regions[1])  # an element of a list is a region; it replaces all regions
    assert [_fields(region) for region in focus.GetWeightedROIs()] == [(100, 50, 32, 32, 99)]
    focus.SetWeightedROI(_weighted(1, 2, 40, 40, 66))
    assert [_fields(region) for region in focus.GetWeightedROIs()] == [(1, 2, 40, 40, 66)]
    focus.SetWeightedROIs(q.WeightedRectangleList())  # no regions at all
    cleared = focus.GetWeightedROIs()
    assert type(cleared) is q.WeightedRectangleList and len(cleared) == 0
    # A region the library refuses reaches it unchanged: a weight that is not named, one below the minimum size.
    for region, refusal in ((_weighted(0, 0, 64, 64, 50), "weight 50 is not one of the accepted values 33, 66, 99"),
                            (_weighted(0, 0, 31, 64, 33), "smaller than the minimum size 32x32")):
        with pytest.raises(nuv.InvalidParameterException, match=refusal):
            focus.SetWeightedROI(region)


def test_limit_and_hysteresis_round_trip():
    focus = q.Controller.Create(AUTOFOCUS)
    assert focus.IsLimitSupported() and focus.IsHysteresisSupported()
    default = focus.GetDefaultLimit()
    assert type(default) is q.zolt_nuv_controller_limit and _fields(default) == (0, 1000)
    limit = _limit(q.zolt_nuv_controller_limit, 100, 900)
    focus.SetLimit(limit)
    limit.min = 0  # the controller got a copy
    first, second = focus.GetLimit(), focus.GetLimit()
    assert first is not second and _fields(first) == _fields(second) == (100, 900)
    first.min = 5
    assert _fields(focus.GetLimit()) == (100, 900) and _fields(focus.GetDefaultLimit()) == (0, 1000)
    with pytest.raises(nuv.InvalidParameterException, match="has its minimum above its maximum"):
        focus.SetLimit(_limit(q.zolt_nuv_controller_limit, 900, 100))
    assert (focus.GetHysteresis(), focus.GetDefaultHysteresis()) == (5, 5)
    focus.SetHysteresis(20)
    assert focus.GetHysteresis() == 20 and focus.GetDefaultHysteresis() == 5
    hysteresis_range = focus.GetHysteresisRange()
    assert type(hysteresis_range) is q.UCharRange and hysteresis_range is not focus.GetHysteresisRange()
    assert _fields(hysteresis_range) == (0, 50, 1)


def test_brightness_components_round_trip():
    controller = q.Controller.Create(BRIGHTNESS)
    exposure, combined = q.ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_EXPOSURE, q.ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_COMBINED_GAIN
    assert controller.IsBrightnessComponentModeSupported() is True
    assert controller.IsBrightnessComponentUnitSupported(exposure) is True
    assert controller.IsBrightnessComponentUnitSupported(combined) is False
    assert controller.BrightnessComponentGetMode(exposure) == q.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS
    assert controller.BrightnessComponentSetMode(exposure, q.ZOLT_NUV_CONTROLLER_AUTOMODE_OFF) is None
    assert controller.BrightnessComponentGetMode(exposure) == q.ZOLT_NUV_CONTROLLER_AUTOMODE_OFF
    assert controller.BrightnessComponentStatus(exposure) == q.ZOLT_NUV_CONTROLLER_STATUS_OFF
    assert controller.BrightnessComponentGetMode(q.ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_GAIN) == \
        q.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS
    # Components and modes that name nothing reach the library, which refuses them.
    for call, arguments, refusal in (
        (controller.BrightnessComponentGetMode, (0,), "brightness component 0 does not exist"),
        (controller.BrightnessComponentStatus, (7,), "brightness component 7 does not exist"),
        (controller.BrightnessComponentSetMode, (exposure, 3), "3 is not one of the accepted values 0, 1, 2"),
    ):
        with pytest.raises(nuv.InvalidParameterException, match=refusal):
            call(*arguments)
    with pytest.raises(nuv.NotSupportedException, match="does not regulate component 5"):
        controller.BrightnessComponentSetMode(combined, q.ZOLT_NUV_CONTROLLER_AUTOMODE_OFF)


def test_gain_and_exposure_limits_round_trip():
    controller = q.Controller.Create(BRIGHTNESS)
    assert controller.IsGainLimitSupported() is True
    for member in ("GainLimit", "GainAnalogLimit", "GainHostLimit"):
        valid = getattr(controller, f"Get{member}Range")()
        assert type(valid) is q.zolt_nuv_double_limit
        assert _fields(getattr(controller, f"Get{member}")()) == _fields(valid)  # the complete range at first
    limit = _limit(q.zolt_nuv_double_limit, 2.0, 8.0)
    controller.SetGainLimit(limit)
    limit.max = 3.0  # the controller got a copy
    assert _fields(controller.GetGainLimit()) == (2.0, 8.0)
    controller.SetExposureLimit(_limit(q.zolt_nuv_double_limit, 100.0, 20000.0))
    first, second = controller.GetExposureLimitRange(), controller.GetExposureLimitRange()
    assert first is not second and _fields(first) == _fields(second) == (10.0, 1000000.0)
    first.min = 1.0
    assert _fields(controller.GetExposureLimit()) == (100.0, 20000.0)
    # A controller type that lacks a limit answers for the library.
    focus = q.Controller.Create(AUTOFOCUS)
    assert focus.IsGainLimitSupported() is False
    with pytest.raises(nuv.NotSupportedException, match=": an autofocus controller does not offer this setting$"):
        focus.GetGainLimit()
    with pytest.raises(nuv.NotSupportedException, match="does not offer this setting"):
        controller.SetGainCombinedLimit(_limit(q.zolt_nuv_double_limit, 1.0, 2.0))
    for low, high, refusal in ((math.nan, 2.0, "is not a number"), (4.0, 2.0, "minimum above its maximum")):
        with pytest.raises(nuv.InvalidParameterException, match=refusal):
            controller.SetGainHostLimit(_limit(q.zolt_nuv_double_limit, low, high))


def test_out_of_range_gain_limits_are_clamped_without_asking_for_the_error_text():
    controller = q.Controller.Create(BRIGHTNESS)
    for member in ("GainLimit", "GainAnalogLimit", "GainDigitalLimit", "GainHostLimit"):
        valid = _fields(getattr(controller, f"Get{member}Range")())
        zolt_sim.reset()
        assert getattr(controller, f"Set{member}")(_limit(q.zolt_nuv_double_limit, 0.0, 1000.0)) is None
        assert zolt_sim.call_count(f"zolt_nuv_AutoController_{member}_Set") == 1
        assert zolt_sim.call_count("zolt_nuv_GetLastError") == 0
        assert _fields(getattr(controller, f"Get{member}")()) == valid
    # The exposure setter hands the clamp's status to the mapping, which fetches the text and drops it.
    assert controller.SetExposureLimit(_limit(q.zolt_nuv_double_limit, 1.0, 1e9)) is None
    assert zolt_sim.call_count("zolt_nuv_GetLastError") == 2
    assert _fields(controller.GetExposureLimit()) == (10.0, 1000000.0)


UINT32 = [(-1, OverflowError), (2**32, OverflowError), (2.0, TypeError), ("1", TypeError), (None, TypeError)]
DOUBLE = [("50", TypeError), (2**1024, TypeError), (None, TypeError), (1j, TypeError)]
ENUMERATION = [(2**31, OverflowError), (-(2**31) - 1, OverflowError), (1.0, TypeError), ("1", TypeError)]
UINT8 = [(-1, OverflowError), (256, OverflowError), (2.0, TypeError), (None, TypeError)]
NULL = "invalid null reference "
# A record or list passed whole refuses other objects, and None with its own message.
DOUBLE_LIMIT = [((1.0, 2.0), TypeError), (1.0, TypeError), ("q.zolt_nuv_controller_limit()", TypeError),
                (None, NULL)]
CONTROLLER_LIMIT = [((1, 2), TypeError), ("q.IntRange()", TypeError), ("q.zolt_nuv_double_limit()", TypeError),
                    (None, NULL)]
REGION_LIST = [("[q.zolt_nuv_weighted_rectangle()]", TypeError), ((), TypeError),
               ("q.ControllerAlgorithmList()", TypeError), (None, NULL)]
REGION = [("(q.zolt_nuv_rectangle(), 33)", TypeError), ("q.zolt_nuv_rectangle()", TypeError), (None, NULL)]

# function, argument number, declared type, refused values
CONVERSIONS = [
    ("Controller_SetAutoTarget", 2, "uint32_t", UINT32),  # spelled without its namespace
    ("Controller_SetAutoTolerance", 2, "std::uint32_t", UINT32),
    ("Controller_SetAutoPercentile", 2, "double", DOUBLE),
    ("Controller_SetAlgorithm", 2, "zolt_nuv_controller_algorithm", ENUMERATION),
    ("Controller_SetSharpnessAlgorithm", 2, "zolt_nuv_controller_sharpness_algorithm", ENUMERATION),
    ("Controller_IsBrightnessComponentUnitSupported", 2, "zolt_nuv_controller_brightness_component", ENUMERATION),
    ("Controller_BrightnessComponentSetMode", 2, "zolt_nuv_controller_brightness_component", ENUMERATION),
    ("Controller_BrightnessComponentSetMode", 3, "zolt_nuv_controller_automode", ENUMERATION),
    ("Controller_BrightnessComponentGetMode", 2, "zolt_nuv_controller_brightness_component", ENUMERATION),
    ("Controller_BrightnessComponentStatus", 2, "zolt_nuv_controller_brightness_component", ENUMERATION),
    ("Controller_SetHysteresis", 2, "std::uint8_t", UINT8),
    ("Controller_SetLimit", 2, "zolt_nuv_controller_limit", CONTROLLER_LIMIT),
    *((f"Controller_Set{member}", 2, "zolt_nuv_double_limit", DOUBLE_LIMIT) for member, _, _ in LIMITS),
    ("Controller_SetWeightedROIs", 2,
     "std::vector< zolt_nuv_weighted_rectangle,std::allocator< zolt_nuv_weighted_rectangle > > const &", REGION_LIST),
    ("Controller_SetWeightedROI", 2, "zolt_nuv_weighted_rectangle const &", REGION),
]


@pytest.mark.parametrize("function, position, declared, refused", CONVERSIONS,
                         ids=[f"{case[0]}-{case[1]}" for case in CONVERSIONS])
def test_arguments_are_refused_with_their_declared_type_before_the_library(function, position, declared, refused):
    controller = q.Controller.Create(BRIGHTNESS)
    for value, error in refused:
        value = eval(value) if isinstance(value, str) and value.startswith(("q.", "[", "(")) else value
        arguments = list(_arguments(function))
        arguments[position - 2] = value
        expected_class, prefix = (TypeError, NULL) if error == NULL else (error, "")
        with pytest.raises(expected_class) as raised:
            getattr(flat, function)(controller, *arguments)
        assert type(raised.value) is expected_class, value
        assert str(raised.value) == f"{prefix}in method '{function}', argument {position} of type '{declared}'", value
    assert zolt_sim.call_count(SETTINGS[function][1]) == 0


def test_a_later_argument_is_not_looked_at_when_an_earlier_one_fails():
    controller = q.Controller.Create(BRIGHTNESS)
    with pytest.raises(OverflowError, match="argument 2 of type 'zolt_nuv_controller_brightness_component'$"):
        controller.BrightnessComponentSetMode(2**31, "mode")
    with pytest.raises(TypeError, match="argument 1 of type 'zolt::nuv::Controller \\*'$"):
        flat.Controller_SetWeightedROIs(q.IntRange(), None)


def test_values_in_range_reach_the_library_unchanged():
    brightness, focus = q.Controller.Create(BRIGHTNESS), q.Controller.Create(AUTOFOCUS)
    for call, value, refusal in (
        (brightness.SetAutoTarget, 2**32 - 1, "4294967295 is outside the range 0 to 255"),
        (brightness.SetAutoTolerance, 2**32 - 1, "4294967295 is outside the range 0 to 64"),
        (brightness.SetAutoPercentile, math.nan, "nan is outside the range"),
        (brightness.SetAutoPercentile, math.inf, "inf is outside the range"),
        (brightness.SetAutoPercentile, -math.inf, "-inf is outside the range"),
        (focus.SetAlgorithm, 7, "7 is not one of the accepted values"),
        (focus.SetSharpnessAlgorithm, -(2**31), "-2147483648 is not one of the accepted values"),
        (focus.SetHysteresis, 255, "255 is outside the range 0 to 50"),
        (brightness.BrightnessComponentGetMode, 2**31 - 1, "brightness component 2147483647 does not exist"),
    ):
        with pytest.raises(nuv.InvalidParameterException, match=refusal):
            call(value)
    brightness.SetAutoPercentile(True)
    assert brightness.GetAutoPercentile() == 1.0


def test_a_support_query_that_says_no_stops_nothing():
    white_balance = q.Controller.Create(WHITE_BALANCE)
    for query, use, library_function in (
        (white_balance.IsAutoTargetSupported, lambda: white_balance.SetAutoTarget(128),
         "zolt_nuv_AutoController_AutoTarget_Set"),
        (white_balance.IsAlgorithmSupported, white_balance.GetAlgorithmList, "zolt_nuv_AutoController_Algorithm_GetList"),
        (white_balance.IsWeightedROISupported, white_balance.GetWeightedROIs, "zolt_nuv_AutoController_Weighted_ROI_Get"),
        (white_balance.IsLimitSupported, white_balance.GetLimit, "zolt_nuv_AutoController_Limit_Get"),
        (white_balance.IsBrightnessComponentModeSupported, lambda: white_balance.BrightnessComponentGetMode(1),
         "zolt_nuv_AutoController_BrightnessComponent_Mode_Get"),
        (white_balance.IsGainLimitSupported, white_balance.GetGainLimitRange,
         "zolt_nuv_AutoController_GainLimit_GetRange"),
    ):
        assert query() is False
        with pytest.raises(nuv.NotSupportedException):
            use()
        assert zolt_sim.call_count(library_function) == 1  # a failing first call of a list makes no second


# function, status injected into its (first) library call, the Python class raised
FAILURES = [
    ("Controller_GetAutoTargetRange", 1, nuv.InternalErrorException),
    ("Controller_SetAutoPercentile", 2, nuv.NotInitializedException),
    ("Controller_Type", 3, nuv.InvalidParameterException),
    ("Controller_GetAlgorithmList", 4, nuv.BadAccessException),
    ("Controller_GetAlgorithm", 5, nuv.BusyException),
    ("Controller_GetWeightedROIs", 6, nuv.BufferTooSmallException),
    ("Controller_SetWeightedROI", 7, nuv.InvalidImageFormatException),
    ("Controller_GetHysteresisRange", 8, nuv.NotSupportedException),
    ("Controller_BrightnessComponentSetMode", 3, nuv.InvalidParameterException),
    ("Controller_SetGainAnalogLimit", 8, nuv.NotSupportedException),
    ("Controller_SetExposureLimit", 1, nuv.InternalErrorException),
    ("Controller_IsGainLimitSupported", 4, nuv.BadAccessException),
]


@pytest.mark.parametrize("function, status, python_class", FAILURES, ids=[case[0] for case in FAILURES])
def test_failing_statuses_raise_the_mapped_class_with_the_library_text(function, status, python_class):
    controller = q.Controller.Create(BRIGHTNESS)
    library_function = SETTINGS[function][1]
    zolt_sim.inject(library_function, status, "the library says no")
    with pytest.raises(python_class) as raised:
        getattr(flat, function)(controller, *_arguments(function))
    assert raised.value.args == ("the library says no",)
    assert zolt_sim.call_count(library_function) == 1


def _zero(result):
    if result is None or type(result) in (bool, int, float):
        return result in (None, False, 0, 0.0)
    if isinstance(result, (q.ControllerAlgorithmList, q.ControllerSharpnessAlgorithmList, q.WeightedRectangleList)):
        return len(result) == 0
    return all(field == 0 for field in _fields(result))


@pytest.mark.parametrize("status", [ADJUSTED, UNKNOWN_STATUS, -1])
@pytest.mark.parametrize("function", SETTINGS)
def test_adjusted_and_unknown_statuses_raise_nothing_and_leave_the_out_values_zero(function, status):
    controller = q.Controller.Create(AUTOFOCUS)
    library_function = SETTINGS[function][1]
    zolt_sim.inject(library_function, status, "not an error")
    result = getattr(flat, function)(controller, *_arguments(function))
    assert _zero(result), result
    lists = ("List", "Controller_GetWeightedROIs")
    # A list whose first call counted nothing is still fetched a second time, with no buffer.
    assert zolt_sim.call_count(library_function) == (2 if function.endswith(lists) else 1)
    # The gain setters take a clamped value as success without asking for the text; every other caller hands
    # the status to the mapping, which fetches the text (size, then text) and drops it.
    fetched = 0 if function in GAIN_SETTERS and status == ADJUSTED else 2
    assert zolt_sim.call_count("zolt_nuv_GetLastError") == fetched


def _during_second_call(library_function, query, change):
    """Runs query on another thread, and change while its second call of library_function waits inside the library;
    returns what the query returned or raised."""
    outcome = {}

    def run():
        try:
            outcome["result"] = query()
        except Exception as error:  # noqa: BLE001 - handed to the test
            outcome["error"] = error.with_traceback(None)  # no cycle through this frame

    zolt_sim.hold(library_function, skip=1)
    with running(run):
        assert zolt_sim.wait_held(library_function)
        change()  # while the second call waits before doing its work
        zolt_sim.release(library_function)
    return outcome


def test_a_list_keeps_the_first_count_when_the_second_call_writes_fewer():
    focus = q.Controller.Create(AUTOFOCUS)
    focus.SetWeightedROIs(_regions((0, 0, 64, 64, 33), (64, 0, 64, 64, 99)))
    outcome = _during_second_call("zolt_nuv_AutoController_Weighted_ROI_Get", focus.GetWeightedROIs,
                                  lambda: focus.SetWeightedROI(_weighted(8, 8, 40, 40, 66)))
    regions = outcome["result"]
    assert [_fields(region) for region in regions] == [(8, 8, 40, 40, 66), (0, 0, 0, 0, 0)]
    assert zolt_sim.call_count("zolt_nuv_AutoController_Weighted_ROI_Get") == 2


def test_a_list_that_grew_between_the_calls_is_not_fetched_again():
    focus = q.Controller.Create(AUTOFOCUS)
    focus.SetWeightedROI(_weighted(0, 0, 64, 64, 33))
    outcome = _during_second_call("zolt_nuv_AutoController_Weighted_ROI_Get", focus.GetWeightedROIs,
                                  lambda: focus.SetWeightedROIs(_regions((0, 0, 64, 64, 33), (64, 0, 64, 64, 99))))
    assert isinstance(outcome["error"], nuv.BufferTooSmallException)
    assert zolt_sim.call_count("zolt_nuv_AutoController_Weighted_ROI_Get") == 2


def test_elements_the_second_call_does_not_write_stay_zero():
    focus = q.Controller.Create(AUTOFOCUS)
    outcome = _during_second_call("zolt_nuv_AutoController_SharpnessAlgorithm_GetList", focus.GetSharpnessAlgorithmList,
                                  lambda: zolt_sim.inject("zolt_nuv_AutoController_SharpnessAlgorithm_GetList", ADJUSTED))
    assert list(outcome["result"]) == [0, 0, 0, 0, 0]


def test_an_empty_list_is_fetched_by_two_calls():
    focus = q.Controller.Create(AUTOFOCUS)
    regions = focus.GetWeightedROIs()
    assert type(regions) is q.WeightedRectangleList and len(regions) == 0
    assert zolt_sim.call_count("zolt_nuv_AutoController_Weighted_ROI_Get") == 2


def test_regions_are_copied_before_the_library_reads_them_without_the_lock(run_clean_in_dev_mode):
    # While the slowed library call runs without the interpreter lock, another thread moves or frees the storage
    # of the caller's list or record and reuses the memory for other regions. The library must read the regions
    # as they were when the call began.
    run_clean_in_dev_mode(
        """
        import threading
        import qor_zolt_nuv as q
        import zolt_sim
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

        SET = "zolt_nuv_AutoController_Weighted_ROI_Set"

        def region(x, weight):
            made = q.zolt_nuv_weighted_rectangle()
            made.roi.x, made.roi.y, made.roi.width, made.roi.height = x, 0, 64, 64
            made.weight = weight
            return made

        def regions(*xs, weight=33):
            made = q.WeightedRectangleList()
            for x in xs:
                made.append(region(x, weight))
            return made

        def fields(read):
            return [(r.roi.x, r.roi.y, r.roi.width, r.roi.height, r.weight) for r in read]

        focus = q.Controller.Create(q.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS)
        reused = []

        def while_the_library_reads(call, mutate):
            zolt_sim.hold(SET)
            caller = threading.Thread(target=call)
            caller.start()
            assert zolt_sim.wait_held(SET)
            mutate()
            # Fill freed memory of the same size with other regions.
            reused.extend(regions(900, 901, 902, weight=66) for _ in range(8))
            zolt_sim.release(SET)
            caller.join()

        def grow(target):
            for x in range(64):
                target.append(region(500 + x, 99))

        for mutate in (grow, flat.delete_WeightedRectangleList):
            target = regions(1, 2, 3)
            while_the_library_reads(lambda: focus.SetWeightedROIs(target), lambda: mutate(target))
            assert fields(focus.GetWeightedROIs()) == [(x, 0, 64, 64, 33) for x in (1, 2, 3)], mutate

        for mutate in (grow, flat.delete_WeightedRectangleList):
            target = regions(7, 8)
            element = target[1]
            while_the_library_reads(lambda: focus.SetWeightedROI(element), lambda: mutate(target))
            assert fields(focus.GetWeightedROIs()) == [(8, 0, 64, 64, 33)], mutate

        single = region(9, 99)
        while_the_library_reads(lambda: focus.SetWeightedROI(single),
                                lambda: flat.delete_zolt_nuv_weighted_rectangle(single))
        assert fields(focus.GetWeightedROIs()) == [(9, 0, 64, 64, 99)]
        print("ok")
        """
    )


def test_records_ranges_and_lists_come_back_as_new_objects_that_python_owns():
    brightness, focus = q.Controller.Create(BRIGHTNESS), q.Controller.Create(AUTOFOCUS)
    for call, result_class in (
        (brightness.GetAutoTargetRange, q.IntRange), (brightness.GetAutoPercentileRange, q.DoubleRange),
        (focus.GetAlgorithmList, q.ControllerAlgorithmList), (focus.GetWeightedROIMinSize, q.zolt_nuv_size),
        (focus.GetWeightedROIs, q.WeightedRectangleList), (focus.GetLimit, q.zolt_nuv_controller_limit),
        (focus.GetHysteresisRange, q.UCharRange), (brightness.GetExposureLimit, q.zolt_nuv_double_limit),
    ):
        first, second = call(), call()
        assert type(first) is result_class and first.thisown and first is not second
