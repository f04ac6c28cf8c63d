"""The simulated camera and the stand-in library's regulation of it, driven through the library's C
interface: frames follow the camera's settings, Process refuses what it cannot regulate, and the
controllers converge from a bad start and report it."""

import ctypes
import statistics

import pytest
import zolt_sim

BRIGHTNESS, WHITE_BALANCE, AUTOFOCUS = 1, 2, 5
OFF, CONTINUOUS, ONCE = 0, 1, 2
STATUS_OFF, IN_PROGRESS, FINISHED, SKIPPED, ERROR = 1, 2, 3, 7, 6
MEDIAN, MEAN = 0, 1
EXPOSURE, GAIN, ANALOG_GAIN = 1, 2, 3
CALLBACK_FINISHED, CALLBACK_PROCESSING_DATA, CALLBACK_PROCESSING = 0, 1, 2

_handle = ctypes.c_uint64
_library = zolt_sim._library


class _DoubleLimit(ctypes.Structure):
    _fields_ = [("min", ctypes.c_double), ("max", ctypes.c_double)]


def _declare(name, *argtypes):
    function = getattr(_library, name)
    function.argtypes = argtypes
    function.restype = ctypes.c_int
    return function


_out = ctypes.POINTER
_create_manager = _declare("zolt_nuv_AutoFeatureManager_Create", _out(_handle), _handle)
_destroy_manager = _declare("zolt_nuv_AutoFeatureManager_Destroy", _handle)
_destroy_all_controllers = _declare("zolt_nuv_AutoFeatureManager_DestroyAllController", _handle)
_create_controller = _declare("zolt_nuv_AutoFeatureManager_CreateController", _handle, _out(_handle), ctypes.c_int)
_process = _declare("zolt_nuv_AutoFeatureManager_Process", _handle, _handle)
_set_gain_vgx = _declare("zolt_nuv_AutoFeatureManager_SetGainVGX", _handle, _handle)
_set_ccm = _declare("zolt_nuv_AutoFeatureManager_SetCCM", _handle, _out(ctypes.c_float), ctypes.c_uint32)
_manager_status = _declare("zolt_nuv_AutoFeatureManager_Status", _handle, _out(ctypes.c_uint8))
_set_mode = _declare("zolt_nuv_AutoController_Mode_Set", _handle, ctypes.c_int)
_get_mode = _declare("zolt_nuv_AutoController_Mode_Get", _handle, _out(ctypes.c_int))
_status = _declare("zolt_nuv_AutoController_Status", _handle, _out(ctypes.c_int))
_set_algorithm = _declare("zolt_nuv_AutoController_BrightnessAlgorithm_Set", _handle, ctypes.c_int)
_set_skip_frames = _declare("zolt_nuv_AutoController_SkipFrames_Set", _handle, ctypes.c_uint32)
_set_exposure_limit = _declare("zolt_nuv_AutoController_ExposureLimit_Set", _handle, _DoubleLimit)
_set_target = _declare("zolt_nuv_AutoController_AutoTarget_Set", _handle, ctypes.c_uint32)
_last_average = _declare("zolt_nuv_AutoController_GetLastAutoAverage", _handle, _out(ctypes.c_uint8))
_last_averages = _declare("zolt_nuv_AutoController_GetLastAutoAverages", _handle, *[_out(ctypes.c_uint8)] * 3)
_set_component_mode = _declare("zolt_nuv_AutoController_BrightnessComponent_Mode_Set", _handle, ctypes.c_int, ctypes.c_int)
_component_status = _declare("zolt_nuv_AutoController_BrightnessComponent_Status", _handle, ctypes.c_int, _out(ctypes.c_int))
_set_callback = _declare("zolt_nuv_AutoController_Callback_Set", _handle, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_get_last_error = _declare("zolt_nuv_GetLastError", _out(ctypes.c_int32), ctypes.c_char_p, _out(ctypes.c_size_t))

FINISHED_FUNCTION = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
PROCESSING_DATA_FUNCTION = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_int, ctypes.c_void_p)
PROCESSING_FUNCTION = ctypes.CFUNCTYPE(None, ctypes.POINTER(ctypes.c_int32 * 6), ctypes.c_void_p)


def last_error():
    code, size = ctypes.c_int32(), ctypes.c_size_t(0)
    _get_last_error(ctypes.byref(code), None, ctypes.byref(size))
    text = ctypes.create_string_buffer(size.value)
    _get_last_error(ctypes.byref(code), text, ctypes.byref(size))
    return text.value.decode()


def check(status):
    assert status == 0, (status, last_error())


def read(function, controller, *extra, kind=ctypes.c_int):
    value = kind()
    check(function(controller, *extra, ctypes.byref(value)))
    return value.value


class Regulation:
    """A manager on a camera's node map, with controllers, driven frame by frame."""

    def __init__(self, camera):
        self.camera = camera
        self.manager = _handle()
        check(_create_manager(ctypes.byref(self.manager), zolt_sim.handle_of(camera.node_map)))

    def controller(self, controller_type, mode=CONTINUOUS):
        controller = _handle()
        check(_create_controller(self.manager, ctypes.byref(controller), controller_type))
        check(_set_mode(controller, mode))
        return controller

    def process(self, image):
        return _process(self.manager, zolt_sim.handle_of(image))

    def frames(self, count):
        for _ in range(count):
            check(self.process(self.camera.acquire()))

    def until(self, done, limit):
        """Processes frames until done() holds; returns how many it took."""
        for frame in range(1, limit + 1):
            check(self.process(self.camera.acquire()))
            if done():
                return frame
        raise AssertionError(f"not done after {limit} frames: {self.camera.__dict__}")

    def close(self):
        check(_destroy_all_controllers(self.manager))
        check(_destroy_manager(self.manager))


@pytest.fixture
def regulation():
    made = []

    def make(**camera_settings):
        made.append(Regulation(zolt_sim.Camera(160, 120, **camera_settings)))
        return made[-1]

    yield make
    for each in made:
        each.close()


def channel(image, index):
    data = zolt_sim.read_image(image)
    step = 3 if data.pixel_format == "RGB8" else 1
    return data.pixels[index::step]


def mean(values):
    return sum(values) / len(values)


def sharpness(camera):
    """Mean absolute difference of neighbouring green values per grey level: it follows focus alone."""
    green = channel(camera.acquire(), 1)
    rows = [green[y * camera.width : (y + 1) * camera.width] for y in range(camera.height)]
    across = sum(abs(a - b) for row in rows for a, b in zip(row, row[1:]))
    down = sum(abs(a - b) for upper, lower in zip(rows, rows[1:]) for a, b in zip(upper, lower))
    return (across + down) / sum(green)


# The frames follow the camera's settings.


def test_brightness_follows_exposure_time_times_gain():
    camera = zolt_sim.Camera(160, 120, color=False)
    levels = {}
    for exposure_time, gain in [(2500.0, 1.0), (5000.0, 1.0), (2500.0, 2.0), (10000.0, 1.0)]:
        camera.set(exposure_time=exposure_time, gain=gain)
        levels[exposure_time * gain] = mean(channel(camera.acquire(), 0))
    assert levels[5000.0] == pytest.approx(2 * levels[2500.0], rel=0.03)
    assert levels[10000.0] == pytest.approx(4 * levels[2500.0], rel=0.03)
    assert zolt_sim.read_image(camera.acquire())[:3] == (160, 120, "Mono8")


def test_colour_cast_follows_the_balance_ratios():
    camera = zolt_sim.Camera(160, 120, exposure_time=8000.0)
    cast = camera.scene_cast
    for ratios, expected in [((1.0, 1.0, 1.0), cast), ((1 / cast[0], 1.0, 1 / cast[2]), (1.0, 1.0, 1.0))]:
        camera.set(balance_ratios=ratios)
        image = camera.acquire()
        red, green, blue = (mean(channel(image, c)) for c in range(3))
        assert (red / green, blue / green) == pytest.approx((expected[0], expected[2]), rel=0.05)


def test_sharpness_peaks_at_the_in_focus_position():
    camera = zolt_sim.Camera(160, 120)
    best = camera.in_focus_position
    values = {}
    for offset in (-300, -100, -20, 0, 20, 100, 300):
        camera.set(focus_position=best + offset)
        values[offset] = sharpness(camera)
    assert values[0] == max(values.values())
    assert values[0] > values[-20] > values[-100] > values[-300]
    assert values[0] > values[20] > values[100] > values[300]
    assert values[0] > 2 * values[300]


def test_a_foreground_is_darker_and_sharp_at_its_own_focus_position():
    foreground = zolt_sim.Foreground(x=40, y=30, width=80, height=60, reflectance=0.5, in_focus_position=200.0)
    camera = zolt_sim.Camera(160, 120, color=False, foreground=foreground)
    assert camera.foreground == foreground and zolt_sim.Camera(16, 16).foreground is None

    def part(focus_position, inside):
        camera.set(focus_position=focus_position)
        pixels = channel(camera.acquire(), 0)
        rows = [pixels[y * 160 : (y + 1) * 160] for y in range(120)]
        inner = [row[44:116] for row in rows[34:86]]  # away from the blurred border
        outer = [row[:36] + row[124:] for row in rows[:26] + rows[94:]]
        values = inner if inside else outer
        level = mean([v for row in values for v in row])
        edges = mean([abs(a - b) for row in values for a, b in zip(row, row[1:])])
        return level, edges / level

    assert part(200.0, True)[0] == pytest.approx(0.5 * part(200.0, False)[0], rel=0.25)
    assert part(200.0, True)[1] > 2 * part(camera.in_focus_position, True)[1]
    assert part(camera.in_focus_position, False)[1] > 2 * part(200.0, False)[1]


@pytest.mark.parametrize("foreground", [(0, 0, 0, 10, 1.0, 100.0), (150, 0, 20, 10, 1.0, 100.0),
                                        (0, 0, 10, 10, 0.0, 100.0), (0, 0, 10, 10, 1.0, 1001.0),
                                        (0, 0, 10, 10, float("nan"), 100.0), (-1, 0, 10, 10, 1.0, 100.0)])
def test_a_foreground_that_the_frame_cannot_show_is_refused(foreground):
    cameras = zolt_sim.live_sim_objects()["cameras"]
    with pytest.raises(ValueError, match="foreground"):
        zolt_sim.Camera(160, 120, foreground=foreground)
    assert zolt_sim.live_sim_objects()["cameras"] == cameras


# What Process refuses.


def _release_camera(regulation):
    camera = regulation.camera
    image = camera.acquire()
    regulation.camera = None
    del camera
    return image


@pytest.mark.parametrize(
    "make_image, status, text",
    [
        (lambda r: zolt_sim.blank_image(64, 48, "Mono16"), 7, "pixel format Mono16; only Mono8 and RGB8"),
        (lambda r: zolt_sim.blank_image(64, 48, "YUV422Packed"), 7, "pixel format YUV422Packed"),
        (lambda r: zolt_sim.blank_image(64, 48, "Mono8"), 0, ""),
        (lambda r: _release_camera(r), 4, "belongs to no camera"),
    ],
    ids=["mono16", "yuv422", "blank-mono8", "camera-released"],
)
def test_process_refuses_what_it_cannot_regulate(regulation, make_image, status, text):
    setup = regulation()
    setup.controller(BRIGHTNESS)
    image = make_image(setup)
    assert setup.process(image) == status
    assert text in last_error()


def test_released_and_unknown_handles_are_refused(regulation):
    setup = regulation()
    image, gain = setup.camera.acquire(), zolt_sim.Gain(master=2.0)
    image_handle, gain_handle = zolt_sim.handle_of(image), zolt_sim.handle_of(gain)
    check(_process(setup.manager, image_handle))
    check(_set_gain_vgx(setup.manager, gain_handle))
    del image, gain
    for call, kind, released in [(_process, "image", image_handle), (_set_gain_vgx, "gain object", gain_handle)]:
        for handle in (released, 12345):
            assert call(setup.manager, handle) == 3
            assert f"no live {kind} has the handle {handle:#x}" in last_error()
        assert call(setup.manager, 0) == 3


# Regulation converges and reports it.


def test_all_three_converge_from_a_dark_cast_and_defocused_start(regulation):
    setup = regulation(exposure_time=100.0, focus_position=50.0)
    camera = setup.camera
    brightness, white_balance, autofocus = (setup.controller(t) for t in (BRIGHTNESS, WHITE_BALANCE, AUTOFOCUS))
    assert mean(channel(camera.acquire(), 1)) < 5

    def done():
        return all(read(_status, c) == FINISHED for c in (brightness, white_balance, autofocus))

    assert setup.until(done, 60) < 60
    assert abs(read(_last_average, brightness, kind=ctypes.c_uint8) - 128) <= 3
    red, green, blue = camera.balance_ratios
    cast = camera.scene_cast
    assert (red * cast[0] / green, blue * cast[2] / green) == pytest.approx((1.0, 1.0), rel=0.04)
    assert abs(camera.focus_position - camera.in_focus_position) <= 5
    averages = [ctypes.c_uint8() for _ in range(3)]
    check(_last_averages(white_balance, *(ctypes.byref(a) for a in averages)))
    assert max(a.value for a in averages) - min(a.value for a in averages) <= 2
    # Continuous controllers stay on and stay finished while nothing changes.
    setup.frames(3)
    assert [read(_get_mode, c) for c in (brightness, white_balance, autofocus)] == [CONTINUOUS] * 3
    assert done()


@pytest.mark.parametrize("algorithm, measure", [(MEAN, statistics.mean), (MEDIAN, statistics.median)])
def test_brightness_reaches_the_target_by_its_algorithm(regulation, algorithm, measure):
    setup = regulation(exposure_time=200000.0, gain=4.0, color=False)
    brightness = setup.controller(BRIGHTNESS)
    check(_set_algorithm(brightness, algorithm))
    check(_set_target(brightness, 90))
    setup.until(lambda: read(_status, brightness) == FINISHED, 20)
    assert abs(measure(channel(setup.camera.acquire(), 0)) - 90) <= 3 + 1


def test_gain_takes_over_only_at_the_exposure_limit_and_gives_back_first(regulation):
    setup = regulation(exposure_time=100.0)
    camera = setup.camera
    brightness = setup.controller(BRIGHTNESS)
    check(_set_exposure_limit(brightness, _DoubleLimit(10.0, 2000.0)))
    path = []
    for _ in range(12):
        setup.frames(1)
        path.append((camera.exposure_time, camera.gain))
    assert read(_status, brightness) == FINISHED
    assert path[-1][0] == 2000.0 and path[-1][1] > 4.0
    assert all(gain == 1.0 or exposure == 2000.0 for exposure, gain in path)

    check(_set_target(brightness, 20))  # far too bright now: gain goes back to 1 before exposure shortens
    path = []
    for _ in range(12):
        setup.frames(1)
        path.append((camera.exposure_time, camera.gain))
    assert read(_status, brightness) == FINISHED
    assert path[-1][1] == 1.0 and path[-1][0] < 2000.0
    assert all(gain == 1.0 or exposure == 2000.0 for exposure, gain in path)


def test_components_turned_off_stay_and_missing_ones_are_skipped(regulation):
    setup = regulation(exposure_time=100.0)
    brightness = setup.controller(BRIGHTNESS)
    check(_set_component_mode(brightness, EXPOSURE, OFF))
    setup.until(lambda: read(_status, brightness) == FINISHED, 20)
    assert setup.camera.exposure_time == 100.0 and setup.camera.gain == 16.0  # as bright as gain alone gets
    assert [read(_component_status, brightness, c) for c in (EXPOSURE, GAIN, ANALOG_GAIN)] == [
        STATUS_OFF,
        FINISHED,
        SKIPPED,
    ]


def test_skipped_frames_pass_unmeasured_after_each_change(regulation):
    setup = regulation(exposure_time=20.0)
    brightness = setup.controller(BRIGHTNESS)
    check(_set_skip_frames(brightness, 2))
    exposures = []
    for _ in range(7):
        setup.frames(1)
        exposures.append(setup.camera.exposure_time)
    changed_at = [i for i in range(7) if exposures[i] != (exposures[i - 1] if i else 20.0)]
    assert changed_at == [0, 3, 6]


def test_once_turns_itself_off_and_continuous_reports_each_return_to_the_target(regulation):
    setup = regulation(exposure_time=1000.0)
    finished = []
    callback = FINISHED_FUNCTION(lambda context: finished.append(context))
    once, continuous = setup.controller(BRIGHTNESS, ONCE), setup.controller(WHITE_BALANCE)
    for controller, context in [(once, 1), (continuous, 2)]:
        check(_set_callback(controller, CALLBACK_FINISHED, ctypes.cast(callback, ctypes.c_void_p), context))

    setup.until(lambda: read(_status, once) == FINISHED and read(_status, continuous) == FINISHED, 20)
    setup.frames(2)
    assert (read(_get_mode, once), read(_status, once)) == (OFF, FINISHED)
    assert sorted(finished) == [1, 2]

    exposure_time = setup.camera.exposure_time
    setup.camera.set(balance_ratios=(2.0, 1.0, 0.5))  # disturbed: continuous regulates again, once stays off
    setup.frames(1)
    assert read(_status, continuous) == IN_PROGRESS
    setup.until(lambda: read(_status, continuous) == FINISHED, 20)
    assert sorted(finished) == [1, 2, 2]
    assert setup.camera.exposure_time == exposure_time


def test_continuous_autofocus_searches_again_when_the_focus_is_lost(regulation):
    setup = regulation()
    autofocus = setup.controller(AUTOFOCUS)
    setup.until(lambda: read(_status, autofocus) == FINISHED, 50)
    setup.camera.set(focus_position=0.0)
    setup.frames(1)
    assert read(_status, autofocus) == IN_PROGRESS
    setup.until(lambda: read(_status, autofocus) == FINISHED, 50)
    assert abs(setup.camera.focus_position - setup.camera.in_focus_position) <= 5


@pytest.mark.parametrize("cause", ["mono-image", "singular-ccm"])
def test_white_balance_reports_an_error_it_cannot_regulate_around(regulation, cause):
    setup = regulation(color=cause != "mono-image")
    white_balance = setup.controller(WHITE_BALANCE)
    if cause == "singular-ccm":
        check(_set_ccm(setup.manager, (ctypes.c_float * 9)(1, 2, 3, 2, 4, 6, 0, 0, 1), 9))
    statuses = []
    callback = PROCESSING_FUNCTION(lambda record, context: statuses.append(record.contents[0]))
    check(_set_callback(white_balance, CALLBACK_PROCESSING, ctypes.cast(callback, ctypes.c_void_p), None))
    ratios = setup.camera.balance_ratios
    setup.frames(2)
    assert (read(_status, white_balance), statuses) == (ERROR, [ERROR, ERROR])
    assert setup.camera.balance_ratios == ratios


def test_events_carry_the_frame_and_callbacks_may_call_into_the_library(regulation):
    setup = regulation(exposure_time=1000.0)
    brightness, white_balance = setup.controller(BRIGHTNESS), setup.controller(WHITE_BALANCE)
    seen = []

    def on_brightness(record, context):
        status, controller_type, component, level = record.contents[:4]
        processing = ctypes.c_uint8()
        check(_manager_status(setup.manager, ctypes.byref(processing)))
        seen.append(("brightness", controller_type, status, level, processing.value))
        # Removing a registration that this frame still has to deliver must stop that delivery.
        check(_set_callback(white_balance, CALLBACK_PROCESSING, None, None))

    def on_white_balance(record, context):
        seen.append(("white balance",))

    def on_data(first, second, context):
        seen.append(("data", first, second))

    keep = [PROCESSING_FUNCTION(on_brightness), PROCESSING_FUNCTION(on_white_balance), PROCESSING_DATA_FUNCTION(on_data)]
    for controller, kind, function in [
        (brightness, CALLBACK_PROCESSING, keep[0]),
        (white_balance, CALLBACK_PROCESSING, keep[1]),
        (brightness, CALLBACK_PROCESSING_DATA, keep[2]),
    ]:
        check(_set_callback(controller, kind, ctypes.cast(function, ctypes.c_void_p), None))

    setup.frames(1)
    level = read(_last_average, brightness, kind=ctypes.c_uint8)
    assert seen == [("data", level, 128), ("brightness", BRIGHTNESS, IN_PROGRESS, level, 1)]
    processing = ctypes.c_uint8()
    check(_manager_status(setup.manager, ctypes.byref(processing)))
    assert processing.value == 0


def test_concurrent_frames_and_mode_changes_are_safe(run_python):
    result = run_python(
        """
        import ctypes

        import zolt_sim
        from conftest import run_together

        library = zolt_sim._library
        handle = ctypes.c_uint64
        library.zolt_nuv_AutoFeatureManager_Create.argtypes = [ctypes.POINTER(handle), handle]
        library.zolt_nuv_AutoFeatureManager_CreateController.argtypes = [handle, ctypes.POINTER(handle), ctypes.c_int]
        library.zolt_nuv_AutoFeatureManager_Process.argtypes = [handle, handle]
        library.zolt_nuv_AutoController_Mode_Set.argtypes = [handle, ctypes.c_int]
        library.zolt_nuv_AutoFeatureManager_Destroy.argtypes = [handle]

        camera = zolt_sim.Camera(320, 240, exposure_time=100.0)
        manager = handle()
        assert library.zolt_nuv_AutoFeatureManager_Create(ctypes.byref(manager), zolt_sim.handle_of(camera.node_map)) == 0
        controllers = []
        for controller_type in (1, 2, 5):
            controller = handle()
            assert library.zolt_nuv_AutoFeatureManager_CreateController(manager, ctypes.byref(controller), controller_type) == 0
            controllers.append(controller)

        def regulate():
            for _ in range(40):
                image = camera.acquire()
                assert library.zolt_nuv_AutoFeatureManager_Process(manager, zolt_sim.handle_of(image)) == 0

        def switch():
            for frame in range(200):
                for controller in controllers:
                    assert library.zolt_nuv_AutoController_Mode_Set(controller, frame % 3) == 0

        run_together(regulate, regulate, regulate, switch)
        assert library.zolt_nuv_AutoFeatureManager_Destroy(manager) == 0
        image = camera.acquire()
        assert library.zolt_nuv_AutoFeatureManager_Process(manager, zolt_sim.handle_of(image)) == 3
        print("ok")
        """
    )
    assert (result.returncode, result.stderr, result.stdout) == (0, "", "ok\n")
