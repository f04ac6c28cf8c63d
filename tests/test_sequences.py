"""The sequence classes and their iterator, and the views that a WeightedRectangleList hands out."""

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


def test_views_of_explicitly_deleted_parents_raise_type_error(run_clean_in_dev_mode):
    run_clean_in_dev_mode(
        """
        import qor_zolt_nuv as nuv
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

        def refused(use, text):
            try:
                use()
            except TypeError as error:
                assert text in str(error), error
            else:
                raise AssertionError("accepted")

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
        (lambda rectangles: nuv.WeightedRectangleList().pop(), IndexError, "pop from empty container"),
        (lambda rectangles: rectangles.__delitem__(5), IndexError, "index out of range"),
        (lambda rectangles: rectangles[::0], ValueError, "slice step cannot be zero"),
        (lambda rectangles: rectangles.__setitem__(slice(0, 2, 2), nuv.WeightedRectangleList(3)), ValueError,
         "attempt to assign sequence of size 3 to extended slice of size 1"),
    ],
    ids=["index", "pop", "delete", "slice step", "extended slice"],
)
def test_index_and_value_errors_of_the_sequence_classes(operation, error, text):
    with pytest.raises(error, match=text):
        operation(_list_of(2))


def test_algorithm_lists_hold_plain_ints():
    algorithms = nuv.ControllerAlgorithmList()
    algorithms.append(1)
    algorithms.push_back(2)
    assert (list(algorithms), len(algorithms), algorithms[1]) == ([1, 2], 2, 2)
    copy = nuv.ControllerAlgorithmList(algorithms)
    copy[0] = 3
    assert list(algorithms) == [1, 2]
