# Helpers that build hostile arguments. The fuzzer runs every case on top of this file, and every
# reproduction script starts with a copy of it, so that a reproduction stands alone.
import gc
import itertools
import math
import os
import random
import sys
import threading
import time
import weakref

import qor_zolt_nuv as q
import zolt_sim
from zolt_sim import siblings
from forking import IN_THE_CHILD, Hang, forked  # the tests' folder, which the fuzzer puts on the path

flat = q._qor_zolt_nuv_python_interface

# Objects an argument depends on but that are no argument themselves (a list under a view, a manager
# under a controller); cleared at the end of every case.
keep = []
# Threads that deliver a case's events or change its objects in the background; joined at the end of the
# case.
background = []

if "asan" not in os.environ.get("LD_PRELOAD", ""):
    # A list of 2**31 elements is a caller's wish, not a fault: cap the address space so that such a
    # wish ends in a clean error. (Under the address sanitizer the fuzzer keeps such sizes out.)
    import resource

    resource.setrlimit(resource.RLIMIT_AS, (3 << 30, resource.RLIM_INFINITY))
    # Blocks of 32 KiB and more are mapped on their own and unmapped when freed (glibc's M_MMAP_THRESHOLD,
    # fixed here), so that a read of a freed list buffer faults instead of finding stale elements.
    import ctypes

    ctypes.CDLL(None).mallopt(-3, 1 << 15)


class Finding(Exception):
    """A call answered in a way no input may cause."""


# Errors that destructors could not raise are not printed, which for a long chain of wrappers of a
# re-registered class would take minutes; a SystemError among them is a finding all the same.
swallowed = []


def _unraisable(report):
    if isinstance(report.exc_value, SystemError):
        swallowed.append(f"{report.exc_value} (ignored in {type(report.object).__name__})")


sys.unraisablehook = _unraisable


def call(target, args):
    """Calls target(*args); any exception is a fine answer except SystemError, which says that an entry
    returned a result with an exception set, or a failure without one."""
    try:
        target(*args)
    except SystemError as error:
        raise Finding(f"SystemError from {target!r}: {error}") from error
    except (Exception, RecursionError):
        pass


def delete(obj):
    """Deletes a wrapped object explicitly, as `delete_<Class>(obj)` does; the wrapper stays."""
    type(obj).__swig_destroy__(obj)
    return obj


def moved(obj):
    """Moves or copies obj into a new object of its class; returns what was moved from."""
    keep.append(type(obj)(obj))
    return obj


def kept(obj, *owners):
    keep.extend(owners)
    return obj


def camera():
    return zolt_sim.Camera(16, 12)


def manager():
    return q.Manager(camera().node_map)


def managed_controller(kind=1):
    owner = manager()
    keep.append(owner)
    return owner.CreateController(kind)


def orphaned_controller(kind=1):
    # The manager is gone, so the controller's native object was destroyed with it.
    return manager().CreateController(kind)


def manager_with_controllers():
    owner = manager()
    for kind in (1, 2, 5):
        owner.CreateController(kind)
    return owner


def view(size=3, index=1):
    owner = q.WeightedRectangleList(size)
    keep.append(owner)
    return owner[index]


def dead_view():
    owner = q.WeightedRectangleList(3)
    element = owner[1]
    delete(owner)
    return element


def dead_roi():
    record = q.zolt_nuv_weighted_rectangle()
    roi = record.roi
    delete(record)
    return roi


def stale_iterator(how, kind="ControllerAlgorithmList"):
    sequence = getattr(q, kind)(3)
    iterator = sequence.begin()
    iterator.next()
    if how == "clear":
        sequence.clear()
    elif how == "grow":
        sequence.resize(1000)
    elif how == "delete":
        delete(sequence)
    keep.append(sequence)
    return iterator


def cyclic(obj):
    """Makes obj's `this` a chain that leads back to itself."""
    obj.this.append(obj.this)
    return obj


def chained(obj, length):
    """Makes obj's `this` the head of a chain of `length` further pointers."""
    link = obj.this
    for _ in range(length):
        following = q.zolt_nuv_rectangle().this
        link.append(following)
        link = following
    return obj


class ComputedThis:
    """Its `this` is made anew on every access, from an object that is gone once the access returns."""

    def __init__(self, make):
        self.make = make

    @property
    def this(self):
        return self.make().this


class ThisIs:
    def __init__(self, value):
        self.this = value


class ThisRaises:
    @property
    def this(self):
        raise RuntimeError("no this today")


class DeletesFirst:
    """Reading its `this` deletes the call's first argument, then gives another object's pointer."""

    def __init__(self, args, other):
        self.args = args
        self.other = other

    @property
    def this(self):
        _delete_first(self.args)
        return self.other.this


class SequenceDeletingFirst:
    """A sequence of numbers whose reading deletes the call's first argument."""

    def __init__(self, args, items):
        self.args = args
        self.items = list(items)

    def __len__(self):
        _delete_first(self.args)
        return len(self.items)

    def __getitem__(self, index):
        _delete_first(self.args)
        return self.items[index]

    def __iter__(self):
        _delete_first(self.args)
        return iter(self.items)


def _delete_first(args):
    if args and hasattr(type(args[0]), "__swig_destroy__"):
        try:
            delete(args[0])
        except Exception:
            pass


class LyingSequence:
    """Claims more items than it gives."""

    def __init__(self, items, claimed):
        self.items = list(items)
        self.claimed = claimed

    def __len__(self):
        return self.claimed

    def __getitem__(self, index):
        return self.items[index]


class Number:
    """Converts to int and float when asked, but is neither."""

    def __index__(self):
        return 1

    def __int__(self):
        return 1

    def __float__(self):
        return 1.0


def subclass_of(cls):
    return type("Sub" + cls.__name__, (cls,), {})


def as_subclass(obj):
    """An object of a subclass of obj's class that shares obj's pointer."""
    other = object.__new__(subclass_of(type(obj)))
    other.this = obj.this
    keep.append(obj)
    return other


def impostor(name, obj=None):
    """An object of a plain class merely named like a wrapper class, with obj's pointer if given."""
    fake = type(name, (), {})()
    if obj is not None:
        fake.this = obj.this
        keep.append(obj)
    return fake


def override(cls, callback=lambda self, *args: None):
    """A Python override of a callback class."""
    return type("Override", (cls,), {"callback": callback})


def watched(obj):
    """Keeps the weak references that watch obj (a director's among them) until after obj is gone."""
    keep.extend(weakref.getweakrefs(obj))
    return obj


EVENTS = {"FinishedCallback": "finished", "ProcessDataCallback": "processing_data", "ProcessingCallback": "processing"}


def destruction_under_way(owner, destruction, target, seconds, refused=False):
    """Starts owner's DestroyController(target()) or DestroyAllController on a thread of its own, made slow
    (and refused, if so asked) in the library, and returns the thread once its library call has begun."""
    function = f"zolt_nuv_AutoFeatureManager_{destruction}"

    def destroy():
        try:
            owner.DestroyController(target()) if destruction == "DestroyController" else owner.DestroyAllController()
        except Exception:
            pass

    if refused:
        zolt_sim.inject(function, q.ZOLT_NUV_STATUS_BUSY)
    zolt_sim.delay(function, seconds)
    calls = zolt_sim.call_count(function)
    destroying = threading.Thread(target=destroy)
    destroying.start()
    while zolt_sim.call_count(function) == calls and destroying.is_alive():
        time.sleep(0.001)
    return destroying


def ends_in_destruction(cls, how, destruction, refused, by):
    """An override of cls whose controller another thread destroys, made slow (and refused, if so asked) in the
    library. Meanwhile the override is deleted, dropped or replaced by a new one, by this thread or by itself
    on its event, and events are fired. Returns the override (deleted, if so), its replacement, or the controller
    once the override is dropped."""
    owner = manager()
    keep.append(owner)
    controller = owner.CreateController(1)
    left = []

    def end(obj):
        if how == "delete":
            delete(obj)
        elif how == "drop":
            left.clear()
        else:
            left.append(type(obj)(controller))

    left.append(override(cls, lambda self, *args: end(self) if by == "itself" else None)(controller))
    destroying = destruction_under_way(owner, destruction, lambda: controller, 0.02, refused)
    try:
        if by == "caller":
            try:
                end(left[0])
            except Exception:
                pass
        zolt_sim.fire(EVENTS.get(cls.__name__, "component_finished"), 2, 1)
    finally:
        destroying.join()
        zolt_sim.reset()
    return left[-1] if left else controller


# Changes of a manager's list that an override makes while another thread destroys the manager's controllers.
OVERRIDE_CHANGES = {
    "create": lambda owner, other: owner.CreateController(5),
    "add": lambda owner, other: owner.AddController(other),
    "remove": lambda owner, other: owner.RemoveController(owner.GetController(2)),  # Python's share goes
    "destroy": lambda owner, other: owner.DestroyController(owner.GetController(2)),
    "destroy all": lambda owner, other: owner.DestroyAllController(),
}


def changed_during_destruction(change, destruction):
    """A manager whose controllers another thread destroys (slowed in the library) while overrides of them
    on library threads change its list (`change`, one of OVERRIDE_CHANGES) and then read it. A read that
    meets a controller that the library destroyed, or a listed controller that the library no longer knows
    afterwards, is a finding."""
    from qor_zolt_nuv.exceptions import InvalidParameterException

    owner = manager()
    for kind in (1, 2):
        owner.CreateController(kind)
    other = q.Controller.Create(5)
    destroyed = []

    def callback(self, *args):
        try:
            OVERRIDE_CHANGES[change](owner, other)  # refused, or let through once no destruction runs
        except Exception:
            pass
        end = time.monotonic() + 0.02  # past the library's destruction, which then waits for this override
        while time.monotonic() < end:
            for read in (owner.ControllerCount, owner.ControllerList, lambda: owner.GetController(1),
                         lambda: owner.GetController(2)):
                try:
                    read()
                except InvalidParameterException as error:
                    destroyed.append(f"{error} (read by an override after its {change})")
                except Exception:
                    pass

    keep.extend(override(q.FinishedCallback, callback)(listed) for listed in owner.ControllerList())
    destroying = destruction_under_way(owner, destruction, lambda: owner.GetController(1), 0.01)
    try:
        zolt_sim.fire("finished", 2, 2)
    finally:
        destroying.join()
        zolt_sim.reset()
    for listed in owner.ControllerList():
        try:
            listed.GetMode()
        except InvalidParameterException as error:
            destroyed.append(f"{error} (listed after the {destruction})")
    if destroyed:
        raise Finding(f"the manager's list and the library disagree: {destroyed[0]}")
    return owner


def forked_during(what):
    """A manager whose process forks while another thread's destruction waits in the library for an override
    ("destruction"), or while library threads deliver a storm of events ("storm"). The child uses the manager,
    its list and the library; a child that hangs (killed after 10 s) or fails is a finding. Under the address
    sanitizer, whose allocator the compiler's runtime does not ready for fork, the case forks not."""
    owner = manager_with_controllers()
    entered, go = threading.Event(), threading.Event()

    def callback(self, *args):
        entered.set()
        go.wait(1)

    keep.extend(override(q.FinishedCallback, callback)(listed) for listed in owner.ControllerList())
    threads = [threading.Thread(target=zolt_sim.fire, args=("finished", 20 if what == "storm" else 1, 3))]
    threads[0].start()
    entered.wait(5)
    if what == "destruction":
        threads.append(threading.Thread(target=lambda: call(owner.DestroyController, [owner.GetController(2)])))
        threads[-1].start()
    status = 0
    if "asan" not in os.environ.get("LD_PRELOAD", ""):

        def child():
            owner.ControllerCount()
            owner.ControllerList()
            for kind in (1, 2, 5):
                try:
                    owner.DestroyController(owner.GetController(kind))
                except Exception:
                    pass
            owner.CreateController(2)
            owner.DestroyAllController()
            zolt_sim.wait_idle()

        try:
            status = forked(child, 10)  # None: the interpreter's own after-fork work hung, which is no finding
        except Hang as hang:
            status = hang
    go.set()
    for thread in threads:
        thread.join()
    if isinstance(status, Hang):
        raise Finding(f"a child forked during a {what}: {status}")
    if status:
        raise Finding(f"a child forked during a {what} ended with {os.waitstatus_to_exitcode(status)}")
    return owner


def registered_while_replaced(kind):
    """A controller whose override of the callback class `kind` (a name), running on a library thread, makes
    another object of its class on the controller while the main thread's new object of that class replaces
    the override's registration, and so waits for the override. Afterwards one of the two new objects holds the
    kind's registration and receives its events; the override's may instead have been refused with
    BusyException. Anything else, events that reach neither, is a finding."""
    from qor_zolt_nuv.exceptions import BusyException

    controller = managed_controller(1)
    owner = keep[-1]  # held here too: another argument's override may clear keep on the events fired below
    registrations = zolt_sim.live_handles()["registrations"]
    entered, made, received = threading.Event(), {}, []
    receiving = override(getattr(q, kind), lambda self, *args: received.append(self))

    def making(self, *args):
        if entered.is_set():
            return
        entered.set()
        time.sleep(0.02)  # the main thread's new object waits for this override meanwhile
        try:
            made["override's"] = receiving(controller)
        except BusyException:
            pass

    replaced = override(getattr(q, kind), making)(controller)
    keep.append(replaced)
    delivery = threading.Thread(target=zolt_sim.fire, args=(EVENTS[kind], 1, 1))
    delivery.start()
    entered.wait(5)
    made["main thread's"] = receiving(controller)
    delivery.join()
    keep.extend(made.values())
    zolt_sim.fire(EVENTS[kind], 1)
    reached = [name for name, made_object in made.items() if made_object in received]
    # The library's count holds only while no other argument's override let objects go on these events.
    counted = any(held is replaced for held in keep)
    if len(reached) != 1 or len(received) != 1 or counted and zolt_sim.live_handles()["registrations"] != registrations + 1:
        raise Finding(f"{kind}: of the objects made during the replacement ({', '.join(made)}), an event reached "
                      f"{reached or 'none'} ({len(received)} calls); the library holds "
                      f"{zolt_sim.live_handles()['registrations'] - registrations} new registrations")
    del owner, replaced
    return controller


def forked_inside_a_call(cls):
    """A list of the class `cls` (a name) that two threads' calls are inside, each slicing it from a bound whose
    __index__ runs Python code: the first call returns, then the second one's __index__ forks, and the child
    deletes the list, which its call goes on to slice. The deletion must wait for that call, also in the child:
    a child whose slice differs from the parent's, or that crashes (the sanitizer's use after free, say), is a
    finding."""
    shared = getattr(q, cls)(4)
    second_inside = threading.Event()
    slices, child = {}, []
    reader, writer = os.pipe()  # what the child's slice came to

    class Bound:
        def __init__(self, start):
            self.start = start

        def __index__(self):
            if self.start == 0:
                second_inside.wait(5)
            else:
                second_inside.set()
                first.join(5)  # the first call has returned
                try:
                    child.append(forked(lambda: delete(shared), 10, goes_on=True))
                except Hang as hang:
                    child.append(hang)
            return self.start

    def slicing(start):
        try:
            slices[start] = str(len(shared[Bound(start):]))
        except Exception as error:  # an earlier case may have registered another class for the list, say
            slices[start] = type(error).__name__
        if child and child[0] == IN_THE_CHILD:
            os.write(writer, slices[start].encode())
            os._exit(0)

    first = threading.Thread(target=slicing, args=(0,))
    first.start()
    second = threading.Thread(target=slicing, args=(1,))
    second.start()
    second.join()
    first.join()
    os.close(writer)
    with os.fdopen(reader, "rb") as written:
        in_the_child = written.read().decode()
    # None: the call failed before it forked, or the interpreter's own after-fork work hung.
    status = child[0] if child else None
    if status is not None and (status != 0 or in_the_child != slices[1]):
        ended = os.waitstatus_to_exitcode(status) if isinstance(status, int) else status
        raise Finding(f"{cls}: a child forked inside a slice's call, which deleted the list, ended with {ended}; "
                      f"its slice came to {in_the_child or 'nothing'}, the parent's to {slices[1]}")
    return shared


# Changes of a list of one controller that end the controller, if the list held its only share.
LIST_CHANGES = {
    "clear": lambda shared: shared.clear(),
    "pop_back": lambda shared: shared.pop_back(),
    "del": lambda shared: shared.__delitem__(0),
    "resize": lambda shared: shared.resize(0),
    "assign": lambda shared: shared.__setitem__(0, q.Controller.Create(2)),
    "delete": delete,
}


def read_by_override(read, change=None):
    """A list that holds the only share of its controller, whose override runs on a library thread and reads
    that list for a while (`read`: "len", "index" or "iterate"); meanwhile the list is returned, after the
    change named `change` if one is. A change that ends the controller waits for the override."""
    shared = q.ControllerList([q.Controller.Create(1)])
    entered = threading.Event()

    def callback(self):
        if entered.is_set():
            return
        entered.set()
        end = time.monotonic() + 0.01
        while time.monotonic() < end:
            try:
                if read == "len":
                    len(shared)
                elif read == "index":
                    shared[0]
                else:
                    for _ in shared:
                        pass
            except Exception:
                pass

    keep.append(override(q.FinishedCallback, callback)(shared[0]))
    background.append(threading.Thread(target=zolt_sim.fire, args=("finished", 1, 1)))
    background[-1].start()
    entered.wait(5)
    if change:
        LIST_CHANGES[change](shared)
    return shared


def changed_by_thread(cls, change, size=10000, rounds=3):
    """A list of cls with `size` elements that a background thread changes while the case runs: it gives the
    list a new buffer and grows it past that buffer's end, each time freeing the buffer that the list had,
    `rounds` times ("resize"), or once before it deletes the list ("delete"). Of a class that is no list,
    an object that nothing changes."""
    shared = cls(size)

    def work():
        for _ in range(rounds):
            try:
                shared.swap(cls(size))
                shared.resize(2 * size)
            except Exception:
                pass
            if change == "delete":
                try:
                    delete(shared)
                except Exception:
                    pass
                return

    if hasattr(shared, "swap"):
        background.append(threading.Thread(target=work))
        background[-1].start()
    return shared


# The steps of an iterator, each by a count that keeps it on its list.
STEPS = ("incr", "decr", "advance", "next", "previous", "copy", "+=", "-=", "+", "-")


def position(sequence, seed, reverse=False):
    """A position on sequence that it can take: an iterator of its own (reverse: from rbegin()) that a walk of
    every step an iterator has, seeded, leaves at an index from 0 to its length. Of an object that is no list,
    the object itself."""
    if not hasattr(sequence, "begin"):
        return sequence
    rng = random.Random(seed)
    size = len(sequence)
    iterator, at = (sequence.rbegin() if reverse else sequence.begin()), 0
    for _ in range(rng.randint(0, 6)):
        step, to = rng.choice(STEPS), rng.randint(0, size)
        if step == "incr" and to >= at:
            iterator = iterator.incr(to - at) if rng.random() < 0.7 or to - at != 1 else iterator.incr()
        elif step == "decr" and to <= at:
            iterator = iterator.decr(at - to) if rng.random() < 0.7 or at - to != 1 else iterator.decr()
        elif step == "advance":
            iterator = iterator.advance(to - at)
        elif step == "next" and at < size:
            iterator.next()
            to = at + 1
        elif step == "previous" and at > 0:
            iterator.previous()
            to = at - 1
        elif step == "copy":
            iterator, to = iterator.copy(), at
        elif step == "+=":
            iterator += to - at
        elif step == "-=":
            iterator -= at - to
        elif step == "+":
            iterator = iterator + (to - at)
        elif step == "-":
            iterator = iterator - (at - to)
        else:
            to = at
        at = to
    return iterator


def element(sequence, index):
    """The element of sequence at index (modulo its length): a view of a WeightedRectangleList's element, a copy
    of any other list's; None for an empty list, and the object itself for one that is no list."""
    if not hasattr(sequence, "begin"):
        return sequence
    return sequence[index % len(sequence)] if len(sequence) else None


def raising_generator(count):
    yield from range(count)
    raise RuntimeError("the generator failed")


def finish(args):
    for thread in background:
        thread.join()
    background.clear()
    # Events for whatever registrations the case left, so that callback overrides run too.
    for kind in ("finished", "processing_data", "processing", "component_finished") if hasattr(zolt_sim, "fire") else ():
        try:
            zolt_sim.fire(kind)
        except Exception:
            pass
    args.clear()
    keep.clear()
    gc.collect()
    if swallowed:
        first = swallowed[0]
        swallowed.clear()
        raise Finding(f"SystemError: {first}")
