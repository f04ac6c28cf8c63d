// Library-wide calls of the regulation library: initialisation, shut-down, last error and version.
#pragma once

#include <cstdint>
#include <string>

#include "zolt/nuv/Error.h"
#include "zolt/nuv/Version.h"
#include "zolt/nuv/zolt_nuv.h"

namespace zolt {
namespace nuv {
namespace library {
struct Version_t;
}  // namespace library

class Library {
public:
    static void Init()
    {
        // A nonzero status throws without the library's last-error text, so the message is "No
        // additional text"; a status that maps to no error class returns, and Init goes on.
        if (zolt_nuv_status status = zolt_nuv_Init()) error::ThrowException(status, false);
    }

    static void Exit()
    {
        if (zolt_nuv_status status = zolt_nuv_Exit()) error::ThrowException(status, false);
    }

    static std::string GetLastError() { return library::GetLastError(); }

    static library::Version_t Version()
    {
        library::Version_t version;
        // The library fills the four parts in place; a nonzero status that maps to no error class
        // does not throw, and version is still returned.
        if (zolt_nuv_status status =
                zolt_nuv_GetVersion(&version.major, &version.minor, &version.subminor, &version.patch)) {
            error::ThrowException(status, false);
        }
        return version;
    }
};

}  // namespace nuv
}  // namespace zolt
