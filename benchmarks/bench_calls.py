"""Per-call cost of the module against a hand-written baseline measured in the same run.

Runs as `python benchmarks/bench_calls.py [rounds]` from a clone once the project is installed with its
stand-ins (`pip install '.[bench]'` also brings CMake and pybind11). It first builds the contenders in
`benchmarks/baseline/` (a hand-written extension on the limited interface of Python 3.10 and, when
pybind11 is installed, a pybind11 extension) into `build/bench-<python>/`, then times each operation on
every contender in interleaved rounds and prints the median nanoseconds per call, less the cost of an
empty loop, with the ratio to the baseline; last, the median time to import each in a fresh interpreter.
"""

import importlib
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import sysconfig
import timeit

import qor_zolt_nuv
import zolt_sim

SOURCE_ROOT = pathlib.Path(__file__).resolve().parent.parent
BRIGHTNESS, WHITE_BALANCE, AUTOFOCUS = 1, 2, 5
CONTINUOUS = 1
FRAME = dict(width=1920, height=1080, color=True, exposure_time=300.0, focus_position=100.0)
SAMPLE_SECONDS = 0.02

# (label, statement); each contender's namespace provides c (a controller), m (a manager with three
# controllers), r (a position record), Position (its class) and image (a 1920x1080 frame).
OPERATIONS = [
    ("controller.GetMode()", "c.GetMode()"),
    ("controller.SetMode(1)", "c.SetMode(1)"),
    ("manager.ControllerCount()", "m.ControllerCount()"),
    ("record field read r.x", "r.x"),
    ("record field write r.x = 3", "r.x = 3"),
    ("new record and free", "Position()"),
    ("list(manager.ControllerList()), 3", "list(m.ControllerList())"),
    ("Process, 1920x1080 frame", "m.Process(image)"),
]


def build_contenders():
    """Builds the baseline (and the pybind11 contender when pybind11 is installed); returns their modules."""
    library = pathlib.Path(qor_zolt_nuv.__file__).parent / "libqor_zolt_nuv.so"
    if not library.exists():
        sys.exit("bench_calls.py: the baseline is built on the stand-in library; install the project with its stand-ins")
    cmake = shutil.which("cmake", path=os.path.dirname(sys.executable)) or shutil.which("cmake")
    if not cmake:
        sys.exit("bench_calls.py: CMake is needed to build the baseline (pip install '.[bench]' brings it)")
    build = SOURCE_ROOT / "build" / f"bench-{sys.implementation.cache_tag}"
    configure = [cmake, "-S", str(SOURCE_ROOT / "benchmarks" / "baseline"), "-B", str(build),
                 f"-DPython_EXECUTABLE={sys.executable}", f"-DQOR_ZOLT_NUV_LIBRARY={library}"]
    try:
        import pybind11
    except ImportError:
        pybind11 = None
    if pybind11:
        configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
    for command in (configure, [cmake, "--build", str(build), "-j", str(os.cpu_count() or 1)]):
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"bench_calls.py: building the baseline failed:\n{done.stdout}{done.stderr}")
    sys.path.insert(0, str(build))
    contenders = {"baseline": importlib.import_module("_bench_baseline")}
    if pybind11:
        contenders["pybind11"] = importlib.import_module("_bench_pybind")
    return contenders


def namespace(manager_class, position_class, acquire, controller_types=(BRIGHTNESS, WHITE_BALANCE, AUTOFOCUS)):
    """The objects that the statements use, for one contender, on a camera of its own."""
    camera = zolt_sim.Camera(**FRAME)
    handle = zolt_sim.handle_of(camera.node_map)
    manager = manager_class(camera.node_map if manager_class is qor_zolt_nuv.Manager else handle)
    controllers = [manager.CreateController(controller_type) for controller_type in controller_types]
    for controller in controllers:
        controller.SetMode(CONTINUOUS)
    return {
        "camera": camera,
        "c": controllers[0],
        "m": manager,
        "r": position_class(),
        "Position": position_class,
        "image": acquire(camera, handle),
    }


def calibrated_number(timer):
    """Calls per sample, so that a sample lasts about SAMPLE_SECONDS."""
    number = 1
    while True:
        elapsed = timer.timeit(number)
        if elapsed >= SAMPLE_SECONDS / 10 or number >= 10**7:
            return max(1, int(number * SAMPLE_SECONDS / max(elapsed, 1e-9)))
        number *= 10


def measure(statement, namespaces, rounds):
    """Median ns per call of the statement for each contender, less the empty loop's, interleaved by round."""
    timers = {name: timeit.Timer(statement, globals=names) for name, names in namespaces.items()}
    numbers = {name: calibrated_number(timer) for name, timer in timers.items()}
    empty = timeit.Timer("pass")
    samples = {name: [] for name in timers}
    order = list(timers)
    for round_number in range(rounds):
        shift = round_number % len(order)
        for name in order[shift:] + order[:shift]:
            number = numbers[name]
            loop = empty.timeit(number) / number
            samples[name].append((timers[name].timeit(number) / number - loop) * 1e9)
    return {name: statistics.median(values) for name, values in samples.items()}


def import_us(modules, rounds):
    """Median microseconds to import each module in a fresh interpreter, as its import timing reports them,
    interleaved by round. modules maps a contender to the module's name and the path it is found on."""
    samples = {name: [] for name in modules}
    for _ in range(rounds):
        for name, (module, path) in modules.items():
            code = f"import sys; sys.path[:0] = {path!r}; import {module}"
            done = subprocess.run([sys.executable, "-X", "importtime", "-c", code], capture_output=True, text=True, check=True)
            line = [line for line in done.stderr.splitlines() if line.rstrip().endswith(f"| {module}")][-1]
            samples[name].append(int(line.split("|")[1]))
    return {name: statistics.median(values) for name, values in samples.items()}


def main(rounds=11):
    contenders = build_contenders()
    namespaces = {"module": namespace(qor_zolt_nuv.Manager, qor_zolt_nuv.zolt_nuv_position, lambda camera, _: camera.acquire())}
    for name, module in contenders.items():
        namespaces[name] = namespace(module.Manager, module.Position, lambda _, handle, module=module: module.acquire(handle))
    others = [name for name in namespaces if name != "baseline"]
    print(f"Python {sysconfig.get_python_version()}, median of {rounds} interleaved rounds, ns per call less an empty loop")
    header = f"{'operation':36} {'baseline':>10}" + "".join(f" {name:>10} {'x base':>7}" for name in others)
    print(header)
    print("-" * len(header))
    for label, statement in OPERATIONS:
        ns = measure(statement, namespaces, rounds)
        base = ns["baseline"]
        line = f"{label:36} {base:10.0f}"
        for name in others:
            line += f" {ns[name]:10.0f} {ns[name] / base:6.2f}x"
        print(line, flush=True)
    imports = import_us({"module": ("qor_zolt_nuv", [])} | {name: (module.__name__, [os.path.dirname(module.__file__)])
                                                           for name, module in contenders.items()}, rounds * 3)
    line = f"{'import, us':36} {imports['baseline']:10.0f}"
    for name in others:
        line += f" {imports[name]:10.0f} {imports[name] / imports['baseline']:6.2f}x"
    print(line)


if __name__ == "__main__":
    main(*(int(argument) for argument in sys.argv[1:]))
