"""Regulation of a simulated camera through the module: a Manager on the camera's node map, controllers
made by it, and frames handed to Process, as an application does it."""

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
