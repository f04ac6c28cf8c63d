"""Control surface of the stand-in regulation library and of the simulated camera.

Tests, benchmarks and the demo use it to inject failures and delays into the library's functions, to
count their calls and to see the library's live objects.
"""

import ctypes
import importlib.util
import os

__all__ = ["reset", "inject", "call_count", "delay", "live_handles"]


def _load_library():
    # The same file the extension module loads through its run path, so both share one library state.
    spec = importlib.util.find_spec("qor_zolt_nuv")
    if spec is None or not spec.submodule_search_locations:
        raise ImportError("zolt_sim needs the qor_zolt_nuv package built with its stand-in library")
    path = os.path.join(list(spec.submodule_search_locations)[0], "libqor_zolt_nuv.so")
    library = ctypes.CDLL(path)
    library.zolt_sim_reset.argtypes = []
    library.zolt_sim_reset.restype = None
    library.zolt_sim_inject.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    library.zolt_sim_inject.restype = ctypes.c_int
    library.zolt_sim_call_count.argtypes = [ctypes.c_char_p]
    library.zolt_sim_call_count.restype = ctypes.c_longlong
    library.zolt_sim_delay.argtypes = [ctypes.c_char_p, ctypes.c_double]
    library.zolt_sim_delay.restype = ctypes.c_int
    library.zolt_sim_live_handles.argtypes = [ctypes.POINTER(ctypes.c_longlong)] * 3
    library.zolt_sim_live_handles.restype = None
    return library


_library = _load_library()


def _checked(function, result):
    if result < 0:
        raise ValueError(f"{function!r} is not a function of the regulation library")
    return result


def reset():
    """Clear injected failures, delays, call counts and the last-error text."""
    _library.zolt_sim_reset()


def inject(function, status, message="", times=1):
    """Make the next `times` calls of `function` fail with `status`, setting the last-error text to `message`.

    The message may be str (encoded as UTF-8) or bytes (passed as they are, for texts that are not UTF-8).
    """
    raw = message if isinstance(message, bytes) else message.encode("utf-8")
    _checked(function, _library.zolt_sim_inject(function.encode(), status, raw, times))


def call_count(function):
    """How often `function` has been called since the last reset."""
    return _checked(function, _library.zolt_sim_call_count(function.encode()))


def delay(function, seconds):
    """Make every call of `function` sleep `seconds` first; 0 ends the delay."""
    _checked(function, _library.zolt_sim_delay(function.encode(), float(seconds)))


def live_handles():
    """The library's live native objects, for leak checks."""
    counts = [ctypes.c_longlong(0) for _ in range(3)]
    _library.zolt_sim_live_handles(*(ctypes.byref(count) for count in counts))
    return dict(zip(("managers", "controllers", "registrations"), (count.value for count in counts)))
