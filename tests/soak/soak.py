"""Bounded soaks, each in a child interpreter:

- calls:   10**6 calls of representative entries; the process's resident memory and the library's live
           objects stay flat;
- threads: 8 threads on one manager create, add, remove and destroy controllers, list them, process
           images and delete objects explicitly, while the manager itself is deleted at last; no deadlock,
           and the library's live objects are back where they started;
- exit:    20 interpreters end while 8 daemon threads are inside module calls or iterate lists (and
           events are in flight, where the module has callbacks; in the first, overrides run past the
           exit's wait for running events); every one exits cleanly;
- fork:    20 children forked while threads are inside list calls and the library's threads deliver
           events; every one makes list, manager and controller calls and exits within 10 s.

    python tests/soak/soak.py                 # all four
    python tests/soak/soak.py threads --seconds 60
"""

import argparse
import faulthandler
import gc
import os
import random
import subprocess
import sys
import textwrap
import threading
import time

SOAKS = ("calls", "threads", "exit", "fork")


def resident_kib():
    with open("/proc/self/statm") as file:
        return int(file.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def soak_calls(options):
    import qor_zolt_nuv as q
    import qor_zolt_nuv.exceptions as nuv
    import zolt_sim

    camera = zolt_sim.Camera(32, 24)
    image = camera.acquire()
    gain = zolt_sim.Gain()
    matrix = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0]
    rectangle = q.zolt_nuv_rectangle()
    rectangle.width, rectangle.height = 16, 12

    def round_of_calls():
        # 25 calls into the module per round, through constructors, methods, records, views, iterators,
        # sequence conversions and both kinds of refusal (conversion and library status).
        manager = q.Manager(camera.node_map)
        controller = manager.CreateController(q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        controller.SetSkipFrames(2)
        controller.GetSkipFrames()
        controller.SetROI(rectangle)
        controller.GetROI().width
        controller.GetLastAutoAverages()
        try:
            controller.SetSkipFrames(-1)
        except OverflowError:
            pass
        zolt_sim.inject("zolt_nuv_AutoController_SkipFrames_Get", 3, "refused")
        try:
            controller.GetSkipFrames()
        except nuv.InvalidParameterException:
            pass
        manager.Process(image)
        manager.SetGainVGX(gain)
        manager.SetCCM(matrix)
        for listed in manager.ControllerList():
            listed.Status()
        regions = q.WeightedRectangleList(2)
        regions[0].roi.width = 5
        regions[1].weight
        iterator = regions.begin()
        iterator.next()
        averages = q.AutoAverages(1, 2, 3)
        averages.set1(7)
        averages.get1()
        q.Library.Version().ToString()
        manager.DestroyController(controller)

    rounds = -(-options.calls // 25)
    round_of_calls()  # the first round loads what stays loaded
    gc.collect()
    handles, objects = zolt_sim.live_handles(), zolt_sim.live_sim_objects()
    measured = []
    for number in range(rounds):
        round_of_calls()
        if number in (rounds // 10, rounds - 1):
            gc.collect()
            measured.append(resident_kib())
    gc.collect()
    growth = measured[1] - measured[0]
    print(f"calls: {rounds * 25} calls; resident memory {measured[0]} KiB -> {measured[1]} KiB")
    failures = []
    if growth > options.rss_growth_kib:
        failures.append(f"resident memory grew by {growth} KiB over {rounds * 9 // 10} rounds")
    if (zolt_sim.live_handles(), zolt_sim.live_sim_objects()) != (handles, objects):
        failures.append(f"live objects {handles}, {objects} became {zolt_sim.live_handles()}, {zolt_sim.live_sim_objects()}")
    return failures


def soak_threads(options):
    import qor_zolt_nuv as q
    import qor_zolt_nuv.exceptions as nuv
    import zolt_sim

    gc.collect()
    start = zolt_sim.live_handles()
    camera = zolt_sim.Camera(32, 24)
    image = camera.acquire()
    manager = q.Manager(camera.node_map)
    types = [q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS, q.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE,
             q.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS]
    # What a call on a busy, emptied or deleted object may answer.
    expected = (nuv.Exception, TypeError)
    deadline = time.monotonic() + options.seconds
    unexpected = []
    counts = [0] * 8

    def work(seed):
        chance = random.Random(seed)
        kept = []
        while time.monotonic() < deadline:
            step = chance.randrange(10)
            try:
                if step == 0:
                    kept.append(manager.CreateController(chance.choice(types)))
                elif step == 1:
                    controller = q.Controller.Create(chance.choice(types))
                    kept.append(controller)
                    manager.AddController(controller)
                elif step == 2 and kept:
                    manager.RemoveController(chance.choice(kept))
                elif step == 3 and kept:
                    manager.DestroyController(kept.pop(chance.randrange(len(kept))))
                elif step == 4:
                    for listed in manager.ControllerList():
                        if listed is not None:
                            listed.GetSkipFrames()
                    manager.ControllerCount()
                elif step == 5:
                    manager.Process(image)
                elif step == 6 and kept:
                    # An explicit delete of a controller another thread may be using.
                    q.Controller.__swig_destroy__(chance.choice(kept))
                elif step == 7:
                    kept.append(manager.GetController(chance.choice(types)))
                elif step == 8 and chance.random() < 0.05:
                    manager.DestroyAllController()
                elif step == 9 and kept:
                    chance.choice(kept).SetSkipFrames(chance.randrange(3))
            except expected:
                pass
            except BaseException as error:  # noqa: B902 - anything else is a finding
                unexpected.append(f"{type(error).__name__}: {error}")
            counts[seed] += 1
            if len(kept) > 6:
                del kept[0]

    threads = [threading.Thread(target=work, args=(seed,)) for seed in range(8)]
    for thread in threads:
        thread.start()
    # The manager is deleted explicitly while the threads still call it.
    time.sleep(options.seconds * 0.8)
    q.Manager.__swig_destroy__(manager)
    for thread in threads:
        thread.join(options.seconds + 60)
        if thread.is_alive():
            faulthandler.dump_traceback(all_threads=True)
            return ["a thread did not finish within a minute of the soak's end: deadlock"]
    del manager, thread, threads
    gc.collect()
    end = zolt_sim.live_handles()
    print(f"threads: 8 threads made {sum(counts)} calls on one manager; live objects {start} -> {end}")
    failures = [f"unexpected exceptions: {sorted(set(unexpected))[:10]}"] if unexpected else []
    if end != start:
        failures.append(f"live objects {start} became {end}")
    return failures


EXIT_PROGRAM = """
import sys
import threading
import time

import qor_zolt_nuv as q
import zolt_sim

zolt_sim.delay("zolt_nuv_AutoFeatureManager_Process", 0.001)
zolt_sim.delay("zolt_nuv_AutoController_SkipFrames_Get", 0.001)
zolt_sim.inject("zolt_nuv_AutoController_SkipFrames_Set", 3, "refused", times=10**9)
camera = zolt_sim.Camera(32, 24)
image = camera.acquire()
manager = q.Manager(camera.node_map)
controller = manager.CreateController(q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
if hasattr(q, "FinishedCallback") and hasattr(zolt_sim, "callback_delivery"):
    # Events in flight too: the library's own threads deliver them to Python overrides, also after
    # Process has returned.
    class Finished(q.FinishedCallback):
        def callback(self):
            pass

    class Data(q.ProcessDataCallback):
        def callback(self, first, second):
            pass

    zolt_sim.callback_delivery("async")
    callbacks = [Finished(controller), Data(controller)]
    if len(sys.argv) > 2:
        # Overrides that still run when the exit has waited its longest for running events: the interpreter
        # ends their threads inside them, as they take the interpreter lock back.
        entered = threading.Event()

        class Lingering(q.ProcessingCallback):
            def callback(self, *record):
                entered.set()
                end = time.monotonic() + float(sys.argv[2])
                while time.monotonic() < end:
                    time.sleep(0.001)

        callbacks.append(Lingering(controller))
        threading.Thread(target=zolt_sim.fire, args=("processing", 4, 4), daemon=True).start()
        entered.wait()
calls = [
    lambda: manager.Process(image),
    lambda: controller.GetSkipFrames(),
    lambda: controller.SetSkipFrames(1),
    lambda: [listed for listed in manager.ControllerList()],
]


def busy(call):
    while True:
        try:
            call()
        except Exception:
            pass


for number in range(8):
    threading.Thread(target=busy, args=(calls[number % len(calls)],), daemon=True).start()
time.sleep(float(sys.argv[1]))
print("ok")
"""


def soak_exit(options):
    failures = []
    for run in range(options.exits):
        # In the first run overrides run on for longer than the exit waits for running events.
        past_grace = ["12"] if run == 0 else []
        result = subprocess.run([sys.executable, "-c", EXIT_PROGRAM, str(0.02 + 0.01 * (run % 5)), *past_grace],
                                capture_output=True, text=True, timeout=60)
        if (result.returncode, result.stdout, result.stderr) != (0, "ok\n", ""):
            failures.append(f"run {run + 1}: exit code {result.returncode}, output {result.stdout!r}, "
                            f"errors {result.stderr[-500:]!r}")
    print(f"exit: {options.exits - len(failures)} of {options.exits} interpreters ended cleanly with 8 busy daemon threads, "
          "the first with overrides running past the exit's wait")
    return failures


def soak_fork(options):
    import qor_zolt_nuv as q
    import zolt_sim

    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    from forking import Hang, forked  # the tests' folder

    camera = zolt_sim.Camera(32, 24)
    manager = q.Manager(camera.node_map)
    controller = manager.CreateController(q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
    # Python overrides, which the library's threads call.
    callbacks = [type("Override", (base,), {"callback": lambda self, *args: None})(controller)
                 for base in (q.FinishedCallback, q.ProcessDataCallback)]
    algorithms = q.ControllerAlgorithmList()
    lists = [(q.WeightedRectangleList(1000), q.WeightedRectangleList()),
             (q.ControllerList([controller] * 1000), q.ControllerList())]
    stop = threading.Event()

    def fill():
        # Holds the list's lock for tens of milliseconds at a time.
        while not stop.is_set():
            algorithms.assign(20_000_000, 1)

    def copy(shared, other):
        # Each thread copies, swaps and resizes lists of its own.
        while not stop.is_set():
            other[:] = type(shared)(shared)
            other.swap(shared)
            shared.resize(2000)
            shared.resize(1000)

    def storm():
        while not stop.is_set():
            zolt_sim.fire("finished", 200, 4)
            zolt_sim.fire("processing_data", 200, 4)

    def child():
        # Killed if it waits for what a thread of the parent held: its last step destroys the controller whose
        # events the parent's library threads were delivering.
        for shared in [algorithms, *sum(lists, ())]:
            shared.resize(5)
            type(shared)(shared).swap(shared)
            len(shared)
        controller.SetSkipFrames(1)
        controller.GetSkipFrames()
        zolt_sim.fire("finished", 2)
        manager.Process(camera.acquire())
        made = manager.CreateController(q.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        for listed in manager.ControllerList():
            listed.Status()
        manager.DestroyController(made)
        other = q.Manager(camera.node_map)
        other.CreateController(q.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS)
        other.DestroyAllController()
        manager.DestroyAllController()

    threads = [threading.Thread(target=fill), threading.Thread(target=storm)]
    threads += [threading.Thread(target=copy, args=pair) for pair in lists]
    for thread in threads:
        thread.start()
    chance = random.Random(1)
    failures = []
    stuck_in_fork = 0  # children that the interpreter's own after-fork work kept from starting
    try:
        for number in range(options.forks):
            time.sleep(chance.uniform(0.005, 0.03))
            try:
                status = forked(child, options.fork_seconds)
            except Hang as hang:
                failures.append(f"fork {number + 1}: {hang}")
                continue
            if status is None:
                stuck_in_fork += 1
            elif status != 0:
                failures.append(f"fork {number + 1}: the child ended with status {status:#x}")
    finally:
        stop.set()
        for thread in threads:
            thread.join()
    del callbacks  # registered until the events have ended
    print(f"fork: {options.forks - len(failures) - stuck_in_fork} of {options.forks} children forked amid list calls "
          f"and events made their calls and exited; {stuck_in_fork} never got out of the interpreter's fork")
    return failures


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("soaks", nargs="*", metavar="soak", help=f"one or more of {', '.join(SOAKS)}; all by default")
    parser.add_argument("--calls", type=int, default=10**6)
    parser.add_argument("--rss-growth-kib", type=int, default=2048,
                        help="the most the resident memory may grow over the last 90%% of the calls")
    parser.add_argument("--seconds", type=float, default=20, help="how long the threads soak runs")
    parser.add_argument("--exits", type=int, default=20)
    parser.add_argument("--forks", type=int, default=20)
    parser.add_argument("--fork-seconds", type=int, default=10, help="a forked child that takes longer hangs")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args(argv)
    soaks = options.soaks or list(SOAKS)
    if set(soaks) - set(SOAKS):
        parser.error(f"no soak {sorted(set(soaks) - set(SOAKS))}; choose from {', '.join(SOAKS)}")
    if options.child:
        faulthandler.enable()
        failures = globals()[f"soak_{soaks[0]}"](options)
        for failure in failures:
            print(f"FAILED: {failure}")
        return 1 if failures else 0
    failed = False
    for soak in soaks:
        # Each soak runs in its own interpreter, so that a crash fails it instead of ending the run.
        arguments = [a for a in (argv if argv is not None else sys.argv[1:]) if a not in SOAKS]
        started = time.monotonic()
        result = subprocess.run([sys.executable, __file__, soak, "--child", *arguments])
        if result.returncode != 0:
            failed = True
            print(f"soak {soak} FAILED (exit code {result.returncode}) after {time.monotonic() - started:.0f} s")
        else:
            print(f"soak {soak} passed in {time.monotonic() - started:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
