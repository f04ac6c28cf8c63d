"""Regulates a simulated camera: brightness, white balance and focus, frame by frame.

The camera starts far too dark, under a warm colour cast and out of focus. A Manager on its node map
gets a brightness, a white-balance and an autofocus controller in continuous mode; every acquired frame
goes to Manager.Process, which measures it and writes new settings to the camera. The library reports
what it measured and when a regulation has settled through callback objects: a ProcessingCallback per
controller receives each frame's measurement, a FinishedCallback per controller says when it has
settled. The simulated library delivers these events on threads of its own while Process runs.

The program prints one line per frame, within 80 columns: for each regulation, what the frame measured
and, after "->", what Process changed in answer (or the regulation's status when it changed nothing).
- brightness: the frame's mean grey level, regulated toward the controller's target by exposure time
  (in microseconds) and then gain (as a factor: x1.50);
- colour (headed red-green/blue-green): how far the red and the blue mean lie from the green one, in
  grey levels ("+0/-1": red as green, blue one level below it), which white balance closes with the red
  and blue balance ratios;
- focus: the frame's sharpness at the lens position it was taken at, and where the search moves the
  lens next. The search waits until brightness and colour hold still, since it compares frames, and the
  autofocus controller skips the frames taken while the lens settles after a move (its skipped frames,
  1 to begin with): so every second frame of the search has no focus measurement.
Once all three have settled it prints a summary of each regulation's target and result. It exits with
status 1 if they do not settle within the frame budget.
"""

import argparse
import sys
import threading

import qor_zolt_nuv as nuv
import zolt_sim

FINISHED = nuv.ZOLT_NUV_CONTROLLER_STATUS_FINISHED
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
    """What the events of one controller said: this frame's measurement, the last one, and whether it has
    settled."""

    def __init__(self, controller):
        self.controller = controller
        self.record = None  # this frame's measurement, None until one comes
        self.last = None
        self.settled = False
        self._lock = threading.Lock()
        # Kept as long as the regulation: a callback object receives events while it lives.
        self._events = (Settled(self, controller), Measured(self, controller))

    def next_frame(self):
        with self._lock:
            self.record = None

    def update(self, record=None, settled=None):
        with self._lock:
            if record is not None:
                self.record = self.last = record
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
        settled = False if record.controller_status == nuv.ZOLT_NUV_CONTROLLER_STATUS_IN_PROGRESS else None
        self.regulation.update(record=record, settled=settled)


class Settings:
    """The camera's settings at one moment."""

    def __init__(self, camera):
        self.exposure_time = camera.exposure_time
        self.gain = camera.gain
        self.balance_ratios = camera.balance_ratios
        self.focus_position = camera.focus_position


# The widths of the frame lines' columns, which keep a line within 80 columns.
FRAME_WIDTH, BRIGHTNESS_WIDTH, COLOUR_WIDTH = 5, 22, 22


def status_word(record):
    return "settled" if record.controller_status == FINISHED else STATUS_NAMES.get(record.controller_status, "?")


def brightness_column(record, before, after):
    if record is None:
        return "not measured"
    changes = []
    if after.exposure_time != before.exposure_time:
        changes.append(f"{after.exposure_time:.0f} us")
    if after.gain != before.gain:
        changes.append(f"x{after.gain:.2f}")
    return f"{record.mean:3d} -> {', '.join(changes) or status_word(record)}"


def cast_of(record):
    """How far the red and the blue mean of a white-balance record lie from the green one."""
    return f"{record.mean_r - record.mean_g:+d}/{record.mean_b - record.mean_g:+d}"


def colour_column(record, before, after):
    if record is None:
        return "not measured"
    red, _, blue = after.balance_ratios
    changed = after.balance_ratios != before.balance_ratios
    return f"{cast_of(record):>7} -> {f'{red:.2f}/{blue:.2f}' if changed else status_word(record)}"


def focus_column(record, before, after, settling):
    if record is None:
        return "skipped, lens settling" if settling else "waits for steady light"
    moved = after.focus_position != before.focus_position
    return (f"{record.sharpness_value:3d} at {record.focus_value:4d} -> "
            f"{f'{after.focus_position:.0f}' if moved else status_word(record)}")


def header(target):
    """The frame lines' two header lines: what each column measured, and after "->" what Process changed."""
    columns = [("", "frame"), (f"brightness, target {target}", "-> exposure, gain"),
               ("red-green/blue-green", "-> red/blue ratios"), ("focus: sharpness at lens", "-> lens position")]
    return "\n".join(frame_line(*(column[line] for column in columns)) for line in (0, 1))


def frame_line(frame, brightness, colour, focus):
    return f"{frame:>{FRAME_WIDTH}}  {brightness:{BRIGHTNESS_WIDTH}}  {colour:{COLOUR_WIDTH}}  {focus}"


def summary(frame, converged, camera, brightness, white_balance, focus):
    """Each regulation's target and what it reached."""
    # The colour cast left: the scene's cast through the balance ratios, against green.
    cast = [c * r for c, r in zip(camera.scene_cast, camera.balance_ratios)]
    colour = white_balance.last
    measured_cast = "-" if colour is None else cast_of(colour)
    sharpness = "-" if focus.last is None else focus.last.sharpness_value
    indent = " " * 17
    return "\n".join([
        f"converged after {frame} frames:" if converged else f"after {frame} frames:",
        f"  brightness     {brightness.controller.GetLastAutoAverage()} for a target of "
        f"{brightness.controller.GetAutoTarget()} +/- {brightness.controller.GetAutoTolerance()}",
        f"{indent}exposure {camera.exposure_time:.1f} us, gain {camera.gain:.2f}",
        f"  white balance  red/blue {measured_cast} from green (tolerance "
        f"{white_balance.controller.GetAutoTolerance()})",
        f"{indent}cast left: red {100 * (cast[0] / cast[1] - 1):+.1f} %, blue {100 * (cast[2] / cast[1] - 1):+.1f} %",
        f"  focus          lens at {camera.focus_position:.1f} (sharpness {sharpness})",
        f"{indent}the scene is sharpest at {camera.in_focus_position:.1f}",
    ])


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
        regulations = []
        for controller_type in (nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS, nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE,
                                nuv.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS):
            controller = manager.CreateController(controller_type)
            regulations.append(Regulation(controller))
            controller.SetMode(nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
        brightness, white_balance, focus = regulations

        start = Settings(camera)
        print(f"start: exposure {start.exposure_time:.0f} us, gain {start.gain:.2f}, balance ratios "
              f"{'/'.join(f'{r:.2f}' for r in start.balance_ratios)},")
        print(f"       lens at {start.focus_position:.0f} of {lowest:.0f} to {highest:.0f}")
        print(header(brightness.controller.GetAutoTarget()))
        settling = 0  # frames still to be skipped by the focus controller after its last lens move
        for frame in range(1, arguments.frames + 1):
            for regulation in regulations:
                regulation.next_frame()
            before = Settings(camera)
            manager.Process(camera.acquire())
            after = Settings(camera)
            print(frame_line(frame, brightness_column(brightness.record, before, after),
                             colour_column(white_balance.record, before, after),
                             focus_column(focus.record, before, after, settling > 0)), flush=True)
            settling = (focus.controller.GetSkipFrames() if after.focus_position != before.focus_position
                        else max(0, settling - 1))
            if all(regulation.settled for regulation in regulations):
                print(summary(frame, True, camera, *regulations))
                return 0
        print(summary(arguments.frames, False, camera, *regulations))
        print(f"not converged within {arguments.frames} frames", file=sys.stderr)
        return 1
    finally:
        nuv.Library.Exit()


if __name__ == "__main__":
    sys.exit(main())
