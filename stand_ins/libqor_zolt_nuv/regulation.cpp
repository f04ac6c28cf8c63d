// Regulation of one frame. Nothing is measured or regulated yet: a frame is only counted by the
// manager, and the controllers keep their averages and statuses.
#include "regulation.h"

namespace zolt_sim {

zolt_nuv_status regulateFrame(Function, zolt_nuv_handle, zolt_nuv_handle)
{
    return ZOLT_NUV_STATUS_SUCCESS;
}

} // namespace zolt_sim
