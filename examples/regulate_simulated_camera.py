"""Regulates a simulated camera: brightness, white balance and focus, frame by frame.

The camera starts far too dark, under a warm colour cast and out of focus. A Manager on its node map
gets a brightness, a white-balance and an autofocus controller in continuous mode; every acquired frame
goes to Manager.Process, which measures it and writes new settings to the camera. The library reports
what it measured and when a regulation has settled through callback objects: a ProcessingCallback per
controller receives each frame's measurement, a FinishedCallback per controller says when it has
settled. The simulated library delivers these events on threads of its own while Process runs. The
program prints one line per frame until all three regulations have settled, then a summary. It exits with
status 1 if they do not get there within the frame budget.
"""

import argparse
import sys
import threading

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


class Regulation:
    """What the events of one controller said: its last measurement, and whether it has settled."""

    def __init__(self, name, controller):
        self.name = name
        self.measured = "-"
        self.settled = False
        self._lock = threading.Lock()
        # Kept as long as the regulation: a callback object receives events while it lives.
        self._events = (Settled(self, controller), Measured(self, controller))

    def update(self, measured=None, settled=None):
        with self._lock:
            if measured is not None:
                self.measured = measured
            if settled is not None:
                self.settled = settled


class Settled(nuv.FinishedCallback):
    """The controller has finished regulating: its frame needs no more change."""

    def __init__(self, regulation, controller):
        self.regulation = regulation
        super().__init__(controller)

    def callback(self):
        self.regulation.update(settled=True)


class Measured(nuv.ProcessingCallback):
    """What the controller measured in a frame; a frame that needs a change un-settles it."""

    def __init__(self, regulation, controller):
        self.regulation = regulation
        super().__init__(controller)

    def callback(self, record=None):
        if record is None:
            return
        if record.controller_type == nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS:
            measured = f"mean {record.mean:3d}"
        elif record.controller_type == nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE:
            measured = f"r/g/b {record.mean_r:3d}/{record.mean_g:3d}/{record.mean_b:3d}"
        else:
            measured = f"sharpness {record.sharpness_value:6d} at {record.focus_value:4d}"
        status = STATUS_NAMES.get(record.controller_status, "?")
        settled = False if record.controller_status == nuv.ZOLT_NUV_CONTROLLER_STATUS_IN_PROGRESS else None
        self.regulation.update(measured=f"{measured} ({status})", settled=settled)


def describe(frame, camera, regulations):
    red, green, blue = (round(ratio, 2) for ratio in camera.balance_ratios)
    measured = " | ".join(f"{r.name}: {r.measured}{' settled' if r.settled else ''}" for r in regulations)
    return (f"frame {frame:3d}: exposure {camera.exposure_time:9.1f} us, gain {camera.gain:5.2f}, "
            f"balance {red:.2f}/{green:.2f}/{blue:.2f}, focus {camera.focus_position:6.1f} | {measured}")


def main():
    arguments = parse_arguments()
    nuv.Library.Init()
    try:
        camera = zolt_sim.Camera(arguments.width, arguments.height, color=True,
                                 exposure_time=100.0, gain=1.0, balance_ratios=(1.0, 1.0, 1.0))
        lowest, highest = camera.ranges["focus_position"]
        camera.set(focus_position=lowest + 0.05 * (highest - lowest))
        manager = nuv.Manager(camera.node_map)
        # Events come on the library's own threads, joined before Process returns.
        zolt_sim.callback_delivery("library")
        controllers = {}
        regulations = []
        for name, controller_type in CONTROLLERS:
            controller = manager.CreateController(controller_type)
            regulations.append(Regulation(name, controller))
            controller.SetMode(nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
            controllers[name] = controller

        for frame in range(1, arguments.frames + 1):
            manager.Process(camera.acquire())
            print(describe(frame, camera, regulations), flush=True)
            if all(regulation.settled for regulation in regulations):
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
