"""The stand-in sibling modules: node maps, images and gain objects on the shared type table."""

import ctypes
import gc
import shutil

import pytest
import zolt_sim
from zolt_sim import siblings


def _word(address):
    return ctypes.c_uint64.from_address(address).value


def test_each_object_keeps_its_handle_where_the_extension_module_reads_it():
    camera = zolt_sim.Camera(32, 24)
    image = camera.acquire()
    gain = zolt_sim.Gain()
    # A wrapped object gives its native pointer as an int; a shared pointer's first word points to its object.
    node_map_object = _word(int(camera.node_map.this))
    assert _word(node_map_object + 32) == zolt_sim.handle_of(camera.node_map) > 2**32
    assert _word(int(image.this)) == zolt_sim.handle_of(image) > 2**32
    assert _word(int(gain.this)) == zolt_sim.handle_of(gain) > 2**32
    assert _word(int(zolt_sim.empty_node_map().this)) == 0
    assert zolt_sim.handle_of(zolt_sim.empty_node_map()) == 0


def test_type_names_are_the_ones_the_extension_module_converts():
    camera = zolt_sim.Camera(32, 24)
    names = {repr(obj.this).split("'")[1] for obj in (camera.node_map, camera.acquire(), zolt_sim.Gain())}
    assert names == {"std::shared_ptr< zolt::core::NodeMap > *", "zolt::vgx::Image *", "zolt::vgx::Gain *"}


def test_objects_release_the_library_objects_they_hold():
    gc.collect()
    before = zolt_sim.live_sim_objects()
    camera = zolt_sim.Camera(32, 24)
    node_map = camera.node_map
    image, gain = camera.acquire(), zolt_sim.Gain(red=2.0)
    assert zolt_sim.live_sim_objects() == {name: count + 1 for name, count in before.items()}
    del camera, image, gain
    gc.collect()
    # The node map alone keeps its camera.
    assert zolt_sim.live_sim_objects() == dict(before, cameras=before["cameras"] + 1)
    del node_map
    gc.collect()
    assert zolt_sim.live_sim_objects() == before


def test_a_node_map_of_a_handle_that_is_no_camera_holds_nothing():
    camera = zolt_sim.Camera(32, 24)
    stray = siblings.node_map(zolt_sim.handle_of(camera.node_map) + 1000)
    del stray  # releases no reference that it did not take
    assert zolt_sim.read_image(camera.acquire()).width == 32


@pytest.mark.parametrize(
    "make, error",
    [
        (lambda: zolt_sim.Gain(red=-1.0), ValueError),
        (lambda: zolt_sim.Gain(master=float("nan")), ValueError),
        (lambda: zolt_sim.Camera(0, 10), ValueError),
        (lambda: zolt_sim.Camera(-1, 10), ValueError),
        (lambda: zolt_sim.Camera(10.0, 10), TypeError),
        (lambda: zolt_sim.blank_image(9000, 10), ValueError),
        (lambda: zolt_sim.Camera(32, 24).set(gain=100.0), ValueError),
        (lambda: siblings.image_handle(None), TypeError),
        (lambda: siblings.image_handle(zolt_sim.Gain()), TypeError),
        (lambda: zolt_sim.handle_of(object()), TypeError),
    ],
)
def test_bad_arguments_raise(make, error):
    with pytest.raises(error):
        make()


def test_a_deleted_object_is_refused_and_not_deleted_again(run_clean_in_dev_mode):
    run_clean_in_dev_mode(
        """
        import zolt_sim
        from zolt_sim import siblings

        camera = zolt_sim.Camera(32, 24)
        objects = [
            (camera.acquire(), "image_handle", "delete_Image"),
            (zolt_sim.Gain(), "gain_handle", "delete_Gain"),
            (camera.node_map, "node_map_handle", "delete_NodeMapPointer"),
        ]
        for wrapped, read, delete in objects:
            getattr(siblings._siblings, delete)(wrapped)
            getattr(siblings._siblings, delete)(wrapped)
            try:
                getattr(siblings, read)(wrapped)
            except TypeError as error:
                assert "invalid null reference" in str(error), error
            else:
                raise AssertionError(f"{read} read a deleted object")
        assert zolt_sim.live_sim_objects() == {"cameras": 0, "images": 0, "gains": 0}
        try:
            camera.acquire()
        except RuntimeError:
            pass
        else:
            raise AssertionError("a camera without node map rendered a frame")
        print("ok")
        """
    )


@pytest.mark.parametrize("first", ["zolt_sim.siblings", "qor_zolt_nuv"])
def test_both_modules_share_one_type_table_in_either_import_order(run_clean_in_dev_mode, first):
    second = {"zolt_sim.siblings": "qor_zolt_nuv", "qor_zolt_nuv": "zolt_sim.siblings"}[first]
    run_clean_in_dev_mode(
        f"""
        import importlib
        import sys

        importlib.import_module({first!r})
        capsule = sys.modules["swig_runtime_data4"].type_pointer_capsuleQOR_ZOLT
        importlib.import_module({second!r})
        assert sys.modules["swig_runtime_data4"].type_pointer_capsuleQOR_ZOLT is capsule
        print("ok")
        """
    )


def test_objects_convert_in_another_module_on_the_table(run_clean_in_dev_mode, tmp_path):
    # A second copy of the sibling module, loaded from another file, has wrapper types of its own; its
    # type check accepts the first copy's objects only through the one shared type table.
    copy = tmp_path / "_siblings.abi3.so"
    shutil.copyfile(siblings._siblings.__file__, copy)
    run_clean_in_dev_mode(
        f"""
        import importlib.util

        import qor_zolt_nuv
        import zolt_sim
        from zolt_sim import siblings

        spec = importlib.util.spec_from_file_location("_siblings", {str(copy)!r})
        other = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(other)
        assert other is not siblings._siblings

        camera = zolt_sim.Camera(32, 24)
        image, gain = camera.acquire(), zolt_sim.Gain()
        assert type(image.this) is not type(other.image(1).this)
        assert other.node_map_handle(camera.node_map) == zolt_sim.handle_of(camera.node_map)
        assert other.image_handle(image) == zolt_sim.handle_of(image)
        assert other.gain_handle(gain) == zolt_sim.handle_of(gain)
        try:
            other.gain_handle(image)
        except TypeError:
            pass
        else:
            raise AssertionError("an image converted as a gain object")
        print("ok")
        """
    )
