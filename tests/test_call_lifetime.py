"""An object stays alive and valid for the whole of a call on it: against Python code that a later argument's
conversion runs, against an explicit delete on another thread, and at interpreter exit; chains of wrapper
objects stay finite and acyclic."""

import concurrent.futures

import pytest
import qor_zolt_nuv as q
from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

# Run first in every child interpreter below.
PRELUDE = """
import gc
import threading
import time

import qor_zolt_nuv as q
import zolt_sim
from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

BRIGHTNESS = q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS


class Borrowed:
    '''Converts as `target`, but runs `action` first, as a hostile 'this' property can.'''

    def __init__(self, action, target):
        self.action, self.target = action, target

    @property
    def this(self):
        self.action()
        return getattr(self.target, "this", self.target)


class Nine:
    '''Nine numbers whose iteration runs `action` first.'''

    def __init__(self, action):
        self.action = action

    def __iter__(self):
        self.action()
        return iter([1, 0, 0, 0, 1, 0, 0, 0, 1])


def gone(call):
    try:
        call()
    except TypeError:
        return
    raise AssertionError("the object is still usable")


def settled():
    gc.collect()
    assert zolt_sim.live_handles() == {"managers": 0, "controllers": 0, "registrations": 0}, zolt_sim.live_handles()


camera = zolt_sim.Camera(64, 48)
"""

# (call, the object deleted under it, its destructor, a later use of it, set-up); `kill` deletes it.
CONVERSION_RUNS_PYTHON = [
    ("m.AddController(Borrowed(kill, c))", "m", "delete_Manager", "m.ControllerCount", ""),
    ("m.SetCCM(Nine(kill))", "m", "delete_Manager", "m.ControllerCount", ""),
    ("m.Process(Borrowed(kill, camera.acquire()))", "m", "delete_Manager", "m.Status", ""),
    ("m.SetGainVGX(Borrowed(kill, zolt_sim.Gain()))", "m", "delete_Manager", "m.Status", ""),
    ("m.RemoveController(Borrowed(kill, c))", "m", "delete_Manager", "m.ControllerCount", "m.AddController(c)"),
    ("m.DestroyController(Borrowed(kill, c))", "m", "delete_Manager", "m.ControllerCount", "m.AddController(c)"),
    ("c.SetROI(Borrowed(kill, rectangle))", "c", "delete_Controller", "c.GetMode", ""),
    ("c.SetWeightedROIs(Borrowed(kill, q.WeightedRectangleList()))", "c", "delete_Controller", "c.GetMode", ""),
    ("c.SetWeightedROI(Borrowed(kill, w))", "c", "delete_Controller", "c.GetMode",
     "w.roi.width = w.roi.height = 64; w.weight = 33"),
    ("c.SetGainLimit(Borrowed(kill, q.zolt_nuv_double_limit()))", "c", "delete_Controller", "c.GetMode", ""),
    # Two calls inside the object, the second made by the first's conversion: the object outlives both.
    ("c.SetROI(Borrowed(lambda: c.SetGainLimit(Borrowed(kill, q.zolt_nuv_double_limit())), rectangle))", "c",
     "delete_Controller", "c.GetMode", ""),
    ("m.SetCCM(Nine(lambda: m.SetCCM(Nine(kill))))", "m", "delete_Manager", "m.ControllerCount", ""),
    ("l.append(Borrowed(kill, q.zolt_nuv_weighted_rectangle()))", "l", "delete_WeightedRectangleList", "l.size", ""),
    ("l.push_back(Borrowed(kill, q.zolt_nuv_weighted_rectangle()))", "l", "delete_WeightedRectangleList", "l.size", ""),
    ("l.swap(Borrowed(kill, q.WeightedRectangleList(2)))", "l", "delete_WeightedRectangleList", "l.size", ""),
    ("w.__setattr__('roi', Borrowed(kill, rectangle))", "w", "delete_zolt_nuv_weighted_rectangle", "lambda: w.weight", ""),
]


@pytest.mark.parametrize("how", ["deleted", "dropped"])
@pytest.mark.parametrize("call, victim, destructor, use, setup", CONVERSION_RUNS_PYTHON, ids=[row[0].split("(")[0] for row in CONVERSION_RUNS_PYTHON])
def test_object_outlives_python_code_run_by_a_later_conversion(run_clean_in_dev_mode, how, call, victim, destructor, use, setup):
    # The object goes by an explicit delete, or by losing its only wrapper (a stand-alone controller its last share).
    kill = f"flat.{destructor}({victim})" if how == "deleted" else f"{victim}.__dict__.pop('this')"
    run_clean_in_dev_mode(
        PRELUDE
        + f"""
m = q.Manager(camera.node_map)
c = q.Controller.Create(BRIGHTNESS)
l = q.WeightedRectangleList(3)
w = q.zolt_nuv_weighted_rectangle()
rectangle = q.zolt_nuv_rectangle()
rectangle.width = rectangle.height = 8
{setup}
kill = lambda: {kill}
{call}
gone({use})
del m, c, l, w, kill
settled()
print("ok")
"""
    )


def test_element_written_through_a_view_is_found_after_its_list_grew(run_clean_in_dev_mode):
    run_clean_in_dev_mode(
        PRELUDE
        + """
regions = q.WeightedRectangleList(2)
source = q.zolt_nuv_rectangle()
source.x, source.width = 7, 9
grow = lambda: [regions.append(q.zolt_nuv_weighted_rectangle()) for _ in range(100)]
regions[1].roi = Borrowed(grow, source)
assert (len(regions), regions[1].roi.x, regions[1].roi.width, regions[0].roi.x) == (102, 7, 9, 0)
for going, kind in [(lambda: regions.clear(), IndexError), (lambda: flat.delete_WeightedRectangleList(regions), TypeError)]:
    regions = q.WeightedRectangleList(2)
    try:
        regions[1].roi = Borrowed(going, source)
    except kind:
        pass
    else:
        raise AssertionError("an element that went was written")
print("ok")
"""
    )


# A call inside the object on one thread, and the object deleted explicitly on another meanwhile.
DELETED_DURING_A_CALL = {
    "manager processing": (
        "zolt_nuv_AutoFeatureManager_Process",
        "m = q.Manager(camera.node_map)\nimage = camera.acquire()",
        "lambda: m.Process(image)",
        "flat.delete_Manager(m)",
        "m.Status",
        "managers",
    ),
    "controller setting": (
        "zolt_nuv_AutoController_SkipFrames_Set",
        "m = c = q.Controller.Create(BRIGHTNESS)",
        "lambda: c.SetSkipFrames(1)",
        "flat.delete_Controller(c)",
        "c.GetMode",
        "controllers",
    ),
    "manager creating a controller": (
        "zolt_nuv_AutoFeatureManager_CreateController",
        "m = q.Manager(camera.node_map)",
        "lambda: made.append(m.CreateController(BRIGHTNESS))",
        "flat.delete_Manager(m)",
        "m.Status",
        "managers",
    ),
}


@pytest.mark.parametrize("function, setup, call, delete, use, kind", DELETED_DURING_A_CALL.values(), ids=list(DELETED_DURING_A_CALL))
def test_explicit_delete_waits_for_the_call_inside_the_object(run_clean_in_dev_mode, function, setup, call, delete, use, kind):
    run_clean_in_dev_mode(
        PRELUDE
        + f"""
made = []
{setup}
zolt_sim.hold("{function}")
inside = threading.Thread(target={call})
inside.start()
assert zolt_sim.wait_held("{function}")
{delete}
gone({use})
assert zolt_sim.live_handles()["{kind}"] == 1 and inside.is_alive()
zolt_sim.release("{function}")
inside.join()
assert zolt_sim.live_handles()["{kind}"] == 0
del m, made
settled()
print("ok")
"""
    )


# A call given an object of a sibling module, held in the library, and that object ended on another thread
# meanwhile: (set-up that makes `sibling`, the call, the library function it is held in, the kind of simulated
# object that `sibling` holds).
SIBLING_ENDED_DURING_A_CALL = {
    "image processed": (
        "m = q.Manager(camera.node_map)\nsibling = camera.acquire()",
        "lambda: m.Process(sibling)",
        "zolt_nuv_AutoFeatureManager_Process",
        "images",
    ),
    "gain object set": (
        "m = q.Manager(camera.node_map)\nsibling = zolt_sim.Gain(red=2.0)",
        "lambda: m.SetGainVGX(sibling)",
        "zolt_nuv_AutoFeatureManager_SetGainVGX",
        "gains",
    ),
    "manager made on a node map": (
        "sibling = camera.node_map\ndel camera",
        "lambda: made.append(q.Manager(sibling))",
        "zolt_nuv_AutoFeatureManager_Create",
        "cameras",
    ),
}


@pytest.mark.parametrize("first", ["qor_zolt_nuv", "zolt_sim.siblings"])
@pytest.mark.parametrize("end", ["type(sibling).__swig_destroy__(sibling)", "sibling.__dict__.pop('this')"], ids=["ended", "dropped"])
@pytest.mark.parametrize("setup, call, function, kind", SIBLING_ENDED_DURING_A_CALL.values(), ids=list(SIBLING_ENDED_DURING_A_CALL))
def test_a_sibling_object_ended_during_a_call_ends_when_the_call_has_left_it(run_clean_in_dev_mode, setup, call, function, kind, end, first):
    # The library gets the object's handle while it lives and keeps it live until the call returns; only then does
    # the object go, and with it what it holds (a node map holds its camera). Either module may be imported first.
    run_clean_in_dev_mode(
        f"import {first}\n"
        + PRELUDE
        + f"""
made, failed = [], []
{setup}

def inside():
    try:
        ({call})()
    except BaseException as error:
        failed.append(error)

zolt_sim.hold("{function}")
thread = threading.Thread(target=inside)
thread.start()
assert zolt_sim.wait_held("{function}")
{end}
gone(lambda: zolt_sim.handle_of(sibling))
assert zolt_sim.live_sim_objects()["{kind}"] == 1 and thread.is_alive()
zolt_sim.release("{function}")
thread.join()
assert not failed, failed
assert zolt_sim.live_sim_objects() == {{"cameras": 0 if "{kind}" == "cameras" else 1, "images": 0, "gains": 0}}
assert [each.Status() for each in made] == ([False] if "{kind}" == "cameras" else [])
del made, sibling
m = None
settled()
print("ok")
"""
    )


def test_a_sibling_object_ended_as_a_call_starts_is_refused_or_kept_for_it(run_clean_in_dev_mode):
    # The end races the call's start: the call refuses the emptied object, or has it for its whole length; the library
    # never gets a handle read from a freed object, nor one of an object that went.
    run_clean_in_dev_mode(
        PRELUDE
        + """
import sys

sys.setswitchinterval(1e-6)
calls = [
    (lambda c: c.node_map, lambda sibling: q.Manager(sibling)),
    (lambda c: c.acquire(), lambda sibling: m.Process(sibling)),
    (lambda c: zolt_sim.Gain(), lambda sibling: m.SetGainVGX(sibling)),
]
for make, call in calls:
    for _ in range(1000):
        m = q.Manager(camera.node_map)
        sibling = make(zolt_sim.Camera(8, 8))
        go = threading.Event()
        ender = threading.Thread(target=lambda: (go.wait(), type(sibling).__swig_destroy__(sibling)))
        ender.start()
        go.set()
        try:
            call(sibling)
        except TypeError as error:
            assert "invalid null reference" in str(error), error
        ender.join()
del m, sibling, calls
settled()
assert zolt_sim.live_sim_objects() == {"cameras": 1, "images": 0, "gains": 0}
print("ok")
"""
    )


def test_a_forked_child_keeps_the_deletion_of_an_object_waiting_for_its_own_call(run_clean_in_dev_mode):
    # Two threads' calls are inside one list; the first one returns, then the second one's slice bound forks,
    # and the child deletes the list: the deletion waits for the child's own call, still inside the list. The
    # list is large, so that its storage is unmapped when it is freed.
    run_clean_in_dev_mode(
        PRELUDE
        + """
import os
from forking import IN_THE_CHILD, forked

class Bound:
    def __init__(self, action):
        self.action = action

    def __index__(self):
        self.action()
        return 1

l = q.WeightedRectangleList(20000)
first_inside, first_go, child = threading.Event(), threading.Event(), []
first = threading.Thread(target=lambda: l[Bound(lambda: (first_inside.set(), first_go.wait())):])
first.start()
first_inside.wait()

def fork():
    first_go.set()
    first.join()  # its call has left the list
    child.append(forked(lambda: flat.delete_WeightedRectangleList(l), 30, goes_on=True))

got = l[Bound(fork):]
if child[0] == IN_THE_CHILD:
    os._exit(0 if len(got) == 19999 else 1)
assert child[0] is not None and os.waitstatus_to_exitcode(child[0]) == 0, child
assert len(got) == 19999
del l, got
settled()
print("ok")
"""
    )


def test_interpreter_exit_with_daemon_threads_inside_calls_is_clean(run_python):
    # Threads sit in the library without the interpreter lock, some failing, when the interpreter ends.
    code = (
        PRELUDE
        + """
zolt_sim.delay("zolt_nuv_AutoFeatureManager_Process", 0.002)
zolt_sim.delay("zolt_nuv_AutoController_SkipFrames_Set", 0.002)
zolt_sim.inject("zolt_nuv_AutoController_SkipFrames_Set", q.ZOLT_NUV_STATUS_BUSY, "busy", times=1000000)
manager = q.Manager(camera.node_map)
image = camera.acquire()

def work(index):
    controller = q.Controller.Create(BRIGHTNESS)
    while True:
        try:
            if index % 2:
                manager.Process(image)
            else:
                controller.SetSkipFrames(1)
        except Exception:
            pass

for index in range(8):
    threading.Thread(target=work, args=(index,), daemon=True).start()
time.sleep(0.05)
print("ok")
"""
    )
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda _: run_python(code), range(20)))
    assert [(result.returncode, result.stderr, result.stdout) for result in results] == [(0, "", "ok\n")] * 20


# Chains of wrapper objects, built through their append.
CHAINS = {
    "a cycle is refused": """
l = q.WeightedRectangleList(1)
refused(lambda: l.this.append(l.this), "already on")
assert repr(l.this).count("Swig Object") == 1 and l.size() == 1
""",
    "a wrapper on the chain is not appended again": """
a, b = q.WeightedRectangleList(1), q.zolt_nuv_rectangle()
a.this.append(b.this)
refused(lambda: a.this.append(b.this), "already on")
assert a.size() == 1 and repr(a.this).count("Swig Object") == 2
""",
    "a wrapper with a chain of its own is not appended": """
a, b, c = q.WeightedRectangleList(1), q.zolt_nuv_rectangle(), q.zolt_nuv_rectangle()
b.this.append(c.this)
refused(lambda: a.this.append(b.this), "chain of its own")
""",
    "deleting through a chain empties the wrapper deleted": """
holder, regions = q.zolt_nuv_rectangle(), q.WeightedRectangleList(2)
holder.this.append(regions.this)
flat.delete_WeightedRectangleList(holder)
gone(regions.size)
holder.x = 3
assert holder.x == 3
""",
    "a long chain is shown and released in loops": """
head = tail = q.zolt_nuv_rectangle().this
for _ in range(200000):
    link = q.zolt_nuv_rectangle().this
    tail.append(link)
    tail = link
assert repr(head).count("Swig Object") == 200001
del head, tail, link
""",
    "a 'this' made on access is refused": """
class Fresh:
    this = property(lambda self: q.Manager(camera.node_map).this)

gone(lambda: flat.Manager_ControllerCount(Fresh()))
gone(lambda: flat.Manager_Process(q.Manager(camera.node_map), Fresh()))
gone(lambda: flat.delete_Manager(Fresh()) or flat.Manager_Status(Fresh()))
""",
}


@pytest.mark.parametrize("code", CHAINS.values(), ids=list(CHAINS))
def test_wrapper_chains(run_clean_in_dev_mode, code):
    run_clean_in_dev_mode(
        PRELUDE
        + """
def refused(call, reason):
    try:
        call()
    except ValueError as error:
        assert reason in str(error), error
    else:
        raise AssertionError("appended")
"""
        + code
        + """
settled()
print("ok")
"""
    )


@pytest.mark.parametrize(
    "function, value, late_argument",
    [
        ("Controller_SetSkipFrames", -1, "OverflowError"),
        ("Controller_SetMode", 2**31, "OverflowError"),
        ("Manager_CreateController", 2**31, "OverflowError"),
        ("AutoAverages_set0", 256, "OverflowError"),
        ("Manager_SetCCM", [1] * 8, "ValueError"),
        ("Controller_SetROI", "no rectangle", "TypeError"),
        ("Controller_SetWeightedROIs", [q.zolt_nuv_weighted_rectangle()], "TypeError"),
        ("Controller_SetGainHostLimit", None, "TypeError"),
    ],
)
@pytest.mark.parametrize("emptied", [False, True], ids=["None", "emptied"])
def test_the_object_is_refused_before_later_arguments_are_converted(camera, function, value, late_argument, emptied):
    objects = {"Controller": q.Controller.Create, "Manager": lambda _: q.Manager(camera.node_map), "AutoAverages": lambda _: q.AutoAverages(1, 2, 3)}
    obj = None
    if emptied:
        obj = objects[function.split("_")[0]](q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        getattr(flat, "delete_" + function.split("_")[0])(obj)
    with pytest.raises(TypeError, match=rf"^in method '{function}', argument 1 of type '[^']*' is None or no longer holds an object$"):
        getattr(flat, function)(obj, value)
