// The benchmark's pybind11 contender: the same classes as the baseline, each call releasing the
// interpreter lock around the same class-layer call.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "sibling_objects.h"
#include "zolt/nuv/Controller.h"
#include "zolt/nuv/Manager.h"
#include "zolt/nuv/zolt_nuv_records.h"
#include "zolt_sim_hooks.h"

namespace py = pybind11;

namespace {

using Unlocked = py::call_guard<py::gil_scoped_release>;

// A class-layer manager on a node map of a simulated camera.
struct BenchManager {
    // nodeMap is declared before manager, so the initialiser list builds the node map first and
    // the manager is given it.
    explicit BenchManager(std::uint64_t camera)
        : nodeMap(std::make_shared<zolt::core::NodeMap>(camera)), manager(nodeMap)
    {
    }
    std::shared_ptr<zolt::core::NodeMap> nodeMap;
    // Destroyed before nodeMap, which is the reverse of their declaration order.
    zolt::nuv::Manager manager;
};

// Runs with the lock held; pybind11 turns the runtime_error into RuntimeError, and the returned
// unique pointer gives the Image to its Python object.
std::unique_ptr<zolt::vgx::Image> Acquire(std::uint64_t camera)
{
    uint64_t handle = 0;
    if (zolt_sim_camera_acquire(camera, &handle) != 0) {
        throw std::runtime_error("the camera gave no frame");
    }
    return std::make_unique<zolt::vgx::Image>(handle);
}

// A field of the position record as an attribute, read and written with the lock released.
template <std::uint32_t zolt_nuv_position::*Field>
void AddField(py::class_<zolt_nuv_position>& record, char const* name)
{
    record.def_property(
        name,
        [](zolt_nuv_position const& self) {
            // Released for the field access, like the baseline's Unlocked; the guard takes the
            // lock back once the value has been produced.
            py::gil_scoped_release unlocked;
            return self.*Field;
        },
        [](zolt_nuv_position& self, std::uint32_t value) {
            py::gil_scoped_release unlocked;
            self.*Field = value;
        });
}

}  // namespace

PYBIND11_MODULE(_bench_pybind, module)
{
    // Registered so that acquire's return value and Process's argument can convert to and from
    // Image objects.
    py::class_<zolt::vgx::Image>(module, "Image");
    module.def("acquire", &Acquire);

    // The shared pointer holder matches the shares that CreateController and ControllerList
    // return.
    py::class_<zolt::nuv::Controller, std::shared_ptr<zolt::nuv::Controller>>(module, "Controller")
        .def("GetMode", [](zolt::nuv::Controller const& self) { return static_cast<int>(self.GetMode()); }, Unlocked())
        .def("SetMode", [](zolt::nuv::Controller& self, int mode) {
            self.SetMode(static_cast<zolt_nuv_controller_automode>(mode));
        }, Unlocked());

    // Unlocked on the constructor runs BenchManager's construction, node map included, with the
    // lock released.
    py::class_<BenchManager>(module, "Manager")
        .def(py::init<std::uint64_t>(), py::arg("camera"), Unlocked())
        .def("CreateController", [](BenchManager& self, int type) {
            // pybind11's int conversion raises TypeError on a value out of int's range; the value
            // is then cast to the controller type enum.
            return self.manager.CreateController(static_cast<zolt_nuv_controllerType>(type));
        }, Unlocked())
        .def("ControllerCount", [](BenchManager const& self) { return self.manager.ControllerCount(); }, Unlocked())
        .def("ControllerList", [](BenchManager const& self) { return self.manager.ControllerList(); }, Unlocked())
        .def("Process", [](BenchManager const& self, zolt::vgx::Image const& image) { self.manager.Process(image); },
             Unlocked());

    py::class_<zolt_nuv_position> position(module, "Position");
    position.def(py::init<>());
    AddField<&zolt_nuv_position::x>(position, "x");
    AddField<&zolt_nuv_position::y>(position, "y");
}
