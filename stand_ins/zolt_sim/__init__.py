"""Control surface of the stand-in regulation library and of the simulated camera.

Tests, benchmarks and the demo use it to inject failures and delays into the library's functions, to
count their calls and to see the library's live objects, and to make the objects that a Manager takes:
a simulated camera with its node map and the images it renders, and host-side gain objects.
"""

import collections
import ctypes
import importlib.util
import os

__all__ = [
    "reset",
    "inject",
    "call_count",
    "delay",
    "hold",
    "wait_held",
    "release",
    "live_handles",
    "callback_delivery",
    "wait_idle",
    "fire",
    "Camera",
    "Foreground",
    "empty_node_map",
    "Gain",
    "blank_image",
    "read_image",
    "handle_of",
    "live_sim_objects",
    "PIXEL_FORMATS",
]


class _CameraSettings(ctypes.Structure):
    _fields_ = [
        ("exposure_time", ctypes.c_double),
        ("gain", ctypes.c_double),
        ("balance_ratio", ctypes.c_double * 3),
        ("focus_position", ctypes.c_double),
    ]


class _CameraScene(ctypes.Structure):
    _fields_ = [("cast", ctypes.c_double * 3), ("in_focus_position", ctypes.c_double)]


class _Foreground(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_uint32),
        ("y", ctypes.c_uint32),
        ("width", ctypes.c_uint32),
        ("height", ctypes.c_uint32),
        ("reflectance", ctypes.c_double),
        ("in_focus_position", ctypes.c_double),
    ]


Foreground = collections.namedtuple("Foreground", "x y width height reflectance in_focus_position")
Foreground.__doc__ = """A part of a camera's scene that stands nearer than the rest and is lit differently: a rectangle of
the frame in pixels, the factor of its reflectance against the rest of the scene (above 0, at most 4), and the
focus position at which it is sharp."""


def _load_library():
    # The same file the extension module loads through its run path, so both share one library state.
    spec = importlib.util.find_spec("qor_zolt_nuv")
    if spec is None or not spec.submodule_search_locations:
        raise ImportError("zolt_sim needs the qor_zolt_nuv package built with its stand-in library")
    path = os.path.join(list(spec.submodule_search_locations)[0], "libqor_zolt_nuv.so")
    library = ctypes.CDLL(path)
    library.zolt_sim_reset.argtypes = []
    library.zolt_sim_reset.restype = None
    library.zolt_sim_inject.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
    library.zolt_sim_inject.restype = ctypes.c_int
    library.zolt_sim_call_count.argtypes = [ctypes.c_char_p]
    library.zolt_sim_call_count.restype = ctypes.c_longlong
    library.zolt_sim_delay.argtypes = [ctypes.c_char_p, ctypes.c_double]
    library.zolt_sim_delay.restype = ctypes.c_int
    library.zolt_sim_hold.argtypes = [ctypes.c_char_p, ctypes.c_int]
    library.zolt_sim_hold.restype = ctypes.c_int
    library.zolt_sim_wait_held.argtypes = [ctypes.c_char_p, ctypes.c_longlong, ctypes.c_double]
    library.zolt_sim_wait_held.restype = ctypes.c_int
    library.zolt_sim_release.argtypes = [ctypes.c_char_p]
    library.zolt_sim_release.restype = ctypes.c_longlong
    library.zolt_sim_live_handles.argtypes = [ctypes.POINTER(ctypes.c_longlong)] * 3
    library.zolt_sim_live_handles.restype = None
    library.zolt_sim_callback_delivery.argtypes = [ctypes.c_int]
    library.zolt_sim_callback_delivery.restype = ctypes.c_int
    library.zolt_sim_wait_idle.argtypes = []
    library.zolt_sim_wait_idle.restype = None
    library.zolt_sim_fire.argtypes = [ctypes.c_int] * 6
    library.zolt_sim_fire.restype = ctypes.c_longlong
    handle = ctypes.c_uint64
    handle_out = ctypes.POINTER(ctypes.c_uint64)
    settings = ctypes.POINTER(_CameraSettings)
    signatures = {
        "zolt_sim_camera_create": ([ctypes.c_uint32, ctypes.c_uint32, ctypes.c_int, handle_out], ctypes.c_int),
        "zolt_sim_camera_create_with_foreground": (
            [ctypes.c_uint32, ctypes.c_uint32, ctypes.c_int, ctypes.POINTER(_Foreground), handle_out],
            ctypes.c_int,
        ),
        "zolt_sim_camera_get_foreground": ([handle, ctypes.POINTER(_Foreground)], ctypes.c_int),
        "zolt_sim_camera_release": ([handle], None),
        "zolt_sim_camera_get_settings": ([handle, settings], ctypes.c_int),
        "zolt_sim_camera_get_ranges": ([handle, settings, settings], ctypes.c_int),
        "zolt_sim_camera_get_scene": ([handle, ctypes.POINTER(_CameraScene)], ctypes.c_int),
        "zolt_sim_camera_set_settings": ([handle, settings], ctypes.c_int),
        "zolt_sim_camera_acquire": ([handle, handle_out], ctypes.c_int),
        "zolt_sim_image_create": ([ctypes.c_uint32, ctypes.c_uint32, ctypes.c_int, handle_out], ctypes.c_int),
        "zolt_sim_image_read": (
            [
                handle,
                ctypes.POINTER(ctypes.c_uint32),
                ctypes.POINTER(ctypes.c_uint32),
                ctypes.POINTER(ctypes.c_int),
                ctypes.c_char_p,
                ctypes.POINTER(ctypes.c_uint64),
            ],
            ctypes.c_int,
        ),
        "zolt_sim_image_release": ([handle], None),
        "zolt_sim_gain_create": ([ctypes.c_double] * 4 + [handle_out], ctypes.c_int),
        "zolt_sim_gain_release": ([handle], None),
        "zolt_sim_live_sim_objects": ([ctypes.POINTER(ctypes.c_longlong)] * 3, None),
        "zolt_sim_pixel_format_name": ([ctypes.c_int], ctypes.c_char_p),
    }
    for name, (argtypes, restype) in signatures.items():
        function = getattr(library, name)
        function.argtypes = argtypes
        function.restype = restype
    return library


def _refuse_sub_interpreters():
    # The library, the events it delivers to the module's objects included, is one per process, as the
    # module is: like the module, its control surface serves the main interpreter only.
    current = ctypes.pythonapi.PyInterpreterState_Get
    current.restype = ctypes.c_void_p
    number = ctypes.pythonapi.PyInterpreterState_GetID
    number.argtypes = [ctypes.c_void_p]
    number.restype = ctypes.c_int64
    if number(current()) != 0:
        raise ImportError("zolt_sim can be imported only in the main interpreter, not in a sub-interpreter")


_refuse_sub_interpreters()
_library = _load_library()


def _pixel_formats():
    # The library numbers its formats from 1 without gaps.
    formats = {}
    while (name := _library.zolt_sim_pixel_format_name(len(formats) + 1)) is not None:
        formats[name.decode()] = len(formats) + 1
    return formats


# The library's pixel formats by name; it regulates on "Mono8" and "RGB8" only.
PIXEL_FORMATS = _pixel_formats()


def _checked(function, result):
    if result < 0:
        raise ValueError(f"{function!r} is not a function of the regulation library")
    return result


def reset():
    """Clear injected failures, delays, holds (letting their calls go), call counts and the last-error text."""
    _library.zolt_sim_reset()


def inject(function, status, message="", times=1, skip=0):
    """Make the next `times` calls of `function` fail with `status`, setting the last-error text to `message`;
    with `skip`, that many calls work as usual first.

    The message may be str (encoded as UTF-8) or bytes (passed as they are, for texts that are not UTF-8).
    """
    raw = message if isinstance(message, bytes) else message.encode("utf-8")
    _checked(function, _library.zolt_sim_inject(function.encode(), status, raw, times, skip))


def call_count(function):
    """How often `function` has been called since the last reset."""
    return _checked(function, _library.zolt_sim_call_count(function.encode()))


def delay(function, seconds):
    """Make every call of `function` sleep `seconds` first; 0 ends the delay."""
    _checked(function, _library.zolt_sim_delay(function.encode(), float(seconds)))


def hold(function, skip=0):
    """Make every call of `function`, after `skip` that go on as usual, wait inside the library (counted, before
    its delay, injected failure or work) until release(function) or reset() lets it go. For tests that order
    threads by what is inside the library, not by time; a held call goes on by itself after 30 s, so that a
    test whose releasing thread never runs fails instead of hanging. In a child made by fork, every hold ends."""
    if skip < 0:
        raise ValueError(f"hold: skip must not be negative, not {skip}")
    _checked(function, _library.zolt_sim_hold(function.encode(), skip))


def wait_held(function, count=1, seconds=30):
    """Wait until at least `count` calls of `function` wait in its hold; returns whether they did within
    `seconds`."""
    return _checked(function, _library.zolt_sim_wait_held(function.encode(), count, float(seconds))) == 1


def release(function):
    """End the hold of `function` and let the calls waiting in it go on; returns how many there were."""
    return _checked(function, _library.zolt_sim_release(function.encode()))


def live_handles():
    """The library's live native objects, for leak checks."""
    counts = [ctypes.c_longlong(0) for _ in range(3)]
    _library.zolt_sim_live_handles(*(ctypes.byref(count) for count in counts))
    return dict(zip(("managers", "controllers", "registrations"), (count.value for count in counts)))


# Where the library delivers controller events during Process.
DELIVERY_MODES = {"caller": 0, "library": 1, "async": 2}

# The kinds of event that fire delivers.
EVENT_KINDS = {"finished": 0, "processing_data": 1, "processing": 2, "component_finished": 3}


def callback_delivery(mode):
    """Where the library delivers events during Process: "caller" (the thread inside Process), "library"
    (several threads of its own, joined before Process returns) or "async" (threads of its own that may
    still deliver after Process has returned). reset() returns to "caller"."""
    if mode not in DELIVERY_MODES:
        raise ValueError(f"the delivery mode is one of {sorted(DELIVERY_MODES)}, not {mode!r}")
    _library.zolt_sim_callback_delivery(DELIVERY_MODES[mode])


def wait_idle():
    """Returns once no library thread is delivering an event; tests call it before they end."""
    _library.zolt_sim_wait_idle()


def fire(kind, count=1, threads=0, component=0, record_type=None, null_record=False):
    """Delivers `count` events of `kind` (a key of EVENT_KINDS) to every live registration of that kind,
    on the calling thread (threads=0) or spread over that many library threads at once; returns the
    number of calls made.

    Event i carries (i, i + 1) as processing data, or a processing record whose fields count from i: of
    the controller's own type, of `record_type` if given (a bare 40-byte record for a type without a
    typed record), or none at all with `null_record`. `component` (1 to 6) limits "component_finished"
    to that brightness component; 0 takes every component.
    """
    if kind not in EVENT_KINDS:
        raise ValueError(f"the event kind is one of {sorted(EVENT_KINDS)}, not {kind!r}")
    record = -1 if record_type is None else record_type
    calls = _library.zolt_sim_fire(EVENT_KINDS[kind], count, threads, component, record, 1 if null_record else 0)
    if calls < 0:
        raise ValueError(f"fire: count, threads (0 to 64) or component (0 to 6) out of range: {(count, threads, component)}")
    return calls


def _sibling_module():
    # Imported on first use: importing it joins the shared type table, which importing zolt_sim alone
    # must not do.
    from zolt_sim import siblings

    return siblings


def _size(width, height):
    # Anything but an int in range is refused here, before ctypes would wrap a negative value around.
    for value in (width, height):
        if not isinstance(value, int) or isinstance(value, bool):
            raise TypeError(f"an image size is two ints, not {value!r}")
    if not (0 < width < 2**32 and 0 < height < 2**32):
        raise ValueError(f"no image can be {width}x{height} pixels")
    return width, height


class Camera:
    """A simulated camera; a Manager made on its `node_map` regulates it through the images it acquires.

    `foreground`, a `Foreground`, adds a nearer, differently lit part to the camera's scene. The keyword arguments
    after it set the camera's starting settings, as `set` does.
    """

    def __init__(self, width=640, height=480, color=True, foreground=None, **settings):
        handle = ctypes.c_uint64(0)
        part = None if foreground is None else ctypes.byref(_Foreground(*Foreground(*foreground)))
        made = _library.zolt_sim_camera_create_with_foreground(
            *_size(width, height), 1 if color else 0, part, ctypes.byref(handle)
        )
        if made != 0:
            raise ValueError(f"no camera of {width}x{height} pixels with the foreground {foreground} can be made")
        try:
            # The node map holds the camera from now on; the camera goes with the last node map of it.
            self._node_map = _sibling_module().node_map(handle.value)
        finally:
            _library.zolt_sim_camera_release(handle.value)
        self._handle = handle.value
        self.width = width
        self.height = height
        self.color = bool(color)
        if settings:
            self.set(**settings)

    @property
    def node_map(self):
        """The camera's node map, a wrapped `std::shared_ptr<zolt::core::NodeMap>`."""
        return self._node_map

    def acquire(self):
        """Renders the next frame from the current settings; returns it as a wrapped `zolt::vgx::Image`."""
        image = ctypes.c_uint64(0)
        if _library.zolt_sim_camera_acquire(self._handle, ctypes.byref(image)) != 0:
            raise RuntimeError("the camera's node map was deleted, or there was no memory for a frame")
        return _sibling_module().image(image.value)

    def _settings(self):
        settings = _CameraSettings()
        _library.zolt_sim_camera_get_settings(self._handle, ctypes.byref(settings))
        return settings

    @property
    def exposure_time(self):
        """Exposure time in microseconds."""
        return self._settings().exposure_time

    @property
    def gain(self):
        """Gain, a linear factor."""
        return self._settings().gain

    @property
    def balance_ratios(self):
        """Balance ratios (red, green, blue)."""
        return tuple(self._settings().balance_ratio)

    @property
    def focus_position(self):
        """Focus position in lens steps."""
        return self._settings().focus_position

    @property
    def ranges(self):
        """{setting: (lowest, highest)} of the camera's settings; the balance ratios' hold for each of them."""
        low, high = _CameraSettings(), _CameraSettings()
        _library.zolt_sim_camera_get_ranges(self._handle, ctypes.byref(low), ctypes.byref(high))
        return {
            "exposure_time": (low.exposure_time, high.exposure_time),
            "gain": (low.gain, high.gain),
            "balance_ratios": (low.balance_ratio[0], high.balance_ratio[0]),
            "focus_position": (low.focus_position, high.focus_position),
        }

    @property
    def scene_cast(self):
        """The colour cast (red, green, blue) of the light on the scene; balance ratios of its inverse neutralise it."""
        scene = _CameraScene()
        _library.zolt_sim_camera_get_scene(self._handle, ctypes.byref(scene))
        return tuple(scene.cast)

    @property
    def in_focus_position(self):
        """The focus position at which the scene is sharp."""
        scene = _CameraScene()
        _library.zolt_sim_camera_get_scene(self._handle, ctypes.byref(scene))
        return scene.in_focus_position

    @property
    def foreground(self):
        """The `Foreground` of the camera's scene, or None."""
        part = _Foreground()
        if _library.zolt_sim_camera_get_foreground(self._handle, ctypes.byref(part)) != 1:
            return None
        return Foreground(*(getattr(part, name) for name in Foreground._fields))

    def set(self, *, exposure_time=None, gain=None, balance_ratios=None, focus_position=None):
        """Sets the given settings, for a test's starting point; a value out of range raises ValueError."""
        settings = self._settings()
        if exposure_time is not None:
            settings.exposure_time = exposure_time
        if gain is not None:
            settings.gain = gain
        if balance_ratios is not None:
            red, green, blue = balance_ratios
            settings.balance_ratio[:] = [red, green, blue]
        if focus_position is not None:
            settings.focus_position = focus_position
        if _library.zolt_sim_camera_set_settings(self._handle, ctypes.byref(settings)) != 0:
            raise ValueError(f"a setting is outside its range {self.ranges}")


def empty_node_map():
    """A wrapped node-map shared pointer that points to nothing."""
    return _sibling_module().empty_node_map()


def Gain(red=1.0, green=1.0, blue=1.0, master=1.0):  # noqa: N802 - it stands for the image module's class
    """A wrapped `zolt::vgx::Gain` with these factors; each must be a finite number, 0 or more."""
    gain = ctypes.c_uint64(0)
    if _library.zolt_sim_gain_create(red, green, blue, master, ctypes.byref(gain)) != 0:
        raise ValueError(f"gain factors must be finite and not negative: {(red, green, blue, master)}")
    return _sibling_module().gain(gain.value)


def blank_image(width=64, height=48, pixel_format="Mono16"):
    """A wrapped `zolt::vgx::Image` of any format of PIXEL_FORMATS, every byte 0; the library regulates
    on "Mono8" and "RGB8" only."""
    image = ctypes.c_uint64(0)
    if _library.zolt_sim_image_create(*_size(width, height), PIXEL_FORMATS[pixel_format], ctypes.byref(image)) != 0:
        raise ValueError(f"no image of {width}x{height} pixels can be made")
    return _sibling_module().image(image.value)


ImageData = collections.namedtuple("ImageData", "width height pixel_format pixels")


def read_image(image):
    """The size, format name and pixel bytes (rows without padding, channels interleaved) of an image."""
    handle = handle_of(image)
    width, height, pixel_format, size = ctypes.c_uint32(), ctypes.c_uint32(), ctypes.c_int(), ctypes.c_uint64()
    fields = (ctypes.byref(width), ctypes.byref(height), ctypes.byref(pixel_format))
    if _library.zolt_sim_image_read(handle, *fields, None, ctypes.byref(size)) != 0:
        raise ValueError("the image was released")
    pixels = ctypes.create_string_buffer(size.value)
    if _library.zolt_sim_image_read(handle, *fields, pixels, ctypes.byref(size)) != 0:
        raise ValueError("the image was released")
    names = {number: name for name, number in PIXEL_FORMATS.items()}
    return ImageData(width.value, height.value, names[pixel_format.value], pixels.raw)


def handle_of(wrapped):
    """The native handle of a wrapped node map (0 when empty), image or gain object."""
    siblings = _sibling_module()
    readers = {
        siblings.NodeMapPointer: siblings.node_map_handle,
        siblings.Image: siblings.image_handle,
        siblings.Gain: siblings.gain_handle,
    }
    reader = readers.get(type(wrapped))
    if reader is None:
        raise TypeError(f"{type(wrapped).__name__} is no node map, image or gain object")
    return reader(wrapped)


def live_sim_objects():
    """The live cameras, images and gain objects of the simulation, for leak checks."""
    counts = [ctypes.c_longlong(0) for _ in range(3)]
    _library.zolt_sim_live_sim_objects(*(ctypes.byref(count) for count in counts))
    return dict(zip(("cameras", "images", "gains"), (count.value for count in counts)))
