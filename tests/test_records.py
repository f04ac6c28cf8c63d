"""Value records, ranges and the averages triple: layouts, conversions, None handling and views."""

import ctypes
import gc

import pytest
import qor_zolt_nuv as q
from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

# Record class -> (size, [(field, offset, ctypes type)]), as shared byte for byte with the library.
LAYOUTS = {
    "zolt_nuv_process_data": (40, [("controller_status", 0, ctypes.c_int32), ("controller_type", 4, ctypes.c_int32)]),
    "zolt_nuv_process_data_brightness": (
        80,
        [("controller_status", 0, ctypes.c_int32), ("controller_type", 4, ctypes.c_int32),
         ("controller_component", 8, ctypes.c_int32), ("mean", 12, ctypes.c_int32)],
    ),
    "zolt_nuv_process_data_whitebalance": (
        84,
        [("controller_status", 0, ctypes.c_int32), ("controller_type", 4, ctypes.c_int32),
         ("mean_r", 8, ctypes.c_int32), ("mean_g", 12, ctypes.c_int32), ("mean_b", 16, ctypes.c_int32),
         ("controller_component", 20, ctypes.c_int32)],
    ),
    "zolt_nuv_process_data_focus": (
        80,
        [("controller_status", 0, ctypes.c_int32), ("controller_type", 4, ctypes.c_int32),
         ("focus_value", 8, ctypes.c_int32), ("sharpness_value", 12, ctypes.c_int32)],
    ),
    "zolt_nuv_size": (8, [("width", 0, ctypes.c_uint32), ("height", 4, ctypes.c_uint32)]),
    "zolt_nuv_position": (8, [("x", 0, ctypes.c_uint32), ("y", 4, ctypes.c_uint32)]),
    "zolt_nuv_rectangle": (
        16, [("x", 0, ctypes.c_uint32), ("y", 4, ctypes.c_uint32), ("width", 8, ctypes.c_uint32), ("height", 12, ctypes.c_uint32)]
    ),
    "zolt_nuv_weighted_rectangle": (20, [("weight", 16, ctypes.c_int32)]),
    "zolt_nuv_controller_limit": (8, [("min", 0, ctypes.c_int32), ("max", 4, ctypes.c_int32)]),
    "zolt_nuv_double_limit": (16, [("min", 0, ctypes.c_double), ("max", 8, ctypes.c_double)]),
}


def address(record):
    return int(record.this)


@pytest.mark.parametrize("name", sorted(LAYOUTS))
def test_record_layout_as_the_library_reads_it(name):
    size, fields = LAYOUTS[name]
    record = getattr(q, name)()
    raw = (ctypes.c_ubyte * size).from_address(address(record))
    assert bytes(raw) == bytes(size)  # zero-filled
    for number, (field, offset, ctype) in enumerate(fields, start=1):
        setattr(record, field, number)
        assert ctype.from_address(address(record) + offset).value == number
        assert getattr(record, field) == number


def test_weighted_rectangles_follow_each_other_at_20_bytes():
    weighted = q.zolt_nuv_weighted_rectangle()
    weighted.roi.height = 7
    weighted.weight = q.ZOLT_NUV_CONTROLLER_ROI_WEIGHT_STRONG
    raw = bytes((ctypes.c_ubyte * 20).from_address(address(weighted)))
    assert raw == bytes(12) + (7).to_bytes(4, "little") + (99).to_bytes(4, "little")


CONVERSIONS = [
    # class, field, value, error or None, value read back
    ("zolt_nuv_size", "width", 4294967295, None, 4294967295),
    ("zolt_nuv_size", "width", True, None, 1),
    ("zolt_nuv_size", "width", 4294967296, (OverflowError, "uint32_t"), None),
    ("zolt_nuv_size", "width", -1, (OverflowError, "uint32_t"), None),
    ("zolt_nuv_size", "width", 1.0, (TypeError, "uint32_t"), None),
    ("zolt_nuv_size", "width", "1", (TypeError, "uint32_t"), None),
    ("zolt_nuv_controller_limit", "min", -2147483648, None, -2147483648),
    ("zolt_nuv_controller_limit", "min", 2147483648, (OverflowError, "int"), None),
    ("zolt_nuv_double_limit", "max", 3, None, 3.0),
    ("zolt_nuv_double_limit", "max", float("inf"), None, float("inf")),
    ("zolt_nuv_double_limit", "max", 10**400, (TypeError, "double"), None),
    ("zolt_nuv_weighted_rectangle", "weight", 50, None, 50),
    ("zolt_nuv_weighted_rectangle", "weight", -1, None, -1),
    ("zolt_nuv_weighted_rectangle", "weight", 2**31, (OverflowError, "zolt_nuv_roi_weight"), None),
    ("zolt_nuv_process_data", "controller_type", 42, None, 42),
    ("IntRange", "min", 4294967295, None, 4294967295),
    ("IntRange", "min", -1, (OverflowError, "unsigned int"), None),
    ("IntRange", "min", 1.0, (TypeError, "unsigned int"), None),
    ("UCharRange", "inc", 255, None, 255),
    ("UCharRange", "inc", 256, (OverflowError, "std::uint8_t"), None),
    ("DoubleRange", "max", 3, None, 3.0),
    ("DoubleRange", "max", 10**400, (TypeError, "double"), None),
]


@pytest.mark.parametrize("class_name, field, value, error, expected", CONVERSIONS)
def test_field_conversions_at_their_boundaries(class_name, field, value, error, expected):
    setter = f"{class_name}_{field}_set"
    record = getattr(q, class_name)()
    if error is None:
        getattr(flat, setter)(record, value)
        assert getattr(record, field) == expected
        assert type(getattr(record, field)) is type(expected)
    else:
        kind, declared = error
        with pytest.raises(kind) as raised:
            getattr(flat, setter)(record, value)
        assert str(raised.value) == f"in method '{setter}', argument 2 of type '{declared}'"
        assert getattr(record, field) == 0


def test_wrong_record_class_and_counts_are_refused():
    with pytest.raises(TypeError, match=r"^in method 'zolt_nuv_size_width_get', argument 1 of type 'zolt_nuv_size \*'$"):
        flat.zolt_nuv_size_width_get(q.zolt_nuv_position())
    with pytest.raises(TypeError, match=r"^in method 'IntRange_min_get', argument 1 of type 'zolt::nuv::Range< uint32_t > \*'$"):
        flat.IntRange_min_get(q.DoubleRange())
    with pytest.raises(TypeError, match="^zolt_nuv_size_width_set expected 2 arguments, got 3$"):
        flat.zolt_nuv_size_width_set(q.zolt_nuv_size(), 1, 2)


def test_none_as_the_record():
    assert flat.zolt_nuv_size_width_set(None, 5) is None
    assert flat.delete_zolt_nuv_size(None) is None
    for name, _, _ in RESERVED_LIMITS:  # character arrays too: the setter stores nothing
        assert getattr(flat, f"{name}_reserved_set")(None, "x") is None
    for call in (
        lambda: flat.zolt_nuv_size_width_get(None),
        lambda: flat.zolt_nuv_process_data_reserved_get(None),
        lambda: flat.zolt_nuv_weighted_rectangle_roi_get(None),
        lambda: flat.IntRange_min_get(None),
        lambda: flat.AutoAverages_get0(None),
        lambda: flat.AutoAverages_set0(None, 1),
    ):
        with pytest.raises(TypeError):
            call()


RESERVED_LIMITS = [
    ("zolt_nuv_process_data", "char [32]", 31),
    ("zolt_nuv_process_data_brightness", "char [64]", 63),
    ("zolt_nuv_process_data_whitebalance", "char [64-sizeof(zolt_nuv_controller_whitebalance_component)]", 59),
    ("zolt_nuv_process_data_focus", "char [64]", 63),
]


@pytest.mark.parametrize("name, declared, longest", RESERVED_LIMITS)
def test_reserved_text_rules(name, declared, longest):
    record = getattr(q, name)()
    record.reserved = "a" * longest
    assert record.reserved == "a" * longest
    message = f"in method '{name}_reserved_set', argument 2 of type '{declared}'"
    for refused in ("a" * (longest + 1), "é" * ((longest + 1) // 2 + 1), "\udcff", b"abc", 7):
        with pytest.raises(TypeError) as raised:
            record.reserved = refused
        assert str(raised.value) == message
        assert record.reserved == "a" * longest
    record.reserved = "ab\0cd"
    assert record.reserved == "ab"
    record.reserved = None
    assert record.reserved == ""


def test_reserved_bytes_that_are_not_utf8_read_as_surrogates():
    record = q.zolt_nuv_process_data()
    ctypes.memmove(address(record) + 8, b"\xff" * 32, 32)
    assert record.reserved == "\udcff" * 32


def test_roi_is_a_view_that_keeps_its_record_alive():
    weighted = q.zolt_nuv_weighted_rectangle()
    rectangle = q.zolt_nuv_rectangle()
    rectangle.width = 10
    weighted.roi = rectangle
    rectangle.width = 20  # the weighted rectangle holds its own copy
    view = weighted.roi
    assert view.width == 10
    view.height = 5
    assert weighted.roi.height == 5
    weighted.roi = weighted.roi  # its own view, copied onto itself
    assert (weighted.roi.width, weighted.roi.height) == (10, 5)
    del weighted
    gc.collect()
    assert (view.width, view.height) == (10, 5)


def test_roi_refuses_none_and_other_records():
    weighted = q.zolt_nuv_weighted_rectangle()
    with pytest.raises(TypeError):
        weighted.roi = None
    with pytest.raises(TypeError, match=r"argument 2 of type 'zolt_nuv_rectangle \*'$"):
        weighted.roi = q.zolt_nuv_size()


def test_deleting_through_a_view_frees_nothing(run_python):
    result = run_python(
        """
        import gc
        import qor_zolt_nuv as q
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat
        weighted = q.zolt_nuv_weighted_rectangle()
        weighted.roi.width = 3
        view = weighted.roi
        flat.delete_zolt_nuv_rectangle(view)
        view.thisown = True
        del view
        gc.collect()
        assert weighted.roi.width == 3
        """
    )
    assert result.returncode == 0, result.stderr


def test_averages_triple():
    averages = q.AutoAverages(10, 20, 30)
    assert (averages.get0(), averages.get1(), averages.get2(), len(averages)) == (10, 20, 30, 3)
    averages.set1(7)
    assert (averages.get0(), averages.get1(), averages.get2()) == (10, 7, 30)
    with pytest.raises(OverflowError, match=r"^in method 'AutoAverages_set2', argument 2 of type 'std::uint8_t'$"):
        averages.set2(256)
    assert averages.get2() == 30
    averages.set0(True)
    assert averages.get0() == 1


@pytest.mark.parametrize(
    "arguments, kind, argument",
    [((256, 0, 0), OverflowError, 1), ((0, -1, 0), OverflowError, 2), ((0, 0, 1.5), TypeError, 3), ((300, 0, 1.5), OverflowError, 1)],
)
def test_averages_constructor_reports_the_first_failing_argument(arguments, kind, argument):
    with pytest.raises(kind) as raised:
        flat.new_AutoAverages(*arguments)
    assert str(raised.value) == f"in method 'new_AutoAverages', argument {argument} of type 'std::uint8_t'"


def test_averages_need_three_values():
    with pytest.raises(TypeError, match="^new_AutoAverages expected 3 arguments, got 0$"):
        flat.new_AutoAverages()
    with pytest.raises(TypeError, match=r"argument 1 of type 'std::tuple< std::uint8_t,std::uint8_t,std::uint8_t > const \*'$"):
        flat.AutoAverages_get0(q.IntRange())


def test_new_ranges_are_zero_and_take_any_values():
    for range_class, zero in ((q.IntRange, 0), (q.DoubleRange, 0.0), (q.UCharRange, 0)):
        value = range_class()
        assert (value.min, value.max, value.inc) == (zero, zero, zero)
        value.min, value.max = 5, 1  # no relation between the fields is enforced
        assert (value.min, value.max, value.inc) == (5, 1, zero)
