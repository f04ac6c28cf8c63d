"""List changes per second as the list grows: appends, item assignments and removals (pop_back) on a
ControllerList, whose elements are shares of controllers, and on a WeightedRectangleList, whose elements
free nothing, at 10^3, 10^4 and 10^5 elements.

Runs as `python benchmarks/bench_lists.py [repeats]` once the project is installed. A change costs the
same whatever the list's length: each rate is printed with its ratio to the rate of the same change on the
list of 10^3 elements measured in the same run (1.00 is flat), and the ControllerList's rate with its ratio
to the WeightedRectangleList's.
"""

import statistics
import sys
import time

import qor_zolt_nuv as nuv

SIZES = (1_000, 10_000, 100_000)


def _rate(count, run, repeats):
    """Changes per second: the median of `repeats` runs of `count` changes."""
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return round(count / statistics.median(times))


def _rates(make_list, element, size, repeats):
    def appends():
        changed = make_list()
        for _ in range(size):
            changed.append(element)

    full = make_list()
    for _ in range(size):
        full.append(element)
    step = max(1, size // 1_000)

    def assignments():
        for index in range(0, size, step):
            full[index] = element

    def removals():
        changed = make_list()
        for _ in range(size):
            changed.append(element)
        start = time.perf_counter()
        for _ in range(size):
            changed.pop_back()
        return time.perf_counter() - start

    removal_times = [removals() for _ in range(repeats)]
    # Whole changes per second, as printed, so that every ratio is that of printed rates.
    return {
        "append": _rate(size, appends, repeats),
        "assign": _rate(len(range(0, size, step)), assignments, repeats),
        "pop_back": round(size / statistics.median(removal_times)),
    }


def main(repeats=3):
    controller = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
    kinds = {
        "ControllerList": (nuv.ControllerList, controller),
        "WeightedRectangleList": (nuv.WeightedRectangleList, nuv.zolt_nuv_weighted_rectangle()),
    }
    measured = {(kind, size): _rates(make, element, size, repeats)
                for size in SIZES for kind, (make, element) in kinds.items()}
    print(f"changes per second, median of {repeats} runs; (ratio to the rate at {SIZES[0]:,} elements)")
    print(f"{'list':<22}{'change':<10}" + "".join(f"{size:>20,}" for size in SIZES))
    for kind in kinds:
        for change in ("append", "assign", "pop_back"):
            first = measured[(kind, SIZES[0])][change]
            rates = [measured[(kind, size)][change] for size in SIZES]
            cells = "".join(f"{rate:>12,.0f} ({rate / first:4.2f})" for rate in rates)
            print(f"{kind:<22}{change:<10}{cells}")
    print("ControllerList's rate as a share of the WeightedRectangleList's:")
    for change in ("append", "assign", "pop_back"):
        share = [measured[("ControllerList", size)][change] / measured[("WeightedRectangleList", size)][change]
                 for size in SIZES]
        shares = "".join(f"{value:>20.2f}" for value in share)
        print(f"{'':<22}{change:<10}{shares}")


if __name__ == "__main__":
    main(*(int(argument) for argument in sys.argv[1:]))
