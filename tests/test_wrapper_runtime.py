"""The wrapper runtime (frame, lock release, patch step) holds for classes of kinds that the module has none of
yet: the test module zolt_sim.runtime_probe wraps one of each, and its calls behave as SWIG's own wrapper's."""

import pytest
from zolt_sim import runtime_probe as probe


def test_an_abstract_class_made_from_python_raises_with_the_interpreter_lock_held(run_clean_in_dev_mode):
    # SWIG leaves the constructor's released block by a jump when it refuses: the lock must be back on return.
    run_clean_in_dev_mode(
        """
        import threading
        from zolt_sim import runtime_probe as probe

        for _ in range(2):
            try:
                probe.Abstract()
            except RuntimeError as error:
                assert str(error) == "accessing abstract class or protected constructor", error
        thread = threading.Thread(target=lambda: None)
        thread.start()
        thread.join()
        print("ok")
        """
    )


def test_a_python_implementation_of_an_abstract_class_is_called_from_native_code():
    class Implementation(probe.Abstract):
        def Value(self):  # noqa: N802 - the C++ method's name
            return 7

    assert probe.ValueOf(Implementation()) == 7


def test_a_class_held_by_a_shared_pointer_converts_through_its_own_typemaps():
    made = probe.MakeShared(3)
    assert (made.Value(), probe.Shared(4).Value()) == (3, 4)
    with pytest.raises(TypeError, match="'Shared_Value', argument 1 of type 'runtime_probe::Shared const \\*' is None"):
        probe.Shared.Value(None)


def test_an_in_place_operator_hands_its_object_on_to_its_result():
    counter = probe.Counter(2)
    counter += counter
    assert (counter.Total(), counter.thisown) == (4, True)
    # An object that Python does not own is taken all the same; the result owns it then, as with SWIG.
    unowned = probe.Counter(5)
    unowned.thisown = False
    unowned += probe.Counter(1)
    assert (unowned.Total(), unowned.thisown) == (6, True)
    del counter, unowned
    assert probe.Counter.Live() == 0


def test_overloaded_operators_of_another_class_and_the_iterators_of_a_map_keep_their_meaning():
    stream = probe.Stream()
    stream << 1 << "a"  # noqa: B015 - the operator writes into the stream
    assert stream.Text() == "1a"
    with pytest.raises(TypeError, match="unsupported operand"):
        stream << 1.5  # noqa: B015 - no overload takes a float: NotImplemented
    counts = probe.Counts()
    counts["b"], counts["a"] = 2, 1
    assert (list(counts), list(counts.items())) == (["a", "b"], [("a", 1), ("b", 2)])
    with pytest.raises(TypeError):
        counts.iterator() - "a"  # the iterator's own subtraction raises its conversion's error


def test_classes_whose_destructor_is_not_public_end_their_objects_themselves():
    counted, disposable = probe.Counted(), probe.Disposable.Make()
    assert (counted.References(), probe.Counted.Live(), probe.Disposable.Live()) == (1, 1, 1)
    del counted  # the destructor makes the release of Python's reference, the last one
    disposable.Dispose()
    assert (probe.Counted.Live(), probe.Disposable.Live()) == (0, 0)


def test_the_destructor_of_a_counted_class_with_nothing_to_release_does_nothing(run_clean_in_dev_mode):
    # Its native work is a call on the object: it must not run without one.
    run_clean_in_dev_mode(
        """
        from zolt_sim import runtime_probe as probe

        assert probe.Counted.__swig_destroy__(None) is None
        unowned = probe.Counted()
        unowned.thisown = False
        assert (probe.Counted.__swig_destroy__(unowned), probe.Counted.Live()) == (None, 1)
        print("ok")
        """
    )


def test_classes_bound_without_a_function_side_by_side_are_classes_python_cannot_make():
    for sealed in (probe.Sealed, probe.AlsoSealed):
        with pytest.raises(AttributeError, match="No constructor defined"):
            sealed()


def test_a_parameter_named_self_that_is_not_the_object_converts_as_swig_converts_it():
    # Not the first, or the first of a free function on a handle whose type is never complete: None is a
    # null pointer, as in SWIG's own wrapper.
    assert (probe.Given(3, probe.Counts()), probe.Given(3, None)) == (3, -3)
    handle = probe.OpenHandle(5)
    assert (probe.HandleValue(handle), probe.HandleValue(None)) == (5, -1)
    probe.CloseHandle(handle)
    probe.CloseHandle(None)


@pytest.mark.parametrize("owned", [True, False])
def test_a_delobject_function_named_like_a_destructor_is_called_as_swig_calls_it(owned):
    counter = probe.Counter(1)
    counter.thisown = owned
    probe.delete_counter(counter)
    assert (probe.Counter.Live(), counter.thisown) == (0, False)


def test_an_end_asked_for_while_a_call_is_inside_is_the_class_s_own(run_clean_in_dev_mode):
    # An override inside a call on the object ends it through another proxy: a counted object gives up that
    # proxy's reference, and one whose destructor is the interface's own runs it, once the call has left.
    run_clean_in_dev_mode(
        """
        from zolt_sim import runtime_probe as probe

        class Dropping(probe.Abstract):
            def __init__(self, drop):
                super().__init__()
                self.drop = drop

            def Value(self):
                self.drop()
                return 0

        counted = probe.Counted()
        shares = [counted.Share()]
        assert counted.References() == 2
        counted.Call(Dropping(shares.clear))
        assert (counted.References(), probe.Counted.Live()) == (1, 1)
        del counted
        assert probe.Counted.Live() == 0

        # Each proxy's release is made, also when both are ended during the call.
        counted = probe.Counted()
        share = counted.Share()
        counted.Call(Dropping(lambda: (probe.Counted.__swig_destroy__(share), probe.Counted.__swig_destroy__(counted))))
        assert probe.Counted.Live() == 0

        pooled = probe.Pooled()
        pooled.Call(Dropping(lambda: probe.Pooled.__swig_destroy__(pooled)))
        assert probe.Pooled.Returned() == 1
        try:
            pooled.Call(Dropping(lambda: None))
        except TypeError as error:
            assert "is None or no longer holds an object" in str(error), error
        else:
            raise AssertionError("an ended object was used")
        print("ok")
        """
    )


def test_the_module_s_own_python_code_keeps_the_weakref_it_imports():
    import weakref

    # It used weakref before SWIG's import of it (a WeakValueDictionary is none of _weakref's) and after.
    assert probe.weakref is weakref and isinstance(probe.weak_values, weakref.WeakValueDictionary)


def test_global_and_static_member_variables_constants_and_init_code_are_the_module_s():
    # What SWIG writes into the init function after its set-up, each edited around by the patch step.
    assert (probe.cvar.global_total, probe.GlobalTotal()) == (3, 3)
    probe.cvar.global_total = 8
    try:
        assert probe.GlobalTotal() == 8
    finally:
        probe.cvar.global_total = 3
    with pytest.raises(AttributeError, match="Variable init_runs is read-only"):
        probe.cvar.init_runs = 0
    assert (probe.cvar.init_runs, probe.cvar.global_scale) == (1, 0.5)
    limits = probe.Limits()
    assert (probe.cvar.Limits_least, limits.least, limits.step) == (1, 1, 0.25)
    assert probe.cvar.Pooled_returned == probe.Pooled.Returned()
    probe.cvar.Limits_least = 2
    try:
        assert limits.least == 2
    finally:
        probe.cvar.Limits_least = 1
    constants = (probe.Limits.light, probe.Limits.dark, probe.Limits.most, probe.RUNTIME_PROBE_TEN, probe.half)
    assert constants == (1, 2, 9, 10, 0.5)


@pytest.mark.parametrize(
    "name, error",
    [
        ("global_total", "TypeError: cannot delete C global variable 'global_total'"),
        ("init_runs", "TypeError: cannot delete C global variable 'init_runs'"),
        ("Limits_least", "TypeError: cannot delete C global variable 'Limits_least'"),
        ("least", "AttributeError: Unknown C global variable 'least'"),
    ],
    ids=["read-write", "read-only", "static member", "no variable"],
)
def test_a_variable_deleted_through_its_link_raises_and_keeps_its_value(run_clean_in_dev_mode, name, error):
    # SWIG's link passes the variable's setter a null value to convert, which crashed the interpreter, and returns 1
    # for a failure, which delattr() takes for success from Python 3.13 on (SystemError).
    run_clean_in_dev_mode(
        f"""
        from zolt_sim import runtime_probe as probe

        before = str(probe.cvar)
        for delete in (lambda: exec("del probe.cvar.{name}"), lambda: delattr(probe.cvar, {name!r})):
            try:
                delete()
            except Exception as raised:
                assert f"{{type(raised).__name__}}: {{raised}}" == {error!r}, raised
            else:
                raise AssertionError("deleted")
        assert (str(probe.cvar), probe.cvar.global_total, probe.cvar.init_runs, probe.Limits().least) == (before, 3, 1, 1)
        print("ok")
        """
    )


@pytest.mark.parametrize("main_first", [False, True], ids=["sub-interpreter first", "main interpreter first"])
def test_a_module_with_variables_is_refused_to_a_sub_interpreter_and_made_once_in_the_main_one(run_python, main_first):
    # A sub-interpreter's import of the extension module raises the module's ImportError, whether the main
    # interpreter made it before or not; an import again in the main interpreter gets the module it made, whose
    # variables keep their values and whose init code ran once.
    result = run_python(
        f"""
        import importlib, importlib.util, sys
        import _testcapi

        path = importlib.util.find_spec("zolt_sim._runtime_probe").origin
        attempt = (
            "import importlib.util\\n"
            "try:\\n"
            f"    spec = importlib.util.spec_from_file_location('zolt_sim._runtime_probe', {{path!r}})\\n"
            "    importlib.util.module_from_spec(spec)\\n"
            "except ImportError as error:\\n"
            "    print(error, flush=True)\\n"
            "else:\\n"
            "    print('imported', flush=True)\\n"
        )
        if {main_first!r}:
            from zolt_sim import runtime_probe
        assert _testcapi.run_in_subinterp(attempt) == 0
        from zolt_sim import runtime_probe as probe
        flat = sys.modules["zolt_sim._runtime_probe"]
        probe.cvar.global_total = 5
        del sys.modules["zolt_sim._runtime_probe"]
        again = importlib.import_module("zolt_sim._runtime_probe")
        assert again is flat, "the main interpreter made the module again"
        assert (again.cvar.global_total, again.cvar.init_runs, probe.GlobalTotal()) == (5, 1, 5)
        assert probe.Counter(2).Total() == 2
        print("ok", flush=True)
        """
    )
    assert (result.returncode, result.stderr) == (0, ""), result.stderr
    assert result.stdout.splitlines() == [
        "_runtime_probe can be imported only in the main interpreter, not in a sub-interpreter",
        "ok",
    ]
