"""Time to render and to regulate one 1920x1080 colour frame of the simulated camera.

Runs as `python benchmarks/bench_camera.py [frames]` once the project is installed; prints the median
milliseconds per frame. Regulation runs the brightness, white-balance and autofocus controllers in
continuous mode through the library's C interface, without the extension module.
"""

import ctypes
import statistics
import sys
import time

import zolt_sim

BRIGHTNESS, WHITE_BALANCE, AUTOFOCUS = 1, 2, 5
CONTINUOUS = 1


def _check(status):
    if status != 0:
        raise RuntimeError(f"the library answered status {status}")


def _median_ms(times):
    return statistics.median(times) * 1000.0


def main(frames=50):
    library = zolt_sim._library
    camera = zolt_sim.Camera(1920, 1080, color=True, exposure_time=300.0, focus_position=100.0)
    manager = ctypes.c_uint64()
    _check(library.zolt_nuv_AutoFeatureManager_Create(ctypes.byref(manager), ctypes.c_uint64(zolt_sim.handle_of(camera.node_map))))
    for controller_type in (BRIGHTNESS, WHITE_BALANCE, AUTOFOCUS):
        controller = ctypes.c_uint64()
        _check(library.zolt_nuv_AutoFeatureManager_CreateController(manager, ctypes.byref(controller), controller_type))
        _check(library.zolt_nuv_AutoController_Mode_Set(controller, CONTINUOUS))
    render_times, process_times = [], []
    try:
        for _ in range(frames):
            start = time.perf_counter()
            image = camera.acquire()
            render_times.append(time.perf_counter() - start)
            handle = ctypes.c_uint64(zolt_sim.handle_of(image))
            start = time.perf_counter()
            _check(library.zolt_nuv_AutoFeatureManager_Process(manager, handle))
            process_times.append(time.perf_counter() - start)
    finally:
        _check(library.zolt_nuv_AutoFeatureManager_Destroy(manager))
    print(f"1920x1080 RGB8, median of {frames} frames:")
    print(f"  render  {_median_ms(render_times):7.2f} ms per frame")
    print(f"  process {_median_ms(process_times):7.2f} ms per frame (brightness, white balance and autofocus)")


if __name__ == "__main__":
    main(*(int(argument) for argument in sys.argv[1:]))
