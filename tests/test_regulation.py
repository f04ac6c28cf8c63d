"""Regulation of a simulated camera through the module: a Manager on the camera's node map, controllers
made by it, and frames handed to Process, as an application does it."""

import pathlib
import statistics
import subprocess
import sys

import pytest
import qor_zolt_nuv as nuv
import zolt_sim
from qor_zolt_nuv import exceptions

IN_PROGRESS = nuv.ZOLT_NUV_CONTROLLER_STATUS_IN_PROGRESS
FINISHED = nuv.ZOLT_NUV_CONTROLLER_STATUS_FINISHED
CONTINUOUS = nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS
ONCE = nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_ONCE


def _brightness(camera):
    return camera.exposure_time * camera.gain


def _colour_spread(camera):
    # Balance ratios that neutralise the scene's cast make ratio x cast equal across the channels.
    products = [ratio * cast for ratio, cast in zip(camera.balance_ratios, camera.scene_cast)]
    return max(products) / min(products) - 1


def _focus_error(camera):
    return abs(camera.focus_position - camera.in_focus_position)


# controller type, starting settings, what the controller changes, and whether it ended where it should
CASES = [
    ("dark", nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS, {"exposure_time": 100.0}, _brightness,
     lambda controller, camera: abs(controller.GetLastAutoAverage() - 128) <= 20),
    ("bright", nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS, {"exposure_time": 60000.0, "gain": 4.0}, _brightness,
     lambda controller, camera: abs(controller.GetLastAutoAverage() - 128) <= 20),
    ("neutral ratios under a warm cast", nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE,
     {"balance_ratios": (1.0, 1.0, 1.0)}, lambda camera: camera.balance_ratios,
     lambda controller, camera: _colour_spread(camera) < 0.1),
    ("ratios that double the cast", nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE,
     {"balance_ratios": (2.0, 1.0, 0.5)}, lambda camera: camera.balance_ratios,
     lambda controller, camera: _colour_spread(camera) < 0.1),
    ("lens near its near end", nuv.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS, {"focus_position": "low"},
     lambda camera: camera.focus_position, lambda controller, camera: _focus_error(camera) <= 10),
    ("lens near its far end", nuv.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS, {"focus_position": "high"},
     lambda camera: camera.focus_position, lambda controller, camera: _focus_error(camera) <= 10),
]


def _camera(start):
    camera = zolt_sim.Camera(320, 240, color=True, exposure_time=8000.0)
    if start.get("focus_position") in ("low", "high"):
        lowest, highest = camera.ranges["focus_position"]
        start = {**start, "focus_position": lowest + 0.05 * (highest - lowest) if start["focus_position"] == "low"
                 else highest - 0.05 * (highest - lowest)}
    camera.set(**start)
    return camera


@pytest.mark.parametrize("mode", [CONTINUOUS, ONCE], ids=["continuous", "once"])
@pytest.mark.parametrize(("start", "controller_type", "start_settings", "setting", "converged"), CASES,
                         ids=[case[0] for case in CASES])
def test_each_controller_converges_through_the_node_map(start, controller_type, start_settings, setting, converged,
                                                       mode):
    camera = _camera(start_settings)
    manager = nuv.Manager(camera.node_map)
    controller = manager.CreateController(controller_type)
    controller.SetMode(mode)
    before = setting(camera)
    statuses = []
    for _ in range(100):
        manager.Process(camera.acquire())
        statuses.append(controller.Status())
        if statuses[-1] == FINISHED:
            break
    assert statuses[-1] == FINISHED, statuses
    assert IN_PROGRESS in statuses and statuses.index(IN_PROGRESS) < statuses.index(FINISHED)
    assert setting(camera) != before  # written to the camera through its node map
    assert converged(controller, camera)
    if mode == ONCE:
        manager.Process(camera.acquire())
        assert (controller.GetMode(), controller.Status()) == (nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_OFF, FINISHED)


def test_all_three_together_reach_their_targets_and_report_the_averages():
    camera = _camera({"exposure_time": 100.0, "balance_ratios": (1.0, 1.0, 1.0), "focus_position": "low"})
    manager = nuv.Manager(camera.node_map)
    controllers = [manager.CreateController(controller_type)
                   for controller_type in (nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS,
                                           nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE,
                                           nuv.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS)]
    for controller in controllers:
        controller.SetMode(CONTINUOUS)
    for _ in range(150):
        manager.Process(camera.acquire())
        if all(controller.Status() == FINISHED for controller in controllers):
            break
    assert [controller.Status() for controller in controllers] == [FINISHED] * 3
    averages = controllers[1].GetLastAutoAverages()
    assert max(averages.get0(), averages.get1(), averages.get2()) - min(averages.get0(), averages.get1(),
                                                                        averages.get2()) <= 10
    assert _focus_error(camera) <= 10 and not manager.Status()


@pytest.mark.parametrize("pixel_format", ["Mono16", "YUV422Packed"])
def test_an_image_of_a_format_the_library_does_not_take_is_refused(pixel_format):
    camera = zolt_sim.Camera(64, 48)
    manager = nuv.Manager(camera.node_map)
    manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS).SetMode(CONTINUOUS)
    exposure_time = camera.exposure_time
    with pytest.raises(exceptions.InvalidImageFormatException, match=pixel_format):
        manager.Process(zolt_sim.blank_image(64, 48, pixel_format))
    assert camera.exposure_time == exposure_time


# The settings act on the camera.

BRIGHTNESS = nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS
AUTOFOCUS = nuv.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS


def _luminance(camera, area=None):
    """Luminance values (1:2:1) of a new frame, within area (x, y, width, height) or the whole frame."""
    data = zolt_sim.read_image(camera.acquire())
    x, y, width, height = area or (0, 0, data.width, data.height)
    values = []
    for row in range(y, y + height):
        line = data.pixels[(row * data.width + x) * 3:(row * data.width + x + width) * 3]
        values += [(line[i] + 2 * line[i + 1] + line[i + 2]) / 4 for i in range(0, len(line), 3)]
    return values


def _limit(record_class, low, high):
    limit = record_class()
    limit.min, limit.max = low, high
    return limit


def _region(area, weight):
    region = nuv.zolt_nuv_weighted_rectangle()
    region.roi.x, region.roi.y, region.roi.width, region.roi.height = area
    region.weight = weight
    return region


def _until_finished(camera, manager, controllers, each_frame=lambda: None, limit=100):
    """Processes frames until every controller reports FINISHED; returns how many it took."""
    for frame in range(1, limit + 1):
        manager.Process(camera.acquire())
        each_frame()
        if all(controller.Status() == FINISHED for controller in controllers):
            return frame
    raise AssertionError(f"not finished after {limit} frames: {[c.Status() for c in controllers]}")


@pytest.mark.parametrize("algorithm, percentile, measure", [
    (nuv.ZOLT_NUV_CONTROLLER_BRIGHTNESS_ALGORITHM_MEAN, 50.0, statistics.fmean),
    (nuv.ZOLT_NUV_CONTROLLER_BRIGHTNESS_ALGORITHM_MEDIAN, 50.0, statistics.median),
    (nuv.ZOLT_NUV_CONTROLLER_BRIGHTNESS_ALGORITHM_MEDIAN, 90.0, lambda values: statistics.quantiles(values, n=10)[-1]),
], ids=["mean", "median", "90th-percentile"])
def test_a_target_is_reached_and_held_within_its_tolerance(algorithm, percentile, measure):
    camera = zolt_sim.Camera(160, 120, exposure_time=200.0)
    manager = nuv.Manager(camera.node_map)
    brightness = manager.CreateController(BRIGHTNESS)
    brightness.SetBrightnessAlgorithm(algorithm)
    brightness.SetAutoPercentile(percentile)
    brightness.SetAutoTarget(90)
    brightness.SetAutoTolerance(6)
    brightness.SetMode(CONTINUOUS)
    _until_finished(camera, manager, [brightness])
    assert abs(measure(_luminance(camera)) - 90) <= 6 + 1
    settings = (camera.exposure_time, camera.gain)
    for _ in range(10):  # held: within the tolerance nothing changes
        manager.Process(camera.acquire())
        assert brightness.Status() == FINISHED and abs(brightness.GetLastAutoAverage() - 90) <= 6
    assert (camera.exposure_time, camera.gain) == settings


@pytest.mark.parametrize("gain_setter", ["SetGainLimit", "SetGainAnalogLimit"])
def test_the_exposure_limit_is_never_exceeded_and_gain_takes_over_within_its_own_limit(gain_setter):
    camera = zolt_sim.Camera(160, 120, exposure_time=100.0)
    manager = nuv.Manager(camera.node_map)
    brightness = manager.CreateController(BRIGHTNESS)
    brightness.SetExposureLimit(_limit(nuv.zolt_nuv_double_limit, 10.0, 2000.0))
    brightness.SetMode(CONTINUOUS)
    path = []
    _until_finished(camera, manager, [brightness], lambda: path.append((camera.exposure_time, camera.gain)))
    assert max(exposure for exposure, _ in path) == 2000.0
    assert camera.gain > 2.0 and abs(brightness.GetLastAutoAverage() - 128) <= brightness.GetAutoTolerance()
    assert all(gain == 1.0 or exposure == 2000.0 for exposure, gain in path)  # gain only beyond the limit

    # With gain held below what the target needs, the controller ends as close as both limits allow.
    getattr(brightness, gain_setter)(_limit(nuv.zolt_nuv_double_limit, 1.0, 2.0))
    brightness.SetAutoTarget(200)
    path = []
    _until_finished(camera, manager, [brightness], lambda: path.append((camera.exposure_time, camera.gain)))
    assert all(exposure <= 2000.0 and gain <= 2.0 for exposure, gain in path)
    assert (camera.exposure_time, camera.gain) == (2000.0, 2.0) and brightness.GetLastAutoAverage() < 150


FOREGROUND = zolt_sim.Foreground(x=16, y=60, width=80, height=60, reflectance=0.35, in_focus_position=250.0)


def test_weighted_regions_steer_brightness_and_focus_to_their_part_of_the_scene():
    results = {}
    for regions in ([], [(FOREGROUND[:4], nuv.ZOLT_NUV_CONTROLLER_ROI_WEIGHT_STRONG)],
                    [(FOREGROUND[:4], nuv.ZOLT_NUV_CONTROLLER_ROI_WEIGHT_MEDIUM),
                     ((100, 0, 60, 60), nuv.ZOLT_NUV_CONTROLLER_ROI_WEIGHT_WEAK)]):
        camera = zolt_sim.Camera(160, 120, foreground=FOREGROUND, exposure_time=3000.0)
        assert camera.foreground == FOREGROUND
        manager = nuv.Manager(camera.node_map)
        brightness, focus = manager.CreateController(BRIGHTNESS), manager.CreateController(AUTOFOCUS)
        regions_list = nuv.WeightedRectangleList()
        for area, weight in regions:
            regions_list.append(_region(area, weight))
        brightness.SetAutoTarget(100)
        for controller in (brightness, focus):
            controller.SetWeightedROIs(regions_list)
            controller.SetMode(CONTINUOUS)
        _until_finished(camera, manager, [brightness, focus], limit=150)
        weighted = sum(statistics.fmean(_luminance(camera, area)) * weight for area, weight in regions)
        results[len(regions)] = (statistics.fmean(_luminance(camera)),
                                 weighted / sum(weight for _, weight in regions) if regions else None,
                                 camera.focus_position)
    tolerance = 3 + 2
    whole, _, position = results[0]  # no regions: the whole frame, whose most part is the background
    assert abs(whole - 100) <= tolerance and abs(position - camera.in_focus_position) <= 10
    whole, foreground, position = results[1]  # the foreground alone, much darker and nearer
    assert abs(foreground - 100) <= tolerance and whole > 150 and abs(position - FOREGROUND.in_focus_position) <= 10
    _, weighted, position = results[2]  # each region counts by its weight
    assert abs(weighted - 100) <= tolerance and abs(position - FOREGROUND.in_focus_position) <= 10


def test_the_focus_search_keeps_within_its_limit_and_stops_refining_at_its_hysteresis():
    frames = {}
    for hysteresis, (low, high) in ((0, (0, 1000)), (50, (0, 1000)), (5, (0, 400))):
        camera = zolt_sim.Camera(160, 120, exposure_time=8000.0, focus_position=50.0)
        manager = nuv.Manager(camera.node_map)
        focus = manager.CreateController(AUTOFOCUS)
        focus.SetHysteresis(hysteresis)
        focus.SetLimit(_limit(nuv.zolt_nuv_controller_limit, low, high))
        focus.SetMode(CONTINUOUS)
        positions = []
        frames[hysteresis] = _until_finished(camera, manager, [focus], lambda: positions.append(camera.focus_position))
        assert low <= min(positions) and max(positions) <= high
        frames[hysteresis] = (frames[hysteresis], abs(camera.focus_position - camera.in_focus_position))
    assert frames[0][1] <= 2 and frames[50][1] <= 50 and frames[50][0] < frames[0][0]
    assert frames[5][1] == camera.in_focus_position - 400  # as near as the limit lets it


def test_a_component_turned_off_is_left_alone():
    camera = zolt_sim.Camera(160, 120, exposure_time=100.0)
    manager = nuv.Manager(camera.node_map)
    brightness = manager.CreateController(BRIGHTNESS)
    exposure, gain = nuv.ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_EXPOSURE, nuv.ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_GAIN
    brightness.BrightnessComponentSetMode(exposure, nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_OFF)
    brightness.SetMode(CONTINUOUS)
    _until_finished(camera, manager, [brightness])
    assert camera.exposure_time == 100.0 and camera.gain > 1.0
    assert brightness.BrightnessComponentStatus(exposure) == nuv.ZOLT_NUV_CONTROLLER_STATUS_OFF
    assert brightness.BrightnessComponentStatus(gain) == FINISHED


def test_the_target_brightness_example_stays_within_its_exposure_limit():
    example = pathlib.Path(__file__).parent.parent / "examples" / "regulate_to_target_brightness.py"
    run = subprocess.run([sys.executable, "-W", "error", str(example), "--target", "160", "--max-exposure", "4000",
                          "--width", "320", "--height", "240"], capture_output=True, text=True, timeout=60)
    assert (run.returncode, run.stderr) == (0, "")
    lines = run.stdout.splitlines()
    assert lines[0] == "target 160 +/- 4, exposure limited to 10 to 4000 us"
    exposures = [float(line.split("exposure")[1].split("us")[0]) for line in lines[1:-2]]
    assert max(exposures) == 4000.0 and lines[-2].startswith("finished after") and "(on target)" in lines[-2]
    assert lines[-1] == "longest exposure 4000.0 us, within the limit of 4000.0 us"
    refused = subprocess.run([sys.executable, str(example), "--target", "300"], capture_output=True, text=True,
                             timeout=60)
    assert (refused.returncode, refused.stderr) == (1, "AutoTarget: 300 is outside 0 to 255\n")
