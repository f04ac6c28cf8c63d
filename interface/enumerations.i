// The library's enumerations: each member becomes a module constant, in declaration order.
%include "zolt/nuv/zolt_nuv_enums.h"
