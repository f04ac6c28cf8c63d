// The objects of the simulated camera system that the library only reads: cameras (behind their
// node maps' handles), images and host-side gain objects, in tables of their own.
#ifndef ZOLT_SIM_SIMULATED_OBJECTS_H
#define ZOLT_SIM_SIMULATED_OBJECTS_H

#include <memory>

#include "camera.h"
#include "zolt/nuv/zolt_nuv.h"

namespace zolt_sim {

// Each takes the tables' own lock for the look-up only. A camera or image found stays usable as long
// as the caller holds it, also when its handle is released meanwhile; null for an unknown handle.
std::shared_ptr<Camera> findCamera(zolt_nuv_handle nodeMap);
std::shared_ptr<const Image> findImage(zolt_nuv_handle image);
bool isLiveGain(zolt_nuv_handle gain);

} // namespace zolt_sim

#endif // ZOLT_SIM_SIMULATED_OBJECTS_H
