"""Events per second from the library's threads into a Python override, against a floor measured in the
same run.

Runs as `python benchmarks/bench_events.py [events] [threads]` once the project is installed with its
stand-ins. The road measured: the stand-in library's threads deliver finished events (zolt_sim.fire) to a
registered FinishedCallback whose Python subclass counts them. The floor: native threads of a test-only
module that take the interpreter lock with PyGILState_Ensure and call the same Python method, nothing else.
Prints both rates, each from the median of its runs, and the ratio of the two rates as printed (the road's
share of the floor; 1.00 is the floor itself).
"""

import statistics
import sys
import time

import qor_zolt_nuv as nuv
import zolt_sim
from zolt_sim import _event_floor


class Counting(nuv.FinishedCallback):
    def __init__(self, controller):
        self.count = 0
        super().__init__(controller)

    def callback(self):
        self.count += 1


def _seconds(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def main(events=100_000, threads=4, repeats=7):
    camera = zolt_sim.Camera(64, 48)
    manager = nuv.Manager(camera.node_map)
    controller = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
    receiver = Counting(controller)
    print(f"events per second, median of {repeats} interleaved pairs of runs")
    for threads_now in sorted({1, threads}):
        roads, floors = [], []
        # Interleaved, so that a busy machine slows both alike.
        for _ in range(repeats):
            receiver.count = 0
            roads.append(_seconds(lambda: zolt_sim.fire("finished", count=events, threads=threads_now)))
            assert receiver.count == events, receiver.count
            floors.append(_seconds(lambda: _event_floor.deliver(receiver, events, threads_now)))
        # Printed whole, and the ratio is that of the printed rates. (The median of the pairs' own ratios
        # is another figure, which noisy pairs move away from the ratio of the rates.)
        road, floor = round(events / statistics.median(roads)), round(events / statistics.median(floors))
        ratio = road / floor
        print(f"{threads_now} library thread(s): through the module {road:10,.0f}, floor {floor:10,.0f}, "
              f"ratio to the floor {ratio:.2f}")


if __name__ == "__main__":
    main(*(int(argument) for argument in sys.argv[1:]))
