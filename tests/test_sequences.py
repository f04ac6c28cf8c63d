"""The sequence classes and their iterator, and the views that a WeightedRectangleList hands out."""

import os

import pytest
import qor_zolt_nuv as nuv
from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

SEQUENCE_CLASSES = [
    "ControllerAlgorithmList",
    "ControllerBrightnessAlgorithmList",
    "ControllerSharpnessAlgorithmList",
    "ControllerList",
    "WeightedRectangleList",
]


def _class_of(function_name):
    for prefix in ("new_", "delete_"):
        if function_name.startswith(prefix):
            return function_name[len(prefix):]
    return function_name.split("_", 1)[0] if not function_name.startswith("zolt_nuv_") else "record"


def test_iterator_functions_come_first_and_sequence_classes_last_in_their_order():
    names = [name for name in vars(flat) if callable(getattr(flat, name)) and not name.startswith("__")]
    assert names[0] == "delete_SwigPyIterator"
    assert names.index("SwigPyIterator_swigregister") < names.index("new_AutoAverages")
    sequence_names = [name for name in names if _class_of(name) in SEQUENCE_CLASSES]
    assert sequence_names == names[len(names) - len(sequence_names):]
    order = list(dict.fromkeys(_class_of(name) for name in sequence_names))
    assert order == SEQUENCE_CLASSES


def _weighted_rectangle(weight, x=0):
    record = nuv.zolt_nuv_weighted_rectangle()
    record.weight = weight
    record.roi.x = x
    return record


def _list_of(count):
    rectangles = nuv.WeightedRectangleList()
    for weight in range(count):
        rectangles.append(_weighted_rectangle(weight, x=10 * weight))
    return rectangles


def test_elements_and_their_roi_are_views_that_keep_the_list_alive():
    rectangles = _list_of(3)
    for element in (rectangles[1], rectangles.front(), rectangles.back(), rectangles[-1]):
        assert element.__swig_container is rectangles
    element = rectangles[1]
    roi = element.roi
    assert roi.__swig_container is element
    element.weight = 7
    roi.y = 5
    assert (rectangles[1].weight, rectangles[1].roi.y) == (7, 5)
    del rectangles
    assert (element.weight, roi.x) == (7, 10)


def test_iteration_and_slices_give_copies():
    rectangles = _list_of(2)
    copies = [*rectangles, *rectangles[0:2]]
    for copy in copies:
        copy.weight = 99
    assert [element.weight for element in rectangles] == [0, 1]
    iterator = iter(nuv.WeightedRectangleList())
    with pytest.raises(StopIteration):
        next(iterator)


def test_a_view_follows_its_element_when_the_list_grows():
    rectangles = _list_of(2)
    element, roi = rectangles[1], rectangles[1].roi
    for weight in range(200):  # moves the storage several times
        rectangles.append(_weighted_rectangle(weight))
    element.weight = 42
    roi.height = 8
    assert (rectangles[1].weight, rectangles[1].roi.height, roi.x) == (42, 8, 10)


@pytest.mark.parametrize(
    "shrink",
    [
        lambda rectangles: rectangles.clear(),
        lambda rectangles: rectangles.pop(),
        lambda rectangles: rectangles.resize(1),
        lambda rectangles: rectangles.__delitem__(slice(0, 2)),
    ],
    ids=["clear", "pop", "resize", "delete slice"],
)
def test_a_view_of_an_element_that_is_gone_raises_index_error(shrink):
    rectangles = _list_of(2)
    element, roi = rectangles.back(), rectangles.back().roi
    shrink(rectangles)
    uses = [
        lambda: element.weight,
        lambda: setattr(element, "weight", 1),
        lambda: roi.x,
        lambda: setattr(roi, "x", 1),
        lambda: nuv.WeightedRectangleList().append(element),
        lambda: setattr(nuv.zolt_nuv_weighted_rectangle(), "roi", roi),
    ]
    for use in uses:
        with pytest.raises(IndexError, match="element at index 1 no longer exists"):
            use()
    while len(rectangles) < 2:
        rectangles.append(_weighted_rectangle(len(rectangles) + 5))
    element.weight = 9  # index 1 exists again
    assert rectangles[1].weight == 9


# Every method that takes a record, overloaded or not, given the view of an element that left its list (l[2] of a
# list shrunk to one element), or the view of its roi.
GONE_ELEMENT_USES = {
    "append": lambda l, gone, roi: l.append(gone),
    "push_back": lambda l, gone, roi: l.push_back(gone),
    "assign": lambda l, gone, roi: l.assign(2, gone),
    "insert": lambda l, gone, roi: l.insert(l.begin(), gone),
    "insert n": lambda l, gone, roi: l.insert(l.begin(), 2, gone),
    "__setitem__": lambda l, gone, roi: l.__setitem__(0, gone),
    "resize": lambda l, gone, roi: l.resize(4, gone),
    "constructor n": lambda l, gone, roi: nuv.WeightedRectangleList(2, gone),
    "constructor sequence": lambda l, gone, roi: nuv.WeightedRectangleList([nuv.zolt_nuv_weighted_rectangle(), gone]),
    "slice assignment": lambda l, gone, roi: l.__setitem__(slice(0, 1), [gone]),
    "comparison": lambda l, gone, roi: l == nuv.WeightedRectangleList([gone]),
    "weight setter": lambda l, gone, roi: setattr(gone, "weight", 1),
    "SetWeightedROI": lambda l, gone, roi: nuv.Controller.Create(1).SetWeightedROI(gone),
    "roi setter": lambda l, gone, roi: setattr(nuv.zolt_nuv_weighted_rectangle(), "roi", roi),
    "SetROI": lambda l, gone, roi: nuv.Controller.Create(1).SetROI(roi),
}


@pytest.mark.parametrize("use", GONE_ELEMENT_USES.values(), ids=GONE_ELEMENT_USES.keys())
def test_every_method_given_a_gone_element_raises_its_index_error(use):
    """Overloaded methods too: the overload's test lets the view through to the method, which raises its cause."""
    rectangles = _list_of(3)
    element, roi = rectangles[2], rectangles[2].roi
    rectangles.resize(1)
    with pytest.raises(IndexError, match=r"^in method '\w+', argument \d of type '[^']+': the WeightedRectangleList "
                                         r"element at index 2 no longer exists; the list holds 1$"):
        use(rectangles, element, roi)
    assert [element.weight for element in rectangles] == [0]


def test_views_of_explicitly_deleted_parents_raise_type_error(run_clean_in_dev_mode):
    run_clean_in_dev_mode(
        """
        import qor_zolt_nuv as nuv
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat
        from conftest import refused_with_type_error as refused

        rectangles = nuv.WeightedRectangleList(2)
        element, roi = rectangles[0], rectangles[0].roi
        flat.delete_WeightedRectangleList(rectangles)
        for use in (lambda: element.weight, lambda: roi.x, lambda: setattr(element, "weight", 1)):
            refused(use, "the WeightedRectangleList that held this element was deleted")

        record = nuv.zolt_nuv_weighted_rectangle()
        roi = record.roi
        flat.delete_zolt_nuv_weighted_rectangle(record)
        refused(lambda: roi.width, "the weighted rectangle that held this roi was deleted")
        refused(lambda: setattr(roi, "width", 2), "the weighted rectangle that held this roi was deleted")
        print("ok")
        """
    )



def test_no_view_is_made_once_the_record_class_is_registered_as_something_else(run_clean_in_dev_mode):
    # The registration is process-wide, so it runs in a child interpreter.
    run_clean_in_dev_mode(
        """
        import qor_zolt_nuv as nuv
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

        rectangles = nuv.WeightedRectangleList(3)
        flat.zolt_nuv_weighted_rectangle_swigregister(5.0)
        for take in (lambda: rectangles[1], rectangles.front, rectangles.back):
            try:
                take()
            except TypeError as error:
                assert "is not a type object" in str(error), error
            else:
                raise AssertionError("a view was made")
        print("ok")
        """
    )

def test_deleting_or_owning_a_view_frees_nothing(run_clean_in_dev_mode):
    run_clean_in_dev_mode(
        """
        import gc
        import qor_zolt_nuv as nuv
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

        rectangles = nuv.WeightedRectangleList(3)
        rectangles[1].weight = 5
        owned = rectangles[1]
        owned.thisown = True
        roi = rectangles[1].roi
        roi.thisown = True
        del owned, roi
        gc.collect()
        deleted = rectangles[1]
        flat.delete_zolt_nuv_weighted_rectangle(deleted)
        flat.delete_zolt_nuv_weighted_rectangle(deleted)
        flat.delete_zolt_nuv_rectangle(rectangles[2].roi)
        try:
            deleted.weight
        except TypeError:
            pass
        else:
            raise AssertionError("a deleted view still converts")
        assert (len(rectangles), rectangles[1].weight) == (3, 5)
        standalone = nuv.zolt_nuv_weighted_rectangle()
        flat.delete_zolt_nuv_rectangle(standalone.roi)
        standalone.roi.x = 3
        assert standalone.roi.x == 3
        del rectangles, standalone
        gc.collect()
        print("ok")
        """
    )


@pytest.mark.parametrize(
    ("operation", "error", "text"),
    [
        (lambda rectangles: rectangles[2], IndexError, "index out of range"),
        (lambda rectangles: rectangles[-2**63], IndexError, "index out of range"),
        (lambda rectangles: nuv.WeightedRectangleList().pop(), IndexError, "pop from empty container"),
        (lambda rectangles: rectangles.__delitem__(5), IndexError, "index out of range"),
        (lambda rectangles: rectangles[::0], ValueError, "slice step cannot be zero"),
        (lambda rectangles: rectangles.__setitem__(slice(0, 2, 2), nuv.WeightedRectangleList(3)), ValueError,
         "attempt to assign sequence of size 3 to extended slice of size 1"),
    ],
    ids=["index", "most negative index", "pop", "delete", "slice step", "extended slice"],
)
def test_index_and_value_errors_of_the_sequence_classes(operation, error, text):
    with pytest.raises(error, match=text):
        operation(_list_of(2))


@pytest.mark.parametrize("step", [2**63 - 1, -(2**63 - 1), -(2**63), 7, -7, 2])
def test_slices_with_any_step_select_as_python_lists_do(step):
    def weights(rectangles):
        return [element.weight for element in rectangles]

    expected, rectangles = list(range(5)), _list_of(5)
    assert weights(rectangles[::step]) == expected[::step]
    del rectangles[1::step], expected[1::step]
    assert weights(rectangles) == expected
    rectangles[::step] = nuv.WeightedRectangleList(len(expected[::step]))
    expected[::step] = [0] * len(expected[::step])
    assert weights(rectangles) == expected


def test_algorithm_lists_hold_plain_ints():
    algorithms = nuv.ControllerAlgorithmList()
    algorithms.append(1)
    algorithms.push_back(2)
    assert (list(algorithms), len(algorithms), algorithms[1]) == ([1, 2], 2, 2)
    copy = nuv.ControllerAlgorithmList(algorithms)
    copy[0] = 3
    assert list(algorithms) == [1, 2]


# An element view passed where a record value is taken: (operation on the view v, which element v is, weights of
# the list afterwards). The list l starts with the weights 0, 1, 2.
VIEW_AS_VALUE = [
    ("l[0] = v", 1, [1, 1, 2]),
    ("l[:] = WeightedRectangleList(3, v)", 1, [1, 1, 1]),
    ("l.resize(5, v)", 0, [0, 1, 2, 0, 0]),
    ("l.resize(300, v)", 2, [0, 1, 2] + [2] * 297),
    ("l.insert(l.begin(), v)", 1, [1, 0, 1, 2]),
    ("l.insert(l.begin(), 2, v)", 2, [2, 2, 0, 1, 2]),
    ("l.append(v)", 0, [0, 1, 2, 0]),
    ("l[:] = WeightedRectangleList([v, l[0]])", 2, [2, 0]),
    ("l[1:2] = [v]", 0, [0, 0, 2]),
    ("l.assign(2, v)", 1, [1, 1]),
]

# How a view goes dead, and the errors its use may raise.
DEAD_VIEWS = [
    ("view = l[1]; flat.delete_zolt_nuv_weighted_rectangle(view)", "invalid null reference|argument"),
    ("view = l[1]; flat.delete_WeightedRectangleList(l); l = WeightedRectangleList(3)",
     "argument .*: the WeightedRectangleList that held this element was deleted$"),
    ("view = l[2]; l.pop(); l.pop()", "argument .*: the WeightedRectangleList element at index 2 no longer exists"),
]


@pytest.mark.parametrize(("kill", "text"), DEAD_VIEWS, ids=["view deleted", "list deleted", "element gone"])
def test_an_element_view_is_copied_where_a_record_value_is_taken(run_clean_in_dev_mode, kill, text):
    """Live views give their element's value; dead ones raise and leave the list as it was."""
    run_clean_in_dev_mode(
        f"""
        import re
        import qor_zolt_nuv as nuv
        from qor_zolt_nuv import WeightedRectangleList, zolt_nuv_weighted_rectangle
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

        def fresh():
            l = WeightedRectangleList()
            for weight in range(3):
                record = zolt_nuv_weighted_rectangle()
                record.weight = weight
                l.append(record)
            return l

        for operation, index, weights in {VIEW_AS_VALUE!r}:
            l = fresh()
            v = l[index]
            exec(operation)
            assert [element.weight for element in l] == weights, (operation, [element.weight for element in l])

        for operation, _, _ in {VIEW_AS_VALUE!r}:
            l = fresh()
            exec({kill!r})
            v = view
            before = [element.weight for element in l]
            try:
                exec(operation)
            except (TypeError, IndexError) as error:
                assert re.search({text!r}, str(error)), (operation, error)
            else:
                raise AssertionError(operation + ": accepted a dead view")
            assert [element.weight for element in l] == before, operation
        print("ok")
        """
    )


def test_a_failed_view_leaves_no_reason_for_later_errors():
    rectangles = _list_of(2)
    element = rectangles[1]
    flat.delete_WeightedRectangleList(rectangles)
    with pytest.raises(TypeError, match="Wrong number or type"):
        nuv.WeightedRectangleList([element, 5])  # an overload test runs on the view and raises nothing of it
    for call in (lambda: nuv.Controller.Create(1).SetSkipFrames(1.5), lambda: flat.new_AutoAverages(1.5, 0, 0)):
        with pytest.raises(TypeError) as raised:
            call()
        assert "deleted" not in str(raised.value)
    with pytest.raises(TypeError, match="argument 2 .*: the WeightedRectangleList that held this element was deleted$"):
        nuv.WeightedRectangleList().push_back(element)


# Each list class with how an element of it is made.
LIST_ELEMENTS = [
    ("ControllerAlgorithmList", "1"), ("ControllerBrightnessAlgorithmList", "1"), ("ControllerSharpnessAlgorithmList", "1"),
    ("ControllerList", "nuv.Controller.Create(1)"), ("WeightedRectangleList", "nuv.zolt_nuv_weighted_rectangle()"),
]


@pytest.mark.parametrize("list_class, element", LIST_ELEMENTS)
def test_push_back_adds_to_an_empty_list(list_class, element):
    empty = getattr(nuv, list_class)()
    empty.push_back(eval(element))
    assert len(empty) == 1


class _Index:
    """An index that is no int, as numpy's integers are."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        if isinstance(self.value, Exception):
            raise self.value
        return self.value


@pytest.mark.parametrize("list_class, element", LIST_ELEMENTS)
def test_indexes_and_counts_are_taken_as_a_python_list_takes_them(list_class, element):
    make = getattr(nuv, list_class)
    lst = make(_Index(2))
    lst[_Index(1)] = eval(element)
    assert lst[_Index(-1)] is not None
    del lst[_Index(0)]
    lst.resize(_Index(3))
    lst.reserve(_Index(8))
    lst.insert(lst.begin(), _Index(2), eval(element))
    lst.assign(_Index(4), eval(element))
    assert len(lst) == 4
    with pytest.raises(ZeroDivisionError, match="raised by __index__"):
        lst[_Index(ZeroDivisionError("raised by __index__"))]
    # An index outside the machine's range is past every list's end; a count outside its C type is an overflow.
    # Counts past the list's largest size get one text, whichever method takes them.
    for call, error, text in [
        (lambda: lst[2**63], IndexError, "cannot fit 'int' into an index-sized integer"),
        (lambda: lst[_Index(-2**63 - 1)], IndexError, "cannot fit 'int' into an index-sized integer"),
        (lambda: lst.__setitem__(2**63, eval(element)), IndexError, "cannot fit 'int' into an index-sized integer"),
        (lambda: lst.__delitem__(2**64), IndexError, "cannot fit 'int' into an index-sized integer"),
        (lambda: make(-1), OverflowError, "argument 1 of type .*size_type"),
        (lambda: lst.resize(2**64), OverflowError, "argument 2 of type .*size_type"),
        (lambda: lst.insert(lst.begin(), _Index(2**64), eval(element)), OverflowError, "argument 3 of type .*size_type"),
        (lambda: make(2**62), RuntimeError, "^more elements than a list can hold$"),
        (lambda: lst.resize(2**62), RuntimeError, "^more elements than a list can hold$"),
        (lambda: lst.resize(2**62, eval(element)), RuntimeError, "^more elements than a list can hold$"),
        (lambda: lst.reserve(2**62), RuntimeError, "^more elements than a list can hold$"),
        (lambda: lst.insert(lst.begin(), 2**62, eval(element)), RuntimeError, "^more elements than a list can hold$"),
        (lambda: lst.assign(2**62, eval(element)), RuntimeError, "^more elements than a list can hold$"),
    ]:
        with pytest.raises(error, match=text):
            call()
    assert len(lst) == 4


@pytest.mark.parametrize("list_class, element", LIST_ELEMENTS)
def test_extended_slice_assignment_to_an_empty_list_inserts_nothing(list_class, element):
    make = getattr(nuv, list_class)
    for step, count in [(2, 1), (5, 1), (-2, 1), (3, 2)]:
        values, lst = make(), make()
        for _ in range(count):
            values.append(eval(element))
        with pytest.raises(ValueError, match=f"^attempt to assign sequence of size {count} to extended slice of size 0$"):
            lst[1::step] = values
        assert len(lst) == 0


@pytest.mark.parametrize("list_class, element", LIST_ELEMENTS)
def test_an_iteration_that_ended_stays_ended_when_the_list_grows(list_class, element):
    lst = getattr(nuv, list_class)()
    lst.append(eval(element))
    iteration = iter(lst)
    next(iteration)
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(iteration)
        lst.append(eval(element))


def test_an_iteration_that_another_thread_empties_leaves_no_element_behind(run_clean_in_dev_mode):
    # The step past an element that the iteration has made fails when the list shrank meanwhile.
    run_clean_in_dev_mode(
        """
        import gc, threading, time
        import qor_zolt_nuv as nuv, zolt_sim
        shared = nuv.ControllerList()
        stop = threading.Event()
        def churn():
            while not stop.is_set():
                shared.append(nuv.Controller.Create(1))
                shared.append(nuv.Controller.Create(2))
                shared.clear()
        def iterate():
            while not stop.is_set():
                list(shared)
        threads = [threading.Thread(target=work) for work in [churn] * 2 + [iterate] * 3]
        for thread in threads:
            thread.start()
        time.sleep(1)
        stop.set()
        for thread in threads:
            thread.join()
        del shared
        gc.collect()
        assert zolt_sim.live_handles()["controllers"] == 0, zolt_sim.live_handles()
        print("ok")
        """
    )


# Misuse of the lists and their iterators: (code, error, text). l holds the weights 0, 1, 2; e is empty.
ITERATOR_MISUSE = [
    ("l.begin() == l.rbegin()", ValueError, "another kind cannot be compared"),
    ("l.begin() != WeightedRectangleList(3).begin()", ValueError, "belong to different WeightedRectangleList"),
    ("l.begin() == ControllerAlgorithmList(3).begin()", ValueError, "another kind"),
    ("l.begin() - l.rbegin()", ValueError, "another kind"),
    ("l.end() - ControllerList(3).begin()", ValueError, "another kind"),
    ("l.begin().distance(WeightedRectangleList(3).begin())", ValueError, "different"),
    ("e.front()", IndexError, "'WeightedRectangleList_front': the WeightedRectangleList is empty"),
    ("e.back()", IndexError, "is empty"),
    ("e.pop_back()", IndexError, "is empty"),
    ("ControllerList().front()", IndexError, "the ControllerList is empty"),
    ("ControllerAlgorithmList().pop_back()", IndexError, "is empty"),
    ("e.begin().value()", IndexError, "no element at position 0; its WeightedRectangleList holds 0"),
    ("l.end().value()", IndexError, "no element at position 3"),
    ("l.end().next()", IndexError, "no element at position 3"),
    ("l.rend().value()", IndexError, "no element at position 0"),
    ("ControllerBrightnessAlgorithmList(1).end().value()", IndexError, "its ControllerBrightnessAlgorithmList holds 1"),
    ("ControllerSharpnessAlgorithmList(2).rend().value()", IndexError, "its ControllerSharpnessAlgorithmList holds 2"),
    ("ControllerList(1).begin().previous()", IndexError, "its ControllerList holds 1"),
    ("l.begin().previous()", IndexError, "cannot move down from position 0"),
    ("l.end().incr()", IndexError, "cannot move up from position 3"),
    ("l.rbegin() + 4", IndexError, "cannot move down"),
    ("l.begin() + (2**63 - 1)", IndexError, "cannot move up"),
    ("l.begin() - -2**63", IndexError, "cannot move up"),
    ("l.begin().advance(-2**63)", IndexError, "cannot move down"),
    ("i = l.begin(); l.clear(); i.value()", IndexError, "no element at position 0; its WeightedRectangleList holds 0"),
    ("i = l.end(); l.pop(); l.insert(i, l[0])", IndexError, "argument 2: the iterator is at position 3; the WeightedRectangleList holds 2"),
    ("i = l.begin(); flat.delete_WeightedRectangleList(l); i.value()", TypeError, "WeightedRectangleList that this iterator belongs to was deleted"),
    ("i = iter(l); flat.delete_WeightedRectangleList(l); next(i)", TypeError, "was deleted"),
    ("l.erase(WeightedRectangleList(3).begin())", ValueError, "argument 2: the iterator belongs to another WeightedRectangleList"),
    ("l.insert(WeightedRectangleList(3).begin(), l[0])", ValueError, "belongs to another"),
    ("l.erase(l.end())", IndexError, "'WeightedRectangleList_erase', argument 2: the iterator is at position 3; the WeightedRectangleList holds 3"),
    ("l.erase(l.end(), l.begin())", ValueError, "the range to erase ends before it begins"),
    ("l.erase(l.rbegin())", TypeError, "Wrong number or type of arguments"),
    ("l.erase(ControllerAlgorithmList(3).begin())", TypeError, "Wrong number or type of arguments"),
    ("flat.WeightedRectangleList_erase(l, l.rbegin(), l.end())", TypeError, "Wrong number or type of arguments"),
    ("camera = zolt_sim.Camera(8, 8); Manager(camera.node_map).SetCCM(l.begin())", IndexError, "no element at position 3"),
    ("flat.SwigPyIterator___sub__(l.begin(), l.begin(), 1)", TypeError, "expected at most 2 arguments, got 3"),
    ("flat.zolt_nuv_rectangle_swiginit(zolt_nuv_rectangle(), 5)", TypeError, "Attempt to append a non SwigPyObject"),
]


def test_misused_lists_and_iterators_raise(run_clean_in_dev_mode):
    """Each case runs on fresh lists; a crash ends the child, which names no case, so a failure lists them all."""
    cases = [(code, error.__name__, text) for code, error, text in ITERATOR_MISUSE]
    run_clean_in_dev_mode(
        f"""
        import zolt_sim
        from qor_zolt_nuv import *
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

        failures = []
        for code, error, text in {cases!r}:
            l = WeightedRectangleList()
            for weight in range(3):
                record = zolt_nuv_weighted_rectangle()
                record.weight = weight
                l.append(record)
            e = WeightedRectangleList()
            try:
                exec(code)
            except Exception as raised:
                if type(raised).__name__ != error or text not in str(raised):
                    failures.append((code, repr(raised)))
            else:
                failures.append((code, "accepted"))
        print(failures or "ok")
        """
    )


def test_iterators_keep_their_position_in_a_changing_list(run_clean_in_dev_mode):
    run_clean_in_dev_mode(
        """
        from qor_zolt_nuv import WeightedRectangleList

        rectangles = WeightedRectangleList(3)
        for index, element in enumerate(rectangles):
            rectangles[index].weight = index
        forward, backward = rectangles.begin() + 1, rectangles.rbegin()
        while len(rectangles) < 200:  # moves the storage several times
            rectangles.push_back(rectangles[0])
            rectangles.back().weight = len(rectangles) - 1
        assert (forward.value().weight, backward.value().weight) == (1, 2)
        forward += 1
        same = forward
        try:
            forward += 1000
        except IndexError:
            pass
        assert forward is same and forward.value().weight == 2  # a failed move changes nothing
        assert (rectangles.end() - forward, forward - rectangles.begin()) == (198, 2)
        after = rectangles.erase(rectangles.begin(), forward)
        assert (after.value().weight, len(rectangles), after == rectangles.begin()) == (2, 198, True)
        # a reverse iterator keeps the index after its element
        assert [next(backward).weight for _ in range(2)] == [4, 3]
        iterator = iter(rectangles)
        rectangles.clear()
        try:
            next(iterator)
        except StopIteration:
            print("ok")
        """
    )


def test_empty_controller_list_entries_read_as_none():
    controllers = nuv.ControllerList(2)
    controllers.append(nuv.Controller.Create(1))
    assert [type(entry).__name__ for entry in controllers] == ["NoneType", "NoneType", "Controller"]
    assert [entry for entry in controllers[0:2]] == [None, None]
    assert (controllers.begin().value(), controllers[0], controllers.rbegin().value() is controllers[2]) == (None, None, False)


# Writes of the entries that a ControllerList gives back into one: (operation on the list l, which starts as
# [controller, None], and the list afterwards, controller spelt c).
WRITES_OF_EMPTY_ENTRIES = [
    ("l[0] = l[1]", [None, None]),
    ("l.append(l.back())", ["c", None, None]),
    ("l.push_back(None)", ["c", None, None]),
    ("l[0:1] = [l[1], l[1]]", [None, None, None]),
    ("l[:] = (None,)", [None]),
    ("l.resize(3, l[1])", ["c", None, None]),
    ("l.insert(l.begin(), l[1])", [None, "c", None]),
    ("l.insert(l.begin(), 2, None)", [None, None, "c", None]),
    ("l.assign(2, None)", [None, None]),
    ("l[:] = nuv.ControllerList(list(l))", ["c", None]),
    ("l[:] = nuv.ControllerList(2, l[1])", [None, None]),
]


@pytest.mark.parametrize("operation, entries", WRITES_OF_EMPTY_ENTRIES, ids=[op for op, _ in WRITES_OF_EMPTY_ENTRIES])
def test_a_controller_list_takes_the_empty_entries_it_gives(operation, entries):
    c = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
    l = nuv.ControllerList([c, None])
    exec(operation)
    assert [None if entry is None else "c" for entry in l] == entries


def test_a_controller_list_refuses_a_controller_that_was_deleted_wherever_it_takes_an_entry(manager):
    deleted = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
    flat.delete_Controller(deleted)
    l = nuv.ControllerList([None])
    for call in (lambda: l.append(deleted), lambda: l.__setitem__(0, deleted), lambda: l.resize(2, deleted),
                 lambda: nuv.ControllerList([None, deleted]), lambda: l.__setitem__(slice(0, 1), [deleted])):
        with pytest.raises(TypeError, match="no longer holds a controller$"):
            call()
    assert list(l) == [None]
    with pytest.raises(TypeError, match="is None or no longer holds a controller$"):
        manager.AddController(l[0])  # what takes a controller, not an entry, still refuses an empty one


ALGORITHM_LISTS = [("ControllerAlgorithmList", "ZOLT_NUV_CONTROLLER_ALGORITHM_FULL_SCAN"),
                   ("ControllerBrightnessAlgorithmList", "ZOLT_NUV_CONTROLLER_BRIGHTNESS_ALGORITHM_MEAN"),
                   ("ControllerSharpnessAlgorithmList", "ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_SOBEL")]


@pytest.mark.parametrize("list_class, name", ALGORITHM_LISTS)
def test_an_algorithm_list_takes_a_python_sequence_of_its_ints(list_class, name):
    cls, value = getattr(nuv, list_class), getattr(nuv, name)
    assert (list(cls([value, 0])), list(cls((value,))), list(cls(list(cls([value])) * 2))) == ([value, 0], [value], [value] * 2)
    made = cls([0, 0])
    made[1:] = [value, value]
    made[:1] = (value,)
    assert list(made) == [value] * 3
    for refused, error in (([2**40], OverflowError), (["x"], TypeError), ([1.5], TypeError), ([value, None], TypeError)):
        with pytest.raises(error):  # as append refuses it
            cls().append(refused[-1])
        with pytest.raises(error):
            cls(refused)
        with pytest.raises(error):
            made[0:1] = refused
    assert list(made) == [value] * 3


ELEMENT_WRITES = ["cls([v])", "cls(1, v)", "made.append(v)", "made.push_back(v)", "made.assign(1, v)", "made.__setitem__(0, v)",
                  "made.__setitem__(slice(0, 1), [v])", "made.resize(2, v)", "made.insert(made.begin(), v)",
                  "made.insert(made.begin(), 1, v)"]


@pytest.mark.parametrize("list_class", [name for name, _ in ALGORITHM_LISTS])
@pytest.mark.parametrize("write", ELEMENT_WRITES)
def test_an_algorithm_outside_the_range_of_int_raises_overflow_error_from_every_method(list_class, write):
    cls = getattr(nuv, list_class)
    for v in (2**31, -2**31 - 1, 2**70):
        made = cls([0])
        with pytest.raises(OverflowError):
            eval(write)
        assert list(made) == [0]


class _FailingItems:
    """An iterable whose iteration raises KeyError, after an element when one is given."""

    def __init__(self, element=None):
        self.element = element

    def __len__(self):
        return 2

    def __getitem__(self, index):
        if index == 0 and self.element is not None:
            return self.element
        raise KeyError(index)


class _FailingIter:
    def __iter__(self):
        raise KeyError("iter")


SEQUENCE_ARGUMENTS = ["cls(s)", "made[0:1] = s", "made[_Index(0):_Index(1)] = s", "made[-1:] = s", "made[::-1] = s",
                      "made.__setslice__(_Index(0), 1, s)"]


@pytest.mark.parametrize("list_class, element", LIST_ELEMENTS)
@pytest.mark.parametrize("call", SEQUENCE_ARGUMENTS)
def test_an_iterable_whose_iteration_fails_raises_its_own_error(list_class, element, call):
    """As a Python list does: no overload's test leaves the error set for the conversions that follow it."""
    cls = getattr(nuv, list_class)
    for s in (_FailingItems(), _FailingItems(eval(element)), _FailingIter()):
        made = cls([eval(element)])
        with pytest.raises(KeyError):
            exec(call)
        assert len(made) == 1


def test_iterator_values_are_made_with_the_lock_held(run_clean_in_dev_mode):
    """Development mode checks that every object allocation holds the interpreter lock."""
    run_clean_in_dev_mode(
        """
        import threading
        from qor_zolt_nuv import ControllerAlgorithmList, WeightedRectangleList

        def iterate():
            rectangles, algorithms = WeightedRectangleList(50), ControllerAlgorithmList(50)
            for _ in range(200):
                values = [*rectangles, *algorithms, rectangles.begin().value(), rectangles.rbegin().next()]
                iterator = algorithms.end()
                values.append(iterator.previous())

        threads = [threading.Thread(target=iterate) for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        print("ok")
        """
    )


def test_threads_sharing_a_list_take_turns(run_clean_in_dev_mode):
    """List calls work on the list with the interpreter lock released: threads changing one list at once,
    and threads reading it through iteration, views and copies, must neither corrupt nor crash it."""
    run_clean_in_dev_mode(
        """
        import time
        import qor_zolt_nuv as nuv
        import qor_zolt_nuv.exceptions
        from conftest import run_together

        rectangles, spare, controllers = nuv.WeightedRectangleList(), nuv.WeightedRectangleList(2), nuv.ControllerList()
        controller = nuv.Controller.Create(1)
        rectangle = nuv.zolt_nuv_weighted_rectangle()
        end = time.monotonic() + 1.5

        def change():
            while time.monotonic() < end:
                try:
                    for _ in range(50):
                        rectangles.append(rectangle)
                        controllers.push_back(controller)
                    rectangles.insert(rectangles.begin(), rectangle)
                    rectangles.erase(rectangles.begin())
                    rectangles.resize(3)
                    rectangles.swap(spare)
                    rectangles[1:] = spare
                    controllers.resize(80)
                    controllers.pop()
                    rectangles.clear()
                    controllers.clear()
                except IndexError:  # another thread emptied the list first
                    pass

        def read():
            while time.monotonic() < end:
                try:
                    for _ in rectangles:
                        pass
                    for _ in controllers:
                        pass
                    view = rectangles[0]
                    view.weight = 2
                    view.roi.x = view.weight
                    rectangles.append(view)
                    controllers[0], controllers.back(), controllers.begin().value()
                    controller.SetWeightedROIs(rectangles)
                    controller.SetWeightedROI(rectangles.front())
                except (IndexError, StopIteration, nuv.exceptions.InvalidParameterException):
                    pass  # emptied by another thread, or regions the library refuses

        run_together(*[change] * 4, *[read] * 3)
        rectangles.clear()
        controllers.clear()
        assert (len(rectangles), len(controllers)) == (0, 0)
        print("ok")
        """
    )


@pytest.mark.parametrize("list_class, size", [("WeightedRectangleList", 1000), ("ControllerList", 1000),
                                               ("ControllerAlgorithmList", 1000)])
def test_lists_read_as_arguments_while_other_threads_resize_or_delete_them(run_clean_in_dev_mode, list_class, size):
    """A list that a call takes as an argument (a copy's source, swap's or a slice assignment's other list) is
    worked on with the interpreter lock released: its lock is held for the call, and its deletion waits."""
    run_clean_in_dev_mode(
        f"""
        import time
        import qor_zolt_nuv as nuv
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat
        from conftest import run_together

        List = nuv.{list_class}
        shared = [List({size})]
        end = time.monotonic() + 1.5

        def deleted(error):  # the list was deleted before the call took it
            assert "None or no longer holds an object" in str(error) or "invalid null reference" in str(error), error

        def resize():
            while time.monotonic() < end:
                source = shared[0]
                try:
                    source.resize(100000)
                    source.resize(10)
                    source.resize({size})
                except TypeError as error:
                    deleted(error)

        def replace_and_delete():
            while time.monotonic() < end:
                old = shared[0]
                shared[0] = List({size})
                flat.delete_{list_class}(old)

        def read():
            while time.monotonic() < end:
                source = shared[0]
                try:
                    List(source)
                    target = List(3)
                    target[1:2] = source
                    target.swap(source)
                    target.swap(source)
                except TypeError as error:
                    deleted(error)

        run_together(resize, replace_and_delete, read, read)
        print("ok")
        """
    )


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer needs more address space than the limit leaves")
def test_list_changes_and_deletions_that_let_controllers_go_need_no_memory(run_python):
    # A controller that a change or deletion lets go ends once the list's lock is given back; noting it until
    # then takes no memory, so neither fails when there is none to be had.
    result = run_python(
        """
        import resource
        import qor_zolt_nuv as nuv
        import zolt_sim

        def filled():
            controllers = nuv.ControllerList(5_000_000)
            for index in range(0, 5_000_000, 1_000_000):
                controllers[index] = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
            return controllers

        lists = [filled(), filled(), filled()]
        with open("/proc/self/statm") as statm:
            pages = int(statm.read().split()[0])
        resource.setrlimit(resource.RLIMIT_AS, (pages * resource.getpagesize() + (16 << 20), resource.RLIM_INFINITY))
        lists[0].clear()
        lists[1].resize(1)
        lists[1].pop_back()
        lists.pop()
        assert (len(lists[0]), len(lists[1])) == (0, 0)
        assert zolt_sim.live_handles()["controllers"] == 0
        print("ok")
        """
    )
    assert (result.returncode, result.stderr, result.stdout) == (0, "", "ok\n")


def test_a_forked_child_finds_its_lists_whole_and_their_locks_free(run_python):
    # The parent's other thread fills and empties a large list again and again, holding its lock most of the
    # time; a child forked meanwhile has no such thread: it must find the list as one call left it, whole,
    # and its calls on the list must not wait for the thread.
    result = run_python(
        """
        import threading
        import qor_zolt_nuv as nuv

        from forking import forked

        controller = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        big = nuv.ControllerList()
        stop = threading.Event()

        def fill():
            while not stop.is_set():
                big.assign(2_000_000, controller)
                big.clear()

        filler = threading.Thread(target=fill, daemon=True)
        filler.start()
        def in_the_child():
            assert len(big) in (0, 2_000_000), "the child found a list changed halfway"
            big.clear()  # a hang waiting for the list's lock raises forking.Hang
            assert controller.Type() == nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS

        for attempt in range(10):
            assert forked(in_the_child, 10) in (0, None)
        stop.set()
        filler.join()
        print("ok")
        """
    )
    assert (result.returncode, result.stderr, result.stdout) == (0, "", "ok\n")


def test_calls_on_views_while_other_threads_delete_the_list_or_record_under_them(run_clean_in_dev_mode):
    """A call on a view works on the list or record that holds the view's storage, with the interpreter lock
    released: that holder's deletion waits for the call."""
    run_clean_in_dev_mode(
        """
        import time
        import qor_zolt_nuv as nuv
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat
        from conftest import run_together

        shared = {}
        end = time.monotonic() + 2

        def delete_lists():
            while time.monotonic() < end:
                rectangles = nuv.WeightedRectangleList(64)
                shared["element"] = rectangles[63]
                shared["roi"] = rectangles[62].roi
                flat.delete_WeightedRectangleList(rectangles)

        def delete_records():
            while time.monotonic() < end:
                record = nuv.zolt_nuv_weighted_rectangle()
                shared["record_roi"] = record.roi
                flat.delete_zolt_nuv_weighted_rectangle(record)

        def write():
            while time.monotonic() < end:
                for name, field in (("element", "weight"), ("roi", "x"), ("record_roi", "width")):
                    view = shared.get(name)
                    try:
                        setattr(view, field, 3)
                        getattr(view, field)
                    except (AttributeError, TypeError, IndexError):
                        pass  # not made yet, or deleted before the call took it

        run_together(delete_lists, delete_records, write, write)
        print("ok")
        """
    )


def test_slices_behave_as_on_python_lists_whatever_their_bounds(run_clean_in_dev_mode):
    """Each statement runs on a ControllerAlgorithmList and on a Python list holding the same ints: both end
    alike, with the same contents or the same kind of error. Bounds past the machine's range are clipped, as
    Python clips them, and a list given to its own slice assignment reads what it held before."""
    run_clean_in_dev_mode(
        """
        import qor_zolt_nuv as nuv

        class Index:
            def __index__(self):
                return 1

        class Raising:
            def __index__(self):
                raise KeyError("from __index__")

        STATEMENTS = [
            "result = a[10**30:]", "result = a[4:]", "result = a[9:2]", "del a[4:]", "result = a[:10**30]",
            "result = a[-10**30:2]", "result = a[::10**30]", "result = a[Raising():]",
            "result = a[::-10**30]", "del a[:10**30]", "del a[10**30::-1]", "a[::10**30] = make(2)",
            "a[10**30:] = make(1, 2)", "result = a[Index():]", "del a[Index():Index()]", "result = a['x':]",
            "a[1:] = a", "a[::-1] = a", "a[:] = a", "a[:1] = a", "a[1:2] = a",
        ]

        def module_list(*values):
            made = nuv.ControllerAlgorithmList()
            for value in values:
                made.append(value)
            return made

        def run(statement, make):
            scope = {"a": make(0, 1, 2, 0), "make": make, "Index": Index, "Raising": Raising}
            try:
                exec(statement, scope)
            except Exception as error:
                return type(error).__name__
            return list(scope["a"]), list(scope.get("result", []))

        for statement in STATEMENTS:
            module, python = run(statement, module_list), run(statement, lambda *values: list(values))
            assert module == python, (statement, module, python)
        print("ok")
        """
    )


def test_a_controller_list_given_to_its_own_slice_assignment_loses_no_controller():
    made = [nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS) for _ in range(3)]
    for frames, controller in enumerate(made):
        controller.SetSkipFrames(frames)
    controllers = nuv.ControllerList(made)
    controllers[:1] = controllers
    assert [controller.GetSkipFrames() for controller in controllers] == [0, 1, 2, 1, 2]


@pytest.mark.parametrize("failing", ["the assignment", "the sequence"])
def test_a_failed_assignment_from_a_sequence_of_new_controllers_while_their_events_run(run_clean_in_dev_mode, failing):
    """The list made from the sequence holds the only shares of its controllers; when the assignment, or the
    sequence itself, fails it goes, and the controllers' ends wait for their events on the library's threads,
    which take the interpreter lock. Bounded: a hang dumps the threads and fails."""
    run_clean_in_dev_mode(
        f"""
        import faulthandler, threading, time
        import qor_zolt_nuv as nuv
        import zolt_sim
        faulthandler.dump_traceback_later(20, exit=True)

        overrides = []

        class Counting(nuv.FinishedCallback):
            def callback(self):
                sum(range(200))  # long enough to be running when its controller ends

        class Making:
            # Iterable anew each time (the choice of an overload iterates it first), over new controllers
            # with an override each; when the sequence fails, its later iterations fail part way.
            def __init__(self):
                self.rounds = 0

            def __iter__(self):
                self.rounds += 1
                for _ in range(3):
                    controller = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
                    overrides.append(Counting(controller))
                    yield controller
                    del controller
                if {failing == "the sequence"} and self.rounds > 1:
                    raise KeyError("the iteration fails part way")

        stop = threading.Event()

        def fire():
            while not stop.is_set():
                zolt_sim.fire("finished", count=50, threads=2)

        firing = threading.Thread(target=fire)
        firing.start()
        target = nuv.ControllerList(2)
        end = time.monotonic() + 2
        while time.monotonic() < end:
            try:
                target[::2] = Making()  # an extended slice of one element: ValueError once converted
            except (ValueError, KeyError):
                pass  # the extended slice of one element, or the sequence's own error
            overrides.clear()
        stop.set()
        firing.join()
        zolt_sim.wait_idle()
        print("ok")
        """
    )


@pytest.mark.parametrize("use", ["nuv.ControllerList(iter([None]))", "nuv.WeightedRectangleList(x for x in [record])",
                                 "rectangles.__setitem__(slice(0, 2), (x for x in [record]))"])
def test_an_iterator_given_for_a_list_is_refused_not_used_up(use):
    # Choosing among the overloads would use the iterator up, and the call would get an empty list.
    record, rectangles = nuv.zolt_nuv_weighted_rectangle(), nuv.WeightedRectangleList(3)
    with pytest.raises(TypeError, match="Wrong number or type of arguments"):
        eval(use)
    assert len(rectangles) == 3


def test_python_code_run_by_a_call_s_conversions_cannot_free_what_the_call_uses(run_clean_in_dev_mode):
    """A slice bound's __index__ that deletes the list the call copies from, and a view whose container is
    computed afresh for each lookup, are refused before the call's native work."""
    run_clean_in_dev_mode(
        """
        import qor_zolt_nuv as nuv
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat
        from conftest import refused_with_type_error as refused

        controller = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        for make, delete in ((nuv.WeightedRectangleList, flat.delete_WeightedRectangleList),
                             (lambda size: nuv.ControllerList(size, controller), flat.delete_ControllerList)):
            target, source, spare = make(4), make(1000), []

            class Deleting:
                def __index__(self):
                    delete(source)
                    spare.extend(make(1000) for _ in range(20))  # new lists may take the freed storage
                    return 0

            def assign():
                target[Deleting():2] = source

            refused(assign, "invalid null reference")
            assert len(target) == 4

        view = nuv.WeightedRectangleList(3)[0]
        Computed = type("Computed", (type(view),), {"__swig_container": property(lambda self: nuv.WeightedRectangleList(9))})
        view.__class__ = Computed
        refused(lambda: setattr(view, "weight", 5), "usable only through the object that it was made from")
        print("ok")
        """
    )


def test_python_code_run_by_a_call_s_own_lookups_cannot_free_what_the_call_reads(run_clean_in_dev_mode):
    """The list of an iterator, and the container and object of a view, are found through Python objects whose
    lookups run Python code: an iterator argument deleted there is kept for the call, a view whose container
    or wrapper is let go there is refused or copied before it goes."""
    run_clean_in_dev_mode(
        """
        import qor_zolt_nuv as nuv
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat
        from conftest import refused_with_type_error as refused

        real, hooks = nuv.WeightedRectangleList(3), []

        class Found:  # a list object whose 'this' lookup runs the hook set last
            @property
            def this(self):
                if hooks:
                    hooks.pop()()
                return real.this

        found = Found()
        for use, expected in (("a.distance(b)", 1), ("a.equal(b)", False), ("a - b", -1), ("a == b", False)):
            a, b = flat.WeightedRectangleList_begin(found), flat.WeightedRectangleList_begin(found)
            b += 1
            hooks.append(lambda: flat.delete_SwigPyIterator(b))
            assert eval(use) == expected, use
        a = flat.WeightedRectangleList_begin(found)
        hooks.append(lambda: flat.delete_SwigPyIterator(a))
        real.erase(a)
        assert len(real) == 2

        source = nuv.WeightedRectangleList(3)
        view = source[0]
        dropping = []

        class Holder:  # a container whose 'this' lookup lets the view drop it
            def __init__(self):
                held = nuv.WeightedRectangleList(1000)
                held[0].weight = 7
                self.list = held.this  # its only owner
            @property
            def this(self):
                if dropping:
                    view.__dict__.pop("__swig_container", None)
                return self.list

        controller = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        for use in (lambda: nuv.WeightedRectangleList().append(view), lambda: controller.SetWeightedROI(view),
                    lambda: controller.SetROI(view.roi)):
            view.__dict__["__swig_container"] = Holder()
            dropping.append(True)
            refused(use, "usable only through the object that it was made from")

        elements, keep = nuv.WeightedRectangleList(3), []
        elements[1].weight = 66

        class Posing:  # an object whose 'this' is a view's wrapper, which its container lookup lets go
            @property
            def this(self):
                return keep[0] if keep else None

        def container(self):
            keep.clear()
            return elements

        setattr(Posing, "__swig_container", property(container))
        for use, check in ((lambda target: nuv.zolt_nuv_weighted_rectangle.weight.__get__(target), None),
                           (lambda target: nuv.WeightedRectangleList().append(target), 66)):
            keep.append(elements[1].this)
            if check is None:
                refused(lambda: use(Posing()), "argument 1")
            else:
                copied = nuv.WeightedRectangleList()
                copied.append(Posing())
                assert copied[0].weight == check
        print("ok")
        """
    )


@pytest.mark.parametrize("finaliser", ["len(shared)", "forked()"])
def test_an_element_gone_before_its_copy_is_raised_without_the_list_s_lock(run_clean_in_dev_mode, finaliser):
    """Indexing copies the element under the list's lock; when another thread removed it meanwhile, the
    IndexError is raised once the lock is given back, since raising may run a collection whose finalisers
    use the list (or fork). Bounded: a hang dumps the threads and fails."""
    run_clean_in_dev_mode(
        f"""
        import faulthandler, gc, sys, threading, time
        import qor_zolt_nuv as nuv
        import forking
        faulthandler.dump_traceback_later(20, exit=True)
        sys.setswitchinterval(1e-5)
        shared = nuv.ControllerAlgorithmList()
        stop = threading.Event()

        def shrink():
            while not stop.is_set():
                shared.assign(4, 0)
                shared.clear()

        def forked():
            assert forking.forked(lambda: None, 10) in (0, None)

        class Cycle:
            def __init__(self):
                self.me = self

            def __del__(self):
                {finaliser}

        shrinking = threading.Thread(target=shrink)
        shrinking.start()
        gc.set_threshold(1, 1, 1)
        end = time.monotonic() + 1.5
        while time.monotonic() < end:
            try:
                raise KeyError  # so that the IndexError is made at once, inside the handler
            except KeyError:
                for _ in range(50):
                    Cycle()
                    try:
                        shared[0]
                    except IndexError:
                        pass
        stop.set()
        shrinking.join()
        Cycle.__del__ = lambda self: None  # cycles left to the exit's collection, where a fork is refused
        gc.set_threshold(700, 10, 10)
        gc.collect()
        print("ok")
        """
    )


# Each list class with how the child scripts below make an element from an int and read that int back.
ELEMENTS = {
    "ControllerAlgorithmList": ("value", "element"),
    "ControllerBrightnessAlgorithmList": ("value", "element"),
    "ControllerSharpnessAlgorithmList": ("value", "element"),
    "ControllerList": ("skipping(value)", "element.GetSkipFrames()"),
    "WeightedRectangleList": ("weighted(value)", "element.weight"),
}


def _list_script(list_class, body):
    """A child script that defines `make(values)` (a list of the class) and `read(element)` (its int) before body."""
    made, read = ELEMENTS[list_class]
    return f"""
        import qor_zolt_nuv as nuv
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

        def skipping(frames):
            controller = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
            controller.SetSkipFrames(frames)
            return controller

        def weighted(weight):
            record = nuv.zolt_nuv_weighted_rectangle()
            record.weight = weight
            return record

        def make(values):
            made = nuv.{list_class}()
            for value in values:
                made.append({made})
            return made

        def read(element):
            return {read}
    """ + body


# Each method of the list classes that takes a position or a range: (call on the list l with positions P(index),
# the same on the Python list p, index of the position that the call returns or None).
POSITION_CALLS = [
    ("l.erase(P(0))", "del p[0]", 0),
    ("l.erase(P(4))", "del p[4]", 4),
    ("l.erase(P(0), P(5))", "del p[0:5]", 0),
    ("l.erase(P(1), P(1))", "del p[1:1]", 1),
    ("l.erase(P(5), P(5))", "del p[5:5]", 5),
    ("l.erase(P(1), P(3))", "del p[1:3]", 1),
    ("l.insert(P(0), l[3])", "p.insert(0, p[3])", 0),
    ("l.insert(P(5), l[0])", "p.insert(5, p[0])", 5),
    ("l.insert(P(2), 3, l[1])", "p[2:2] = [p[1]] * 3", None),
    ("l.insert(P(5), 2, l[4])", "p[5:5] = [p[4]] * 2", None),
]
# Ways of making the position at index i of the list l, from the list's own iterators.
POSITIONS = ["l.begin() + i", "l.end() - (len(l) - i)", "stepped(l.begin(), i)"]


@pytest.mark.parametrize("list_class", SEQUENCE_CLASSES)
def test_positions_made_from_the_list_work_as_indexes_of_a_python_list(run_clean_in_dev_mode, list_class):
    run_clean_in_dev_mode(_list_script(list_class, f"""
        def stepped(iterator, i):
            iterator += i
            return iterator

        failures = []
        for call, same, returned in {POSITION_CALLS!r}:
            for position in {POSITIONS!r}:
                l, p = make(range(5)), list(range(5))
                P = lambda i: eval(position)
                result = eval(call)
                exec(same)
                if [read(element) for element in l] != p:
                    failures.append((call, position, [read(element) for element in l], p))
                elif returned is not None and (result - l.begin(), returned < len(p) and read(result.value())) != \\
                        (returned, returned < len(p) and p[returned]):
                    failures.append((call, position, "returned", result - l.begin()))
        print(failures or "ok")
        """))


# Steps of an iterator on a list of the elements 0 to 4: (the step, the element it reaches).
ITERATOR_STEPS = [
    ("l.begin().advance(3)", 3), ("l.begin().incr(2)", 2), ("l.begin().incr()", 1), ("l.end().decr(2)", 3),
    ("l.end().decr()", 4), ("l.end().advance(-1)", 4), ("l.rbegin().advance(1)", 3), ("l.rbegin().incr(2)", 2),
    ("l.rend().decr(1)", 0), ("l.begin().copy().incr()", 1), ("stepped_and_dropped(l.begin())", 1),
]


@pytest.mark.parametrize("list_class", SEQUENCE_CLASSES)
def test_a_step_of_an_iterator_gives_back_the_iterator_itself(run_clean_in_dev_mode, list_class):
    """Also when nothing else holds the iterator, as in a chain of calls, and other iterators are made meanwhile."""
    run_clean_in_dev_mode(_list_script(list_class, f"""
        def stepped_and_dropped(iterator):
            step = iterator.advance(1)
            del iterator
            return step

        l = make(range(5))
        failures = []
        for step, reached in {ITERATOR_STEPS!r}:
            iterator = eval(step)
            others = [l.end() for _ in range(8)]
            if read(iterator.value()) != reached:
                failures.append((step, read(iterator.value())))
        start = l.begin()
        if not (start.advance(2) is start and start.incr() is start and start.decr(3) is start):
            failures.append("a step made another object")
        print(failures or "ok")
        """))


def test_copies_from_views_are_made_under_the_list_s_lock(run_clean_in_dev_mode):
    """Threads copy an element (and its roi) through views, in every conversion that copies records, while other
    threads make the list reallocate its storage: every copy holds the element's values. Bounded in time."""
    run_clean_in_dev_mode(
        """
        import time
        import qor_zolt_nuv as nuv
        from conftest import run_together

        def region():
            record = nuv.zolt_nuv_weighted_rectangle()
            record.roi.x, record.roi.y, record.roi.width, record.roi.height = 11, 22, 33, 44
            record.weight = 3
            return record

        def values(record):
            return (record.roi.x, record.roi.y, record.roi.width, record.roi.height, record.weight)

        expected = values(region())
        source, spare = nuv.WeightedRectangleList([region()] * 2000), nuv.WeightedRectangleList([region()] * 2000)
        controller = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        end = time.monotonic() + 2
        wrong = []

        def reallocate():
            rounds = 0
            while time.monotonic() < end:
                source.reserve(source.capacity() + 1)
                rounds += 1
                if rounds % 16 == 0:
                    source.swap(spare)

        def copy():
            target, record = nuv.WeightedRectangleList(64), nuv.zolt_nuv_weighted_rectangle()
            while time.monotonic() < end:
                copies = list(nuv.WeightedRectangleList([source[0]] * 64))
                target[0:64] = [source[0]] * 64
                copies += list(target)
                target.append(source[0])
                target.pop()
                controller.SetROI(source[0].roi)
                roi = controller.GetROI()
                record.roi = source[0].roi
                record.weight = 3
                copies.append(record)
                wrong.extend(values(copy) for copy in copies if values(copy) != expected)
                if (roi.x, roi.y, roi.width, roi.height) != expected[:4]:
                    wrong.append(("SetROI", roi.x, roi.y, roi.width, roi.height))

        run_together(reallocate, reallocate, copy, copy, copy)
        assert not wrong, wrong[:5]
        print("ok")
        """
    )


def test_a_view_resolved_by_another_conversion_does_not_stand_for_the_argument(run_clean_in_dev_mode):
    """A record whose `this` lookup converts a view of another list, which it then deletes: each call stores the
    record given, never that list's element."""
    run_clean_in_dev_mode(
        """
        import qor_zolt_nuv as nuv
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

        class Resolving:
            def __init__(self, record, delete):
                self.record, self.delete = record, delete

            @property
            def this(self):
                other = nuv.WeightedRectangleList(3)
                other[0].weight, other[0].roi.x = 99, 9
                nuv.WeightedRectangleList([other[0], other[0].roi and other[0]])
                if self.delete:
                    flat.delete_WeightedRectangleList(other)
                else:
                    kept.append(other)
                return self.record.this

        kept = []
        region = nuv.zolt_nuv_weighted_rectangle()
        rectangle = nuv.zolt_nuv_rectangle()
        rectangle.x, rectangle.y, rectangle.width, rectangle.height = 1, 2, 16, 16
        region.roi, region.weight = rectangle, 33
        for delete in (False, True):
            controller = nuv.Controller.Create(nuv.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
            target, record = nuv.WeightedRectangleList(), nuv.zolt_nuv_weighted_rectangle()
            target.append(Resolving(region, delete))
            controller.SetWeightedROI(Resolving(region, delete))
            record.roi = Resolving(rectangle, delete)
            controller.SetROI(Resolving(rectangle, delete))
            stored = [(target[0].weight, target[0].roi.x), (controller.GetWeightedROIs()[0].weight,
                      controller.GetWeightedROIs()[0].roi.x), (33, record.roi.x), (33, controller.GetROI().x)]
            assert stored == [(33, 1)] * 4, (delete, stored)
        print("ok")
        """
    )


def test_get_allocator_prints_nothing_and_keeps_no_memory(run_clean_in_dev_mode):
    # The address sanitizer holds freed memory back on purpose: there, only what is printed is checked.
    run_clean_in_dev_mode(
        f"""
        import os
        import qor_zolt_nuv as nuv

        def resident():
            with open("/proc/self/statm") as statm:
                return int(statm.read().split()[1]) * 4096

        lists = [getattr(nuv, name)() for name in {SEQUENCE_CLASSES!r}]
        for each in lists:
            each.get_allocator()
        before = resident()
        for _ in range(20000):
            for each in lists:
                each.get_allocator()
        assert "asan" in os.environ.get("LD_PRELOAD", "") or resident() - before < 1 << 20, resident() - before
        print("ok")
        """
    )


def test_a_view_found_again_with_another_holder_is_refused(run_clean_in_dev_mode):
    """Python code run between a view's first conversion and its last (another argument's `this`, a list whose
    `this` names two lists by turns) makes it stand for another list's element, which the call does not keep
    alive, while other threads let such lists go: the call is refused (the view stands only for the element it
    was made from), and nothing is read from a freed list."""
    run_clean_in_dev_mode(
        """
        import threading
        import qor_zolt_nuv as nuv
        from conftest import refused_with_type_error as refused

        first, spare = nuv.WeightedRectangleList(4), {"list": nuv.WeightedRectangleList(4)}
        done = threading.Event()

        def let_go():  # each list that it replaces is freed, unless a call keeps it
            while not done.is_set():
                spare["list"] = nuv.WeightedRectangleList(4)

        turns = [0]

        def by_turns(self):
            turns[0] += 1
            return first.this if turns[0] % 2 else spare["list"].this

        Turning = type("Turning", (nuv.WeightedRectangleList,), {"this": property(by_turns)})
        turning = Turning.__new__(Turning)

        class Rebinding:  # a rectangle whose 'this' lookup makes the view stand for another list's element
            def __init__(self, view, rebind):
                self.view, self.rebind, self.rectangle = view, rebind, nuv.zolt_nuv_rectangle()

            @property
            def this(self):
                self.rebind(self.view)
                return self.rectangle.this

        def rebound_container(view):
            view.__dict__["__swig_container"] = spare["list"]

        def rebound_list(view):
            view.__swig_container.__dict__["this"] = spare["list"].this

        thread = threading.Thread(target=let_go)
        thread.start()
        try:
            for _ in range(300):
                view = first[1]
                view.__dict__["__swig_container"] = turning
                for use in (lambda: setattr(view, "weight", 1), lambda: view.weight):
                    turns[0] = 0  # the first conversion finds the first list, the last one the other
                    refused(use, "holds another WeightedRectangleList than the one it was made from")
                for rebind in (rebound_container, rebound_list):
                    view = nuv.WeightedRectangleList(4)[1]
                    refused(lambda: setattr(view, "roi", Rebinding(view, rebind)), "holds another WeightedRectangleList than the one it was made from")
        finally:
            done.set()
            thread.join()
        view = first[1]
        view.weight = 5  # a view found again with its own holder works as ever
        assert first[1].weight == 5
        print("ok")
        """
    )


# Pairs of wrapper objects (`this`) and whether they stand for the same record: l1 and l2 are unrelated lists of
# three, record an owning record. int() gives a record's address, which its first field, roi, shares.
THIS_EQUALITY = [
    ("l1[1]", "l1[1]", True),
    ("l1.front()", "l1[0]", True),
    ("l1.back()", "l1[-1]", True),
    ("l1[1]", "l2[1]", False),
    ("l1[1]", "l1[2]", False),
    ("l1[1].roi", "l1[1].roi", True),
    ("l1[1].roi", "l2[1].roi", False),
    ("l1[1].roi", "l1[2].roi", False),
    ("l1[1].roi", "l1[1]", False),
    ("record.roi", "record.roi", True),
    ("record.roi", "record", False),
    ("l1[1]", "record", False),
    ("l1[1].roi", "record.roi", False),
    ("record", "record", True),
    ("record", "nuv.zolt_nuv_weighted_rectangle()", False),
]


@pytest.mark.parametrize("first, second, same", THIS_EQUALITY, ids=[f"{a} {b}" for a, b, _ in THIS_EQUALITY])
def test_wrappers_compare_equal_when_they_stand_for_the_same_record(first, second, same):
    l1, l2, record = _list_of(3), _list_of(3), nuv.zolt_nuv_weighted_rectangle()
    a, b = eval(first).this, eval(second).this
    assert ((a == b), (a != b), (b == a)) == (same, not same, same)
    assert (int(a) == int(b)) == (same or {first, second} in ({"l1[1].roi", "l1[1]"}, {"record.roi", "record"}))
    for this in (a, b):
        with pytest.raises(TypeError, match="unhashable"):
            hash(this)


def test_a_view_s_wrapper_tells_its_record_whatever_its_list_does():
    rectangles = _list_of(3)
    first, element, roi = rectangles[0].this, rectangles[1].this, rectangles[1].roi.this
    addresses = [int(rectangles[index].this) for index in range(3)]
    assert addresses[2] - addresses[1] == addresses[1] - addresses[0] > 0  # the elements' addresses
    for weight in range(200):  # moves the storage
        rectangles.append(_weighted_rectangle(weight))
    assert element == rectangles[1].this and roi == rectangles[1].roi.this and element != first
    assert int(element) == int(rectangles[1].this) != addresses[1]
    assert (element == 2, element != "x") == (False, True)  # anything but a wrapper object is no record
    rectangles.resize(1)  # the element is gone: its wrapper equals only itself, and has no address
    assert (element == element, element == rectangles[0].this, roi == roi, roi == element) == (True, False, True, False)
    for this in (element, roi):
        with pytest.raises(IndexError, match="^the view stands for no record: the WeightedRectangleList element at index 1 "):
            int(this)
    flat.delete_WeightedRectangleList(rectangles)
    with pytest.raises(TypeError, match="^the view stands for no record: the WeightedRectangleList that held this element was deleted$"):
        int(first)
    del rectangles  # a view's wrapper keeps what it was made from, as the view does
    record = nuv.zolt_nuv_weighted_rectangle()
    roi = record.roi.this
    del record
    assert roi == roi and int(roi) != 0


def test_a_view_stands_only_for_the_record_it_was_made_from_whatever_its_object_holds_later():
    """After its list's (or record's) `this` is rebound, a view reads and writes nothing else than what its
    wrapper's identity names: it is refused, and works again once its object holds that record again."""
    made_from, other = _list_of(3), _list_of(3)
    element, element_roi, held = made_from[1], made_from[1].roi, made_from.this
    record, other_record = _weighted_rectangle(1, x=5), _weighted_rectangle(2, x=6)
    record_roi, held_record = record.roi, record.this
    made_from.this, record.this = other.this, other_record.this
    uses = [(lambda: element.weight, "WeightedRectangleList"), (lambda: setattr(element, "weight", 9), "WeightedRectangleList"),
            (lambda: element_roi.x, "WeightedRectangleList"), (lambda: record_roi.x, "weighted rectangle"),
            (lambda: setattr(record_roi, "x", 9), "weighted rectangle"), (lambda: other.append(element), "WeightedRectangleList"),
            (lambda: other.__setitem__(0, element), "WeightedRectangleList"),
            (lambda: nuv.WeightedRectangleList([element]), "WeightedRectangleList")]
    for use, holder in uses:
        with pytest.raises(TypeError, match=f": the view's container holds another {holder} than the one it was made from$"):
            use()
    assert [rectangle.weight for rectangle in other] == [0, 1, 2] and (other_record.weight, other_record.roi.x) == (2, 6)
    assert element.this != other[1].this and element_roi.this != other[1].roi.this
    made_from.this, record.this = held, held_record
    element.weight, record_roi.x = 7, 8
    assert (made_from[1].weight, record.roi.x, element.this == made_from[1].this) == (7, 8, True)


def test_views_compared_while_other_threads_change_or_delete_their_lists(run_clean_in_dev_mode):
    """A comparison or int() finds each view's record under its list's lock, while other threads grow, shrink and
    delete the list: it gives a result or the view's error, and reads no freed storage."""
    run_clean_in_dev_mode(
        """
        import threading
        import qor_zolt_nuv as nuv
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

        lists, done = [nuv.WeightedRectangleList(8) for _ in range(4)], threading.Event()
        views = [(element.this, element.roi.this) for rectangles in lists for element in (rectangles[1], rectangles[6])]

        def change(rectangles):
            for round in range(400):
                rectangles.resize(2 if round % 2 else 300)
            flat.delete_WeightedRectangleList(rectangles)

        threads = [threading.Thread(target=change, args=(rectangles,)) for rectangles in lists]
        for thread in threads:
            thread.start()
        compared = 0
        while any(thread.is_alive() for thread in threads):
            for (element, roi), (other, other_roi) in zip(views, views[1:] + views[:1]):
                compared += (element == other) + (roi == other_roi) + (element == roi)
                for this in (element, roi):
                    try:
                        int(this)
                    except (IndexError, TypeError) as error:
                        assert str(error).startswith("the view stands for no record"), error
        for thread in threads:
            thread.join()
        assert compared == 0
        print("ok")
        """
    )
