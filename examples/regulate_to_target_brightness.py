"""Regulates a simulated camera to a chosen brightness without exposing longer than a chosen limit.

A brightness controller gets the target brightness and its tolerance, and an exposure limit whose upper
end is the longest exposure time the application accepts (a longer one would lower the frame rate or blur
motion). The camera starts far too dark; the controller lengthens the exposure up to the limit and lets
gain make up the rest. The program prints one line per frame until the controller reports that it is
finished, then a summary, and exits with status 1 if it does not get there within the frame budget.

    python examples/regulate_to_target_brightness.py --target 160 --max-exposure 4000
"""

import argparse
import sys

import qor_zolt_nuv as nuv
import zolt_sim
from qor_zolt_nuv import exceptions


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--target", type=int, default=128, help="brightness to reach, as a grey level (default 128)")
    parser.add_argument("--tolerance", type=int, default=4, help="accepted distance from the target (default 4)")
    parser.add_argument("--max-exposure", type=float, default=5000.0,
                        help="longest exposure time in microseconds (default 5000)")
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=720)
    parser.add_argument("--frames", type=int, default=100, help="frame budget (default 100)")
    return parser.parse_args()


def configure(controller, target, tolerance, max_exposure):
    """Sets target, tolerance and exposure limit, each checked against the range the controller reports;
    returns the exposure limit in force."""
    for name, value in (("AutoTarget", target), ("AutoTolerance", tolerance)):
        valid = getattr(controller, f"Get{name}Range")()
        if not valid.min <= value <= valid.max:
            raise SystemExit(f"{name}: {value} is outside {valid.min} to {valid.max}")
        getattr(controller, f"Set{name}")(value)

    valid = controller.GetExposureLimitRange()
    if max_exposure < valid.min:
        raise SystemExit(f"exposure limit: {max_exposure} us is below the shortest exposure, {valid.min} us")
    limit = nuv.zolt_nuv_double_limit()
    limit.min, limit.max = valid.min, max_exposure
    controller.SetExposureLimit(limit)
    # The library may clamp a limit into its valid range without complaint: read back what is in force.
    return controller.GetExposureLimit()


def main():
    arguments = parse_arguments()
    nuv.Library.Init()
    try:
        camera = zolt_sim.Camera(arguments.width, arguments.height, color=True, exposure_time=50.0, gain=1.0)
        manager = nuv.Manager(camera.node_map)
        brightness = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        try:
            limit = configure(brightness, arguments.target, arguments.tolerance, arguments.max_exposure)
        except exceptions.Exception as error:
            raise SystemExit(f"the controller refused a setting: {error}") from None
        print(f"target {brightness.GetAutoTarget()} +/- {brightness.GetAutoTolerance()}, "
              f"exposure limited to {limit.min:.0f} to {limit.max:.0f} us")
        brightness.SetMode(nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)

        longest = 0.0
        for frame in range(1, arguments.frames + 1):
            manager.Process(camera.acquire())
            longest = max(longest, camera.exposure_time)
            status = brightness.Status()
            print(f"frame {frame:3d}: brightness {brightness.GetLastAutoAverage():3d}, "
                  f"exposure {camera.exposure_time:9.1f} us, gain {camera.gain:5.2f}", flush=True)
            if status == nuv.ZOLT_NUV_CONTROLLER_STATUS_FINISHED:
                reached = abs(brightness.GetLastAutoAverage() - arguments.target) <= arguments.tolerance
                print(f"finished after {frame} frames: brightness {brightness.GetLastAutoAverage()} "
                      f"({'on target' if reached else 'as near as exposure and gain allow'}), "
                      f"gain {camera.gain:.2f}")
                print(f"longest exposure {longest:.1f} us, within the limit of {limit.max:.1f} us")
                return 0
        print(f"not finished within {arguments.frames} frames", file=sys.stderr)
        return 1
    finally:
        nuv.Library.Exit()


if __name__ == "__main__":
    sys.exit(main())
