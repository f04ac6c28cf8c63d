"""What a reader meets: the README's Python blocks run and its table of errors holds as it shows, every example
runs and fits an 80-column terminal, and the package's help lists what it offers."""

import builtins
import pathlib
import pydoc
import re
import subprocess
import sys

import pytest
import qor_zolt_nuv
import qor_zolt_nuv.exceptions
import zolt_sim
from qor_zolt_nuv import qor_zolt_nuv_python_interface as proxy

ROOT = pathlib.Path(__file__).parent.parent
README = (ROOT / "README.md").read_text()


def fenced(language):
    """The README's fenced blocks of that language, in order."""
    return re.findall(rf"^```{language}\n(.*?)^```$", README, re.M | re.S)


def test_the_first_steps_print_what_the_readme_shows(run_python):
    first_steps, output = fenced("python")[0], fenced("text")[0]
    result = run_python(first_steps)
    assert (result.returncode, result.stderr, result.stdout) == (0, "", output)


def test_the_readmes_list_of_regions_is_taken(manager):
    brightness = manager.CreateController(qor_zolt_nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
    exec(fenced("python")[1], {"nuv": qor_zolt_nuv, "brightness": brightness})
    assert brightness.GetWeightedROIs().size() == 1


def error_rows():
    """The rows of the README's table of errors: (example, the class's name, the message if the row gives one)."""
    table = [line for line in README.split("\n## Errors\n")[1].split("\n## ")[0].splitlines() if line.startswith("|")]
    rows = [re.fullmatch(r'\| [^|]+ \| `([^|]+)` \| `?(\w+)`?(?:, "(.+)")? \|', line) for line in table[2:]]
    assert rows and None not in rows, "a row of the table of errors is not of the form that this test reads"
    return [row.groups() for row in rows]


@pytest.mark.parametrize("example, name, message", error_rows())
def test_each_failure_in_the_readmes_table_of_errors_raises_its_class(manager, example, name, message):
    expected = getattr(qor_zolt_nuv.exceptions, name, None) or getattr(builtins, name)
    brightness = manager.CreateController(qor_zolt_nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
    names = {"nuv": qor_zolt_nuv, "zolt_sim": zolt_sim, "manager": manager, "brightness": brightness}
    with pytest.raises(expected) as raised:
        exec(example, names)
    assert type(raised.value) is expected
    assert message is None or str(raised.value) == message


def test_the_readme_quotes_what_an_import_in_a_sub_interpreter_raises(run_python):
    quoted = dict(re.findall(r'one of (?:the stand-ins. )?`(\w+)` or its modules with\s+"([^"]+)"', README))
    assert sorted(quoted) == ["qor_zolt_nuv", "zolt_sim"], quoted
    result = run_python(
        f"""
        import _testcapi
        for name in {sorted(quoted)!r}:
            _testcapi.run_in_subinterp(
                f"try:\\n    import {{name}}\\nexcept ImportError as error:\\n    print({{name!r}}, error)")
        """
    )
    assert result.returncode == 0, result.stderr
    raised = dict(line.split(" ", 1) for line in result.stdout.splitlines())
    assert raised == {name: " ".join(text.split()) for name, text in quoted.items()}


def test_what_the_readme_says_of_modes_ranges_and_the_stand_ins_events_holds():
    # A new controller of each type is off, and Process leaves the camera's settings alone until it is not.
    camera = zolt_sim.Camera(64, 48, exposure_time=100.0)
    manager = qor_zolt_nuv.Manager(camera.node_map)
    controllers = [manager.CreateController(kind) for kind in (1, 2, 5)]
    assert [c.GetMode() for c in controllers] == [qor_zolt_nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_OFF] * 3
    settings = (camera.exposure_time, camera.balance_ratios, camera.focus_position)
    for _ in range(5):
        manager.Process(camera.acquire())
    assert (camera.exposure_time, camera.balance_ratios, camera.focus_position) == settings
    # On that dark camera white balance and focus wait for light that, without brightness regulation, never comes.
    for controller in controllers[1:]:
        controller.SetMode(qor_zolt_nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
    for _ in range(40):
        manager.Process(camera.acquire())
    assert [c.Status() for c in controllers[1:]] == [qor_zolt_nuv.ZOLT_NUV_CONTROLLER_STATUS_IN_PROGRESS] * 2
    assert (camera.balance_ratios, camera.focus_position) == settings[1:]
    # The range that the README reads.
    tolerance = controllers[0].GetAutoToleranceRange()
    assert (type(tolerance).__name__, tolerance.min, tolerance.max, tolerance.inc) == ("IntRange", 0, 64, 1)
    assert type(controllers[0].GetExposureLimitRange()).__name__ == "zolt_nuv_double_limit"
    # The stand-ins' delivery modes and event kinds, as the README names them.
    paragraph = README[README.index("`zolt_sim.callback_delivery(mode)`"):].split("\n\n")[0]
    named = set(re.findall(r'"(\w+)"', paragraph))
    assert named == set(zolt_sim.DELIVERY_MODES) | set(zolt_sim.EVENT_KINDS), named


def test_the_list_classes_differ_from_a_vector_as_the_readme_says():
    lists = [qor_zolt_nuv.WeightedRectangleList(3), qor_zolt_nuv.WeightedRectangleList(), qor_zolt_nuv.ControllerList()]
    allocators = [each.get_allocator() for each in lists]
    assert int(allocators[0]) == int(allocators[1]) != int(allocators[2])
    assert allocators[0] == allocators[1] and allocators[0] is not allocators[1]
    assert allocators[0] is not lists[0].get_allocator()
    view = lists[0][2]
    lists[0].resize(1)
    quoted = re.search(r'every\s+use of the view raises\s+IndexError \(`view.weight` [^"]*"([^"]+)"\)', README).group(1)
    with pytest.raises(IndexError) as raised:
        view.weight
    assert str(raised.value) == " ".join(quoted.split())


def test_the_main_job_settles_as_the_readme_says():
    frames = re.search(r"\((\d+) in the main job", README).group(1)
    result = subprocess.run([sys.executable, str(ROOT / "examples" / "regulate_simulated_camera.py")],
                            capture_output=True, text=True, timeout=120)
    assert f"\nconverged after {frames} frames:\n" in result.stdout, result.stdout


def test_every_constant_the_readme_names_is_the_module_s():
    named = set(re.findall(r"\bZOLT_NUV_[A-Z0-9_]*[A-Z0-9]\b", README))
    assert "ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE" in named
    assert sorted(name for name in named if not hasattr(qor_zolt_nuv, name)) == []


def test_help_lists_every_class_and_function_of_the_proxy_module():
    text = pydoc.render_doc(qor_zolt_nuv, renderer=pydoc.plaintext)
    public = [name for name, value in vars(proxy).items() if not name.startswith("_") and callable(value)]
    assert "Manager" in public and "ThrowException" in public
    assert [name for name in public if f"class {name}(" not in text and f"\n    {name}(" not in text] == []
    assert "ZOLT_NUV_CONTROLLER_STATUS_FINISHED = 3" in text


# The arguments that the examples run with here (smaller frames); an example not named runs without any, the
# main job as the README's first command runs it.
EXAMPLE_ARGUMENTS = {
    "regulate_to_target_brightness.py": ["--width", "320", "--height", "240"],
}


@pytest.mark.parametrize("example", sorted(path.name for path in (ROOT / "examples").glob("*.py")))
def test_every_example_prints_lines_of_at_most_80_columns(example):
    command = [sys.executable, "-W", "error", str(ROOT / "examples" / example), *EXAMPLE_ARGUMENTS.get(example, [])]
    run = subprocess.run(command, capture_output=True, text=True, timeout=120)
    assert (run.returncode, run.stderr) == (0, "")
    widest = max(run.stdout.splitlines(), key=len)
    assert len(widest) <= 80, widest


def test_the_events_benchmark_prints_the_ratio_of_the_rates_it_prints():
    run = subprocess.run([sys.executable, str(ROOT / "benchmarks" / "bench_events.py"), "300", "2"],
                         capture_output=True, text=True, timeout=120)
    assert (run.returncode, run.stderr) == (0, "")
    lines = [re.search(r"module +([\d,]+), floor +([\d,]+), ratio to the floor ([\d.]+)$", line)
             for line in run.stdout.splitlines()[1:]]
    assert len(lines) == 2 and None not in lines, run.stdout
    for road, floor, ratio in (line.groups() for line in lines):
        assert f"{int(road.replace(',', '')) / int(floor.replace(',', '')):.2f}" == ratio, run.stdout
