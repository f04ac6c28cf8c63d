"""Regulates a simulated camera: brightness, white balance and focus, frame by frame.

The camera starts far too dark, under a warm colour cast and out of focus. A Manager on its node map
gets a brightness, a white-balance and an autofocus controller in continuous mode; every acquired frame
goes to Manager.Process, which measures it and writes new settings to the camera. The program prints one
line per frame until all three controllers report that they are finished, then a summary. It exits with
status 1 if they do not get there within the frame budget.
"""

import argparse
import sys

import qor_zolt_nuv as nuv
import zolt_sim

CONTROLLERS = [
    ("brightness", nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS),
    ("white balance", nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE),
    ("focus", nuv.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS),
]

STATUS_NAMES = {
    getattr(nuv, name): name[len("ZOLT_NUV_CONTROLLER_STATUS_"):].lower().replace("_", " ")
    for name in dir(nuv)
    if name.startswith("ZOLT_NUV_CONTROLLER_STATUS_")
}


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=720)
    parser.add_argument("--frames", type=int, default=200, help="frame budget (default 200)")
    return parser.parse_args()


def describe(frame, camera, controllers):
    red, green, blue = (round(ratio, 2) for ratio in camera.balance_ratios)
    averages = controllers["white balance"].GetLastAutoAverages()
    statuses = ", ".join(f"{name} {STATUS_NAMES.get(controller.Status(), '?')}"
                         for name, controller in controllers.items())
    return (f"frame {frame:3d}: exposure {camera.exposure_time:9.1f} us, gain {camera.gain:5.2f}, "
            f"balance {red:.2f}/{green:.2f}/{blue:.2f}, "
            f"averages {averages.get0():3d}/{averages.get1():3d}/{averages.get2():3d}, "
            f"focus {camera.focus_position:6.1f} | {statuses}")


def main():
    arguments = parse_arguments()
    nuv.Library.Init()
    try:
        camera = zolt_sim.Camera(arguments.width, arguments.height, color=True,
                                 exposure_time=100.0, gain=1.0, balance_ratios=(1.0, 1.0, 1.0))
        lowest, highest = camera.ranges["focus_position"]
        camera.set(focus_position=lowest + 0.05 * (highest - lowest))
        manager = nuv.Manager(camera.node_map)
        controllers = {}
        for name, controller_type in CONTROLLERS:
            controller = manager.CreateController(controller_type)
            controller.SetMode(nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
            controllers[name] = controller

        for frame in range(1, arguments.frames + 1):
            manager.Process(camera.acquire())
            print(describe(frame, camera, controllers), flush=True)
            if all(controller.Status() == nuv.ZOLT_NUV_CONTROLLER_STATUS_FINISHED
                   for controller in controllers.values()):
                print(f"converged after {frame} frames: exposure {camera.exposure_time:.1f} us, "
                      f"gain {camera.gain:.2f}, brightness {controllers['brightness'].GetLastAutoAverage()}, "
                      f"focus {camera.focus_position:.1f} (sharp at {camera.in_focus_position:.1f})")
                return 0
        print(f"not converged within {arguments.frames} frames", file=sys.stderr)
        return 1
    finally:
        nuv.Library.Exit()


if __name__ == "__main__":
    sys.exit(main())
