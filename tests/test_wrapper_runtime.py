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


def test_a_parameter_named_self_that_is_not_the_first_builds_and_converts():
    # The object's checks find no view and no lists for it, as for a function whose object another
    # conversion took.
    assert probe.Given(3, probe.Counts()) == 3


def test_the_module_s_own_python_code_keeps_the_weakref_it_imports():
    import weakref

    assert probe.weakref is weakref
