// Regulation of one frame: what AutoFeatureManager_Process does with an image for the manager's
// controllers.
#ifndef ZOLT_SIM_REGULATION_H
#define ZOLT_SIM_REGULATION_H

#include "instrumentation.h"

namespace zolt_sim {

// Called without the object tables' lock. It must take that lock only for reading and storing
// state, measure the image and write the camera's settings without it, and deliver callbacks with
// the lock released: copy the registrations under the lock, then call them, so that a callback can
// call into the library. On failure it sets the last error through fail() and answers the status.
zolt_nuv_status regulateFrame(Function function, zolt_nuv_handle manager, zolt_nuv_handle image);

} // namespace zolt_sim

#endif // ZOLT_SIM_REGULATION_H
