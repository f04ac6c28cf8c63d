"""Callback objects that die, are replaced or lose their Python object while the library delivers events,
and events at interpreter exit: each case runs in a child interpreter, bounded in time, and must neither
crash nor report anything."""

import concurrent.futures
import subprocess
import textwrap
import time

import pytest

PRELUDE = """
import faulthandler, gc, sys, threading, time
import qor_zolt_nuv as nuv, qor_zolt_nuv.exceptions, zolt_sim
from conftest import running
from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat
errors = []
sys.unraisablehook = lambda report: errors.append(repr(report.exc_value))
camera = zolt_sim.Camera(64, 48)
manager = nuv.Manager(camera.node_map)
controller = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
calls = []

class Counting(nuv.FinishedCallback):
    def callback(self):
        calls.append(self)
        calls.pop()

def firing(kind, stop, threads=3):
    # Events on library threads until stopped.
    def run():
        while not stop.is_set():
            zolt_sim.fire(kind, count=20, threads=threads)
    thread = threading.Thread(target=run)
    thread.start()
    return thread

def until(condition, seconds=10):
    # Waits for a state of the library (such as its live objects), polling it.
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "the library never reached the state"
        time.sleep(0.001)

def bounded(seconds=20):
    # A child that hangs dumps its threads' stacks and ends, instead of waiting for the test's timeout.
    faulthandler.dump_traceback_later(seconds, exit=True)

def finish():
    zolt_sim.wait_idle()
    gc.collect()
    assert errors == [], errors
    print("ok")
"""


@pytest.fixture
def run_child(run_clean_in_dev_mode):
    def run(code):
        run_clean_in_dev_mode(PRELUDE + textwrap.dedent(code))

    return run


def test_objects_made_and_destroyed_while_events_fire_on_other_threads(run_child):
    # Construction registers before the director exists and destruction removes the registration after it
    # is gone: events in either window must reach no Python code.
    run_child(
        """
        stop = threading.Event()
        threads = [firing("finished", stop), firing("processing", stop)]
        class Reading(nuv.ProcessingCallback):
            def callback(self, *record):
                assert record[0].mean >= 0
        for _ in range(300):
            finished, processing = Counting(controller), Reading(controller)
            del finished, processing
        stop.set()
        for thread in threads:
            thread.join()
        assert zolt_sim.live_handles()["registrations"] == 0
        finish()
        """
    )


def test_python_threads_replacing_objects_of_one_kind_free_each_slot_once(run_child):
    run_child(
        """
        stop = threading.Event()
        events = firing("finished", stop)
        def churn():
            for _ in range(300):
                kept = Counting(controller)
                del kept
        workers = [threading.Thread(target=churn) for _ in range(4)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        stop.set()
        events.join()
        gc.collect()
        assert zolt_sim.live_handles()["registrations"] == 0
        finish()
        """
    )


def test_an_object_destroyed_while_its_replaced_registration_leaves_the_library(run_child):
    # A replacing object takes the first one's registration out of the slot and removes it from the library
    # (slowed here) on its own thread; the first object, destroyed meanwhile, finds the slot empty. An event
    # of the registration still in the library must not reach the freed object, nor whatever takes its memory.
    run_child(
        """
        class Tallying(nuv.FinishedCallback):
            def __init__(self, controller):
                self.calls = 0
                super().__init__(controller)
            def callback(self):
                self.calls += 1
        other = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        first = Tallying(controller)
        zolt_sim.delay("zolt_nuv_AutoController_Callback_Set", 0.5)
        replaced = []
        with running(lambda: replaced.append(Tallying(controller))):
            time.sleep(0.2)
            zolt_sim.delay("zolt_nuv_AutoController_Callback_Set", 0)
            del first
            later = Tallying(other)
            zolt_sim.fire("finished", threads=1)
        assert later.calls == 1, later.calls
        del later, replaced
        finish()
        """
    )


@pytest.mark.parametrize("threads", [0, 3])
def test_an_override_that_replaces_or_drops_its_own_object(run_child, threads):
    run_child(
        f"""
        holder = {{}}
        seen = []
        class Replacing(nuv.FinishedCallback):
            def callback(self):
                seen.append(self)
                # Replacing the object ends this registration and drops the last reference to this object.
                holder["object"] = Replacing(controller) if len(seen) % 2 else None
                seen.pop()
        class Dropping(nuv.ComponentGainFinishedCallback):
            def callback(self):
                holder.pop("component", None)
        for _ in range(50):
            holder["object"] = Replacing(controller)
            holder["component"] = Dropping(controller)
            zolt_sim.fire("finished", count=4, threads={threads})
            zolt_sim.fire("component_finished", count=4, threads={threads}, component=2)
        holder.clear()
        gc.collect()
        assert zolt_sim.live_handles()["registrations"] == 0
        finish()
        """
    )


def test_events_never_reach_a_dead_python_object(run_child):
    run_child(
        """
        class Weak:
            pass
        # The wrapper object gave up ownership: the director outlives its Python object.
        disowned = Counting(controller)
        lost = disowned.this
        lost.disown()
        del disowned
        gc.collect()
        zolt_sim.fire("finished", count=5, threads=3)
        # Nor does a call or a disown through the wrapper object that is left.
        for function in (flat.FinishedCallback_callback, flat.disown_FinishedCallback):
            try:
                function(lost)
            except ReferenceError as error:
                assert "its Python object no longer exists" in str(error), error
            else:
                raise AssertionError(function)
        # A Python object that dies at once, and one that cannot be referenced weakly.
        dying = flat.new_ProcessDataCallback(Weak(), controller)
        zolt_sim.fire("processing_data", count=5, threads=3)
        holding = flat.new_ProcessingCallback(object(), controller)
        zolt_sim.fire("processing", count=2)
        assert len(errors) == 2 and all("AttributeError" in error for error in errors), errors
        errors.clear()
        del dying, holding
        finish()
        """
    )



# What runs while a callback object's Python object dies, and fires events at it then: (what is set up, how the
# object is let go). `settled` is the object; fire() delivers its event on this thread or on library threads.
DEATHS = {
    "a finalizer": ("weakref.finalize(settled, fire)", "del settled"),
    "a weak reference's callback": ("hooks.append(weakref.ref(settled, lambda _: fire()))", "del settled"),
    "the __del__ of an object it holds": ("settled.held = Firing()", "del settled"),
    "a collection of its cycle, through a finalizer": (
        "settled.me = settled; weakref.finalize(settled, fire)", "del settled; gc.collect()"),
    "a collection of its cycle, through another object's __del__": (
        "settled.other = Firing(); settled.other.back = settled", "del settled; gc.collect()"),
}


@pytest.mark.parametrize("threads", [0, 2], ids=["on this thread", "on library threads"])
@pytest.mark.parametrize("setup, death", DEATHS.values(), ids=list(DEATHS))
def test_no_event_reaches_an_object_whose_python_object_has_begun_to_die(run_child, setup, death, threads):
    # Whatever runs during the death, and whatever order the interpreter runs it in, finds the object dead: its
    # registration is still in the library (the native object goes last), but the event reaches no override, which
    # here would keep the dying object.
    run_child(
        f"""
        import weakref
        seen, fired, hooks = [], [], []
        class Settled(nuv.FinishedCallback):
            def __init__(self, controller):
                self.held = None  # goes before the native object when the object's attributes go
                super().__init__(controller)
            def callback(self):
                seen.append(self)
        def fire():
            fired.append(zolt_sim.fire("finished", threads={threads}))
        class Firing:
            def __del__(self):
                fire()
        settled = Settled(controller)
        {setup}
        {death}
        assert fired == [1], fired
        assert seen == [], seen
        assert zolt_sim.live_handles()["registrations"] == 0
        finish()
        """
    )


@pytest.mark.parametrize("watch", ["finalizer", "weak set"])
def test_objects_dying_while_library_threads_deliver_their_events(run_child, watch):
    # Each death runs Python code that lets other threads take the interpreter: a finalizer that sleeps, or the
    # weak set's removal at the shortest switch interval. The library's threads deliver events all the while.
    run_child(
        f"""
        import weakref
        bounded(40)
        watchers = weakref.WeakSet()
        if "{watch}" == "weak set":
            sys.setswitchinterval(1e-6)
        stop = threading.Event()
        events = firing("finished", stop)
        deadline = time.monotonic() + 4
        while time.monotonic() < deadline:
            dying = Counting(controller)
            if "{watch}" == "finalizer":
                weakref.finalize(dying, time.sleep, 0.0005)
            else:
                watchers.add(dying)
            del dying
        stop.set()
        events.join()
        sys.setswitchinterval(0.005)
        finish()
        """
    )


@pytest.mark.parametrize("refused, replaced", [(False, False), (True, False), (True, True)],
                         ids=["destroyed", "refused", "replaced"])
def test_an_object_deleted_while_its_controller_is_destroyed_removes_its_registration(run_child, refused, replaced):
    # The destruction waits in the library meanwhile; whatever it ends with, the library keeps no registration
    # of the deleted object.
    run_child(
        f"""
        received = []
        class Data(nuv.ProcessDataCallback):
            def callback(self, first, second):
                received.append(self)
        data = replacement = Data(controller)
        if {refused}:
            zolt_sim.inject("zolt_nuv_AutoFeatureManager_DestroyController", nuv.ZOLT_NUV_STATUS_BUSY)
        destroying = "zolt_nuv_AutoFeatureManager_DestroyController"
        zolt_sim.hold(destroying)
        def destroy():
            try:
                manager.DestroyController(controller)
            except nuv.exceptions.BusyException:
                pass
        with running(destroy):
            assert zolt_sim.wait_held(destroying)
            if {replaced}:
                replacement = Data(controller)
            else:
                data = replacement = None
                gc.collect()
            zolt_sim.fire("processing_data", count=10, threads=2)
            zolt_sim.release(destroying)
        zolt_sim.fire("processing_data", count=10, threads=2)
        assert manager.ControllerCount() == (1 if {refused} else 0)
        assert received == ([replacement] * 20 if {replaced} else []), received
        assert zolt_sim.live_handles()["registrations"] == (1 if {replaced} else 0)
        received.clear()
        data = replacement = None
        finish()
        """
    )


@pytest.mark.parametrize("destruction", ["owner.DestroyController(ended)", "owner.DestroyAllController()", "del owner"])
def test_a_removal_refused_because_its_controller_was_destroyed_meanwhile_frees_its_registration(run_child, destruction):
    # Thread A's removal reads the controller's handle and waits in the library (held) while the manager destroys
    # the controller, with success; the library then refuses A's removal, since the controller is gone with its
    # registrations. The module's registration goes too: what the rounds leave allocated does not grow with them
    # (a registration kept for good is a few hundred bytes).
    run_child(
        f"""
        import ctypes, queue
        bounded(60)
        process = ctypes.CDLL(None)
        def allocated():
            if hasattr(process, "__sanitizer_get_current_allocated_bytes"):
                process.__sanitizer_get_current_allocated_bytes.restype = ctypes.c_size_t
                return process.__sanitizer_get_current_allocated_bytes()
            class Info(ctypes.Structure):
                _fields_ = [(name, ctypes.c_size_t) for name in
                            "arena ordblks smblks hblks hblkhd usmblks fsmblks uordblks fordblks keepcost".split()]
            process.mallinfo2.restype = Info
            return process.mallinfo2().uordblks
        setting = "zolt_nuv_AutoController_Callback_Set"
        deletions, deleted = queue.Queue(), queue.Queue()
        def delete():
            while (held := deletions.get()) is not None:
                held.clear()  # its last reference: the removal runs on this thread
                deleted.put(True)
        def rounds(count):
            for _ in range(count):
                owner = nuv.Manager(camera.node_map)
                ended = owner.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
                held = [nuv.FinishedCallback(ended)]
                zolt_sim.hold(setting)
                deletions.put(held)
                del held
                assert zolt_sim.wait_held(setting)
                {destruction}
                assert zolt_sim.release(setting) == 1
                deleted.get()
                del ended
                owner = None
        with running(delete):
            rounds(100)
            gc.collect()
            before = allocated()
            rounds(400)
            gc.collect()
            grown = allocated() - before
            deletions.put(None)
        assert zolt_sim.call_count(setting) == 1000  # each round's registration and refused removal
        assert zolt_sim.live_handles()["registrations"] == 0
        assert grown < 400 * 64, grown
        finish()
        """
    )


@pytest.mark.parametrize("change", ["shared.clear()", "shared.pop_back()", "del shared[0]", "shared.resize(0)",
                                    "shared[0] = nuv.Controller.Create(2)"])
def test_a_list_change_that_ends_a_controller_while_its_override_reads_the_list(run_child, change):
    # The list's last share of the controller goes with the change; the controller's end waits for its running
    # override, which reads the same list. Bounded: a hang dumps the threads and fails.
    run_child(
        f"""
        bounded()
        shared = nuv.ControllerList()
        shared.append(nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS))
        entered = threading.Event()
        class Reading(nuv.FinishedCallback):
            def callback(self):
                entered.set()
                for _ in range(1000):
                    len(shared)
        reading = Reading(shared[0])
        with running(zolt_sim.fire, "finished", 200, 2):
            entered.wait()
            {change}
        del reading
        finish()
        """
    )


def test_a_watch_the_user_keeps_outlives_its_callback_object(run_child):
    # The weak reference by which a director's gate watches its Python object is the one any plain weakref.ref of
    # the object gets: kept by the user, it outlives the callback object and the Python object.
    run_child(
        """
        import weakref
        short_lived = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        watched = Counting(short_lived)
        watch = weakref.getweakrefs(watched)[0]
        flat.delete_FinishedCallback(watched)
        del short_lived
        gc.collect()
        del watched
        gc.collect()
        assert watch() is None
        finish()
        """
    )


def test_events_reach_overrides_while_exit_handlers_run(run_python):
    result = run_python(
        """
        import atexit
        import qor_zolt_nuv as nuv, zolt_sim
        received = []
        atexit.register(lambda: (zolt_sim.fire("finished", threads=1), print(len(received))))
        class Receiving(nuv.FinishedCallback):
            def callback(self):
                received.append(self)
        controller = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        receiving = Receiving(controller)
        """,
        "-X", "dev",
    )
    assert (result.returncode, result.stderr, result.stdout) == (0, "", "1\n")


def test_exit_while_overrides_run_past_the_grace_time(run_child):
    # The exit waits ten seconds for the running overrides, then the interpreter ends their threads: those
    # unwind without touching Python.
    run_child(
        """
        entered = threading.Event()
        class Busy(nuv.ProcessingCallback):
            def callback(self, *record):
                entered.set()
                end = time.monotonic() + 10.5
                while time.monotonic() < end:
                    pass
        busy = [Busy(controller), Counting(controller)]
        threading.Thread(target=zolt_sim.fire, args=("processing", 4, 4), daemon=True).start()
        entered.wait()
        print("ok")
        """
    )


def test_exit_while_an_error_report_and_a_release_run_python_code_past_the_grace_time(run_child):
    # The report of an override's error and the release of what another override returned run Python code
    # that lets the interpreter lock go past the grace time (a collection keeps the finalisation going), and
    # take it back while the interpreter is being finalised: the interpreter ends their threads there.
    run_child(
        """
        slow = threading.Barrier(3)
        def sleep_past_the_grace_time(*ignored, sleep=time.sleep):
            slow.wait()
            sleep(11)
        sys.unraisablehook = sleep_past_the_grace_time
        class Slow:
            __del__ = sleep_past_the_grace_time
        def collection(phase, info, sleep=time.sleep, sys=sys):
            if phase == "start" and sys.is_finalizing():
                sleep(3)
        gc.callbacks.append(collection)
        class Raising(nuv.FinishedCallback):
            def callback(self):
                raise ValueError("reported")
        class Returning(nuv.ProcessDataCallback):
            def callback(self, first, second):
                return Slow()
        objects = [Raising(controller), Returning(controller)]
        for kind in ("finished", "processing_data"):
            threading.Thread(target=zolt_sim.fire, args=(kind, 1, 1), daemon=True).start()
        slow.wait()
        print("ok")
        """
    )


# What finalisation ends once the exit has abandoned an override that waits (for a lock the exiting program holds)
# or returns long after the grace time, and how the override's event came: each end would wait in the library for
# the abandoned override. (Held in __main__, the objects stay: the override's frame keeps its globals.)
ABANDONED_AT_EXIT = {
    "a reference cycle that the final collection frees holds the controller": ("cycle", "fire", "waits"),
    "an application module holds the controller": ("controller", "fire", "waits"),
    "an application module holds the manager": ("manager", "fire", "waits"),
    "an application module holds a replaced object of the same kind": ("replaced", "fire", "waits"),
    "an asynchronous override waits, its manager in an application module": ("manager", "async", "waits"),
    "an override returns long after the grace time, its manager in an application module": ("manager", "async", "late"),
}


def test_no_end_waits_for_an_override_that_the_exit_abandoned(run_python):
    # Every exit ends within the grace time (10 s) and a little: an end made after the overrides are abandoned
    # leaves its native object to the end of the process, and a change that would wait is refused. The children
    # run at once, each bounded.
    code = """
        import atexit, sys, threading, time, types
        kept = []
        def after_abandoning():  # an exit handler that runs once the exit has abandoned the override
            kept.clear()
            if holder == "manager":  # what would wait for the override is refused
                for change in (lambda: Stuck(app.controller), lambda: app.manager.DestroyController(app.controller)):
                    try:
                        change()
                    except nuv.exceptions.BusyException as refused:
                        assert "The exit has abandoned callbacks" in str(refused), refused
                    else:
                        raise AssertionError("not refused")
                assert [c.Type() for c in app.manager.ControllerList()] == [nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS]
        atexit.register(after_abandoning)
        import qor_zolt_nuv as nuv, zolt_sim
        holder, delivery, override = {case!r}
        app = sys.modules["app"] = types.ModuleType("app")  # an application module, cleared by finalisation
        held = threading.Lock()
        held.acquire()
        entered = threading.Event()
        class Stuck(nuv.ProcessingCallback):
            def callback(self, *record):
                entered.set()
                time.sleep(60) if override == "late" else held.acquire()
        camera = zolt_sim.Camera(64, 48)
        if holder == "manager":
            app.manager = nuv.Manager(camera.node_map)
            app.controller = app.manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        else:
            app.controller = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        if holder == "replaced":
            app.replaced = nuv.ProcessingCallback(app.controller)  # its end removes the registration of the kind
        stuck = Stuck(app.controller)
        if holder == "cycle":
            cycle = types.SimpleNamespace(controller=app.controller)
            cycle.cycle = cycle
            kept.append(cycle)
            del cycle, app.controller
        if delivery == "async":
            # The controller regulates, and Process delivers its event on a thread of the library's own.
            app.controller.SetMode(nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
            zolt_sim.callback_delivery("async")
            app.manager.Process(camera.acquire())
        else:
            threading.Thread(target=zolt_sim.fire, args=("processing", 1, 1), daemon=True).start()
        entered.wait()
        print("entered", flush=True)
        """

    def exit_of(case):
        started = time.monotonic()
        try:
            result = run_python(code.format(case=case))
        except subprocess.TimeoutExpired as hung:
            result = subprocess.CompletedProcess(hung.cmd, "hung", hung.stdout, hung.stderr)
        return result, time.monotonic() - started

    with concurrent.futures.ThreadPoolExecutor(len(ABANDONED_AT_EXIT)) as pool:
        exits = dict(zip(ABANDONED_AT_EXIT, pool.map(exit_of, ABANDONED_AT_EXIT.values())))
    for name, (result, seconds) in exits.items():
        assert (result.returncode, result.stderr, result.stdout) == (0, "", "entered\n"), (name, result.stderr)
        assert seconds < 20, (name, seconds)


def test_a_forked_child_waits_for_no_event_of_its_parent_s_threads_at_exit(run_child):
    # The child has only the forking thread: the events that the parent's other threads were delivering are
    # not on their way in the child. Bounded: waiting for them, the child's exit would take the full 10 s, and
    # hang in the module's code past the fork's 10.
    run_child(
        """
        from forking import forked
        inside = threading.Event()
        class Slow(nuv.FinishedCallback):
            def callback(self):
                inside.set()
                time.sleep(0.01)
        slow = Slow(controller)
        stop = threading.Event()
        events = firing("finished", stop, threads=4)
        inside.wait()
        started = time.monotonic()
        try:
            assert forked(lambda: None, 10, through_exit=True) in (0, None)
        finally:
            stop.set()
            events.join()
        assert time.monotonic() - started < 5
        del slow
        finish()
        """
    )


def test_exits_while_daemon_threads_iterate_the_manager_s_list(run_child):
    # An iterator's release drops its list, whose release lets the interpreter lock go and takes it back.
    for _ in range(10):
        run_child(
            """
            manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
            def iterate():
                while True:
                    for listed in manager.ControllerList():
                        pass
            for _ in range(8):
                threading.Thread(target=iterate, daemon=True).start()
            time.sleep(0.1)
            print("ok")
            """
        )


def test_a_record_whose_class_was_registered_as_something_else_is_freed_once(run_child):
    run_child(
        """
        received = []
        class Reading(nuv.ProcessingCallback):
            def callback(self, *record):
                received.append(record)
        reading = Reading(controller)
        # An object, not a class: no record object can be made of the copy.
        flat.zolt_nuv_process_data_brightness_swigregister(nuv.zolt_nuv_process_data_brightness())
        zolt_sim.fire("processing", count=3)
        assert received == [] and len(errors) == 3 and all("TypeError" in error for error in errors), errors
        errors.clear()
        del reading
        finish()
        """
    )

# Every callback class, as (class, event kind, brightness component).
CALLBACK_CLASSES = [
    ("FinishedCallback", "finished", 0),
    ("ProcessDataCallback", "processing_data", 0),
    ("ProcessingCallback", "processing", 0),
] + [
    (f"Component{name}FinishedCallback", "component_finished", component)
    for component, name in enumerate(["Exposure", "Gain", "AnalogGain", "DigitalGain", "CombinedGain", "HostGain"], 1)
]

# The Python code that an event runs before the override: the lookup of callback (a property), in every class, and the
# making of the record (its class replaced by one with a __new__ of its own), in a processing event.
BEFORE_THE_OVERRIDE = [case + ("lookup of callback",) for case in CALLBACK_CLASSES] + [
    ("ProcessingCallback", "processing", 0, "making of the record")
]

# Who ends the object while its event runs Python code, and where the event runs: (library threads, other thread).
ENDINGS_BEFORE_THE_OVERRIDE = {
    "that code, on this thread": (0, False),
    "that code, on a library thread": (1, False),
    "another thread meanwhile": (1, True),
}


@pytest.mark.parametrize("threads, other_thread", ENDINGS_BEFORE_THE_OVERRIDE.values(), ids=list(ENDINGS_BEFORE_THE_OVERRIDE))
@pytest.mark.parametrize("name, kind, component, step", BEFORE_THE_OVERRIDE, ids=[f"{case[0]}, {case[3]}" for case in BEFORE_THE_OVERRIDE])
def test_an_object_ended_while_its_event_runs_python_code_before_the_override(run_child, name, kind, component, step,
                                                                               threads, other_thread):
    # The end waits until the event is done with the object; the override still runs, the object is ended once,
    # and its registration goes. A use of freed memory shows under the sanitizers.
    run_child(
        f"""
        bounded()
        inside, overrides = threading.Event(), []
        def ending(self):
            if {other_thread}:
                inside.set()
                time.sleep(0.2)
            elif not self.ended:
                self.ended = True
                type(self).__swig_destroy__(self)
        class Ending(nuv.{name}):
            if "{step}" == "lookup of callback":
                @property
                def callback(self):
                    ending(self)
                    return lambda *arguments: overrides.append(arguments)
            else:
                def callback(self, *arguments):
                    overrides.append(arguments)
        class Record(nuv.zolt_nuv_process_data_brightness):
            def __new__(cls, *arguments):
                ending(ended)
                return super().__new__(cls)
        ended = Ending(controller)
        ended.ended = False
        if "{step}" == "making of the record":
            flat.zolt_nuv_process_data_brightness_swigregister(Record)
        fire = lambda: zolt_sim.fire("{kind}", threads={threads}, component={component})
        if {other_thread}:
            firing = threading.Thread(target=fire)
            firing.start()
            assert inside.wait(10)
            type(ended).__swig_destroy__(ended)
            firing.join()
        else:
            fire()
        assert len(overrides) == 1 and zolt_sim.live_handles()["registrations"] == 0
        try:
            nuv.{name}.callback(ended, *overrides[0])
        except TypeError as refused:
            assert "is None or no longer holds an object" in str(refused), refused
        else:
            raise AssertionError("the ended object was used")
        del ended
        finish()
        """
    )


@pytest.mark.parametrize("attempt", range(3))
def test_exit_with_events_in_flight_on_library_threads(run_python, attempt):
    # Overrides that let other threads run (here: sleep) are inside Python when the interpreter exits.
    code = PRELUDE + textwrap.dedent(
        """
        class Slow(nuv.ProcessingCallback):
            def callback(self, *record):
                time.sleep(0.002)
        controllers = [controller] + [manager.CreateController(t) for t in (2, 5)]
        objects = [Slow(c) for c in controllers] + [Counting(c) for c in controllers]
        for c in controllers:
            c.SetMode(nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
        zolt_sim.callback_delivery("async")
        for _ in range(40):
            manager.Process(camera.acquire())
        print("ok")
        """
    )
    result = run_python(code, "-X", "dev")
    assert (result.returncode, result.stderr, result.stdout) == (0, "", "ok\n")


# What ends the round's controllers while overrides of them call the manager's list methods on library
# threads, and whether the main thread does it or the first override of the brightness controller (the
# destroying thread's own event is not waited for).
ENDINGS = {
    "destroy one": ("manager.DestroyController(brightness)", False),
    "destroy all": ("manager.DestroyAllController()", False),
    "remove": ("manager.RemoveController(brightness)", False),
    "delete manager": ("flat.delete_Manager(manager)", False),
    "destroy one in its event": ("manager.DestroyController(brightness)", True),
    "destroy all in an event": ("manager.DestroyAllController()", True),
}


@pytest.mark.parametrize("road", ["fire", "process"])
@pytest.mark.parametrize("ending", ENDINGS)
def test_controllers_destroyed_while_overrides_ask_the_manager_for_its_list(run_child, ending, road):
    # The ending waits for the overrides still running on other threads; the first override of a round lets
    # it start (or runs it), then asks for the manager's list, as the others do: the two must not wait for
    # each other. Bounded: a hang dumps the threads and fails.
    code, inside = ENDINGS[ending]
    run_child(
        f"""
        bounded()
        holder = {{}}
        entered, ended = threading.Event(), threading.Event()
        def end(manager, brightness):
            {code}
            ended.set()
        class Asking(nuv.FinishedCallback):
            waited = False  # an override that the ending waits for, or that runs the ending
            def callback(self):
                round = holder.get("round")
                if round is None:
                    return
                asked = round[0]
                time.sleep(0.0005)
                if self.waited and not entered.is_set():
                    entered.set()
                    if {inside}:
                        end(*round)
                    else:
                        time.sleep(0.05)
                try:
                    asked.ControllerCount()
                    len(asked.ControllerList())
                    asked.GetController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
                    asked.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
                except (nuv.exceptions.Exception, TypeError):
                    pass  # gone meanwhile, or still there
        class AskingToo(Asking, nuv.ProcessingCallback):
            pass
        stop = threading.Event()
        def processing():
            while not stop.is_set():
                try:
                    holder["round"][0].Process(camera.acquire())
                except (KeyError, TypeError):
                    pass
        if "{road}" == "fire":
            events = firing("finished", stop)
        else:
            zolt_sim.callback_delivery("async")
            events = threading.Thread(target=processing)
            events.start()
        for _ in range(10):
            manager = nuv.Manager(camera.node_map)
            brightness = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
            white_balance = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
            for asked in (brightness, white_balance):
                asked.SetMode(nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
            objects = [cls(c) for cls in (Asking, AskingToo) for c in (brightness, white_balance)]
            objects[0].waited = objects[2].waited = True
            entered.clear()
            ended.clear()
            holder["round"] = manager, brightness
            assert entered.wait(5)
            if not {inside}:
                end(manager, brightness)
            assert ended.wait(5)
            holder.clear()
            del manager, brightness, white_balance, objects
        stop.set()
        events.join()
        zolt_sim.wait_idle()
        gc.collect()
        assert zolt_sim.live_handles()["registrations"] == 0
        finish()
        """
    )


def test_exit_while_an_error_s_translation_runs_python_code(run_child):
    # A daemon thread's failing call looks its exception class up, which runs Python code that lets the
    # interpreter lock go past the start of the finalisation (a collection keeps the finalisation going);
    # taking it back there ends the thread, which must then leave the interpreter alone.
    run_child(
        """
        import types
        def collection(phase, info, sleep=time.sleep, sys=sys):
            if phase == "start" and sys.is_finalizing():
                sleep(3)
        gc.callbacks.append(collection)
        import qor_zolt_nuv.exceptions as real
        looking = threading.Event()
        class SlowExceptions(types.ModuleType):
            def __getattribute__(self, name, sleep=time.sleep, real=real, looking=looking):
                if name == "InvalidParameterException":
                    looking.set()
                    sleep(2)
                return getattr(real, name)
        sys.modules["qor_zolt_nuv.exceptions"] = SlowExceptions("qor_zolt_nuv.exceptions")
        def refused():
            controller.SetAutoTolerance(300)
        threading.Thread(target=refused, daemon=True).start()
        looking.wait()
        print("ok")
        """
    )


# What an override changes in its manager's list while another thread's destruction of all the manager's
# controllers is held in the library.
LIST_CHANGES = {
    "create": "manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS)",
    "add": "manager.AddController(standalone)",
    "remove": "manager.RemoveController(balance)",
    "destroy": "manager.DestroyController(balance)",
    "destroy all": "manager.DestroyAllController()",
}


@pytest.mark.parametrize("change", LIST_CHANGES)
def test_an_override_s_list_change_while_all_are_destroyed_is_refused_as_busy(run_child, change):
    # The library destroys what its manager holds when the held destruction goes on: a controller that the override
    # listed meanwhile would be destroyed but stay listed, one that it took out would lose its last share under the
    # list lock. Bounded: a hang dumps the threads and fails.
    run_child(
        f"""
        bounded()
        balance = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        standalone = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS)
        refused, done = [], threading.Event()
        class Changing(nuv.ProcessDataCallback):
            def callback(self, first, second):
                try:
                    {LIST_CHANGES[change]}
                except nuv.exceptions.BusyException as error:
                    refused.append(str(error))
                finally:
                    done.set()
        changing = Changing(balance)
        destroying = "zolt_nuv_AutoFeatureManager_DestroyAllController"
        zolt_sim.hold(destroying)
        with running(manager.DestroyAllController):
            assert zolt_sim.wait_held(destroying)
            with running(zolt_sim.fire, "processing_data", 1, 1):
                done.wait(5)  # a change held in the library too waits for the release
                zolt_sim.release(destroying)
        assert refused == ["A destruction of the manager's controllers is running: a callback cannot change the "
                           "manager's controller list until it has ended!"], refused
        assert manager.ControllerCount() == 0 and list(manager.ControllerList()) == []
        standalone.GetMode()  # still stand-alone, and live
        del changing, balance
        gc.collect()
        assert zolt_sim.live_handles() == {{"managers": 1, "controllers": 1, "registrations": 0}}
        finish()
        """
    )


def test_a_controller_an_override_takes_out_is_not_let_go_under_the_list_lock(run_child):
    # The override's removal, were it let through, would leave the destruction's copy of the list the last share of
    # the removed controller; let go under the list lock, its end would wait for its running override, which asks
    # for the count. Deterministic: the removed controller's end is held until the override asks. Bounded.
    run_child(
        """
        bounded()
        taken = [manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)]
        refused, counted = [], []
        entered, go = threading.Event(), threading.Event()
        class Removing(nuv.ProcessDataCallback):
            def callback(self, first, second):
                try:
                    manager.RemoveController(taken.pop())  # Python's last share of it
                except nuv.exceptions.BusyException as error:
                    refused.append(error)
        class Asking(nuv.FinishedCallback):
            def callback(self):
                entered.set()
                go.wait()
                counted.append(manager.ControllerCount())
        removing = Removing(controller)
        asking = Asking(taken[0])
        destroying, ending = "zolt_nuv_AutoFeatureManager_DestroyAllController", "zolt_nuv_AutoController_Destroy"
        zolt_sim.hold(destroying)
        zolt_sim.hold(ending)
        with running(manager.DestroyAllController):
            assert zolt_sim.wait_held(destroying)
            with running(zolt_sim.fire, "finished", 1, 1):
                entered.wait()
                zolt_sim.fire("processing_data")
                zolt_sim.release(destroying)
                if not refused:
                    assert zolt_sim.wait_held(ending)
                go.set()
                zolt_sim.release(ending)
        assert len(refused) == 1 and counted == [0], (refused, counted)
        refused.clear()
        assert manager.ControllerCount() == 0
        del removing, asking
        gc.collect()
        assert zolt_sim.live_handles() == {"managers": 1, "controllers": 0, "registrations": 0}
        finish()
        """
    )


def test_an_override_that_a_destruction_waits_for_reads_the_live_controllers(run_child):
    # The brightness controller, listed first, is being destroyed (the library has destroyed it and waits for its
    # override); the override finds the white balance controller, and the list without the brightness one.
    run_child(
        """
        bounded()
        balance = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        balance.SetSkipFrames(5)
        seen = []
        entered, go = threading.Event(), threading.Event()
        class Asking(nuv.FinishedCallback):
            def callback(self):
                entered.set()
                go.wait()
                seen.append((manager.GetController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE).GetSkipFrames() == 5,
                             manager.ControllerCount(), [c.Type() for c in manager.ControllerList()]))
        asking = Asking(controller)
        with running(zolt_sim.fire, "finished", 1, 1):
            entered.wait()
            with running(manager.DestroyController, controller):
                until(lambda: zolt_sim.live_handles()["controllers"] == 1)  # the library has destroyed it, and waits
                go.set()
        assert seen == [(True, 1, [nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE])], seen
        assert [c.Type() for c in manager.ControllerList()] == [nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE]
        del asking, balance
        finish()
        """
    )


# What another thread of the parent is doing inside the module or the library when the main thread forks: the
# child must find none of it waiting for that thread, which it lacks.
FORKED_WHILE = {
    "a destruction waits for an override": "destruction",
    "a destruction is held before the library's work": "held destruction",
    "a move waits for a destruction held": "held move",
    "a creation is held in the library": "creation",
    "an override runs on a library thread": "override",
    "an override runs on an asynchronous delivery": "async",
    "a replaced registration waits for its override": "registration",
}


@pytest.mark.parametrize("moment", FORKED_WHILE)
def test_a_forked_child_waits_for_nothing_of_its_parent_s_other_threads(run_child, moment):
    # The child (made by fork inside this test's child interpreter) uses the manager, its list and the library,
    # within 10 s (a hang dumps its stacks); the parent's other threads go on once it has ended.
    run_child(
        f"""
        from forking import forked
        bounded(40)
        moment = "{FORKED_WHILE[moment]}"
        balance = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        entered, go = threading.Event(), threading.Event()
        class Waiting(nuv.ProcessingCallback):
            def callback(self, *record):
                entered.set()
                go.wait()
        waiting = Waiting(balance)
        creating, registering = "zolt_nuv_AutoFeatureManager_CreateController", "zolt_nuv_AutoController_Callback_Set"
        threads = []
        def start(target, *args):
            threads.append(threading.Thread(target=target, args=args))
            threads[-1].start()
        if moment == "creation":
            zolt_sim.hold(creating)
            start(manager.CreateController, nuv.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS)
            assert zolt_sim.wait_held(creating)
        elif moment == "async":
            balance.SetMode(nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
            zolt_sim.callback_delivery("async")
            manager.Process(camera.acquire())
            entered.wait()
        else:
            start(zolt_sim.fire, "processing", 1, 1)
            entered.wait()
        if moment == "registration":
            zolt_sim.hold(registering)
            start(Waiting, balance)  # replaces the registration, whose override runs
            assert zolt_sim.wait_held(registering)
        if moment == "destruction":
            start(manager.DestroyController, balance)
            until(lambda: zolt_sim.live_handles()["controllers"] == 1)  # the library has destroyed it, and waits
        destroying = "zolt_nuv_AutoFeatureManager_DestroyController"
        if moment.startswith("held"):
            dropped = nuv.ProcessDataCallback(balance)  # deleted in the child, whose library still calls it
            zolt_sim.hold(destroying)
            start(manager.DestroyController, balance)
            assert zolt_sim.wait_held(destroying)
        moved = []
        if moment == "held move":
            start(lambda: moved.append(nuv.Manager(manager)))
            until(lambda: not manager.thisown)  # taken from Python for the move, which waits for the destruction

        def in_the_child():
            go.set()  # an override of the parent's that the child's events reach returns
            settled = moment.startswith("held") or moment == "destruction"
            if settled:
                # Settled as done before anything else runs: unlisted with handle 0. The library, which may not have
                # destroyed it, may still call its registration: that stays, as valid as the object it reaches.
                try:
                    balance.GetMode()
                except nuv.exceptions.InvalidParameterException as error:
                    assert error.args[0].endswith("no live controller has the handle 0x0"), error
                else:
                    raise AssertionError("the destroyed controller kept its handle")
                assert [c.Type() for c in manager.ControllerList()] == [nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS]
            if moment.startswith("held"):
                global dropped
                del dropped
                gc.collect()
                zolt_sim.fire("processing_data", 1, 1)
            assert manager.ControllerCount() >= 1
            assert manager.ControllerList()[0].Type() == nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS
            assert manager.GetController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS).Type() == nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS
            created = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS)
            manager.DestroyController(created)
            if not settled:
                replacing = Counting(balance), Waiting(balance)  # registration changes wait for none of the parent's
                del replacing
                manager.DestroyController(balance)  # waits for no override of the parent's
            zolt_sim.wait_idle()
            zolt_sim.fire("processing", 1, 2)
            manager.DestroyAllController()
            assert manager.ControllerCount() == 0
            # The parent's move has not taken place here: the manager is Python's, to move or delete.
            assert manager.thisown
            assert nuv.Manager(manager).ControllerCount() == 0

        try:
            status = forked(in_the_child, 10)
        finally:
            go.set()
            zolt_sim.release(creating)
            zolt_sim.release(destroying)
            zolt_sim.release(registering)
            for thread in threads:
                thread.join()
        assert status in (0, None), status
        del waiting, balance
        finish()
        """
    )


def test_a_forked_child_settles_the_end_of_a_manager_its_parent_had_running(run_child):
    # The manager's end waits in the library for an override of one of its controllers, which the library has
    # destroyed, when the main thread forks: the child hands no freed handle to the library.
    run_child(
        """
        from forking import forked
        bounded(40)
        ending = {"manager": nuv.Manager(camera.node_map)}
        balance = ending["manager"].CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        entered, go = threading.Event(), threading.Event()
        class Waiting(nuv.FinishedCallback):
            def callback(self):
                entered.set()
                go.wait()
        waiting = Waiting(balance)

        def in_the_child():
            try:
                balance.GetMode()
            except nuv.exceptions.InvalidParameterException as error:
                assert error.args[0].endswith("no live controller has the handle 0x0"), error
            else:
                raise AssertionError("the destroyed controller kept its handle")

        with running(zolt_sim.fire, "finished", 1, 1):
            entered.wait()
            try:
                with running(ending.clear):  # the manager's last reference: its end waits for the override
                    until(lambda: zolt_sim.live_handles()["controllers"] == 1)
                    status = forked(in_the_child, 10)
                    go.set()
            finally:
                go.set()
        assert status == 0, status
        del waiting, balance
        finish()
        """
    )


def test_a_forked_child_destroys_the_controllers_it_settled_with_the_others(run_child):
    # The child settled a destruction held before the library's work: the library still holds the controller and
    # calls its registration. The child's destruction of all controllers destroys it too, and waits for that
    # override, which reads the list meanwhile: the override is one that the destruction waits for.
    run_child(
        """
        from forking import forked
        bounded(40)
        balance = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        in_child, entered, go, counted = [], threading.Event(), threading.Event(), []
        class Reading(nuv.FinishedCallback):
            def callback(self):
                if in_child:
                    entered.set()
                    go.wait()
                    counted.append(manager.ControllerCount())
        reading = Reading(balance)
        destroying = "zolt_nuv_AutoFeatureManager_DestroyController"
        zolt_sim.hold(destroying)

        def in_the_child():
            in_child.append(True)
            with running(zolt_sim.fire, "finished", 1, 1):
                assert entered.wait(5)
                with running(manager.DestroyAllController):
                    time.sleep(0.2)  # the destruction waits for the override
                    go.set()
            assert counted == [0] and manager.ControllerCount() == 0, counted

        with running(manager.DestroyController, balance):
            assert zolt_sim.wait_held(destroying)
            try:
                status = forked(in_the_child, 15)
            finally:
                zolt_sim.release(destroying)
        assert status == 0, status
        del reading, balance
        finish()
        """
    )


def test_exit_while_a_call_waits_in_a_hold(run_python):
    # The call waits on the hooks' condition variable while the process exits: a hook state destroyed at exit
    # would wait for it, up to the hold's 30 s.
    started = time.monotonic()
    result = run_python(
        """
        import threading
        import qor_zolt_nuv as nuv, zolt_sim
        controller = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        zolt_sim.hold("zolt_nuv_AutoController_Mode_Get")
        threading.Thread(target=controller.GetMode, daemon=True).start()
        assert zolt_sim.wait_held("zolt_nuv_AutoController_Mode_Get")
        print("ok")
        """,
        "-X", "dev",
    )
    assert (result.returncode, result.stderr, result.stdout) == (0, "", "ok\n")
    assert time.monotonic() - started < 10


def test_a_controller_argument_s_last_share_ends_it_without_the_interpreter_lock(run_child):
    # Another thread deletes the argument's Python object while the call runs, and the call keeps no share of
    # its own (a.assign(0, c)): the call's share is the last, and the controller's end waits for its
    # overrides on the library's threads. Bounded: a hang dumps the threads and fails.
    run_child(
        """
        bounded()
        sys.setswitchinterval(1e-6)
        stop, current = threading.Event(), {}
        class Busy(nuv.FinishedCallback):
            def callback(self):
                sum(range(200))
        def delete():
            while not stop.is_set():
                if (made := current.get("made")) is not None:
                    flat.delete_Controller(made)
        shared = nuv.ControllerList()
        fire = firing("finished", stop, 2)
        with running(delete):
            end = time.monotonic() + 2
            while time.monotonic() < end:
                made = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
                busy = Busy(made)
                current["made"] = made
                try:
                    while True:
                        shared.assign(0, made)
                except TypeError:
                    pass  # deleted
                current.pop("made", None)
                del made, busy
            stop.set()
        fire.join()
        finish()
        """
    )


def test_an_override_s_registration_during_its_own_replacement_is_never_lost(run_child):
    # X's override runs on a library thread; Z, made on the main thread, replaces X's registration and so waits in
    # the library for X's event; meanwhile X's override makes Y, of the same kind on the same controller. Y's
    # registration cannot wait for Z's (which waits for it), nor overlap it: it is refused, and Z holds the kind.
    run_child(
        """
        bounded()
        refused, reached, made = [], [], []
        entered, go = threading.Event(), threading.Event()
        class Reached(nuv.FinishedCallback):
            def callback(self):
                reached.append(self)
        class Replacing(nuv.FinishedCallback):
            def callback(self):
                entered.set()
                go.wait()
                try:
                    made.append(Reached(controller))
                except nuv.exceptions.BusyException as error:
                    refused.append(str(error))
        replaced = Replacing(controller)
        with running(zolt_sim.fire, "finished", 1, 1):
            entered.wait()
            with running(lambda: made.append(Reached(controller))):
                until(lambda: zolt_sim.live_handles()["registrations"] == 0)  # removed, and waiting for the event
                go.set()
        assert len(made) == 1 and refused == [
            "A change of a registration that waits for this callback's event is running: the callback cannot "
            "change the registration until it has ended!"], (made, refused)
        assert zolt_sim.live_handles()["registrations"] == 1
        assert zolt_sim.fire("finished") == 1 and reached == made
        reached.clear()
        del replaced, made[:]
        finish()
        """
    )


@pytest.mark.parametrize("other", ["kind", "controller"])
def test_overrides_that_replace_each_other_s_registrations_at_once_never_deadlock(run_child, other):
    # Two overrides run at once on library threads, each making an object that replaces the other's
    # registration: each replacement would wait in the library for the other's event. One is refused.
    run_child(
        f"""
        bounded()
        second = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        meeting = threading.Barrier(2, timeout=10)
        made, refused = [], []
        def replacing(cls, target):
            meeting.wait()
            try:
                made.append(cls(target))
            except nuv.exceptions.BusyException:
                refused.append(cls)
        if "{other}" == "kind":
            class First(nuv.FinishedCallback):
                def callback(self):
                    replacing(nuv.ProcessDataCallback, controller)
            class Second(nuv.ProcessDataCallback):
                def callback(self, *numbers):
                    replacing(nuv.FinishedCallback, controller)
            objects, kinds = (First(controller), Second(controller)), ("finished", "processing_data")
        else:
            class First(nuv.FinishedCallback):
                def callback(self):
                    replacing(nuv.FinishedCallback, second if self.controller is controller else controller)
            objects = []
            for target in (controller, second):
                objects.append(First(target))
                objects[-1].controller = target
            kinds = ("finished",)
        with running(lambda: [zolt_sim.fire(kind, 1, 2 if len(kinds) == 1 else 1) for kind in kinds[:1]]):
            if len(kinds) == 2:
                zolt_sim.fire(kinds[1], 1, 1)
        assert (len(made), len(refused)) == (1, 1), (made, refused)
        del objects, made[:]
        finish()
        """
    )


# How a registration ends while the library refuses what would remove it: (the change, the library function
# refused, its answer).
REFUSED_REMOVALS = {
    "a deletion refused": ("deletion", "zolt_nuv_AutoController_Callback_Set", 4),
    "a deletion answered with another status than success": ("deletion", "zolt_nuv_AutoController_Callback_Set", 9),
    "a replacement refused": ("replacement", "zolt_nuv_AutoController_Callback_Set", 4),
    "the controller's end refused": ("controller end", "zolt_nuv_AutoController_Destroy", 4),
    "its manager's end refused": ("manager end", "zolt_nuv_AutoFeatureManager_DestroyAllController", 4),
    "a destruction answered with another status than success": ("destruction", "zolt_nuv_AutoFeatureManager_DestroyController", 9),
    "an addition answered with another status than success": ("addition", "zolt_nuv_AutoFeatureManager_AddController", 77),
}


@pytest.mark.parametrize("change, function, status", REFUSED_REMOVALS.values(), ids=list(REFUSED_REMOVALS))
def test_a_registration_whose_removal_the_library_refuses_stays_for_its_calls(run_child, change, function, status):
    # The library keeps a registration whose removal it did not answer with success, and calls it: the registration
    # stays for the life of the process, and its events reach the object while it lives and nothing once it is gone.
    run_child(
        f"""
        reached = []
        class On(nuv.FinishedCallback):
            def callback(self):
                reached.append(1)
        change = "{change}"
        other = nuv.Manager(camera.node_map)
        if change in ("controller end", "addition"):
            ended = {{"x": nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)}}
        else:
            ended = {{"x": other.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE), "manager": other}}
        first = On(controller if change in ("deletion", "replacement") else ended["x"])
        zolt_sim.inject("{function}", {status}, "refused", times=2 if change == "replacement" else 1)
        if change == "deletion":
            del first
            gc.collect()
        elif change == "replacement":  # the removal and the new registration are refused
            try:
                On(controller)
            except nuv.exceptions.BadAccessException:
                reached.append("refused")
        elif change == "destruction":  # it goes on, though the library may not have destroyed it
            other.DestroyController(ended["x"])
        elif change == "addition":  # listed, though the library may not have added it; the manager's end lets it go
            other.AddController(ended["x"])
        del other
        if change.endswith("end") or change == "addition":
            ended.clear()
        assert zolt_sim.fire("finished") == 1
        assert reached == ([] if change == "deletion" else ["refused", 1] if change == "replacement" else [1]), reached
        count, first = len(reached), None
        gc.collect()
        assert zolt_sim.fire("finished") == 1 and len(reached) == count
        finish()
        """
    )


@pytest.mark.parametrize("end", ["the controller's", "its manager's"])
def test_a_change_that_would_wait_for_an_end_waiting_for_it_is_refused(run_child, end):
    # B, an override of Y, ends the controller X (its last share, or its manager), which waits in the library for A,
    # an override of X. A's replacement of Y's registration would wait for B's call: it is refused, and X ends.
    run_child(
        f"""
        bounded()
        other = nuv.Manager(camera.node_map)
        ending = {{"x": other.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS), "manager": other}}
        if {end == "the controller's"}:
            other.RemoveController(ending["x"])
        del other
        met, log, kept = threading.Barrier(2, timeout=10), [], []
        class A(nuv.FinishedCallback):
            def callback(self):
                met.wait()
                until(lambda: zolt_sim.live_handles()["controllers"] == 1)  # X is destroyed, and waits for A
                time.sleep(0.2)
                try:
                    kept.append(nuv.FinishedCallback(controller))
                except nuv.exceptions.BusyException:
                    log.append("A refused")
        class B(nuv.FinishedCallback):
            def callback(self):
                met.wait()
                ending.clear()
                log.append("B ended X")
        a, b = A(ending["x"]), B(controller)
        zolt_sim.fire("finished", 1, 2)
        assert sorted(log) == ["A refused", "B ended X"], log
        assert zolt_sim.live_handles()["registrations"] == 1  # B's, as it was
        del a, b
        finish()
        """
    )


@pytest.mark.parametrize("third", ["a registration change", "a destruction"])
def test_waits_for_events_that_would_come_round_through_other_threads_are_refused(run_child, third):
    # A delivers X's event, B delivers Y's. A change or destruction on a third thread C waits for B's event; A then
    # waits for C (a change of Y's registration of the same kind waits for C's; a list read waits for C's
    # destruction of Y); then B replaces X's registration, which waits for A's event: B is refused.
    run_child(
        f"""
        bounded()
        third = "{third}"
        other = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        in_a, in_b, go_a, go_b = (threading.Event() for _ in range(4))
        log, kept = [], []
        class OnX(nuv.FinishedCallback):
            def callback(self):
                in_a.set()
                go_a.wait()
                if third == "a destruction":
                    log.append(("A", manager.ControllerCount()))
                else:
                    kept.append(nuv.FinishedCallback(other))
                    log.append(("A", "replaced"))
        class OnY(nuv.FinishedCallback):
            def callback(self):
                in_b.set()
                go_b.wait()
                try:
                    kept.append(nuv.FinishedCallback(controller))
                    log.append(("B", "replaced"))
                except nuv.exceptions.BusyException:
                    log.append(("B", "refused"))
        on_x, on_y = OnX(controller), OnY(other)
        def on_c():
            if third == "a destruction":
                manager.DestroyController(other)
            else:
                kept.append(nuv.FinishedCallback(other))
        with running(zolt_sim.fire, "finished", 1, 2):
            in_a.wait()
            in_b.wait()
            setting = "zolt_nuv_AutoController_Callback_Set"
            with running(on_c):
                if third == "a destruction":
                    until(lambda: zolt_sim.live_handles()["controllers"] == 1)  # destroyed, and waiting for B
                else:
                    until(lambda: zolt_sim.live_handles()["registrations"] == 1)  # Y's removed, waiting for B
                go_a.set()
                time.sleep(0.3)  # A waits for C
                go_b.set()
        assert ("B", "refused") in log and len(log) == 2, log
        del on_x, on_y, kept[:], other
        finish()
        """
    )


def test_an_override_whose_registration_another_change_does_not_remove_waits_for_it(run_child):
    # X's override first replaces X's registration itself (the library does not wait for the replacing thread's
    # own event); then the main thread replaces that one, held in the library, while X's override makes another:
    # the change running does not wait for X's event, so the override waits for it and then registers.
    run_child(
        """
        bounded()
        replaced, go, made, refused = threading.Event(), threading.Event(), [], []
        class X(nuv.FinishedCallback):
            def callback(self):
                made.append(Counting(controller))
                replaced.set()
                go.wait()
                try:
                    made.append(Counting(controller))
                except Exception as error:
                    refused.append(error)
        x = X(controller)
        setting = "zolt_nuv_AutoController_Callback_Set"
        with running(zolt_sim.fire, "finished", 1, 1):
            replaced.wait()
            zolt_sim.hold(setting)
            with running(lambda: made.append(Counting(controller))):
                try:
                    assert zolt_sim.wait_held(setting)
                    go.set()
                    time.sleep(0.2)  # the override's registration waits for the change held
                finally:
                    go.set()
                    zolt_sim.release(setting)
        assert refused == [] and len(made) == 3, (refused, made)
        assert zolt_sim.live_handles()["registrations"] == 1 and zolt_sim.fire("finished") == 1
        del x, made[:]
        finish()
        """
    )


def test_a_move_refused_to_an_override_that_a_destruction_waits_for_leaves_the_manager_as_it_was(run_child):
    # The override cannot wait for the destruction that waits for it: its move is refused, and takes nothing.
    run_child(
        """
        bounded()
        balance = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        entered, go, refused = threading.Event(), threading.Event(), []
        class Moving(nuv.FinishedCallback):
            def callback(self):
                entered.set()
                go.wait()
                try:
                    nuv.Manager(manager)
                except nuv.exceptions.BusyException:
                    refused.append(True)
        moving = Moving(balance)
        with running(zolt_sim.fire, "finished", 1, 1):
            entered.wait()
            with running(manager.DestroyController, balance):
                until(lambda: zolt_sim.live_handles()["controllers"] == 1)  # destroyed, and waiting for the event
                go.set()
        assert refused == [True]
        assert [c.Type() for c in manager.ControllerList()] == [nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS]
        assert controller.GetSkipFrames() == 0 and zolt_sim.live_handles()["managers"] == 1
        del moving, balance
        finish()
        """
    )


def test_an_override_that_replaced_its_own_registration_waits_for_its_controller_s_destruction(run_child):
    # The library's destruction of the controller waits for the calls of the registration it holds, not for this
    # override's call of the one it replaced itself: the override waits as any thread does, then finds the list as
    # the destruction (refused by the library here) left it.
    run_child(
        """
        bounded()
        replaced, go, counted, kept = threading.Event(), threading.Event(), [], []
        class Replacing(nuv.FinishedCallback):
            def callback(self):
                if replaced.is_set():
                    return
                kept.append(nuv.FinishedCallback(controller))
                replaced.set()
                go.wait()
                counted.append(manager.ControllerCount())
        replacing = Replacing(controller)
        destroying = "zolt_nuv_AutoFeatureManager_DestroyController"
        def destroy():
            try:
                manager.DestroyController(controller)
            except nuv.exceptions.InternalErrorException:
                pass
        with running(zolt_sim.fire, "finished", 1, 1):
            replaced.wait()
            zolt_sim.inject(destroying, 1, "refused by the library")
            zolt_sim.hold(destroying)
            with running(destroy):
                try:
                    assert zolt_sim.wait_held(destroying)
                    go.set()
                    time.sleep(0.2)  # the override waits for the destruction held
                finally:
                    go.set()
                    zolt_sim.release(destroying)
        assert counted == [1], counted
        del replacing, kept[:]
        finish()
        """
    )


@pytest.mark.parametrize("through", ["a list read", "a destruction"])
def test_a_wait_through_an_override_that_replaced_its_own_registration_is_no_cycle(run_child, through):
    # A, an override of the controller X, replaced its own registration (so that X's destruction waits for it no
    # more) and then waits for R, an override of Z, by replacing Z's registration. R's wait for a destruction of X
    # passes through A's wait without coming round to R: R's list read waits for the destruction (held, then
    # refused by the library) and counts both controllers; R's own destruction of X is made.
    run_child(
        f"""
        bounded()
        balance = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        replaced, inside, log, kept = threading.Event(), threading.Event(), [], []
        destroying = "zolt_nuv_AutoFeatureManager_DestroyController"
        def destroy(who):
            try:
                manager.DestroyController(controller)
                log.append(who + " destroyed")
            except Exception as error:
                log.append(who + " " + type(error).__name__)
        class A(nuv.FinishedCallback):
            def callback(self):
                if replaced.is_set():
                    return
                kept.append(nuv.FinishedCallback(controller))
                replaced.set()
                inside.wait()
                kept.append(nuv.ProcessDataCallback(balance))  # waits for R's call
                log.append("A replaced")
        class R(nuv.ProcessDataCallback):
            def callback(self, first, second):
                if inside.is_set():
                    return
                inside.set()
                time.sleep(0.3)  # A waits for this call
                if {through == "a destruction"}:
                    destroy("R")
                else:
                    assert zolt_sim.wait_held(destroying)
                    log.append(manager.ControllerCount())
        a, r = A(controller), R(balance)
        with running(zolt_sim.fire, "finished", 1, 1):
            replaced.wait()
            if {through == "a list read"}:
                zolt_sim.inject(destroying, 1, "refused by the library")
                zolt_sim.hold(destroying)
                with running(destroy, "D"):
                    with running(zolt_sim.fire, "processing_data", 1, 1):
                        inside.wait()
                        time.sleep(0.6)  # R reads the list, which waits for the destruction
                        zolt_sim.release(destroying)
            else:
                zolt_sim.fire("processing_data", 1, 1)
        expected = ["R destroyed", "A replaced"] if {through == "a destruction"} else [2, "D InternalErrorException", "A replaced"]
        assert sorted(map(str, log)) == sorted(map(str, expected)), log
        del a, r, kept[:], balance
        finish()
        """
    )


@pytest.mark.parametrize("refused", [False, True], ids=["destroyed", "refused by the library"])
def test_an_override_that_no_destruction_waits_for_waits_for_it(run_child, refused):
    # One manager destroys its controller: the library waits for the controller's override, or holds the call and
    # then refuses it. An override of another manager's controller, which that destruction does not wait for, waits
    # for it like any other thread, and then finds the list as the destruction left it.
    run_child(
        f"""
        bounded()
        other = nuv.Manager(camera.node_map)
        theirs = other.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        seen = []
        entered, go, asking = threading.Event(), threading.Event(), threading.Event()
        class Waiting(nuv.FinishedCallback):
            def callback(self):
                entered.set()
                go.wait()
        class Asking(nuv.ProcessDataCallback):
            def callback(self, first, second):
                asking.set()
                made = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
                seen.append((manager.ControllerCount(), [c.Type() for c in manager.ControllerList()],
                             manager.GetController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS).Type() if {refused} else None))
                manager.DestroyController(made)
        waiting, asker = Waiting(controller), Asking(theirs)
        destroying = "zolt_nuv_AutoFeatureManager_DestroyController"
        if {refused}:
            zolt_sim.hold(destroying)
            zolt_sim.inject(destroying, 5, "busy")
        def destroy():
            try:
                manager.DestroyController(controller)
            except nuv.exceptions.BusyException:
                assert {refused}
        def let_go():
            zolt_sim.release(destroying)
            go.set()
        with running(zolt_sim.fire, "finished", 1, 1):
            entered.wait()
            with running(destroy):
                try:
                    if {refused}:
                        assert zolt_sim.wait_held(destroying)
                    else:
                        until(lambda: zolt_sim.live_handles()["controllers"] == 1)  # destroyed, and waiting for the event
                    with running(zolt_sim.fire, "processing_data", 1, 1) as reading:
                        try:
                            asking.wait()
                            reading.join(0.3)
                            waited = reading.is_alive() and seen == []  # it waits for the destruction
                        finally:
                            let_go()
                finally:
                    let_go()
        assert waited
        assert seen == [(2, [nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS, nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE],
                         nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)] if {refused} else seen == [
                        (1, [nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE], None)], seen
        del waiting, asker, theirs, other
        finish()
        """
    )


# What an override of the white-balance controller, delivered by a Process that an override of the brightness
# controller makes while another thread destroys that brightness controller, gets from each call that would wait
# for the destruction: the list reads pass over the brightness controller, the changes are refused.
RING_CALLS = {
    "ControllerList": ("[c.Type() for c in manager.ControllerList()]", "[nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE]"),
    "ControllerCount": ("manager.ControllerCount()", "1"),
    "GetController": ("manager.GetController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE).Type()",
                      "nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE"),
    "GetController passing over": ("manager.GetController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)",
                                   "'InternalErrorException'"),
    "CreateController": ("manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS)", "'BusyException'"),
    "Manager(m)": ("nuv.Manager(manager)", "'BusyException'"),
}


@pytest.mark.parametrize("first", ["the destruction", "the processing"])
@pytest.mark.parametrize("call", list(RING_CALLS))
def test_a_process_inside_an_override_is_among_the_waits(run_child, call, first):
    # A, the brightness controller's override on a library thread, processes an image, whose events come on the
    # library's threads and which waits for them; B destroys the brightness controller, which waits for A; L, the
    # white-balance controller's override that A's Process delivers, makes a call that would wait for B.
    asked, expected = RING_CALLS[call]
    run_child(
        f"""
        bounded()
        zolt_sim.callback_delivery("library")
        balance = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        balance.SetMode(nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
        in_a, go_a, in_l, go_l, seen = threading.Event(), threading.Event(), threading.Event(), threading.Event(), []
        class A(nuv.FinishedCallback):
            def callback(self):
                in_a.set()
                go_a.wait()
                manager.Process(camera.acquire())
        class L(nuv.ProcessDataCallback):
            def callback(self, first, second):
                in_l.set()
                go_l.wait()
                try:
                    seen.append({asked})
                except nuv.exceptions.Exception as error:
                    seen.append(type(error).__name__)
        a, l = A(controller), L(balance)
        def destroy():
            manager.DestroyController(controller)
        destroyed = lambda: zolt_sim.live_handles()["controllers"] == 1  # and waiting for A
        with running(zolt_sim.fire, "finished", 1, 1):
            in_a.wait()
            if "{first}" == "the destruction":
                with running(destroy):
                    until(destroyed)
                    go_a.set()
                    in_l.wait()
                    go_l.set()
            else:
                go_a.set()
                in_l.wait()
                with running(destroy):
                    until(destroyed)
                    time.sleep(0.05)
                    go_l.set()
        assert seen == [{expected}], seen
        assert [c.Type() for c in manager.ControllerList()] == [nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE]
        del a, l, balance, seen[:]
        finish()
        """
    )


def test_an_inner_event_s_override_that_changes_the_outer_registration_is_refused(run_child):
    # The outer override processes an image; the inner event's override replaces (refused: it would wait for the
    # outer call, which waits for it) and drops (left to a later change) the outer event's registration.
    run_child(
        """
        bounded()
        zolt_sim.callback_delivery("library")
        balance = manager.CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        balance.SetMode(nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
        seen, kept = [], []
        class Outer(nuv.FinishedCallback):
            def callback(self):
                manager.Process(camera.acquire())
        class Inner(nuv.ProcessDataCallback):
            def callback(self, first, second):
                try:
                    kept.append(Counting(controller))
                    seen.append("replaced")
                except nuv.exceptions.BusyException:
                    seen.append("refused")
                holder.clear()
        holder = {"outer": Outer(controller)}
        inner = Inner(balance)
        zolt_sim.fire("finished", 1, 1)
        assert seen == ["refused"], seen
        del inner, balance, kept[:]
        finish()
        """
    )


@pytest.mark.parametrize("ended", ["controllers", "managers"])
def test_overrides_that_end_each_other_s_controllers_at_once_complete(run_child, ended):
    # X, an override of the first controller, lets the second one's last reference go (the controller's, or its
    # manager's), which waits for Y, the second one's override; Y lets the first one's go meanwhile, which would wait
    # for X: that end is made by X's thread once X has returned.
    run_child(
        f"""
        bounded()
        if "{ended}" == "controllers":
            holder = {{"first": nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS),
                       "second": nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)}}
            first, second = holder["first"], holder["second"]
        else:
            holder = {{"first": nuv.Manager(camera.node_map), "second": nuv.Manager(camera.node_map)}}
            first = holder["first"].CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
            second = holder["second"].CreateController(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        del manager, controller
        gc.collect()
        met, log = threading.Barrier(2, timeout=10), []
        before = zolt_sim.live_handles()["controllers"]
        class X(nuv.FinishedCallback):
            def callback(self):
                met.wait()
                holder.pop("second")
                log.append("X")
        class Y(nuv.FinishedCallback):
            def callback(self):
                met.wait()
                until(lambda: zolt_sim.live_handles()["controllers"] == before - 1)  # X's end waits for Y
                holder.pop("first")
                log.append("Y")
        x, y = X(first), Y(second)
        del first, second
        zolt_sim.fire("finished", 1, 2)
        assert sorted(log) == ["X", "Y"], log
        assert zolt_sim.live_handles() == {{"managers": 0, "controllers": 0, "registrations": 0}}
        del x, y
        finish()
        """
    )


def test_an_end_from_a_thread_that_a_registration_change_waits_for_completes(run_child):
    # Y, an override of the second controller, replaces the first one's registration, which waits for X, the first
    # one's override; X lets the second controller's last reference go, which would wait for Y: that end is made by
    # Y's thread once Y has returned.
    run_child(
        """
        bounded()
        holder = {"second": nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)}
        met, log, kept = threading.Barrier(2, timeout=10), [], []
        class X(nuv.FinishedCallback):
            def callback(self):
                met.wait()
                until(lambda: zolt_sim.live_handles()["registrations"] == 1)  # Y's change waits for X
                holder.clear()
                log.append("X")
        class Y(nuv.FinishedCallback):
            def callback(self):
                met.wait()
                kept.append(Counting(controller))
                log.append("Y")
        x, y = X(controller), Y(holder["second"])
        zolt_sim.fire("finished", 1, 2)
        assert sorted(log) == ["X", "Y"], log
        assert zolt_sim.live_handles() == {"managers": 1, "controllers": 1, "registrations": 1}
        assert zolt_sim.fire("finished") == 1
        del x, y, kept[:]
        finish()
        """
    )


def test_a_storm_of_overrides_that_process_end_and_change_what_others_deliver(run_child):
    # Threads and overrides (two deep) process images whose events come on the library's threads, make, destroy and
    # let go of controllers, managers and callback objects, read and move the managers: nothing hangs or is left.
    run_child(
        """
        bounded(40)
        import random
        zolt_sim.callback_delivery("library")
        del manager, controller
        managers = [nuv.Manager(camera.node_map) for _ in range(2)]
        types = [nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS, nuv.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE,
                 nuv.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS]
        objects, loose, depth = [], [], threading.local()
        def act(chance):
            try:
                held = chance.choice(managers)
                step = chance.randrange(11)
                if step == 0:
                    held.Process(camera.acquire())
                elif step == 1:
                    made = held.CreateController(chance.choice(types))
                    made.SetMode(nuv.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
                    objects.append(chance.choice([Finished, Data])(made))
                elif step == 2:
                    listed = held.ControllerList()
                    if listed:
                        held.DestroyController(chance.choice(listed))
                elif step == 3:
                    held.ControllerCount()
                    held.GetController(chance.choice(types))
                elif step == 4:
                    listed = held.ControllerList()
                    if listed:
                        objects.append(chance.choice([Finished, Data])(chance.choice(listed)))
                elif step == 5 and objects:
                    objects.pop(chance.randrange(len(objects)))
                elif step == 6:
                    at = chance.randrange(len(managers))
                    managers[at] = nuv.Manager(managers[at])
                elif step == 7:
                    held.DestroyAllController()
                elif step == 8:
                    managers[chance.randrange(len(managers))] = nuv.Manager(camera.node_map)
                elif step == 9:
                    made = nuv.Controller.Create(chance.choice(types))
                    loose.append(made)
                    objects.append(chance.choice([Finished, Data])(made))
                elif step == 10 and loose:
                    loose.pop(chance.randrange(len(loose)))
            except (nuv.exceptions.Exception, IndexError, RuntimeError, TypeError):
                pass  # refused, not found, gone meanwhile, or moved (or taken by another thread's move)
        def nested(seed):
            if getattr(depth, "count", 0) < 2:
                depth.count = getattr(depth, "count", 0) + 1
                try:
                    act(random.Random(seed))
                finally:
                    depth.count -= 1
        class Finished(nuv.FinishedCallback):
            def callback(self):
                nested(random.random())
        class Data(nuv.ProcessDataCallback):
            def callback(self, first, second):
                nested(random.random())
        def work(seed):
            chance = random.Random(seed)
            until = time.monotonic() + 3
            while time.monotonic() < until:
                act(chance)
                if chance.random() < 0.2:
                    zolt_sim.fire(chance.choice(["finished", "processing_data"]), 1, chance.randrange(4))
        random.seed(5)
        workers = [threading.Thread(target=work, args=(seed,)) for seed in range(4)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        zolt_sim.wait_idle()
        del objects[:], loose[:], managers[:]
        gc.collect()
        assert zolt_sim.live_handles() == {"managers": 0, "controllers": 0, "registrations": 0}
        finish()
        """
    )
