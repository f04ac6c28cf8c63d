// Stand-ins for the objects of the suite's device and image modules that a Manager takes: a camera's
// node map, an image and a host-side gain object. The extension module reads only their native
// handles, at the places where the suite's objects keep them, and calls none of their functions.
#ifndef ZOLT_SIM_SIBLING_OBJECTS_H
#define ZOLT_SIM_SIBLING_OBJECTS_H

#include <stdint.h>

#ifndef SWIG
#include <cstddef>
#include <memory>
#include <type_traits>

#include "zolt_sim_hooks.h"
#endif

namespace zolt {
namespace core {

// A camera's node map. It holds a reference to the simulated camera that its handle names, so that
// the camera lives as long as some node map of it does.
class NodeMap {
public:
#ifndef SWIG
    explicit NodeMap(uint64_t handle) : nativeHandle(handle), holdsCamera(zolt_sim_camera_retain(handle) == 0) {}
    NodeMap(const NodeMap&) = delete;
    NodeMap& operator=(const NodeMap&) = delete;
#endif
    ~NodeMap()
    {
        if (holdsCamera) {
            zolt_sim_camera_release(nativeHandle);
        }
    }
#ifndef SWIG
    // The suite's node map keeps other state in the four words before its handle.
    uint64_t reserved[4] = {};
    uint64_t nativeHandle;
    bool holdsCamera;
#endif
};

} // namespace core

namespace vgx {

#ifndef SWIG
namespace detail {
// An object of the library, known by its handle in the object's first word, released with the object.
template <void (*Release)(uint64_t)>
class LibraryObject {
public:
    explicit LibraryObject(uint64_t handle) : nativeHandle(handle) {}
    LibraryObject(const LibraryObject&) = delete;
    LibraryObject& operator=(const LibraryObject&) = delete;
    ~LibraryObject() { Release(nativeHandle); }
    uint64_t nativeHandle;
};
} // namespace detail
#endif

// An image; it releases the library's image when it goes.
class Image
#ifndef SWIG
    : public detail::LibraryObject<zolt_sim_image_release>
#endif
{
public:
#ifndef SWIG
    using LibraryObject::LibraryObject;
#endif
};

// A host-side gain object; it releases the library's gain object when it goes.
class Gain
#ifndef SWIG
    : public detail::LibraryObject<zolt_sim_gain_release>
#endif
{
public:
#ifndef SWIG
    using LibraryObject::LibraryObject;
#endif
};

} // namespace vgx
} // namespace zolt

#ifndef SWIG
static_assert(std::is_standard_layout_v<zolt::core::NodeMap> && offsetof(zolt::core::NodeMap, nativeHandle) == 32,
              "the node map's handle is the 64-bit word at byte offset 32");
static_assert(std::is_standard_layout_v<zolt::vgx::Image> && offsetof(zolt::vgx::Image, nativeHandle) == 0,
              "the image's handle is its first 64-bit word");
static_assert(std::is_standard_layout_v<zolt::vgx::Gain> && offsetof(zolt::vgx::Gain, nativeHandle) == 0,
              "the gain object's handle is its first 64-bit word");
#endif

// What zolt_sim makes the objects with. Each object made takes over the library object that its handle
// names: a reference to the camera, or the image or gain object itself.
namespace siblings {

/// A node map whose native handle is `handle`.
inline std::shared_ptr<zolt::core::NodeMap>* node_map(uint64_t handle)
{
    return new std::shared_ptr<zolt::core::NodeMap>(std::make_shared<zolt::core::NodeMap>(handle));
}

/// A node-map shared pointer that points to nothing.
inline std::shared_ptr<zolt::core::NodeMap>* empty_node_map() { return new std::shared_ptr<zolt::core::NodeMap>(); }

/// An image whose native handle is `handle`.
inline zolt::vgx::Image* image(uint64_t handle) { return new zolt::vgx::Image(handle); }

/// A gain object whose native handle is `handle`.
inline zolt::vgx::Gain* gain(uint64_t handle) { return new zolt::vgx::Gain(handle); }

/// The native handle of a node map, 0 for an empty shared pointer.
inline uint64_t node_map_handle(std::shared_ptr<zolt::core::NodeMap> const& nodeMap)
{
    return nodeMap ? nodeMap->nativeHandle : 0;
}

inline uint64_t image_handle(zolt::vgx::Image const& image) { return image.nativeHandle; }

inline uint64_t gain_handle(zolt::vgx::Gain const& gain) { return gain.nativeHandle; }

} // namespace siblings

#endif // ZOLT_SIM_SIBLING_OBJECTS_H
