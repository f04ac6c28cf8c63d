// What the regulation measures in an area of a frame: the levels of its channels and its sharpness.
// Both look at a grid of samples, about the same number for any size of area, so that measuring a
// large frame costs no more than a small one.
#ifndef ZOLT_SIM_MEASUREMENT_H
#define ZOLT_SIM_MEASUREMENT_H

#include <array>
#include <cstdint>

#include "camera.h"
#include "zolt/nuv/zolt_nuv.h"

namespace zolt_sim {

// The part of `area` that lies in the image; width or height 0 when none does.
zolt_nuv_rectangle clipToImage(const zolt_nuv_rectangle& area, const Image& image);

struct Levels {
    std::array<double, 3> channelMeans{};  // red, green and blue; the grey level thrice for mono
    double mean = 0;                       // luminance
    std::array<std::uint32_t, 256> histogram{};  // of the luminance
    std::uint32_t samples = 0;

    // The luminance below which `percent` of the samples lie.
    double percentile(double percent) const;
};

// Both expect a non-empty area inside the image, of a MONO8 or RGB8 image.
Levels measureLevels(const Image& image, const zolt_nuv_rectangle& area);
// Mean absolute luminance gradient per 1000 grey levels of mean luminance, so that it follows focus
// but not exposure. 0 for a black area.
int measureSharpness(const Image& image, const zolt_nuv_rectangle& area);

} // namespace zolt_sim

#endif // ZOLT_SIM_MEASUREMENT_H
