// The objects of the suite's sibling modules that a call takes: a camera's node map, an image, a gain object. Another
// thread may end one while the call runs, and the class layer reads its native handle without the interpreter lock.
// So the call keeps the object in use from its conversion to its return, as it keeps its own object
// (objects_in_use.h): a sibling module built with this frame ends its objects through the tables it shares with this
// module, and puts the end off until then. And the handle is read at the conversion, under the interpreter lock, into
// a carrier that holds it where the class layer reads it (zolt/nuv/Manager.h), which reads nothing else of the
// object: the class layer is handed the carrier, and reads no object that another thread can end. The node map's
// carrier also holds a share of the node map, which keeps it, and the camera its handle names, for the call
// whichever way its module ends its objects. A carrier lives in the call's frame, after the call's use of the object,
// so that it goes first.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

#include "zolt/nuv/Manager.h"

namespace zolt_nuv_wrapper {

// The native handle of a sibling object of type T, at the offset where the class layer reads it.
template <class T, std::size_t Offset>
class HandleCarrier {
public:
    // Reads the handle of object, with the interpreter lock held; the carrier, handed on in its place.
    T* Carry(void const* object)
    {
        zolt_nuv_handle const handle = zolt::nuv::detail::ReadNativeHandle(object, Offset);
        std::memcpy(bytes + Offset, &handle, sizeof handle);
        return reinterpret_cast<T*>(bytes);
    }

private:
    alignas(zolt_nuv_handle) unsigned char bytes[Offset + sizeof(zolt_nuv_handle)] = {};
};

using ImageCarrier = HandleCarrier<zolt::vgx::Image, zolt::nuv::detail::kImageHandleOffset>;
using GainCarrier = HandleCarrier<zolt::vgx::Gain, zolt::nuv::detail::kGainHandleOffset>;

// A node-map shared pointer that points to the carrier of the node map's handle and shares the node map; empty for an
// empty one.
class NodeMapCarrier {
public:
    using Pointer = std::shared_ptr<zolt::core::NodeMap>;

    Pointer* Carry(void const* object)
    {
        Pointer const& held = *static_cast<Pointer const*>(object);
        if (held) {
            carried = Pointer(held, handle.Carry(held.get()));
        }
        return &carried;
    }

private:
    HandleCarrier<zolt::core::NodeMap, zolt::nuv::detail::kNodeMapHandleOffset> handle;
    Pointer carried;
};

}  // namespace zolt_nuv_wrapper
