"""The manager: construction and move, its controller list, the objects handed to the library, and its locking."""

import gc
import math
import sys
import threading

import pytest
import qor_zolt_nuv as q
import qor_zolt_nuv.exceptions as nuv
import zolt_sim
from conftest import running
from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

BRIGHTNESS = q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS
WHITE_BALANCE = q.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE
AUTOFOCUS = q.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS

DOCSTRINGS = {
    "delete_Manager": (
        "Destructor of an automanager instance"
    ),
    "new_Manager": (
        "\nCreate an automanager instance\n\nCreates an automanager instance.\n\n"
        ":type node_map: std::shared_ptr< zolt::core::NodeMap >, in\n"
        ":param node_map: the shared pointer to the device nodemap\n\n"
        ":raises: zolt::nuv::error::Exception if an error occurs. Check code() and what() for an explanation"
        " of the error\n\nSince: 1.1\n"
    ),
    "Manager_AddController": (
        "\nAdd a controller to an automanager\n\n"
        "An autocontroller instance can only be added to one autofeature manager at the same time.\n"
        "The same type can only be added one time.\n\n:type controller: :py:class:`Controller`, in\n"
        ":param controller: shared_ptr to a controller\n\n"
        ":raises: zolt::nuv::error::Exception if an error occurs. Check code() and what() for an explanation"
        " of the error\n\nSince: 1.1\n"
    ),
    "Manager_RemoveController": (
        "\nRemove a controller from an automanager\n\nRemove a controller from a manager.\n"
        "For a function which destroys the object in one call, see"
        " #zolt_nuv_AutoFeatureManager_DestroyController.\n\n:type controller: :py:class:`Controller`, in\n"
        ":param controller: shared_ptr to a controller\n\n"
        ":raises: zolt::nuv::error::Exception if an error occurs. Check code() and what() for an explanation"
        " of the error\n\nSince: 1.1\n"
    ),
    "Manager_Process": (
        "\nProcess an image\n\nProcesses an image.\n\n:type image: zolt::vgx::Image, in\n"
        ":param image: an zolt::vgx::Image image\n\n"
        ":raises: zolt::nuv::error::Exception if an error occurs. Check code() and what() for an explanation"
        " of the error\n\nSince: 1.1\n"
    ),
    "Manager_CreateController": (
        "\nCreate a controller and append it to Manager\n\n"
        "Convenience function to create an autofeature controller and add it to the manager.\n"
        "The same type can only be added one time.\n\n:type type: int, in\n"
        ":param type: controller type, see #zolt_nuv_controllerType\n\n:rtype: :py:class:`Controller`\n"
        ":return: the shared ptr to the created controller\n\n"
        ":raises: zolt::nuv::error::Exception if deinitialization fails\n\nSince: 1.1\n"
    ),
    "Manager_DestroyAllController": (
        "\nDestroy all controllers for a manager.\n\n"
        "After this operation all controllers associated with the given manager will be invalid.\n\n"
        ":raises: zolt::nuv::error::Exception if function fails\n\nSince: 1.1\n"
    ),
    "Manager_DestroyController": (
        "\nDestroy a controller.\n\nAfter this operation the controller will be invalid.\n\n"
        ":type controller: :py:class:`Controller`, in\n:param controller: shared ptr to a controller\n\n"
        ":raises: zolt::nuv::error::Exception if function fails\n"
    ),
    "Manager_SetGainVGX": (
        "\nSets the vgx gain.\n\n:type gain: zolt::vgx::Gain, in\n:param gain: an zolt::vgx::Gain gain\n\n"
        ":raises: zolt::nuv::error::Exception if function fails\n\nSince: 1.2\n"
    ),
    "Manager_SetCCM": (
        "\nSet the Color Correction Matrix (CCM)\n\n"
        "Sets a 3x3 color correction matrix for the auto feature manager. The CCM is used to correct\n"
        "color values during image processing. The matrix should be provided as a std::array of 9 float"
        " values\nin row-major order: [R->R, R->G, R->B, G->R, G->G, G->B, B->R, B->G, B->B].\n"
        "The CCM is currently used exclusively by the Auto White Balance (AWB) controller.\n"
        "Internally, the inverse of the configured CCM is computed and used by the AWB regulation"
        " algorithm.\n\nIf no CCM is configured, an identity matrix is used as default.\n\n"
        "The matrix must be invertible. If the inverse matrix cannot be computed,\n"
        "processing the image fails and an error is returned within the processing callback.\n\n"
        ":type ccm: std::array< float,9 >, in\n"
        ":param ccm: std::array of 9 float values representing the 3x3 CCM in row-major order\n\n"
        ":raises: zolt::nuv::error::Exception if function fails\n\nSince: 1.8\n"
    ),
    "Manager_Status": (
        "\nGet the status of a manager.\n\n"
        "The returned value will contain whether the manager currently processes an image (true) or is idle"
        " (false).\n\n:rtype: boolean\n:return: manager status\n\n"
        ":raises: zolt::nuv::error::Exception if function fails\n\nSince: 1.1\n"
    ),
    "Manager_ControllerList": (
        "\nGet the list of the controller associated with the manager\n\n"
        ":rtype: std::vector< std::shared_ptr< zolt::nuv::Controller >,std::allocator< std::shared_ptr<"
        " zolt::nuv::Controller > > >\n:return: controller list\n\nSince: 1.1\n"
    ),
    "Manager_ControllerCount": (
        "\nGet the list count of the controller associated with the manager\n\n:rtype: int\n"
        ":return: number of controllers in list\n\nSince: 1.1\n"
    ),
    "Manager_GetController": (
        "\nGet the controller for a type\n\n:type type: int, in\n:param type: controller type.\n\n"
        ":rtype: :py:class:`Controller`\n:return: controller\n\n"
        ":raises: zolt::nuv::error::Exception if no controller is found\n\nSince: 1.1\n"
    ),
    "Manager_IsControllerSupported": (
        "\nGet if the given controller type is supported\n\n:type type: int, in\n"
        ":param type: controller type.\n\n:rtype: boolean\n:return: True if controller is supported\n\n"
        "Since: 1.11\n"
    ),
}

OVERLOADS = (
    "Wrong number or type of arguments for overloaded function 'new_Manager'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    zolt::nuv::Manager::Manager(std::shared_ptr< zolt::core::NodeMap > const &)\n"
    "    zolt::nuv::Manager::Manager(zolt::nuv::Manager &&)\n"
)
MOVED_FROM = (
    "in method 'new_Manager', cannot release ownership as memory is not owned for argument 1 of type"
    " 'zolt::nuv::Manager &&'"
)

# Every function that takes the manager as its object, with valid further arguments made from a camera and a
# controller (a child interpreter imports them from here).
METHODS = {
    "Manager_AddController": lambda camera, controller: (controller,),
    "Manager_RemoveController": lambda camera, controller: (controller,),
    "Manager_Process": lambda camera, controller: (camera.acquire(),),
    "Manager_CreateController": lambda camera, controller: (q.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS,),
    "Manager_DestroyAllController": lambda camera, controller: (),
    "Manager_DestroyController": lambda camera, controller: (controller,),
    "Manager_SetGainVGX": lambda camera, controller: (zolt_sim.Gain(),),
    "Manager_SetCCM": lambda camera, controller: ((1, 0, 0, 0, 1, 0, 0, 0, 1),),
    "Manager_Status": lambda camera, controller: (),
    "Manager_ControllerList": lambda camera, controller: (),
    "Manager_ControllerCount": lambda camera, controller: (),
    "Manager_GetController": lambda camera, controller: (q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS,),
    "Manager_IsControllerSupported": lambda camera, controller: (q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS,),
}
MANAGER_LIBRARY_FUNCTIONS = [
    "zolt_nuv_AutoFeatureManager_" + name
    for name in ("Create", "Destroy", "AddController", "RemoveController", "CreateController", "DestroyController",
                 "DestroyAllController", "Process", "SetGainVGX", "SetCCM", "Status", "Controller_IsSupported")
] + ["zolt_nuv_AutoController_Type_Get", "zolt_nuv_AutoController_Destroy"]


def library_calls():
    return {name: zolt_sim.call_count(name) for name in MANAGER_LIBRARY_FUNCTIONS if zolt_sim.call_count(name)}


def handle_is_zero(controller):
    # The library names the handle it was given when it knows no controller by it.
    try:
        controller.GetMode()
    except nuv.InvalidParameterException as error:
        return error.args[0].endswith("no live controller has the handle 0x0")
    return False


def test_docstrings():
    for name, doc in DOCSTRINGS.items():
        assert getattr(flat, name).__doc__ == doc, name


def test_manager_on_a_node_map_is_destroyed_with_its_controllers(no_live_objects, camera):
    manager = q.Manager(camera.node_map)
    manager.CreateController(BRIGHTNESS)
    assert zolt_sim.live_handles() == {"managers": 1, "controllers": 1, "registrations": 0}
    assert manager.Status() is False
    assert manager.IsControllerSupported(AUTOFOCUS) is True
    assert manager.IsControllerSupported(3) is False
    del manager
    gc.collect()
    assert zolt_sim.live_handles() == {"managers": 0, "controllers": 0, "registrations": 0}
    assert library_calls() == {
        "zolt_nuv_AutoFeatureManager_Create": 1,
        "zolt_nuv_AutoFeatureManager_CreateController": 1,
        "zolt_nuv_AutoFeatureManager_Status": 1,
        "zolt_nuv_AutoFeatureManager_Controller_IsSupported": 2,
        "zolt_nuv_AutoFeatureManager_DestroyAllController": 1,
        "zolt_nuv_AutoFeatureManager_Destroy": 1,
    }


@pytest.mark.parametrize(
    "arguments, message",
    [
        ((), OVERLOADS),
        ((None,), OVERLOADS),
        ((q.IntRange(),), OVERLOADS),
        ((None, None), "new_Manager expected at most 1 arguments, got 2\nAdditional information:\n" + OVERLOADS),
    ],
)
def test_construction_without_a_node_map_or_manager_names_the_two_constructors(arguments, message):
    with pytest.raises(TypeError) as raised:
        q.Manager(*arguments)
    assert str(raised.value) == message


def test_empty_node_map_is_refused_before_the_library():
    with pytest.raises(nuv.InvalidParameterException) as raised:
        q.Manager(zolt_sim.empty_node_map())
    assert raised.value.args == ("Invalid node map handle!",)
    assert library_calls() == {} and zolt_sim.call_count("zolt_nuv_GetLastError") == 0


def test_failed_creation_leaves_no_manager_and_calls_no_destroy(no_live_objects, camera):
    zolt_sim.inject("zolt_nuv_AutoFeatureManager_Create", q.ZOLT_NUV_STATUS_NOT_INITIALIZED, "call Init first")
    with pytest.raises(nuv.NotInitializedException, match="^call Init first$"):
        q.Manager(camera.node_map)
    gc.collect()
    assert library_calls() == {"zolt_nuv_AutoFeatureManager_Create": 1}
    assert zolt_sim.live_handles()["managers"] == 0


def test_move_hands_over_the_native_manager_and_its_controllers(no_live_objects, camera):
    # The runtime's capsule counts the wrappers that own their objects: a move leaves its count as it was.
    capsule = sys.modules["swig_runtime_data4"].type_pointer_capsuleQOR_ZOLT
    owners = sys.getrefcount(capsule)
    manager = q.Manager(camera.node_map)
    created = manager.CreateController(WHITE_BALANCE)
    added = q.Controller.Create(BRIGHTNESS)
    manager.AddController(added)
    created.SetSkipFrames(1)
    added.SetSkipFrames(2)
    calls = library_calls()

    moved = q.Manager(manager)
    assert library_calls() == calls  # moving calls no library function
    assert moved.ControllerCount() == 2
    assert [listed.GetSkipFrames() for listed in moved.ControllerList()] == [1, 2]
    for name, arguments in METHODS.items():
        with pytest.raises(TypeError, match="is None or no longer holds an object$"):
            getattr(flat, name)(manager, *arguments(camera, added))
    with pytest.raises(RuntimeError) as raised:
        q.Manager(manager)
    assert str(raised.value) == MOVED_FROM
    calls = library_calls()
    del manager
    gc.collect()
    assert library_calls() == calls  # the emptied object held nothing to destroy

    created.SetMode(q.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
    del moved
    gc.collect()
    assert handle_is_zero(created) and handle_is_zero(added)
    del created, added
    assert sys.getrefcount(capsule) == owners
    assert zolt_sim.live_handles()["controllers"] == 0


def test_created_controllers_are_listed_in_order_and_shared_with_python(manager):
    brightness = manager.CreateController(BRIGHTNESS)
    focus = manager.CreateController(AUTOFOCUS)
    assert type(brightness) is q.Controller and manager.ControllerCount() == 2
    listed = manager.ControllerList()
    assert type(listed) is q.ControllerList and listed is not manager.ControllerList()
    assert len(listed) == 2 and all(type(element) is q.Controller for element in listed)
    # The list's elements and the returned objects are one controller each.
    listed[1].SetSkipFrames(7)
    assert focus.GetSkipFrames() == 7
    listed[0].SetSkipFrames(3)
    assert brightness.GetSkipFrames() == 3
    # The list is a copy: changing it changes nothing in the manager.
    listed.append(listed[0])
    del listed[0]
    assert manager.ControllerCount() == 2
    # A returned object is one share more: dropping it destroys nothing while the manager lists it.
    del brightness, listed
    gc.collect()
    assert zolt_sim.call_count("zolt_nuv_AutoController_Destroy") == 0
    assert manager.GetController(BRIGHTNESS).GetSkipFrames() == 3


def test_adding_a_listed_controller_again_does_nothing(manager):
    created = manager.CreateController(BRIGHTNESS)
    manager.AddController(created)
    manager.AddController(manager.GetController(BRIGHTNESS))
    manager.AddController(manager.ControllerList()[0])
    assert zolt_sim.call_count("zolt_nuv_AutoFeatureManager_AddController") == 0
    assert manager.ControllerCount() == 1


def test_a_controller_added_to_a_manager_outlives_its_python_object(manager):
    manager.AddController(q.Controller.Create(WHITE_BALANCE))
    gc.collect()
    assert zolt_sim.call_count("zolt_nuv_AutoController_Destroy") == 0
    assert manager.GetController(WHITE_BALANCE).GetSkipFrames() == 0


def test_get_controller_finds_the_first_of_the_type(manager):
    with pytest.raises(nuv.InternalErrorException) as raised:
        manager.GetController(BRIGHTNESS)
    assert raised.value.args == ("No controller found!",)
    assert zolt_sim.call_count("zolt_nuv_AutoController_Type_Get") == 0
    assert zolt_sim.call_count("zolt_nuv_GetLastError") == 0

    manager.CreateController(BRIGHTNESS).SetSkipFrames(1)
    manager.CreateController(WHITE_BALANCE).SetSkipFrames(2)
    assert manager.GetController(WHITE_BALANCE).GetSkipFrames() == 2
    assert manager.GetController(BRIGHTNESS).GetSkipFrames() == 1
    for absent in (AUTOFOCUS, 42, -1):
        with pytest.raises(nuv.InternalErrorException, match="^No controller found!$"):
            manager.GetController(absent)
    zolt_sim.inject("zolt_nuv_AutoController_Type_Get", q.ZOLT_NUV_STATUS_BUSY, "type unknown right now")
    with pytest.raises(nuv.BusyException, match="^type unknown right now$"):
        manager.GetController(WHITE_BALANCE)


def test_removed_controller_keeps_its_native_controller(no_live_objects, manager):
    controller = manager.CreateController(BRIGHTNESS)
    other = manager.CreateController(WHITE_BALANCE)
    manager.RemoveController(controller)
    assert manager.ControllerCount() == 1 and manager.GetController(WHITE_BALANCE).GetMode() == 0
    controller.SetMode(q.ZOLT_NUV_CONTROLLER_AUTOMODE_ONCE)  # still a live native controller
    manager.AddController(controller)
    assert [element.GetMode() for element in manager.ControllerList()] == [0, q.ZOLT_NUV_CONTROLLER_AUTOMODE_ONCE]
    manager.RemoveController(controller)
    del other
    del controller
    gc.collect()
    # Its last share released it, and with it the native controller.
    assert zolt_sim.call_count("zolt_nuv_AutoController_Destroy") == 1
    assert zolt_sim.live_handles()["controllers"] == 1


def test_destroyed_controller_is_orphaned_in_every_python_object(manager):
    controller = manager.CreateController(BRIGHTNESS)
    kept = manager.CreateController(WHITE_BALANCE)
    found = manager.GetController(BRIGHTNESS)
    listed = manager.ControllerList()
    manager.DestroyController(controller)
    assert manager.ControllerCount() == 1
    assert handle_is_zero(controller) and handle_is_zero(found) and handle_is_zero(listed[0])
    assert not handle_is_zero(kept)
    # An orphaned controller goes to the library with handle 0, and the library decides.
    with pytest.raises(nuv.InvalidParameterException, match="has the handle 0x0$"):
        manager.AddController(controller)
    with pytest.raises(nuv.InvalidParameterException, match="has the handle 0x0$"):
        manager.DestroyController(controller)
    del controller, found, listed
    gc.collect()
    assert zolt_sim.call_count("zolt_nuv_AutoController_Destroy") == 0


def test_destroy_all_orphans_every_listed_controller(no_live_objects, manager):
    created = [manager.CreateController(kind) for kind in (BRIGHTNESS, WHITE_BALANCE, AUTOFOCUS)]
    listed = manager.ControllerList()
    manager.DestroyAllController()
    assert manager.ControllerCount() == 0 and len(manager.ControllerList()) == 0
    assert all(handle_is_zero(controller) for controller in (*created, *listed))
    assert zolt_sim.live_handles()["controllers"] == 0
    del created, listed
    gc.collect()
    assert zolt_sim.call_count("zolt_nuv_AutoController_Destroy") == 0


def test_dropping_the_manager_orphans_the_controllers_python_still_holds(no_live_objects, camera):
    manager = q.Manager(camera.node_map)
    controller = manager.CreateController(BRIGHTNESS)
    del manager
    gc.collect()
    assert handle_is_zero(controller)
    del controller
    gc.collect()
    assert zolt_sim.call_count("zolt_nuv_AutoController_Destroy") == 0
    assert zolt_sim.live_handles()["controllers"] == 0


# operation, library function, status: a failing call changes neither the list nor any handle
FAILING_LIST_OPERATIONS = [
    ("AddController", "zolt_nuv_AutoFeatureManager_AddController", q.ZOLT_NUV_STATUS_INVALID_PARAMETER, nuv.InvalidParameterException),
    ("CreateController", "zolt_nuv_AutoFeatureManager_CreateController", q.ZOLT_NUV_STATUS_ACCESS_DENIED, nuv.BadAccessException),
    ("RemoveController", "zolt_nuv_AutoFeatureManager_RemoveController", q.ZOLT_NUV_STATUS_BUSY, nuv.BusyException),
    ("DestroyController", "zolt_nuv_AutoFeatureManager_DestroyController", q.ZOLT_NUV_STATUS_ERROR, nuv.InternalErrorException),
    ("DestroyAllController", "zolt_nuv_AutoFeatureManager_DestroyAllController", q.ZOLT_NUV_STATUS_NOT_SUPPORTED, nuv.NotSupportedException),
]


@pytest.mark.parametrize("operation, library_function, status, python_class", FAILING_LIST_OPERATIONS)
def test_failing_list_operation_changes_nothing(manager, operation, library_function, status, python_class):
    listed = manager.CreateController(BRIGHTNESS)
    stand_alone = q.Controller.Create(WHITE_BALANCE)
    argument = {
        "AddController": (stand_alone,),
        "CreateController": (AUTOFOCUS,),
        "RemoveController": (listed,),
        "DestroyController": (listed,),
        "DestroyAllController": (),
    }[operation]
    live = zolt_sim.live_handles()
    zolt_sim.inject(library_function, status, "refused by the library")
    with pytest.raises(python_class) as raised:
        getattr(manager, operation)(*argument)
    assert raised.value.args == ("refused by the library",)
    assert manager.ControllerCount() == 1
    assert not handle_is_zero(listed) and not handle_is_zero(stand_alone)
    assert zolt_sim.live_handles() == live


@pytest.mark.parametrize("operation", ["DestroyController", "DestroyAllController"])
def test_a_refused_destruction_gives_back_the_list_in_its_order(manager, operation):
    # The list and the handles change only once the library has destroyed the controllers.
    listed = [manager.CreateController(t) for t in (BRIGHTNESS, WHITE_BALANCE, AUTOFOCUS)]
    zolt_sim.inject(f"zolt_nuv_AutoFeatureManager_{operation}", q.ZOLT_NUV_STATUS_ERROR, "refused")
    with pytest.raises(nuv.InternalErrorException):
        getattr(manager, operation)(*listed[1:2] if operation == "DestroyController" else ())
    # Listed in their order again, each with its handle back.
    assert [c.Type() for c in manager.ControllerList()] == [BRIGHTNESS, WHITE_BALANCE, AUTOFOCUS]
    assert not any(handle_is_zero(c) for c in listed)


def test_adjusted_status_counts_as_success(manager):
    adjusted = q.ZOLT_NUV_STATUS_VALUE_ADJUSTED
    controller = manager.CreateController(BRIGHTNESS)
    # The library did nothing either time, but the list follows each call as after a success.
    zolt_sim.inject("zolt_nuv_AutoFeatureManager_RemoveController", adjusted)
    manager.RemoveController(controller)
    assert manager.ControllerCount() == 0 and not handle_is_zero(controller)
    zolt_sim.inject("zolt_nuv_AutoFeatureManager_AddController", adjusted)
    manager.AddController(controller)
    assert manager.ControllerCount() == 1
    zolt_sim.inject("zolt_nuv_AutoFeatureManager_Status", adjusted)
    assert manager.Status() is False


def test_a_controller_of_another_manager_is_the_library_s_to_refuse(manager, camera):
    other = q.Manager(camera.node_map)
    shared = other.CreateController(BRIGHTNESS)
    with pytest.raises(nuv.BadAccessException):
        manager.AddController(shared)
    with pytest.raises(nuv.InvalidParameterException):
        manager.RemoveController(shared)
    assert (manager.ControllerCount(), other.ControllerCount()) == (0, 1)
    assert zolt_sim.call_count("zolt_nuv_AutoFeatureManager_RemoveController") == 1


@pytest.mark.parametrize(
    "function, value, kind, message",
    [
        ("Manager_CreateController", 2**31, OverflowError, "in method 'Manager_CreateController', argument 2 of type 'zolt_nuv_controllerType'"),
        ("Manager_CreateController", "1", TypeError, "in method 'Manager_CreateController', argument 2 of type 'zolt_nuv_controllerType'"),
        ("Manager_GetController", 1.0, TypeError, "in method 'Manager_GetController', argument 2 of type 'zolt_nuv_controllerType'"),
        ("Manager_Process", None, TypeError, "invalid null reference in method 'Manager_Process', argument 2 of type 'zolt::vgx::Image const &'"),
        ("Manager_Process", q.IntRange(), TypeError, "in method 'Manager_Process', argument 2 of type 'zolt::vgx::Image const &'"),
        ("Manager_SetGainVGX", None, TypeError, "invalid null reference in method 'Manager_SetGainVGX', argument 2 of type 'zolt::vgx::Gain const &'"),
        ("Manager_AddController", q.IntRange(), TypeError, "in method 'Manager_AddController', argument 2 of type 'std::shared_ptr< zolt::nuv::Controller > const &'"),
    ],
)
def test_arguments_are_refused_before_the_library(manager, function, value, kind, message):
    with pytest.raises(kind) as raised:
        getattr(flat, function)(manager, value)
    assert str(raised.value) == message
    assert library_calls() == {"zolt_nuv_AutoFeatureManager_Create": 1}


def test_another_object_as_the_manager_names_the_declared_type(camera):
    with pytest.raises(TypeError, match=r"^in method 'Manager_Process', argument 1 of type 'zolt::nuv::Manager const \*'$"):
        flat.Manager_Process(q.IntRange(), camera.acquire())
    with pytest.raises(TypeError, match=r"^in method 'delete_Manager', argument 1 of type 'zolt::nuv::Manager \*'$"):
        flat.delete_Manager(q.Controller.Create(BRIGHTNESS))


def test_images_and_gains_reach_the_library(manager, camera):
    manager.Process(camera.acquire())
    manager.SetGainVGX(zolt_sim.Gain(red=2.0))
    zolt_sim.inject("zolt_nuv_AutoFeatureManager_Process", q.ZOLT_NUV_STATUS_INVALID_IMAGE_FORMAT, "no such format")
    with pytest.raises(nuv.InvalidImageFormatException, match="^no such format$"):
        manager.Process(zolt_sim.blank_image(pixel_format="Mono16"))
    assert zolt_sim.call_count("zolt_nuv_AutoFeatureManager_Process") == 2


def generated_matrix():
    yield from (1, 0, 0, 0, 1, 0, 0, 0, True)


@pytest.mark.parametrize("matrix", [[1, 0, 0, 0, 1, 0, 0, 0, 1], (0.5,) * 9, generated_matrix(), range(1, 10)])
def test_colour_correction_matrix_takes_any_sequence_of_nine_numbers(manager, matrix):
    assert manager.SetCCM(matrix) is None
    assert zolt_sim.call_count("zolt_nuv_AutoFeatureManager_SetCCM") == 1


@pytest.mark.parametrize(
    "matrix, kind, message",
    [
        ([1.0] * 8, ValueError, "^Sequence must have length 9$"),
        ([1.0] * 10, ValueError, "^Sequence must have length 9$"),
        (5, TypeError, "^Expected a sequence type$"),
        (None, TypeError, "^Expected a sequence type$"),
        ("123456789", TypeError, "must be real number, not str"),
        ([1.0] * 8 + [10**400], OverflowError, "int too large to convert to float"),
    ],
)
def test_colour_correction_matrix_refusals_reach_no_library(manager, matrix, kind, message):
    with pytest.raises(kind, match=message):
        manager.SetCCM(matrix)
    assert zolt_sim.call_count("zolt_nuv_AutoFeatureManager_SetCCM") == 0


LARGEST_FLOAT = 3.4028234663852886e38
# Halfway between the largest float and 2**128: from here on single precision rounds to infinity.
HALFWAY = 2.0**128 - 2.0**103


@pytest.mark.parametrize(
    "value, narrowed",
    [
        (LARGEST_FLOAT, None),
        (math.nextafter(HALFWAY, 0), None),
        (HALFWAY, "inf"),
        (-HALFWAY, "-inf"),
        (1e300, "inf"),
        (-math.inf, "-inf"),
        (math.nan, "nan"),
    ],
)
def test_colour_correction_values_beyond_single_precision_round_to_the_nearest(manager, value, narrowed):
    # The library refuses a matrix element that is not finite and names the value it received.
    matrix = [1.0] * 8 + [value]
    if narrowed is None:
        manager.SetCCM(matrix)
    else:
        with pytest.raises(nuv.InvalidParameterException, match=f"element 8 of the matrix is {narrowed}$"):
            manager.SetCCM(matrix)


def test_none_emptied_and_moved_objects_are_refused_before_any_library_call(run_python):
    result = run_python(
        """
        import functools
        import gc
        import qor_zolt_nuv as q
        import zolt_sim
        from conftest import assert_each_refused
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat
        from test_manager import MANAGER_LIBRARY_FUNCTIONS as LIBRARY_FUNCTIONS
        from test_manager import METHODS

        camera = zolt_sim.Camera(64, 48)
        controller = q.Controller.Create(q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        released_controller = q.Controller.Create(q.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        flat.delete_Controller(released_controller)
        moved = q.Manager(camera.node_map)
        q.Manager(moved)
        deleted = q.Manager(camera.node_map)
        assert flat.delete_Manager(deleted) is None
        manager = q.Manager(camera.node_map)
        gc.collect()
        zolt_sim.reset()

        for name, arguments in METHODS.items():
            assert_each_refused(getattr(flat, name), (None, moved, deleted), *arguments(camera, controller))
        for name in ("Manager_AddController", "Manager_RemoveController", "Manager_DestroyController"):
            assert_each_refused(functools.partial(getattr(flat, name), manager), (None, released_controller))
        for empty in (None, moved, deleted):
            assert flat.delete_Manager(empty) is None
        called = {name: zolt_sim.call_count(name) for name in LIBRARY_FUNCTIONS if zolt_sim.call_count(name)}
        assert called == {}, called
        del moved, deleted
        gc.collect()
        assert zolt_sim.call_count("zolt_nuv_AutoFeatureManager_Destroy") == 0
        print("ok")
        """,
        "-X",
        "dev",
    )
    assert (result.returncode, result.stderr, result.stdout) == (0, "", "ok\n")


def test_explicit_deletes_free_once_and_leave_other_objects_working(run_clean_in_dev_mode):
    run_clean_in_dev_mode(
        """
        import gc
        import qor_zolt_nuv as q
        import zolt_sim
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat

        camera = zolt_sim.Camera(64, 48)
        manager = q.Manager(camera.node_map)
        created = manager.CreateController(q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        found = manager.GetController(q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        element = manager.ControllerList()[0]
        flat.delete_Controller(created)
        flat.delete_Controller(element)
        found.SetSkipFrames(2)  # the other objects of the controller are untouched
        assert manager.GetController(q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS).GetSkipFrames() == 2
        created.thisown = True  # even when told it owns again, an emptied object frees nothing
        del created, element
        gc.collect()

        flat.delete_Manager(manager)
        assert zolt_sim.live_handles() == {"managers": 0, "controllers": 0, "registrations": 0}
        try:
            found.GetSkipFrames()
        except Exception as error:
            assert "handle 0x0" in str(error)
        manager.thisown = True
        del manager, found
        gc.collect()
        assert zolt_sim.call_count("zolt_nuv_AutoFeatureManager_Destroy") == 1
        assert zolt_sim.call_count("zolt_nuv_AutoController_Destroy") == 0
        print("ok")
        """
    )


def test_list_operations_hold_the_list_lock_across_their_library_call_without_the_interpreter_lock(manager):
    creating = "zolt_nuv_AutoFeatureManager_CreateController"
    zolt_sim.hold(creating)
    counting = threading.Event()

    def release_once_counting():
        counting.wait()
        zolt_sim.release(creating)

    with running(manager.CreateController, BRIGHTNESS) as adding:
        assert zolt_sim.wait_held(creating) and adding.is_alive()
        # The count waits for the list lock, without the interpreter lock, until the creation, let go by
        # another thread meanwhile, has listed its controller.
        with running(release_once_counting):
            counting.set()
            assert manager.ControllerCount() == 1


@pytest.mark.parametrize("operation", ["DestroyController", "DestroyAllController"])
def test_other_threads_see_the_list_only_as_the_destruction_leaves_it(manager, operation):
    listed = [manager.CreateController(t) for t in (BRIGHTNESS, WHITE_BALANCE)]
    function = f"zolt_nuv_AutoFeatureManager_{operation}"
    zolt_sim.inject(function, q.ZOLT_NUV_STATUS_BUSY, "busy")
    zolt_sim.hold(function)
    seen = []

    def destroy():
        with pytest.raises(nuv.BusyException):
            getattr(manager, operation)(*listed[:1] if operation == "DestroyController" else ())

    def read():
        seen.append((manager.ControllerCount(), [c.Type() for c in manager.ControllerList()]))

    with running(destroy):
        assert zolt_sim.wait_held(function)
        # A reader asking while the library destroys waits for it (it does not answer while the destruction is
        # held), and then finds the list as the refusal left it.
        with running(read) as reading:
            reading.join(0.5)
            assert reading.is_alive() and seen == []
            zolt_sim.release(function)
    assert seen == [(2, [BRIGHTNESS, WHITE_BALANCE])]


def test_processing_runs_while_another_thread_changes_the_list(manager, camera):
    image = camera.acquire()
    zolt_sim.hold("zolt_nuv_AutoFeatureManager_Process")
    with running(manager.Process, image) as processing:
        assert zolt_sim.wait_held("zolt_nuv_AutoFeatureManager_Process")
        assert manager.Status() in (True, False)  # asked beside the processing, not after it
        created = manager.CreateController(WHITE_BALANCE)
        manager.DestroyController(created)
        assert [manager.ControllerCount(), len(manager.ControllerList())] == [0, 0]
        assert processing.is_alive()
        zolt_sim.release("zolt_nuv_AutoFeatureManager_Process")
    assert manager.Status() is False


def test_threads_creating_listing_and_destroying_controllers(run_clean_in_dev_mode):
    run_clean_in_dev_mode(
        """
        import functools
        import gc
        import random

        import qor_zolt_nuv as q
        import qor_zolt_nuv.exceptions as nuv
        import zolt_sim
        from conftest import run_together

        camera = zolt_sim.Camera(64, 48)
        managers = [q.Manager(camera.node_map) for _ in range(2)]
        types = [q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS, q.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE,
                 q.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS]
        expected = (nuv.BadAccessException, nuv.InvalidParameterException, nuv.InternalErrorException)
        failures = []

        def work(seed):
            chance = random.Random(seed)
            kept = []
            try:
                for _ in range(300):
                    manager = chance.choice(managers)
                    step = chance.randrange(8)
                    try:
                        if step == 0:
                            kept.append(manager.CreateController(chance.choice(types)))
                        elif step == 1:
                            kept.append(q.Controller.Create(chance.choice(types)))
                        elif step == 2 and kept:
                            manager.AddController(chance.choice(kept))
                        elif step == 3 and kept:
                            manager.RemoveController(chance.choice(kept))
                        elif step == 4 and kept:
                            manager.DestroyController(kept.pop(chance.randrange(len(kept))))
                        elif step == 5:
                            for listed in manager.ControllerList():
                                listed.GetSkipFrames()
                            manager.ControllerCount()
                        elif step == 6:
                            kept.append(manager.GetController(chance.choice(types)))
                        elif step == 7 and chance.random() < 0.1:
                            manager.DestroyAllController()
                    except expected:
                        pass
                    if len(kept) > 4:
                        del kept[0]
            except BaseException as error:
                failures.append(error)

        run_together(*(functools.partial(work, seed) for seed in range(6)))
        assert failures == [], failures
        del managers, camera
        gc.collect()
        assert zolt_sim.live_handles() == {"managers": 0, "controllers": 0, "registrations": 0}, zolt_sim.live_handles()
        print("ok")
        """
    )


# A call inside the manager on another thread while it is moved: (set-up, the call, the library function it is
# held in, the types the moved manager lists once the call has ended).
INSIDE_WHILE_MOVED = {
    "a destruction of one controller": (
        "", "lambda: m.DestroyController(wb)", "zolt_nuv_AutoFeatureManager_DestroyController", "[BRIGHTNESS]"),
    "a destruction of all controllers": (
        "", "m.DestroyAllController", "zolt_nuv_AutoFeatureManager_DestroyAllController", "[]"),
    "a count waiting for a destruction": (
        "destroying = threading.Thread(target=m.DestroyAllController); destroying.start()",
        "lambda: counted.append(m.ControllerCount())", "zolt_nuv_AutoFeatureManager_DestroyAllController", "[]"),
    "a processing": ("", "lambda: m.Process(camera.acquire())", "zolt_nuv_AutoFeatureManager_Process", "[BRIGHTNESS, WHITE_BALANCE]"),
}


@pytest.mark.parametrize("setup, call, function, listed", INSIDE_WHILE_MOVED.values(), ids=list(INSIDE_WHILE_MOVED))
def test_a_move_leaves_the_old_manager_to_the_calls_inside_it(run_clean_in_dev_mode, setup, call, function, listed):
    # The move takes the list as the call inside leaves it; the old object ends once that call has left it, and
    # the native manager, now the new object's, outlives the call too, however soon the new object goes.
    run_clean_in_dev_mode(
        f"""
        import gc, threading, time
        import qor_zolt_nuv as q, zolt_sim
        BRIGHTNESS, WHITE_BALANCE = q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS, q.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE
        camera = zolt_sim.Camera(64, 48)
        m = q.Manager(camera.node_map)
        b, wb = m.CreateController(BRIGHTNESS), m.CreateController(WHITE_BALANCE)
        counted, moved = [], []
        zolt_sim.hold("{function}")
        {setup}
        inside = threading.Thread(target={call})
        inside.start()
        assert zolt_sim.wait_held("{function}")
        time.sleep(0.05)  # a reader gets to its wait
        mover = threading.Thread(target=lambda: moved.append(q.Manager(m)))
        mover.start()
        mover.join(0.3)
        zolt_sim.release("{function}")
        inside.join()
        mover.join()
        if "destroying" in globals():
            destroying.join()  # its call is inside the old manager too, until it has returned
        assert [c.Type() for c in moved[0].ControllerList()] == {listed}, list(moved[0].ControllerList())
        assert counted in ([], [0])
        del moved[:]
        gc.collect()
        assert zolt_sim.live_handles()["managers"] == 0
        del m, b, wb
        gc.collect()
        assert zolt_sim.live_handles() == {{"managers": 0, "controllers": 0, "registrations": 0}}, zolt_sim.live_handles()
        print("ok")
        """
    )


@pytest.mark.parametrize("claimed", [False, True], ids=["", "claimed back by Python meanwhile"])
def test_of_two_moves_at_once_one_takes_the_manager_and_the_other_is_refused(run_clean_in_dev_mode, claimed):
    # Both wait for a destruction held in the library while a processing is inside the manager: one move takes it,
    # the other finds a manager that Python no longer owns (or, where Python code gave the old object its ownership
    # back while the first move waited, one that a move has on its way); the native manager outlives the processing.
    run_clean_in_dev_mode(
        f"""
        import gc, threading, time
        import qor_zolt_nuv as q, zolt_sim
        camera = zolt_sim.Camera(64, 48)
        m = q.Manager(camera.node_map)
        b, wb = m.CreateController(q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS), m.CreateController(q.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        processing, destroying = "zolt_nuv_AutoFeatureManager_Process", "zolt_nuv_AutoFeatureManager_DestroyController"
        outcomes = []
        def move():
            try:
                outcomes.append(q.Manager(m))
            except RuntimeError as error:
                outcomes.append(str(error))
        zolt_sim.hold(processing)
        inside = threading.Thread(target=m.Process, args=(camera.acquire(),))
        inside.start()
        assert zolt_sim.wait_held(processing)
        zolt_sim.hold(destroying)
        destruction = threading.Thread(target=m.DestroyController, args=(wb,))
        destruction.start()
        assert zolt_sim.wait_held(destroying)
        movers = [threading.Thread(target=move) for _ in range(2)]
        movers[0].start()
        time.sleep(0.2)
        if {claimed}:
            m.thisown = True
        movers[1].start()
        time.sleep(0.2)
        zolt_sim.release(destroying)
        for thread in movers + [destruction]:
            thread.join()
        moved = [outcome for outcome in outcomes if isinstance(outcome, q.Manager)]
        assert len(moved) == 1 and "cannot release ownership" in [o for o in outcomes if o not in moved][0], outcomes
        assert [c.Type() for c in moved[0].ControllerList()] == [q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS]
        assert not m.thisown
        del outcomes[:], moved
        gc.collect()
        assert zolt_sim.live_handles()["managers"] == 1  # kept for the processing inside
        zolt_sim.release(processing)
        inside.join()
        del m, b, wb
        gc.collect()
        assert zolt_sim.live_handles() == {{"managers": 0, "controllers": 0, "registrations": 0}}, zolt_sim.live_handles()
        print("ok")
        """
    )


# What another thread does to the manager's Python object while a move has it on its way: each is an end path that
# must leave the manager's end to the move.
ENDS_DURING_A_MOVE = {
    "delete_Manager": "flat.delete_Manager(m)",
    "__swig_destroy__": "m.__swig_destroy__(m)",
    "claimed back, then deleted": "m.thisown = True; flat.delete_Manager(m)",
    "claimed back, then dropped": "m.thisown = True; del m",
    "thisown = False, then dropped": "m.thisown = False; del m",
    "disown, then dropped": "m.this.disown(); del m",
    "deleted in a forked child": "assert forked(delete_in_the_child, 20) == 0",
    "deleted, then a forked child": "flat.delete_Manager(m); assert forked(left_in_the_child, 20) == 0",
}


@pytest.mark.parametrize("end", ENDS_DURING_A_MOVE.values(), ids=list(ENDS_DURING_A_MOVE))
def test_no_end_path_ends_a_manager_that_a_move_has_on_its_way(run_clean_in_dev_mode, end):
    # A processing is inside the manager and the move waits for a destruction, both held in the library, while
    # another thread ends the manager's Python object: the move still takes the manager, and the native manager that
    # it hands on outlives the processing, however soon the new object goes. A forked child has no move: there the
    # manager is its Python object's again, unless a delete emptied that object, when it is left to the process.
    run_clean_in_dev_mode(
        f"""
        import gc, threading, time
        import qor_zolt_nuv as q, zolt_sim
        from forking import forked
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat
        camera = zolt_sim.Camera(64, 48)
        m = q.Manager(camera.node_map)
        b, wb = m.CreateController(q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS), m.CreateController(q.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        processing, destroying = "zolt_nuv_AutoFeatureManager_Process", "zolt_nuv_AutoFeatureManager_DestroyController"
        errors, moved = [], []
        def process(manager, image):
            try:
                manager.Process(image)
            except Exception as error:
                errors.append(error)
        def delete_in_the_child():
            assert m.thisown
            flat.delete_Manager(m)
            assert zolt_sim.live_handles()["managers"] == 0
        def left_in_the_child():
            assert flat.delete_Manager(m) is None and not m.thisown
            try:
                m.Status()
            except TypeError:
                pass
            else:
                raise AssertionError("the deleted manager still answers")
            assert zolt_sim.live_handles()["managers"] == 1
        zolt_sim.hold(processing)
        inside = threading.Thread(target=process, args=(m, camera.acquire()))
        inside.start()
        assert zolt_sim.wait_held(processing)
        zolt_sim.hold(destroying)
        destruction = threading.Thread(target=m.DestroyController, args=(wb,))
        destruction.start()
        assert zolt_sim.wait_held(destroying)
        mover = threading.Thread(target=lambda: moved.append(q.Manager(m)))
        mover.start()
        while m.thisown:
            time.sleep(0.01)
        time.sleep(0.05)  # the move waits for the destruction
        {end}
        zolt_sim.release(destroying)
        mover.join()
        destruction.join()
        assert [c.Type() for c in moved[0].ControllerList()] == [q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS]
        del moved[:]
        gc.collect()
        assert zolt_sim.live_handles()["managers"] == 1  # kept for the processing inside
        zolt_sim.release(processing)
        inside.join()
        assert errors == [], errors
        globals().pop("m", None)
        del inside, b, wb
        gc.collect()
        assert zolt_sim.live_handles() == {{"managers": 0, "controllers": 0, "registrations": 0}}, zolt_sim.live_handles()
        print("ok")
        """
    )


def test_a_manager_deleted_while_a_refused_move_had_it_ends_with_the_move(run_clean_in_dev_mode):
    # An override moves the manager while a creation holds the list lock in the library; a destruction of the
    # override's controller, waiting for the lock before it, starts first, so the move, which would wait for it, is
    # refused. The delete made meanwhile is not lost: the manager ends once the destruction inside it has left.
    run_clean_in_dev_mode(
        """
        import gc, threading, time
        import qor_zolt_nuv as q, zolt_sim
        import qor_zolt_nuv.exceptions as nuv
        from qor_zolt_nuv import _qor_zolt_nuv_python_interface as flat
        camera = zolt_sim.Camera(64, 48)
        m = q.Manager(camera.node_map)
        b, wb = m.CreateController(q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS), m.CreateController(q.ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE)
        creating, destroying = "zolt_nuv_AutoFeatureManager_CreateController", "zolt_nuv_AutoFeatureManager_DestroyController"
        outcomes = []
        class Moving(q.FinishedCallback):
            def callback(self):
                try:
                    outcomes.append(q.Manager(m))
                except nuv.BusyException as error:
                    outcomes.append(error)
        moving = Moving(wb)
        zolt_sim.hold(creating)
        creation = threading.Thread(target=m.CreateController, args=(q.ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS,))
        creation.start()
        assert zolt_sim.wait_held(creating)
        destruction = threading.Thread(target=m.DestroyController, args=(wb,))
        destruction.start()
        time.sleep(0.1)  # the destruction waits for the list lock
        event = threading.Thread(target=zolt_sim.fire, args=("finished",))
        event.start()
        while m.thisown:
            time.sleep(0.01)
        time.sleep(0.05)  # so does the move
        flat.delete_Manager(m)
        zolt_sim.hold(destroying)
        zolt_sim.release(creating)
        event.join()
        creation.join()
        assert [type(outcome) for outcome in outcomes] == [nuv.BusyException], outcomes
        assert zolt_sim.wait_held(destroying) and zolt_sim.live_handles()["managers"] == 1
        zolt_sim.release(destroying)
        destruction.join()
        assert zolt_sim.live_handles()["managers"] == 0
        assert flat.delete_Manager(m) is None
        del moving, b, wb, m, outcomes[:]
        gc.collect()
        assert zolt_sim.live_handles() == {"managers": 0, "controllers": 0, "registrations": 0}, zolt_sim.live_handles()
        print("ok")
        """
    )


def test_a_moved_manager_outlives_the_processing_inside_the_old_one(run_clean_in_dev_mode):
    # The new manager goes while the old one's processing is still inside the library, held there, or inside an
    # override that the processing runs on its own thread: the native manager goes once the processing has left.
    run_clean_in_dev_mode(
        """
        import gc, threading
        import qor_zolt_nuv as q, zolt_sim
        camera = zolt_sim.Camera(64, 48)
        m = q.Manager(camera.node_map)
        brightness = m.CreateController(q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        processing = "zolt_nuv_AutoFeatureManager_Process"
        zolt_sim.hold(processing)
        inside = threading.Thread(target=m.Process, args=(camera.acquire(),))
        inside.start()
        assert zolt_sim.wait_held(processing)
        moved = q.Manager(m)
        del moved
        gc.collect()
        assert zolt_sim.live_handles()["managers"] == 1
        zolt_sim.release(processing)
        inside.join()
        assert zolt_sim.live_handles()["managers"] == 0

        m = q.Manager(camera.node_map)
        brightness = m.CreateController(q.ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS)
        brightness.SetMode(q.ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS)
        seen = []
        class Moving(q.ProcessDataCallback):
            def callback(self, first, second):
                if not seen:
                    q.Manager(m)  # made and dropped at once
                    seen.append(zolt_sim.live_handles()["managers"])
        moving = Moving(brightness)
        m.Process(camera.acquire())
        assert seen == [1] and zolt_sim.live_handles()["managers"] == 0
        del moving, brightness, m
        gc.collect()
        assert zolt_sim.live_handles() == {"managers": 0, "controllers": 0, "registrations": 0}, zolt_sim.live_handles()
        print("ok")
        """
    )
