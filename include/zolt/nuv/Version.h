// The version record of the regulation library.
#pragma once

#include <cstdint>
#include <string>

namespace zolt {
namespace nuv {
namespace library {

// The version of the regulation library, a.b.c.d.
struct Version_t {
    /** Major */
    std::uint32_t major = 0;
    /** Minor */
    std::uint32_t minor = 0;
    /** Subminor */
    std::uint32_t subminor = 0;
    /** Patch */
    std::uint32_t patch = 0;

    /**
     * The String representation for the qor_zolt_nuv version
     *
     * @return the string representation
     */
    std::string ToString() const;

    /**
     * Returns the major part of the version which is the first part of the version scheme separated by dots.
     *
     * @return **a**.b.c.d
     */
    std::uint32_t Major() const { return major; }

    /**
     * Returns the minor part of the version which is the second part of the version scheme separated by dots.
     *
     * @return a.**b**.c.d
     */
    std::uint32_t Minor() const { return minor; }

    /**
     * Returns the subminor part of the version which is the third part of the version scheme separated by dots.
     *
     * @return a.b.**c**.d
     */
    std::uint32_t Subminor() const { return subminor; }

    /**
     * Returns the patch part of the version which is the fourth part of the version scheme separated by dots.
     *
     * @return a.b.c.**d**
     */
    std::uint32_t Patch() const { return patch; }
};

inline std::string Version_t::ToString() const
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(subminor) + "." +
           std::to_string(patch);
}

}  // namespace library

}  // namespace nuv
}  // namespace zolt
