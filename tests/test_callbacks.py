"""Events into Python: the nine callback classes, their registration with a controller, and the delivery of
the library's events to Python overrides on the caller's and on the library's own threads."""

import gc
import pathlib
import sys
import threading

import pytest
import qor_zolt_nuv as nuv
import zolt_sim
from conftest import assert_other_threads_run_while_held, run_together
from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat
from qor_zolt_nuv import exceptions

# Each class with the kind of event it receives, and the component for the six component classes.
CLASSES = [
    (nuv.FinishedCallback, "finished", 0),
    (nuv.ProcessDataCallback, "processing_data", 0),
    (nuv.ProcessingCallback, "processing", 0),
    (nuv.ComponentExposureFinishedCallback, "component_finished", 1),
    (nuv.ComponentGainFinishedCallback, "component_finished", 2),
    (nuv.ComponentAnalogGainFinishedCallback, "component_finished", 3),
    (nuv.ComponentDigitalGainFinishedCallback, "component_finished", 4),
    (nuv.ComponentCombinedGainFinishedCallback, "component_finished", 5),
    (nuv.ComponentHostGainFinishedCallback, "component_finished", 6),
]
CLASS_IDS = [cls.__name__ for cls, _, _ in CLASSES]


def recorder(base):
    """A subclass of `base` whose override records its arguments and thread."""

    class Recorder(base):
        def __init__(self, controller):
            self.calls = []
            super().__init__(controller)

        def callback(self, *arguments):
            self.calls.append((arguments, threading.get_ident()))

    return Recorder


@pytest.fixture(autouse=True)
def idle_library():
    yield
    zolt_sim.wait_idle()


@pytest.fixture
def brightness(manager):
    return manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)


@pytest.fixture
def unraisable(monkeypatch):
    """The errors reported through sys.unraisablehook, as (type, message, object) triples."""
    reported = []

    def hook(report):
        reported.append((report.exc_type, str(report.exc_value), report.object))

    monkeypatch.setattr(sys, "unraisablehook", hook)
    return reported


@pytest.mark.parametrize("cls, kind, component", CLASSES, ids=CLASS_IDS)
@pytest.mark.parametrize("threads", [0, 4])
def test_each_class_receives_its_own_events_on_the_caller_and_on_library_threads(
    brightness, cls, kind, component, threads
):
    received = recorder(cls)(brightness)
    # Every component's finished event goes out; a component class hears only its own.
    assert zolt_sim.fire(kind, count=40, threads=threads) == 40
    assert len(received.calls) == 40
    callers = {thread for _, thread in received.calls}
    if threads:
        assert threading.get_ident() not in callers and len(callers) > 1
    else:
        assert callers == {threading.get_ident()}
    arguments = sorted(
        (tuple(a.mean for a in args) if kind == "processing" else args) for args, _ in received.calls
    )
    if kind == "processing_data":
        assert arguments == [(i, i + 1) for i in range(40)]
    elif kind == "processing":
        assert arguments == [(i,) for i in range(40)]
    else:
        assert arguments == [()] * 40


def test_components_and_kinds_are_independent(brightness):
    objects = {cls: recorder(cls)(brightness) for cls, _, _ in CLASSES}
    # Component k reports k times, so each class shows which component reached it.
    for component in range(1, 7):
        zolt_sim.fire("component_finished", count=component, component=component)
    zolt_sim.fire("finished", count=7)
    counts = {cls: len(obj.calls) for cls, obj in objects.items()}
    assert counts == {cls: component or (7 if kind == "finished" else 0) for cls, kind, component in CLASSES}
    assert zolt_sim.live_handles()["registrations"] == 9
    del objects[nuv.ComponentAnalogGainFinishedCallback]
    assert zolt_sim.live_handles()["registrations"] == 8
    zolt_sim.fire("component_finished")
    assert all(len(objects[cls].calls) == component + 1 for cls, _, component in CLASSES if cls in objects and component)


@pytest.mark.parametrize(
    "controller_type, record_class, fields",
    [
        (nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS, "zolt_nuv_process_data_brightness",
         {"controller_component": 1, "mean": 7}),
        (nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE, "zolt_nuv_process_data_whitebalance",
         {"mean_r": 7, "mean_g": 8, "mean_b": 9, "controller_component": 3}),
        (nuv.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS, "zolt_nuv_process_data_focus",
         {"focus_value": 7, "sharpness_value": 1007}),
    ],
)
def test_processing_events_hand_over_owned_typed_copies(manager, controller_type, record_class, fields):
    controller = manager.CreateController(controller_type)
    received = recorder(nuv.ProcessingCallback)(controller)
    zolt_sim.fire("processing", count=8, threads=2)
    first_field = next(iter(fields)) if controller_type != nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS else "mean"
    (record,) = [args[0] for args, _ in received.calls if getattr(args[0], first_field) == fields[first_field]]
    # The library has overwritten and freed its records; the copies keep the values of their event.
    assert type(record).__name__ == record_class
    assert record.controller_type == controller_type
    assert {name: getattr(record, name) for name in fields} == fields
    record.controller_type = 99  # a copy: nothing of the library changes
    assert zolt_sim.fire("processing") == 1 and received.calls[-1][0][0].controller_type == controller_type


def test_processing_event_without_typed_record_or_without_record(brightness):
    received = recorder(nuv.ProcessingCallback)(brightness)
    zolt_sim.fire("processing", record_type=0)
    zolt_sim.fire("processing", record_type=3)
    assert [args for args, _ in received.calls] == [(), ()]
    assert zolt_sim.fire("processing", null_record=True) == 1
    assert len(received.calls) == 2


def test_plain_objects_run_no_python_and_base_callbacks_do_nothing(brightness):
    plain = nuv.FinishedCallback(brightness)
    assert zolt_sim.fire("finished", threads=2) == 1
    assert plain.callback() is None

    class Upcalling(nuv.ProcessingCallback):
        results = []

        def callback(self, *record):
            self.results.append(super().callback(None))
            with pytest.raises(TypeError, match=r"argument 2 of type 'zolt_nuv_process_data \*'"):
                super().callback(record[0])

    upcalling = Upcalling(brightness)
    zolt_sim.fire("processing")
    assert Upcalling.results == [None]
    del upcalling


@pytest.mark.parametrize("cls, kind, component", CLASSES, ids=CLASS_IDS)
def test_a_subclass_that_does_not_override_callback_receives_events_quietly(brightness, unraisable, cls, kind, component):
    # The base's callback does nothing: no event reaches Python, whatever the event carries.
    class Quiet(cls):
        pass

    quiet = Quiet(brightness)
    assert zolt_sim.fire(kind, count=2, threads=2) == 2
    if kind == "processing":
        zolt_sim.fire(kind, record_type=0)
    assert unraisable == []
    # One whose callback is set on the object is called all the same.
    quiet.callback = lambda *arguments: quiet.calls.append(arguments)
    quiet.calls = []
    zolt_sim.fire(kind)
    assert len(quiet.calls) == 1 and unraisable == []


def test_override_is_looked_up_at_every_event_and_its_result_ignored(brightness):
    received = recorder(nuv.FinishedCallback)(brightness)
    zolt_sim.fire("finished")
    replaced = []
    received.callback = lambda: replaced.append(True) or "ignored"
    zolt_sim.fire("finished")
    assert (len(received.calls), replaced) == (1, [True])


@pytest.mark.parametrize(
    "cls, set_calls, kind, component",
    [
        (nuv.FinishedCallback, "zolt_nuv_AutoController_Callback_Set", "finished", 0),
        (nuv.ComponentGainFinishedCallback, "zolt_nuv_AutoController_BrightnessComponent_Callback_Set",
         "component_finished", 2),
    ],
)
def test_registration_replacement_and_removal_reach_the_library_in_order(brightness, cls, set_calls, kind, component):
    first = recorder(cls)(brightness)
    assert zolt_sim.call_count(set_calls) == 1
    # The removal goes first: a failure injected into the next call hits it (its status is not looked at),
    # and the registration of the second object still succeeds.
    zolt_sim.inject(set_calls, 3, "removal refused")
    second = recorder(cls)(brightness)
    assert zolt_sim.call_count(set_calls) == 3
    zolt_sim.fire(kind, component=component)
    assert (len(first.calls), len(second.calls)) == (0, 1)
    # Destroying the first object resets the slot, whichever registration it holds.
    del first
    assert zolt_sim.call_count(set_calls) == 4
    assert zolt_sim.live_handles()["registrations"] == 0
    zolt_sim.fire(kind, component=component)
    assert len(second.calls) == 1
    del second  # the slot is empty already: nothing to remove
    assert zolt_sim.call_count(set_calls) == 4


def test_other_threads_run_while_a_registration_or_its_removal_waits_in_the_library(brightness):
    set_calls = "zolt_nuv_AutoController_BrightnessComponent_Callback_Set"
    made = []
    assert_other_threads_run_while_held(lambda: made.append(recorder(nuv.ComponentHostGainFinishedCallback)(brightness)), set_calls)
    assert_other_threads_run_while_held(made.clear, set_calls)  # the last reference goes: the registration is removed


def test_objects_made_at_once_on_two_threads_leave_one_registration(brightness):
    # Both registering calls overlap in the (slowed) library: one object's registration must stay.
    zolt_sim.delay("zolt_nuv_AutoController_Callback_Set", 0.05)
    made = []
    run_together(*[lambda: made.append(recorder(nuv.FinishedCallback)(brightness))] * 2)
    zolt_sim.delay("zolt_nuv_AutoController_Callback_Set", 0)
    assert zolt_sim.live_handles()["registrations"] == 1
    assert zolt_sim.fire("finished") == 1 and sorted(len(obj.calls) for obj in made) == [0, 1]


@pytest.mark.parametrize("status", [9, 42])
def test_adjusted_and_unknown_statuses_count_as_a_registration(brightness, status):
    set_calls = "zolt_nuv_AutoController_BrightnessComponent_Callback_Set"
    zolt_sim.inject(set_calls, status)
    received = recorder(nuv.ComponentGainFinishedCallback)(brightness)
    assert zolt_sim.live_handles()["registrations"] == 0  # the injected call did not register
    assert received.calls == []
    del received  # the slot holds the registration: destroying the object removes it
    assert zolt_sim.call_count(set_calls) == 2


@pytest.mark.parametrize(
    "library_function, skip, kept",
    [
        # The previous registration is removed, then the registering call fails: none is left.
        ("zolt_nuv_AutoController_BrightnessComponent_Callback_Set", 1, False),
        # The support query fails before anything is removed: the previous registration stays.
        ("zolt_nuv_AutoController_BrightnessComponent_Mode_IsSupported", 0, True),
    ],
)
def test_a_failed_re_registration(brightness, library_function, skip, kept):
    set_calls = "zolt_nuv_AutoController_BrightnessComponent_Callback_Set"
    first = recorder(nuv.ComponentGainFinishedCallback)(brightness)
    zolt_sim.inject(library_function, 4, "the camera is gone", skip=skip)
    with pytest.raises(exceptions.BadAccessException, match="^the camera is gone$"):
        recorder(nuv.ComponentGainFinishedCallback)(brightness)
    assert zolt_sim.call_count(set_calls) == (1 if kept else 3)
    assert zolt_sim.live_handles()["registrations"] == kept
    zolt_sim.fire("component_finished", component=2)
    assert len(first.calls) == kept
    del first  # removes the registration that was kept; an empty slot has nothing to remove
    assert zolt_sim.call_count(set_calls) == (2 if kept else 3)


@pytest.mark.parametrize(
    "cls, library_function",
    [
        (nuv.ProcessDataCallback, "zolt_nuv_AutoController_Callback_Set"),
        (nuv.ComponentHostGainFinishedCallback, "zolt_nuv_AutoController_BrightnessComponent_Callback_Set"),
        (nuv.ComponentHostGainFinishedCallback, "zolt_nuv_AutoController_BrightnessComponent_Mode_IsSupported"),
    ],
)
def test_failed_registration_makes_no_object(brightness, cls, library_function):
    zolt_sim.inject(library_function, 4, "the camera is gone")
    with pytest.raises(exceptions.BadAccessException, match="^the camera is gone$"):
        recorder(cls)(brightness)
    gc.collect()
    assert zolt_sim.live_handles()["registrations"] == 0


def test_components_of_a_controller_without_component_modes_are_refused(manager):
    white_balance = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
    with pytest.raises(exceptions.NotSupportedException, match="^Brightness component not supported!$"):
        nuv.ComponentExposureFinishedCallback(white_balance)
    assert zolt_sim.call_count("zolt_nuv_AutoController_BrightnessComponent_Callback_Set") == 0


def test_objects_that_outlive_their_controller_remove_nothing(no_live_objects, camera):
    manager = nuv.Manager(camera.node_map)
    brightness = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
    received = recorder(nuv.FinishedCallback)(brightness)
    processing = recorder(nuv.ProcessingCallback)(brightness)
    calls = zolt_sim.call_count("zolt_nuv_AutoController_Callback_Set")
    # The native controller is gone while the controller object lives on, then the controller object too.
    manager.DestroyController(brightness)
    del received
    del brightness, manager
    gc.collect()
    del processing
    assert zolt_sim.call_count("zolt_nuv_AutoController_Callback_Set") == calls
    assert zolt_sim.live_handles() == {"managers": 0, "controllers": 0, "registrations": 0}


def test_registrations_go_with_their_objects(no_live_objects, camera):
    manager = nuv.Manager(camera.node_map)
    controller = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
    objects = [recorder(cls)(controller) for cls, _, _ in CLASSES]
    assert zolt_sim.live_handles()["registrations"] == 9
    del objects
    gc.collect()
    assert zolt_sim.live_handles()["registrations"] == 0


def test_an_override_that_raises_is_reported_on_both_roads_and_raised_through_the_base_call(
    manager, camera, brightness, unraisable
):
    class Failing(nuv.ProcessDataCallback):
        def callback(self, first, second):
            raise ValueError(f"bad data {first}")

    failing = Failing(brightness)
    brightness.SetMode(nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
    for mode in ("caller", "library"):
        zolt_sim.callback_delivery(mode)
        manager.Process(camera.acquire())  # neither fails nor leaves an error pending
    zolt_sim.fire("processing_data", count=3, threads=3)
    assert len(unraisable) == 5
    assert {(kind, obj) for kind, _, obj in unraisable} == {(ValueError, "ProcessDataCallback.callback")}
    with pytest.raises(ValueError, match="^bad data 5$"):
        flat.ProcessDataCallback_callback(failing.this, 5, 6)


def test_callback_objects_made_in_cpp_receive_their_events():
    # Made on the class layer without the Python module: each is armed by its own construction.
    from zolt_sim import _class_layer_probe

    finished, data, total = _class_layer_probe.events(3)
    assert (finished, data, total) == (3, 3, (0 + 1) + (1 + 2) + (2 + 3))


def test_overrides_may_call_the_manager_and_controller_during_process(run_python):
    # In a child, bounded in time: a deadlock fails the test instead of hanging the run.
    result = run_python(
        """
        import qor_zolt_nuv as nuv, zolt_sim
        camera = zolt_sim.Camera(64, 48)
        manager = nuv.Manager(camera.node_map)
        controllers = [manager.CreateController(t) for t in (1, 2, 5)]
        seen = []
        class Asking(nuv.ProcessingCallback):
            def callback(self, *record):
                seen.append((manager.ControllerCount(), manager.Status(), manager.GetController(1).Status(),
                             len(manager.ControllerList())))
        askers = [Asking(c) for c in controllers]
        for c in controllers:
            c.SetMode(nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
        for mode in ("caller", "library", "async"):
            zolt_sim.callback_delivery(mode)
            before = len(seen)
            for _ in range(5):
                manager.Process(camera.acquire())
            zolt_sim.wait_idle()
            assert len(seen) > before, mode
        assert {s[0] for s in seen} == {3}, seen
        print("ok")
        """
    )
    assert (result.returncode, result.stderr, result.stdout) == (0, "", "ok\n")


@pytest.mark.parametrize("destroy", ["DestroyController", "DestroyAllController"])
def test_destroying_controllers_while_their_overrides_use_the_manager(run_clean_in_dev_mode, destroy):
    # The library waits for the events of the controllers it destroys; the overrides of those events ask the
    # manager for its list, make a controller or destroy controllers themselves, on library threads.
    run_clean_in_dev_mode(
        f"""
        import threading
        import qor_zolt_nuv as nuv, zolt_sim
        from qor_zolt_nuv import exceptions
        camera = zolt_sim.Camera(64, 48)
        manager = nuv.Manager(camera.node_map)
        controllers = [manager.CreateController(t) for t in (1, 2, 5)]
        destroy = {{"DestroyController": lambda: manager.DestroyController(controllers[0]),
                    "DestroyAllController": manager.DestroyAllController}}["{destroy}"]
        destroying = "zolt_nuv_AutoFeatureManager_{destroy}"
        zolt_sim.hold(destroying)
        entered = threading.Event()
        class Asking(nuv.FinishedCallback):
            def callback(self):
                entered.set()
                # Once the destruction is in the library, which then waits for this event to end: the event sees
                # the list without the controllers being destroyed (they leave it only once the library has
                # destroyed them, and other threads wait for that).
                assert zolt_sim.wait_held(destroying)
                assert len(manager.ControllerList()) == manager.ControllerCount() == (2 if "{destroy}" == "DestroyController" else 0)
                zolt_sim.release(destroying)
        asking = Asking(controllers[0])
        firing = threading.Thread(target=zolt_sim.fire, args=("finished",), kwargs={{"threads": 1}})
        firing.start()
        entered.wait()
        destroy()
        firing.join()
        assert manager.ControllerCount() == (2 if "{destroy}" == "DestroyController" else 0)

        manager.DestroyAllController()
        controllers = [manager.CreateController(t) for t in (1, 2, 5)]
        class Destroying(nuv.ProcessingCallback):
            def callback(self, *record):
                try:
                    destroy()
                    manager.CreateController(1)
                except exceptions.Exception:
                    pass
        objects = [Destroying(c) for c in controllers]
        for c in controllers:
            c.SetMode(nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
        zolt_sim.callback_delivery("library")
        manager.Process(camera.acquire())
        del objects, asking
        print("ok")
        """
    )


METHOD_ERRORS = [
    (flat.new_FinishedCallback, (None, None), TypeError,
     "in method 'new_FinishedCallback', argument 2 of type 'std::shared_ptr< zolt::nuv::Controller > const &'"),
    (flat.new_ProcessingCallback, (None, 1), TypeError,
     "in method 'new_ProcessingCallback', argument 2 of type 'std::shared_ptr< zolt::nuv::Controller > const &'"),
    (flat.FinishedCallback_callback, (None,), TypeError,
     "in method 'FinishedCallback_callback', argument 1 of type 'zolt::nuv::FinishedCallback *'"),
    (flat.ComponentExposureFinishedCallback_callback, ("gain",), TypeError,
     "in method 'ComponentExposureFinishedCallback_callback', argument 1 of type "
     "'zolt::nuv::ComponentExposureFinishedCallback *'"),
    (flat.delete_ProcessDataCallback, ("finished",), TypeError,
     "in method 'delete_ProcessDataCallback', argument 1 of type 'zolt::nuv::ProcessDataCallback *'"),
    (flat.disown_ComponentHostGainFinishedCallback, ("finished",), TypeError,
     "in method 'disown_ComponentHostGainFinishedCallback', argument 1 of type "
     "'zolt::nuv::ComponentHostGainFinishedCallback *'"),
    (flat.ProcessDataCallback_callback, ("data", 2**31 - 1, 2**31), OverflowError,
     "in method 'ProcessDataCallback_callback', argument 3 of type 'int'"),
    (flat.ProcessDataCallback_callback, ("data", 1.0, 2), TypeError,
     "in method 'ProcessDataCallback_callback', argument 2 of type 'int'"),
    (flat.ProcessingCallback_callback, ("processing", "brightness record"), TypeError,
     "in method 'ProcessingCallback_callback', argument 2 of type 'zolt_nuv_process_data *'"),
]


@pytest.mark.parametrize("function, arguments, error, message", METHOD_ERRORS)
def test_arguments_are_refused_with_their_messages(brightness, function, arguments, error, message):
    objects = {
        "gain": nuv.ComponentGainFinishedCallback(brightness).this,
        "finished": nuv.FinishedCallback(brightness).this,
        "data": nuv.ProcessDataCallback(brightness).this,
        "processing": nuv.ProcessingCallback(brightness).this,
        "brightness record": nuv.zolt_nuv_process_data_brightness(),
    }
    arguments = [objects.get(a, a) if isinstance(a, str) else a for a in arguments]
    with pytest.raises(error) as raised:
        function(*arguments)
    assert str(raised.value).startswith(message)


def test_none_is_nothing_to_delete_or_disown_and_a_bool_is_an_int(brightness):
    assert flat.delete_FinishedCallback(None) is None
    assert flat.disown_ProcessingCallback(None) is None
    assert flat.ProcessDataCallback_callback(nuv.ProcessDataCallback(brightness).this, True, -(2**31)) is None
    assert flat.ProcessingCallback_callback(nuv.ProcessingCallback(brightness).this, None) is None


def test_disown_takes_one_reference_once(brightness):
    class Kept(nuv.FinishedCallback):
        def callback(self):
            pass

    kept = Kept(brightness)
    before = sys.getrefcount(kept)
    flat.disown_FinishedCallback(kept)
    flat.disown_FinishedCallback(kept.this)
    assert sys.getrefcount(kept) == before + 1
    flat.disown_FinishedCallback(nuv.FinishedCallback(brightness))  # a plain object: nothing


def test_a_bare_record_from_python_is_never_read_past_its_end(brightness):
    # A 40-byte record that claims to be a brightness record reaches the override zero-padded.
    received = recorder(nuv.ProcessingCallback)(brightness)
    bare = nuv.zolt_nuv_process_data()
    bare.controller_type = nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE
    bare.controller_status = 3
    flat.ProcessingCallback_callback(received.this, bare)
    (record,), _ = received.calls[0]
    assert type(record).__name__ == "zolt_nuv_process_data_whitebalance"
    assert (record.controller_status, record.mean_r, record.mean_b, record.controller_component) == (3, 0, 0, 0)


def test_the_main_job_regulates_on_events_delivered_by_library_threads(run_python):
    example = pathlib.Path(__file__).parent.parent / "examples" / "regulate_simulated_camera.py"
    result = run_python(
        f"""
        import runpy, sys
        sys.argv = ["regulate_simulated_camera.py", "--width", "320", "--height", "240"]
        runpy.run_path({str(example)!r}, run_name="__main__")
        """
    )
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert [line for line in lines if line.startswith("converged after")] and " settled" in result.stdout


def test_objects_used_by_overrides_on_the_caller_thread_go_when_dropped(no_live_objects, camera):
    # The override's calls run inside Process, on its thread: once they return, nothing holds their objects.
    manager = nuv.Manager(camera.node_map)
    controller = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)

    class Asking(nuv.ProcessingCallback):
        def callback(self, *record):
            manager.ControllerCount()
            controller.GetSkipFrames()

    asking = Asking(controller)
    controller.SetMode(nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
    manager.Process(camera.acquire())
    del asking, controller, manager
    gc.collect()
    assert zolt_sim.live_handles() == {"managers": 0, "controllers": 0, "registrations": 0}
